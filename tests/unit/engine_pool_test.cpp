// The engine's pool over a scripted connection: lazy connect, dropping broken connections,
// reconnecting after a failure, the open and idle limits, and the statement log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/engine.h"

namespace pf {
namespace {

struct Script {
  std::atomic<int> connects{0};
  std::atomic<int> runs{0};
  std::atomic<bool> refuse_connect{false};
  std::atomic<bool> lose_connection{false};  // the next statement loses the connection
  std::atomic<bool> refuse_statement{false};

  // Statements block here while hold is set; active counts the ones inside.
  std::mutex mu;
  std::condition_variable cv;
  bool hold = false;
  int active = 0;
  int max_active = 0;
};

class ScriptedConnection : public Connection {
 public:
  explicit ScriptedConnection(Script* s) : s_(s) {}
  Error Connect() override {
    ++s_->connects;
    if (s_->refuse_connect) return Error::Of("connection refused");
    open_ = true;
    return {};
  }
  Error Run(const Statement&, const SqlArgs&, const RowCallback*) override {
    ++s_->runs;
    {
      std::unique_lock lock(s_->mu);
      ++s_->active;
      s_->max_active = std::max(s_->max_active, s_->active);
      s_->cv.notify_all();
      s_->cv.wait(lock, [&] { return !s_->hold; });
      --s_->active;
    }
    if (s_->lose_connection.exchange(false)) {
      open_ = false;
      return Error::Of("server closed the connection unexpectedly");
    }
    if (s_->refuse_statement) return Error::Of("syntax error");
    return {};
  }
  bool Broken() const override { return !open_; }

 private:
  Script* s_;
  bool open_ = false;
};

std::unique_ptr<Engine> MakeEngine(Script* s) {
  return std::make_unique<Engine>(Dialect::kPostgres, [s] {
    return std::unique_ptr<Connection>(std::make_unique<ScriptedConnection>(s));
  });
}

const Statement kSelect{"SELECT 1", {}};

TEST(EnginePoolTest, ConnectsLazilyAndReusesTheConnection) {
  Script s;
  auto engine = MakeEngine(&s);
  EXPECT_EQ(s.connects, 0);
  EXPECT_FALSE(engine->Run(kSelect, SqlArgs()));
  EXPECT_FALSE(engine->Run(kSelect, SqlArgs()));
  EXPECT_EQ(s.connects, 1);
  EXPECT_EQ(engine->OpenConnections(), 1);
}

TEST(EnginePoolTest, FailuresDropOnlyBrokenConnections) {
  Script s;
  auto engine = MakeEngine(&s);

  s.refuse_connect = true;  // server down at the first statement
  Error err = engine->Run(kSelect, SqlArgs());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "connection refused");
  EXPECT_EQ(engine->OpenConnections(), 0);
  EXPECT_EQ(s.runs, 0);

  s.refuse_connect = false;  // server back: the next statement connects
  EXPECT_FALSE(engine->Run(kSelect, SqlArgs()));
  EXPECT_EQ(s.connects, 2);

  s.refuse_statement = true;  // a refused statement keeps its healthy connection
  EXPECT_TRUE(engine->Run(kSelect, SqlArgs()));
  EXPECT_EQ(engine->OpenConnections(), 1);
  s.refuse_statement = false;

  s.lose_connection = true;  // a lost connection is dropped, not pooled
  err = engine->Run(kSelect, SqlArgs());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "server closed the connection unexpectedly");
  EXPECT_EQ(engine->OpenConnections(), 0);
  EXPECT_FALSE(engine->Run(kSelect, SqlArgs()));
  EXPECT_EQ(s.connects, 3);
}

TEST(EnginePoolTest, AtMostTenOpenAndIdleLimitHonoured) {
  Script s;
  auto engine = MakeEngine(&s);
  engine->SetMaxOpenConns(10);
  engine->SetMaxIdleConns(3);
  {
    std::lock_guard lock(s.mu);
    s.hold = true;
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 14; ++i) {
    threads.emplace_back([&] { EXPECT_FALSE(engine->Run(kSelect, SqlArgs())); });
  }
  {
    std::unique_lock lock(s.mu);
    ASSERT_TRUE(s.cv.wait_for(lock, std::chrono::seconds(10), [&] { return s.active == 10; }));
    // The four others wait for a connection; none may get past the limit meanwhile.
    EXPECT_FALSE(s.cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return s.active > 10; }));
    EXPECT_EQ(engine->OpenConnections(), 10);
    s.hold = false;
  }
  s.cv.notify_all();
  for (auto& t : threads) t.join();
  EXPECT_EQ(s.max_active, 10);
  EXPECT_EQ(s.runs, 14);
  EXPECT_EQ(s.connects, 10);
  EXPECT_EQ(engine->OpenConnections(), 3);  // the rest were closed on return
}

TEST(EnginePoolTest, StatementLogWritesOneWholeLinePerStatement) {
  Script s;
  auto engine = MakeEngine(&s);
  std::vector<std::string> lines;
  engine->SetSqlLogSinkForTest([&](std::string_view line) { lines.emplace_back(line); });
  SqlArgs args;
  args.AddInt(7);
  args.AddText("A1");
  EXPECT_FALSE(engine->Run(Statement{"SELECT $1, $2", {}}, args));
  engine->ShowSql(true);
  EXPECT_FALSE(engine->Run(Statement{"SELECT $1, $2", {}}, args));
  s.refuse_connect = true;
  s.lose_connection = true;
  engine->SetMaxIdleConns(0);
  EXPECT_TRUE(engine->Run(Statement{"SELECT 2", {}}, SqlArgs()));  // logged even when it fails
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[SQL] SELECT $1, $2 [7 'A1']\n");
  EXPECT_EQ(lines[1], "[SQL] SELECT 2 []\n");
}

}  // namespace
}  // namespace pf

// Connecting happens outside the pool lock, so a slow or unreachable server holds up only the
// statements that need a new connection. A slot is counted as open from the moment it is
// handed out, which keeps the open limit exact while connects are in flight.
#include "storage/engine.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <stdexcept>
#include <utility>

#include "storage/dsn.h"
#include "storage/mysql_connection.h"
#include "storage/pg_connection.h"

namespace pf {
namespace {

std::unique_ptr<Engine> g_engine;

// Writes the whole line, looping over partial writes and retrying after EINTR; any other error
// drops the rest of the line silently.
void WriteStdout(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

Engine::Engine(Dialect dialect, ConnectionFactory factory)
    : dialect_(dialect), factory_(std::move(factory)) {}

Engine::~Engine() = default;

// A limit of zero or less means unlimited. The idle limit is capped by the open limit, and waiters
// are woken in case the new limit leaves room.
void Engine::SetMaxOpenConns(int n) {
  {
    std::lock_guard lock(mu_);
    max_open_ = n <= 0 ? INT_MAX : n;
    if (max_idle_ > max_open_) max_idle_ = max_open_;
  }
  has_room_.notify_all();
}

void Engine::SetMaxIdleConns(int n) {
  // Dropped connections go into this vector and are closed when it is destroyed after the lock is
  // released; each one dropped frees its open slot.
  std::vector<std::unique_ptr<Connection>> surplus;
  {
    std::lock_guard lock(mu_);
    max_idle_ = n < 0 ? 0 : n;
    if (max_idle_ > max_open_) max_idle_ = max_open_;
    while (static_cast<int>(idle_.size()) > max_idle_) {
      surplus.push_back(std::move(idle_.back()));
      idle_.pop_back();
      --open_;
    }
  }
  has_room_.notify_all();
}

void Engine::ShowSql(bool on) {
  std::lock_guard lock(mu_);
  show_sql_ = on;
}

void Engine::SetSqlLogSinkForTest(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(mu_);
  sql_sink_ = std::move(sink);
}

int Engine::OpenConnections() const {
  std::lock_guard lock(mu_);
  return open_;
}

// Prefers an idle connection. Otherwise it reserves a slot under the lock and builds the
// connection outside it; the new object is not connected yet, and Run connects it.
std::unique_ptr<Connection> Engine::Acquire() {
  std::unique_lock lock(mu_);
  has_room_.wait(lock, [&] { return !idle_.empty() || open_ < max_open_; });
  if (!idle_.empty()) {
    std::unique_ptr<Connection> conn = std::move(idle_.back());
    idle_.pop_back();
    return conn;
  }
  ++open_;
  lock.unlock();
  return factory_();
}

// A broken connection, or one that finds the idle list full, is dropped and its slot freed.
// notify_one wakes one waiter, which can either take the idle connection or open a new one.
void Engine::Release(std::unique_ptr<Connection> conn) {
  {
    std::lock_guard lock(mu_);
    if (!conn->Broken() && static_cast<int>(idle_.size()) < max_idle_) {
      idle_.push_back(std::move(conn));
    } else {
      --open_;
    }
  }
  has_room_.notify_one();
  // A dropped connection is closed here, outside the lock.
}

void Engine::LogStatement(const Statement& stmt, const SqlArgs& args) {
  // The sink is copied under the lock so formatting and writing happen unlocked, while a
  // concurrent change of the sink cannot affect this line.
  std::function<void(std::string_view)> sink;
  {
    std::lock_guard lock(mu_);
    if (!show_sql_) return;
    sink = sql_sink_;
  }
  std::string line;
  line.reserve(stmt.sql.size() + args.size() * 12 + 16);
  line.append("[SQL] ");
  line.append(stmt.sql);
  line.push_back(' ');
  args.AppendForLog(line);
  line.push_back('\n');
  if (sink) {
    sink(line);
  } else {
    WriteStdout(line);
  }
}

// Logs before waiting for a connection. If Connect fails, the statement is not run and the connect
// error is returned after the connection is released.
Error Engine::Run(const Statement& stmt, const SqlArgs& args, const RowCallback* on_row) {
  LogStatement(stmt, args);
  std::unique_ptr<Connection> conn = Acquire();
  Error err;
  if (conn->Broken()) err = conn->Connect();
  if (!err) err = conn->Run(stmt, args, on_row);
  Release(std::move(conn));
  return err;
}

Error CreateEngine(std::string_view driver, std::string_view dsn, std::unique_ptr<Engine>* out) {
  if (driver == "postgres") {
    if (Error err = CheckPostgresDsn(dsn)) return err;
    // The checked DSN is copied into the factory, so every new connection is built from the same
    // text.
    std::string conninfo(dsn);
    *out =
        std::make_unique<Engine>(Dialect::kPostgres, [conninfo]() -> std::unique_ptr<Connection> {
          return std::make_unique<PgConnection>(conninfo);
        });
    return {};
  }
  if (driver == "mysql") {
    MysqlDsn parsed;
    if (Error err = ParseMysqlDsn(dsn, &parsed)) return err;
    // Prepares the client library once before any connection can be created.
    InitMysqlLibrary();
    *out = std::make_unique<Engine>(Dialect::kMysql, [parsed]() -> std::unique_ptr<Connection> {
      return std::make_unique<MysqlConnection>(parsed);
    });
    return {};
  }
  return Error::Of("unknown database driver \"" + std::string(driver) +
                   "\" (supported: mysql, postgres)");
}

Engine& DB() {
  // Fails loudly instead of dereferencing a missing engine.
  if (!g_engine) throw std::logic_error("database engine used before startup created it");
  return *g_engine;
}

void SetDB(std::unique_ptr<Engine> engine) { g_engine = std::move(engine); }

}  // namespace pf

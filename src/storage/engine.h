// The database engine: the driver chosen by name and a pool of connections shared by every
// thread. A statement takes one connection (opening one when none is idle and fewer than the
// open limit exist, else waiting), runs, and gives it back; a connection that broke is dropped,
// so the next statement connects afresh and a server that comes back is used again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "storage/connection.h"
#include "storage/sql_args.h"

namespace pf {

enum class Dialect { kPostgres, kMysql };

// Thread-safe. No connection is opened before the first statement.
class Engine {
 public:
  using ConnectionFactory = std::function<std::unique_ptr<Connection>()>;

  Engine(Dialect dialect, ConnectionFactory factory);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Dialect dialect() const { return dialect_; }

  void SetMaxOpenConns(int n);
  void SetMaxIdleConns(int n);
  // Statement log: each statement with its arguments, one whole line on standard output.
  void ShowSql(bool on);
  // Tests read the statement log through this hook (null restores standard output).
  void SetSqlLogSinkForTest(std::function<void(std::string_view line)> sink);

  // Runs one statement (written in this dialect's placeholder syntax) on a pooled connection.
  // The error text is the driver's message (connect failure or statement failure).
  Error Run(const Statement& stmt, const SqlArgs& args, const RowCallback* on_row = nullptr);

  // Connections currently open (busy or idle), for tests and monitoring.
  int OpenConnections() const;

 private:
  std::unique_ptr<Connection> Acquire();
  void Release(std::unique_ptr<Connection> conn);
  void LogStatement(const Statement& stmt, const SqlArgs& args);

  const Dialect dialect_;
  const ConnectionFactory factory_;
  mutable std::mutex mu_;
  std::condition_variable has_room_;
  std::vector<std::unique_ptr<Connection>> idle_;   // guarded by mu_
  int open_ = 0;                                    // guarded by mu_
  int max_open_ = 10;                               // guarded by mu_
  int max_idle_ = 10;                               // guarded by mu_
  bool show_sql_ = false;                           // guarded by mu_
  std::function<void(std::string_view)> sql_sink_;  // guarded by mu_
};

// Creates the engine for a driver name ("postgres" or "mysql") after checking the DSN; no
// connection is made. The error text is what the startup log shows after
// "Fail to connect to database:".
Error CreateEngine(std::string_view driver, std::string_view dsn, std::unique_ptr<Engine>* out);

// The process-wide engine, set once by startup before other threads run. DB() without an
// engine is a broken invariant and throws.
Engine& DB();
void SetDB(std::unique_ptr<Engine> engine);

}  // namespace pf

// MySQL/MariaDB driver over MariaDB Connector/C prepared statements: parameters are always
// bound (never spliced into the text); statements with a reuse name keep their prepared
// handle for the life of the connection.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/connection.h"
#include "storage/dsn.h"

namespace pf {

// Initialises the client library once; call before threads use the driver.
void InitMysqlLibrary();

// Not thread-safe: the pool hands it to one thread at a time.
class MysqlConnection : public Connection {
 public:
  explicit MysqlConnection(MysqlDsn dsn);
  ~MysqlConnection() override;
  Error Connect() override;
  Error Run(const Statement& stmt, const SqlArgs& args, const RowCallback* on_row) override;
  bool Broken() const override { return !mysql_ || broken_; }

 private:
  struct MysqlCloser {
    void operator()(MYSQL* m) const { mysql_close(m); }
  };
  struct StmtCloser {
    void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
  };
  using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtCloser>;

  Error StmtError(MYSQL_STMT* stmt);
  Error Execute(MYSQL_STMT* stmt, const SqlArgs& args, const RowCallback* on_row);
  Error FetchRows(MYSQL_STMT* stmt, const RowCallback* on_row);

  const MysqlDsn dsn_;
  std::unique_ptr<MYSQL, MysqlCloser> mysql_;
  bool broken_ = false;
  std::unordered_map<std::string, StmtPtr> reused_;  // by reuse name
  std::vector<MYSQL_BIND> binds_;                    // reused between statements
  std::vector<unsigned long> lengths_;
};

}  // namespace pf

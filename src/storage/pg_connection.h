// PostgreSQL driver over libpq. Parameters go as text (the server infers each type from its
// place in the statement); statements with a reuse name are prepared once per connection.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "storage/connection.h"

namespace pf {

// Not thread-safe: the pool hands it to one thread at a time.
class PgConnection : public Connection {
 public:
  explicit PgConnection(std::string conninfo);
  Error Connect() override;
  Error Run(const Statement& stmt, const SqlArgs& args, const RowCallback* on_row) override;
  bool Broken() const override;

 private:
  struct ConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  struct ResultClearer {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  using Result = std::unique_ptr<PGresult, ResultClearer>;

  Error ResultError(const PGresult* result) const;

  const std::string conninfo_;
  std::unique_ptr<PGconn, ConnCloser> conn_;
  std::unordered_set<std::string> prepared_;
  std::vector<const char*> values_;  // reused between statements
};

}  // namespace pf

// PostgreSQL driver over libpq. Parameters go as text (the server infers each type from its
// place in the statement); statements with a reuse name are prepared once per connection, and
// their integer and timestamp parameters go in binary form, which the server takes without
// parsing (most of the cost of a 1000-parameter batch insert otherwise).
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <unordered_map>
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
  // Binary encoding of parameter i for a prepared statement whose parameter types are types;
  // false when it must go as text (a text column, an empty time, a value out of range).
  bool EncodeBinary(unsigned type, const SqlArgs& args, size_t i);

  const std::string conninfo_;
  std::unique_ptr<PGconn, ConnCloser> conn_;
  std::unordered_map<std::string, std::vector<unsigned>> prepared_;  // name -> parameter types
  // Reused between statements.
  std::vector<const char*> values_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
  std::vector<char> binary_;
  std::vector<size_t> binary_at_;  // offset into binary_ of each binary parameter
};

}  // namespace pf

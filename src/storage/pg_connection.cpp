// Each connection pins DateStyle to ISO and the client encoding to UTF-8 when it opens, so the
// texts read back have one layout whatever the server's own configuration says.
#include "storage/pg_connection.h"

#include <string_view>

namespace pf {
namespace {

std::string Trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class PgRow : public RowView {
 public:
  PgRow(const PGresult* result, int row) : result_(result), row_(row) {}
  int size() const override { return PQnfields(result_); }
  bool IsNull(int column) const override { return PQgetisnull(result_, row_, column); }
  std::string_view Text(int column) const override {
    return std::string_view(PQgetvalue(result_, row_, column),
                            static_cast<size_t>(PQgetlength(result_, row_, column)));
  }

 private:
  const PGresult* result_;
  int row_;
};

}  // namespace

PgConnection::PgConnection(std::string conninfo) : conninfo_(std::move(conninfo)) {}

bool PgConnection::Broken() const { return !conn_ || PQstatus(conn_.get()) != CONNECTION_OK; }

Error PgConnection::ResultError(const PGresult* result) const {
  std::string text = Trimmed(result ? PQresultErrorMessage(result) : "");
  if (text.empty()) text = Trimmed(PQerrorMessage(conn_.get()));
  if (text.empty()) text = "unknown PostgreSQL error";
  return Error::Of(std::move(text));
}

Error PgConnection::Connect() {
  prepared_.clear();
  conn_.reset(PQconnectdb(conninfo_.c_str()));
  if (!conn_) return Error::Of("out of memory opening a PostgreSQL connection");
  if (PQstatus(conn_.get()) != CONNECTION_OK) {
    Error err = Error::Of(Trimmed(PQerrorMessage(conn_.get())));
    conn_.reset();
    return err;
  }
  Result result(PQexec(conn_.get(), "SET DateStyle TO ISO; SET client_encoding TO 'UTF8'"));
  if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    Error err = ResultError(result.get());
    conn_.reset();
    return err;
  }
  return {};
}

Error PgConnection::Run(const Statement& stmt, const SqlArgs& args, const RowCallback* on_row) {
  values_.resize(args.size());
  for (size_t i = 0; i < args.size(); ++i) values_[i] = args.CText(i);
  const int count = static_cast<int>(args.size());

  Result result;
  if (stmt.reuse_name.empty()) {
    result.reset(PQexecParams(conn_.get(), std::string(stmt.sql).c_str(), count, nullptr,
                              values_.data(), nullptr, nullptr, 0));
  } else {
    std::string name(stmt.reuse_name);
    if (!prepared_.contains(name)) {
      Result prepared(
          PQprepare(conn_.get(), name.c_str(), std::string(stmt.sql).c_str(), count, nullptr));
      if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        return ResultError(prepared.get());
      }
      prepared_.insert(name);
    }
    result.reset(
        PQexecPrepared(conn_.get(), name.c_str(), count, values_.data(), nullptr, nullptr, 0));
  }
  if (!result) return ResultError(nullptr);
  ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return ResultError(result.get());
  if (on_row && status == PGRES_TUPLES_OK) {
    const int rows = PQntuples(result.get());
    for (int r = 0; r < rows; ++r) (*on_row)(PgRow(result.get(), r));
  }
  return {};
}

}  // namespace pf

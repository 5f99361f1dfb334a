// Each connection pins DateStyle to ISO and the client encoding to UTF-8 when it opens, so the
// texts read back have one layout whatever the server's own configuration says.
#include "storage/pg_connection.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "common/time.h"

namespace pf {
namespace {

std::string Trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Read-only view of one row of a PGresult; it holds a borrowed pointer, so it is valid only while
// that result lives, and Run builds one per row and hands it to the callback before clearing the
// result.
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

// Type oids of the server's built-in types (pg_type.h).
constexpr unsigned kInt2Oid = 21;
constexpr unsigned kInt4Oid = 23;
constexpr unsigned kInt8Oid = 20;
constexpr unsigned kTimestampOid = 1114;

// Unix seconds of 2000-01-01 00:00:00, the epoch of binary timestamps.
constexpr int64_t kPgEpochUnix = 946684800;

// Writes the low `bytes` bytes of v, most significant first; e.g. v = 0x0102, bytes = 2 gives 0x01
// 0x02. A negative int4 such as -1 keeps its two's-complement low four bytes 0xFF 0xFF 0xFF 0xFF.
void PutBigEndian(std::vector<char>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

PgConnection::PgConnection(std::string conninfo) : conninfo_(std::move(conninfo)) {}

// Null after a failed Connect, since Connect drops the handle on every failure path.
bool PgConnection::Broken() const { return !conn_ || PQstatus(conn_.get()) != CONNECTION_OK; }

// The result's own message comes first, then the connection's, then a fixed text, so the returned
// error never carries an empty message.
Error PgConnection::ResultError(const PGresult* result) const {
  std::string text = Trimmed(result ? PQresultErrorMessage(result) : "");
  if (text.empty()) text = Trimmed(PQerrorMessage(conn_.get()));
  if (text.empty()) text = "unknown PostgreSQL error";
  return Error::Of(std::move(text));
}

Error PgConnection::Connect() {
  // A new session has no prepared statements, so cached names must go; otherwise Run would skip
  // PQprepare and execute names the server does not know.
  prepared_.clear();
  conn_.reset(PQconnectdb(conninfo_.c_str()));
  if (!conn_) return Error::Of("out of memory opening a PostgreSQL connection");
  if (PQstatus(conn_.get()) != CONNECTION_OK) {
    Error err = Error::Of(Trimmed(PQerrorMessage(conn_.get())));
    conn_.reset();
    return err;
  }
  // Both settings go in one simple-protocol query; libpq returns the result of the last command,
  // and a failure in either stops the connection from being used.
  Result result(PQexec(conn_.get(), "SET DateStyle TO ISO; SET client_encoding TO 'UTF8'"));
  if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    Error err = ResultError(result.get());
    conn_.reset();
    return err;
  }
  return {};
}

// Fills lengths_, formats_ and binary_at_ for parameter i only on success; on false they keep the
// zeros Run assigned, which means text format.
bool PgConnection::EncodeBinary(unsigned type, const SqlArgs& args, size_t i) {
  int bytes = 0;
  uint64_t raw = 0;
  if (args.IsInt(i)) {
    int64_t v = args.Int(i);
    if (type == kInt8Oid) {
      bytes = 8;
    } else if (type == kInt4Oid && v >= std::numeric_limits<int32_t>::min() &&
               v <= std::numeric_limits<int32_t>::max()) {
      bytes = 4;
    } else if (type == kInt2Oid && v >= std::numeric_limits<int16_t>::min() &&
               v <= std::numeric_limits<int16_t>::max()) {
      bytes = 2;
    } else {
      return false;
    }
    // The cast keeps the two's-complement bits, and PutBigEndian then keeps only the low 2, 4 or 8
    // bytes, which the range checks above make exact.
    raw = static_cast<uint64_t>(v);
  } else if (type == kTimestampOid) {
    // Anything but a full wall-clock text (the empty zero time) goes as text, so the server
    // refuses it exactly as before.
    int64_t wall_sec = 0;
    if (!ParseWallClock(args.Text(i), &wall_sec)) return false;
    bytes = 8;
    // Microseconds since the PostgreSQL epoch; e.g. 2000-01-02 00:00:00 is wall_sec 946771200,
    // 86400 s later, encoded as 86400000000.
    raw = static_cast<uint64_t>((wall_sec - kPgEpochUnix) * 1000000);
  } else {
    return false;
  }
  // An offset, not a pointer, because later parameters can reallocate binary_; Run turns offsets
  // into pointers once encoding is done.
  binary_at_[i] = binary_.size();
  PutBigEndian(binary_, raw, bytes);
  lengths_[i] = bytes;
  formats_[i] = 1;
  return true;
}

Error PgConnection::Run(const Statement& stmt, const SqlArgs& args, const RowCallback* on_row) {
  values_.resize(args.size());
  // Every parameter starts as its NUL-terminated arena text; for unnamed statements lengths and
  // formats are null, so all go as text.
  for (size_t i = 0; i < args.size(); ++i) values_[i] = args.CText(i);
  const int count = static_cast<int>(args.size());

  Result result;
  if (stmt.reuse_name.empty()) {
    result.reset(PQexecParams(conn_.get(), std::string(stmt.sql).c_str(), count, nullptr,
                              values_.data(), nullptr, nullptr, 0));
  } else {
    std::string name(stmt.reuse_name);
    auto it = prepared_.find(name);
    if (it == prepared_.end()) {
      // No types are passed, so the server infers each one; PQdescribePrepared then reports what
      // it chose, and those types are cached per name.
      Result prepared(
          PQprepare(conn_.get(), name.c_str(), std::string(stmt.sql).c_str(), count, nullptr));
      if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        return ResultError(prepared.get());
      }
      Result described(PQdescribePrepared(conn_.get(), name.c_str()));
      if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) {
        return ResultError(described.get());
      }
      std::vector<unsigned> types(static_cast<size_t>(PQnparams(described.get())));
      for (size_t i = 0; i < types.size(); ++i) {
        types[i] = PQparamtype(described.get(), static_cast<int>(i));
      }
      it = prepared_.emplace(std::move(name), std::move(types)).first;
    }
    const std::vector<unsigned>& types = it->second;
    lengths_.assign(args.size(), 0);
    formats_.assign(args.size(), 0);
    binary_at_.assign(args.size(), 0);
    binary_.clear();
    // Parameters beyond the described count stay in text form.
    for (size_t i = 0; i < args.size() && i < types.size(); ++i) EncodeBinary(types[i], args, i);
    // binary_ no longer grows: the pointers into it stay valid.
    for (size_t i = 0; i < args.size(); ++i) {
      if (formats_[i] == 1) values_[i] = binary_.data() + binary_at_[i];
    }
    result.reset(PQexecPrepared(conn_.get(), it->first.c_str(), count, values_.data(),
                                lengths_.data(), formats_.data(), 0));
  }
  // libpq returns no result at all only on a serious failure; ResultError then falls back to the
  // connection's message.
  if (!result) return ResultError(nullptr);
  ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return ResultError(result.get());
  // Command results such as inserts return no rows, so the callback runs only for PGRES_TUPLES_OK.
  if (on_row && status == PGRES_TUPLES_OK) {
    const int rows = PQntuples(result.get());
    for (int r = 0; r < rows; ++r) (*on_row)(PgRow(result.get(), r));
  }
  return {};
}

}  // namespace pf

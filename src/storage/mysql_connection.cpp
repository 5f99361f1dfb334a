// Results are bound as text columns (the client library converts numbers and datetimes), so
// both drivers hand rows to the mapping layer in the same shape. Client-side error codes
// (2000 and up: lost connection, server gone, cannot connect) mark the connection broken.
#include "storage/mysql_connection.h"

#include <errmsg.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

namespace pf {
namespace {

// Caps each column's result buffer at 65536 bytes; longer cells go through the overflow path in
// FetchRows.
constexpr unsigned long kMaxColumnBuffer = 1 << 16;

// True only for codes in the client library's range, which are the failures that leave the session
// unusable.
bool IsClientError(unsigned int code) { return code >= CR_MIN_ERROR && code <= CR_MAX_ERROR; }

// Exposes the cells of the current row through pointers to FetchRows's vectors, so it must not
// outlive the callback.
class MysqlRow : public RowView {
 public:
  explicit MysqlRow(const std::vector<std::string_view>* cells, const std::vector<char>* nulls)
      : cells_(cells), nulls_(nulls) {}
  int size() const override { return static_cast<int>(cells_->size()); }
  bool IsNull(int column) const override { return (*nulls_)[column] != 0; }
  std::string_view Text(int column) const override { return (*cells_)[column]; }

 private:
  const std::vector<std::string_view>* cells_;
  const std::vector<char>* nulls_;
};

}  // namespace

void InitMysqlLibrary() {
  static std::once_flag once;
  // call_once makes concurrent first calls initialise the library exactly once.
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

MysqlConnection::MysqlConnection(MysqlDsn dsn) : dsn_(std::move(dsn)) {}

MysqlConnection::~MysqlConnection() {
  // Prepared statements belong to the session handle, so they are released first.
  reused_.clear();  // statements close before their connection
}

Error MysqlConnection::Connect() {
  // Handles prepared on a previous session are invalid on a new one, so they are dropped before
  // the handle is replaced.
  reused_.clear();
  broken_ = false;
  mysql_.reset(mysql_init(nullptr));
  if (!mysql_) return Error::Of("out of memory opening a MySQL connection");
  MYSQL* m = mysql_.get();
  unsigned int protocol = dsn_.unix_socket ? MYSQL_PROTOCOL_SOCKET : MYSQL_PROTOCOL_TCP;
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, dsn_.charset.c_str());
  // Each timeout is set only when nonzero, so 0 keeps the library's default.
  if (dsn_.connect_timeout) mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &dsn_.connect_timeout);
  if (dsn_.read_timeout) mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &dsn_.read_timeout);
  if (dsn_.write_timeout) mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &dsn_.write_timeout);
  // Over a socket, the host is given as "localhost" and the port as 0, and the path is passed as
  // the socket; an empty database name is passed as null.
  const char* host = dsn_.unix_socket ? "localhost" : dsn_.host.c_str();
  const char* socket = dsn_.unix_socket ? dsn_.socket.c_str() : nullptr;
  if (!mysql_real_connect(m, host, dsn_.user.c_str(), dsn_.password.c_str(),
                          dsn_.dbname.empty() ? nullptr : dsn_.dbname.c_str(),
                          dsn_.unix_socket ? 0 : dsn_.port, socket, 0)) {
    Error err = Error::Of(mysql_error(m));
    mysql_.reset();
    return err;
  }
  return {};
}

// Marks the connection broken on client-range codes and falls back to a text with the code when
// the library gives no message.
Error MysqlConnection::StmtError(MYSQL_STMT* stmt) {
  unsigned int code = mysql_stmt_errno(stmt);
  if (IsClientError(code)) broken_ = true;
  std::string text = mysql_stmt_error(stmt);
  if (text.empty()) text = "unknown MySQL error " + std::to_string(code);
  return Error::Of(std::move(text));
}

Error MysqlConnection::Run(const Statement& stmt, const SqlArgs& args, const RowCallback* on_row) {
  MYSQL_STMT* handle = nullptr;
  StmtPtr one_off;
  // A named statement is prepared once per session and looked up here; an unnamed one is prepared
  // for this call and freed when one_off goes out of scope.
  if (!stmt.reuse_name.empty()) {
    auto it = reused_.find(std::string(stmt.reuse_name));
    if (it != reused_.end()) handle = it->second.get();
  }
  if (handle == nullptr) {
    StmtPtr fresh(mysql_stmt_init(mysql_.get()));
    if (!fresh) {
      broken_ = true;
      return Error::Of(mysql_error(mysql_.get()));
    }
    // A statement that fails to prepare is freed and never stored.
    if (mysql_stmt_prepare(fresh.get(), stmt.sql.data(), stmt.sql.size()) != 0) {
      return StmtError(fresh.get());
    }
    handle = fresh.get();
    if (stmt.reuse_name.empty()) {
      one_off = std::move(fresh);
    } else {
      reused_.emplace(std::string(stmt.reuse_name), std::move(fresh));
    }
  }
  Error err = Execute(handle, args, on_row);
  // After a failure, the named statement is removed, so the next call prepares it afresh.
  if (err && !stmt.reuse_name.empty()) reused_.erase(std::string(stmt.reuse_name));
  return err;
}

Error MysqlConnection::Execute(MYSQL_STMT* stmt, const SqlArgs& args, const RowCallback* on_row) {
  const size_t count = args.size();
  // The bind arrays are members reused across calls. They point straight into args, which must
  // stay alive until execution ends.
  binds_.assign(count, MYSQL_BIND{});
  lengths_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    MYSQL_BIND& b = binds_[i];
    if (args.IsInt(i)) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = const_cast<int64_t*>(args.IntPtr(i));
    } else {
      std::string_view text = args.Text(i);
      lengths_[i] = text.size();
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = const_cast<char*>(text.data());
      b.buffer_length = text.size();
      b.length = &lengths_[i];
    }
  }
  // A count mismatch is reported before anything is sent.
  if (mysql_stmt_param_count(stmt) != count) {
    return Error::Of("statement expects " + std::to_string(mysql_stmt_param_count(stmt)) +
                     " parameters, got " + std::to_string(count));
  }
  // With no parameters there is nothing to bind.
  if (count && mysql_stmt_bind_param(stmt, binds_.data())) return StmtError(stmt);
  if (mysql_stmt_execute(stmt)) return StmtError(stmt);
  return FetchRows(stmt, on_row);
}

Error MysqlConnection::FetchRows(MYSQL_STMT* stmt, const RowCallback* on_row) {
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  // A statement that returns no result set has no metadata, and yields success with no rows.
  if (meta == nullptr) return {};  // not a query
  const unsigned int columns = mysql_num_fields(meta);
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  std::vector<std::vector<char>> buffers(columns);
  std::vector<MYSQL_BIND> binds(columns, MYSQL_BIND{});
  std::vector<unsigned long> lengths(columns);
  std::vector<char> nulls(columns);
  for (unsigned int c = 0; c < columns; ++c) {
    // Buffers follow each column's declared width plus one, kept between 32 and 65536 bytes: a
    // width of 255 gives 256, and a width of 11 gives 32.
    unsigned long size = std::clamp<unsigned long>(fields[c].length + 1, 32, kMaxColumnBuffer);
    buffers[c].resize(size);
    binds[c].buffer_type = MYSQL_TYPE_STRING;
    binds[c].buffer = buffers[c].data();
    binds[c].buffer_length = size;
    binds[c].length = &lengths[c];
    binds[c].is_null = reinterpret_cast<my_bool*>(&nulls[c]);
  }
  mysql_free_result(meta);
  if (mysql_stmt_bind_result(stmt, binds.data())) return StmtError(stmt);

  std::vector<std::string> overflow(columns);
  std::vector<std::string_view> cells(columns);
  Error err;
  while (true) {
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    // A truncation result falls through to the per-cell length check below instead of counting as
    // an error.
    if (rc == 1) {
      err = StmtError(stmt);
      break;
    }
    for (unsigned int c = 0; c < columns; ++c) {
      if (lengths[c] <= binds[c].buffer_length) {
        // A null cell becomes an empty view; IsNull tells it apart from an empty string.
        cells[c] = std::string_view(buffers[c].data(), nulls[c] ? 0 : lengths[c]);
        continue;
      }
      // Longer than the column's declared width: fetch this cell whole.
      overflow[c].assign(lengths[c], '\0');
      MYSQL_BIND whole{};
      whole.buffer_type = MYSQL_TYPE_STRING;
      whole.buffer = overflow[c].data();
      whole.buffer_length = lengths[c];
      // Fetches the whole cell into overflow starting at offset 0; that string then backs the view
      // until the next row.
      if (mysql_stmt_fetch_column(stmt, &whole, c, 0)) {
        err = StmtError(stmt);
        break;
      }
      cells[c] = overflow[c];
    }
    if (err) break;
    if (on_row) (*on_row)(MysqlRow(&cells, &nulls));
  }
  // Results are freed on every path, including errors, so the statement can be executed again.
  mysql_stmt_free_result(stmt);
  return err;
}

}  // namespace pf

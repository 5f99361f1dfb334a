// Full batches (100 rows) reuse one statement text, built once per dialect and table, and a
// statement prepared once per connection: the hot path of the event writer then only fills
// the parameter buffer, which lives per thread and keeps its capacity.
#include "storage/access.h"

#include <array>
#include <string>

#include "storage/placeholders.h"
#include "storage/table_mapping.h"

namespace pf {
namespace {

// Only a batch of exactly this size uses the cached text and a named statement; any other size
// builds its text on every call.
constexpr size_t kFullBatch = 100;

// MySQL gets backticks and every other dialect gets double quotes; the name is appended as given.
void AppendIdentifier(std::string& out, Dialect dialect, std::string_view name) {
  char quote = dialect == Dialect::kMysql ? '`' : '"';
  out.push_back(quote);
  out.append(name);
  out.push_back(quote);
}

// first lets inserts skip column 0; with five columns and first = 1, four quoted names are
// written, separated by commas.
template <size_t N>
void AppendColumnList(std::string& out, Dialect dialect,
                      const std::array<std::string_view, N>& cols, size_t first) {
  for (size_t i = first; i < N; ++i) {
    if (i > first) out.push_back(',');
    AppendIdentifier(out, dialect, cols[i]);
  }
}

// Statements are always built with '?' placeholders; only Postgres has them rewritten by
// NumberedPlaceholders.
std::string ToDialect(Dialect dialect, std::string sql) {
  return dialect == Dialect::kPostgres ? NumberedPlaceholders(sql) : sql;
}

// Any dialect other than Postgres shares index 1 with MySQL.
int DialectIndex(Dialect d) { return d == Dialect::kPostgres ? 0 : 1; }

// Texts of the full-batch inserts: [dialect][0 = events, 1 = hourly rows].
const std::string& FullBatchSql(Dialect dialect, bool events) {
  // Both dialects' texts are built once, on the first call, whichever engine is in use; the
  // static's initialisation runs only once even with concurrent callers.
  static const std::array<std::array<std::string, 2>, 2> texts = [] {
    std::array<std::array<std::string, 2>, 2> t;
    for (Dialect d : {Dialect::kPostgres, Dialect::kMysql}) {
      t[DialectIndex(d)][0] = InsertSql(d, kEventTable, kEventColumns.size(), kFullBatch);
      t[DialectIndex(d)][1] = InsertSql(d, kSourceTable, kSourceColumns.size(), kFullBatch);
    }
    return t;
  }();
  return texts[DialectIndex(dialect)][events ? 0 : 1];
}

// Each call empties this thread's buffer, so a reference obtained earlier on the same thread loses
// its values; a row callback that called another access function would clear the arguments of the
// statement still running.
SqlArgs& ThreadArgs() {
  thread_local SqlArgs args;
  args.Clear();
  return args;
}

// Rows are converted one at a time; after the first conversion error, later rows are skipped and
// that error is returned, but rows converted before it have already been passed to take.
template <typename Record>
Error Select(Engine& db, std::string_view table, std::string_view where,
             const std::vector<SqlParam>& params, std::string_view order, bool first_only,
             Error (*from_row)(const RowView&, Record*),
             const std::function<void(Record&&)>& take) {
  std::string sql = SelectSql(db.dialect(), table, where, order, first_only);
  SqlArgs& args = ThreadArgs();
  for (const SqlParam& p : params) args.Add(p);
  Error read_err;
  RowCallback on_row = [&](const RowView& row) {
    if (read_err) return;
    Record r;
    read_err = from_row(row, &r);
    if (!read_err) take(std::move(r));
  };
  // A failure of Run itself is returned in preference to a conversion error.
  if (Error err = db.Run(Statement{sql, {}}, args, &on_row)) return err;
  return read_err;
}

}  // namespace

std::string InsertSql(Dialect dialect, std::string_view table, size_t column_count, size_t rows) {
  std::string sql;
  // The estimate is 64 fixed characters, two per placeholder ('?' and comma) and 20 per column
  // name: 100 rows of 10 columns reserve 64 + 2000 + 200 = 2264.
  sql.reserve(64 + rows * column_count * 2 + column_count * 20);
  sql.append("INSERT INTO ");
  AppendIdentifier(sql, dialect, table);
  sql.append(" (");
  // Any table other than kEventTable is given the source-data columns.
  if (table == kEventTable) {
    AppendColumnList(sql, dialect, kEventColumns, 1);
  } else {
    AppendColumnList(sql, dialect, kSourceColumns, 1);
  }
  sql.append(") VALUES ");
  // Column 0 is left out of the insert, so each row has one placeholder fewer than column_count; 2
  // rows with 4 columns give "(?,?,?),(?,?,?)".
  const size_t inserted = column_count - 1;
  for (size_t r = 0; r < rows; ++r) {
    if (r) sql.push_back(',');
    sql.push_back('(');
    for (size_t c = 0; c < inserted; ++c) {
      if (c) sql.push_back(',');
      sql.push_back('?');
    }
    sql.push_back(')');
  }
  return ToDialect(dialect, std::move(sql));
}

std::string SelectSql(Dialect dialect, std::string_view table, std::string_view where,
                      std::string_view order, bool first_only) {
  std::string sql = "SELECT ";
  if (table == kEventTable) {
    AppendColumnList(sql, dialect, kEventColumns, 0);
  } else {
    AppendColumnList(sql, dialect, kSourceColumns, 0);
  }
  sql.append(" FROM ");
  AppendIdentifier(sql, dialect, table);
  // where and order are appended verbatim, and their '?' placeholders are numbered together with
  // any others by ToDialect.
  if (!where.empty()) {
    sql.append(" WHERE ");
    sql.append(where);
  }
  if (!order.empty()) {
    sql.append(" ORDER BY ");
    sql.append(order);
  }
  if (first_only) sql.append(" LIMIT 1");
  return ToDialect(dialect, std::move(sql));
}

Error InsertEvents(Engine& db, const std::vector<PassengerFlowEvent>& events) {
  if (events.empty()) return {};
  SqlArgs& args = ThreadArgs();
  // Room is reserved for one value per inserted column of each record.
  args.Reserve(events.size() * (kEventColumns.size() - 1), events.size() * 110);
  for (const PassengerFlowEvent& e : events) AppendEventArgs(args, e);
  if (events.size() == kFullBatch) {
    return db.Run(Statement{FullBatchSql(db.dialect(), true), "pf_insert_event_100"}, args);
  }
  std::string sql = InsertSql(db.dialect(), kEventTable, kEventColumns.size(), events.size());
  return db.Run(Statement{sql, {}}, args);
}

Error InsertSourceData(Engine& db, std::vector<PassengerSourceData>& rows) {
  if (rows.empty()) return {};
  // Now is read once, so every row of the batch is sent, and afterwards stamped, with the same
  // time.
  const Time now = Now();
  SqlArgs& args = ThreadArgs();
  args.Reserve(rows.size() * (kSourceColumns.size() - 1), rows.size() * 110);
  for (const PassengerSourceData& d : rows) AppendSourceArgs(args, d, now);
  Error err;
  if (rows.size() == kFullBatch) {
    err = db.Run(Statement{FullBatchSql(db.dialect(), false), "pf_insert_source_100"}, args);
  } else {
    std::string sql = InsertSql(db.dialect(), kSourceTable, kSourceColumns.size(), rows.size());
    err = db.Run(Statement{sql, {}}, args);
  }
  // On failure the records' UTime and CTime are left as they were.
  if (err) return err;
  for (PassengerSourceData& d : rows) {
    d.UTime = now;
    d.CTime = now;
  }
  return {};
}

Error FindEvents(Engine& db, std::string_view where, const std::vector<SqlParam>& params,
                 std::string_view order, std::vector<PassengerFlowEvent>* out) {
  // *out is not cleared, so rows are appended after whatever it already holds.
  std::function<void(PassengerFlowEvent &&)> take = [out](PassengerFlowEvent&& e) {
    out->push_back(std::move(e));
  };
  return Select(db, kEventTable, where, params, order, false, &EventFromRow, take);
}

Error FindSourceData(Engine& db, std::string_view where, const std::vector<SqlParam>& params,
                     std::string_view order, std::vector<PassengerSourceData>* out) {
  std::function<void(PassengerSourceData &&)> take = [out](PassengerSourceData&& d) {
    out->push_back(std::move(d));
  };
  return Select(db, kSourceTable, where, params, order, false, &SourceDataFromRow, take);
}

Error FirstEvent(Engine& db, std::string_view where, const std::vector<SqlParam>& params,
                 std::string_view order, PassengerFlowEvent* out, bool* found) {
  *found = false;
  // With LIMIT 1 this runs at most once; *out is written only when a row arrives and converts
  // without error.
  std::function<void(PassengerFlowEvent &&)> take = [&](PassengerFlowEvent&& e) {
    *out = std::move(e);
    *found = true;
  };
  return Select(db, kEventTable, where, params, order, true, &EventFromRow, take);
}

Error FirstSourceData(Engine& db, std::string_view where, const std::vector<SqlParam>& params,
                      std::string_view order, PassengerSourceData* out, bool* found) {
  *found = false;
  std::function<void(PassengerSourceData &&)> take = [&](PassengerSourceData&& d) {
    *out = std::move(d);
    *found = true;
  };
  return Select(db, kSourceTable, where, params, order, true, &SourceDataFromRow, take);
}

// The text is rebuilt on every call; the arguments are added as enter, exit, u_time, id to match
// the placeholders from left to right.
Error UpdateCounts(Engine& db, int64_t id, int64_t enter, int64_t exit) {
  const Dialect d = db.dialect();
  std::string sql = "UPDATE ";
  AppendIdentifier(sql, d, kSourceTable);
  sql.append(" SET ");
  AppendIdentifier(sql, d, "enter");
  sql.append("=?,");
  AppendIdentifier(sql, d, "exit");
  sql.append("=?,");
  AppendIdentifier(sql, d, "u_time");
  sql.append("=? WHERE ");
  AppendIdentifier(sql, d, "id");
  sql.append("=?");
  sql = ToDialect(d, std::move(sql));
  SqlArgs& args = ThreadArgs();
  args.AddInt(enter);
  args.AddInt(exit);
  // u_time is this process's clock at the call, not the database's.
  args.AddTime(Now());
  args.AddInt(id);
  return db.Run(Statement{sql, {}}, args);
}

}  // namespace pf

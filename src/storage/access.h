// The four access operations on the two tables: batch insert, row query, first-row query and
// count update. Each runs exactly one statement on one pooled connection of the engine, in
// auto-commit, and keeps no state between calls. Where-texts and ordering texts are trusted
// constants of the callers and are inserted as written; every value travels as a bound
// parameter. Errors carry the driver's message; nothing is retried.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "storage/engine.h"
#include "storage/records.h"
#include "storage/sql_args.h"

namespace pf {

// One INSERT for the whole (non-empty) list; ids are not read back and stay 0.
Error InsertEvents(Engine& db, const std::vector<PassengerFlowEvent>& events);
// u_time and c_time get the current time, read while the statement is built; after success
// every record's UTime and CTime hold that time.
Error InsertSourceData(Engine& db, std::vector<PassengerSourceData>& rows);

// SELECT of all stored columns WHERE `where` [ORDER BY `order` unless empty]; rows are
// appended to *out in the order the database returns them.
Error FindEvents(Engine& db, std::string_view where, const std::vector<SqlParam>& params,
                 std::string_view order, std::vector<PassengerFlowEvent>* out);
Error FindSourceData(Engine& db, std::string_view where, const std::vector<SqlParam>& params,
                     std::string_view order, std::vector<PassengerSourceData>* out);

// The same SELECT with LIMIT 1. Not found: *found false, *out untouched, no error.
Error FirstEvent(Engine& db, std::string_view where, const std::vector<SqlParam>& params,
                 std::string_view order, PassengerFlowEvent* out, bool* found);
Error FirstSourceData(Engine& db, std::string_view where, const std::vector<SqlParam>& params,
                      std::string_view order, PassengerSourceData* out, bool* found);

// UPDATE passenger_source_data SET enter, exit, u_time (now) WHERE id. An id that matches no
// row changes nothing and is not an error.
Error UpdateCounts(Engine& db, int64_t id, int64_t enter, int64_t exit);

// Statement texts as sent to the server (exposed for tests of the statement layout).
std::string InsertSql(Dialect dialect, std::string_view table, size_t column_count, size_t rows);
std::string SelectSql(Dialect dialect, std::string_view table, std::string_view where,
                      std::string_view order, bool first_only);

}  // namespace pf

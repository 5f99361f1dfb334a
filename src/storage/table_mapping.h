// How the two records map to their tables: table and column names (the snake-case forms of the
// record and field names), the order in which fields become parameters, and how a result row
// (all stored columns, id first) fills a record.
#pragma once

#include <array>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "storage/connection.h"
#include "storage/records.h"
#include "storage/sql_args.h"

namespace pf {

inline constexpr std::string_view kEventTable = "passenger_flow_event";
// Stored columns in table order; the first is the id, which inserts leave to the database.
inline constexpr std::array<std::string_view, 11> kEventColumns = {
    "id",   "device_no", "channel",    "event_type", "enter", "exit", "duplicate_people",
    "pass", "data_time", "start_time", "end_time"};

inline constexpr std::string_view kSourceTable = "passenger_source_data";
inline constexpr std::array<std::string_view, 9> kSourceColumns = {
    "id", "device_no", "channel", "enter", "exit", "data_time", "day_int", "u_time", "c_time"};

// Appends the inserted columns (all but id) of one record, in column order.
void AppendEventArgs(SqlArgs& args, const PassengerFlowEvent& e);
// u_time and c_time take `now`, not the record's values.
void AppendSourceArgs(SqlArgs& args, const PassengerSourceData& d, const Time& now);

// Fill a record from a row of all stored columns. An error names the column whose text could
// not be read; the record is then partly filled and must be discarded.
Error EventFromRow(const RowView& row, PassengerFlowEvent* out);
Error SourceDataFromRow(const RowView& row, PassengerSourceData* out);

// A stored wall clock read as local time: zone LocalZone(), no fraction. MySQL's zero date
// reads as the zero time. False when the text is not a date and time.
bool ParseStoredTime(std::string_view text, Time* out);

}  // namespace pf

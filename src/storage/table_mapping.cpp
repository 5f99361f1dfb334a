// Reading is strict: a cell that is not the integer or time its column promises is reported,
// never silently read as zero.
#include "storage/table_mapping.h"

#include <string>

#include "common/convert.h"

namespace pf {
namespace {

// Reads exactly count decimal digits starting at pos; false if the text ends early or any char is
// not a digit. E.g. "2024-03-05", pos 5, count 2 gives 3.
bool Digits(std::string_view text, size_t pos, size_t count, int* out) {
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *out = value;
  return true;
}

Error BadCell(std::string_view column, std::string_view text) {
  return Error::Of("cannot read column " + std::string(column) + " value \"" + std::string(text) +
                   "\"");
}

// SQL NULL reads as 0 without error; any other text that is not a full int64 is an error naming
// the column.
Error ReadInt(const RowView& row, int column, std::string_view name, int64_t* out) {
  if (row.IsNull(column)) {
    *out = 0;
    return {};
  }
  if (!ParseInt64(row.Text(column), out)) return BadCell(name, row.Text(column));
  return {};
}

// SQL NULL reads as the zero Time, the same value the all-zero date gives in ParseStoredTime.
Error ReadTime(const RowView& row, int column, std::string_view name, Time* out) {
  if (row.IsNull(column)) {
    *out = Time{};
    return {};
  }
  if (!ParseStoredTime(row.Text(column), out)) return BadCell(name, row.Text(column));
  return {};
}

// Checked before any column is indexed, so a query selecting a different column list fails here
// instead of reading the wrong cells.
Error CheckWidth(const RowView& row, size_t want) {
  if (row.size() != static_cast<int>(want)) {
    return Error::Of("result has " + std::to_string(row.size()) + " columns, expected " +
                     std::to_string(want));
  }
  return {};
}

}  // namespace

// E.g. "2024-03-05T07:08:09.250" passes the layout checks, its fraction digits are checked and
// dropped, and it becomes 07:08:09 local time in LocalZone().
bool ParseStoredTime(std::string_view text, Time* out) {
  // YYYY-MM-DD HH:MM:SS, maybe followed by a fraction, which is dropped.
  int y, mo, d, h, mi, s;
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' ||
      (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':' ||
      !Digits(text, 0, 4, &y) || !Digits(text, 5, 2, &mo) || !Digits(text, 8, 2, &d) ||
      !Digits(text, 11, 2, &h) || !Digits(text, 14, 2, &mi) || !Digits(text, 17, 2, &s)) {
    return false;
  }
  // Only a dot followed by digits may follow the seconds; a bare trailing dot passes, because the
  // loop then checks nothing.
  if (text.size() > 19) {
    if (text[19] != '.') return false;
    int ignored;
    for (size_t i = 20; i < text.size(); ++i) {
      if (!Digits(text, i, 1, &ignored)) return false;
    }
  }
  // The all-zero date is taken as the zero Time before the range checks, which would reject month
  // 0.
  if (y == 0 && mo == 0 && d == 0) {
    *out = Time{};
    return true;
  }
  // Day is checked only against 31, not the month's length, and second 60 is allowed.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  Time t;
  t.zone = LocalZone();
  t.unix_sec = FromCivil(y, mo, d, h, mi, s, t.zone);
  t.nsec = 0;
  *out = t;
  return true;
}

// Order must match kEventColumns without id; DeviceType has no column and is not added.
void AppendEventArgs(SqlArgs& args, const PassengerFlowEvent& e) {
  args.AddText(e.DeviceNo);
  args.AddInt(e.Channel);
  args.AddInt(e.EventType);
  args.AddInt(e.Enter);
  args.AddInt(e.Exit);
  args.AddInt(e.DuplicatePeople);
  args.AddInt(e.Pass);
  args.AddTime(e.DataTime);
  args.AddTime(e.StartTime);
  args.AddTime(e.EndTime);
}

// The same now fills both u_time and c_time; AddTime formats that second once and reuses the text.
void AppendSourceArgs(SqlArgs& args, const PassengerSourceData& d, const Time& now) {
  args.AddText(d.DeviceNo);
  args.AddInt(d.Channel);
  args.AddInt(d.Enter);
  args.AddInt(d.Exit);
  args.AddTime(d.DataTime);
  args.AddInt(d.DayInt);
  args.AddTime(now);
  args.AddTime(now);
}

// Columns are read by position in kEventColumns order; out is assigned only after every column has
// been read, so on error it is left as it was.
Error EventFromRow(const RowView& row, PassengerFlowEvent* out) {
  if (Error err = CheckWidth(row, kEventColumns.size())) return err;
  PassengerFlowEvent e;
  const auto& c = kEventColumns;
  if (Error err = ReadInt(row, 0, c[0], &e.Id)) return err;
  // device_no is copied as raw text, with no parse that can fail.
  e.DeviceNo = std::string(row.Text(1));
  if (Error err = ReadInt(row, 2, c[2], &e.Channel)) return err;
  if (Error err = ReadInt(row, 3, c[3], &e.EventType)) return err;
  if (Error err = ReadInt(row, 4, c[4], &e.Enter)) return err;
  if (Error err = ReadInt(row, 5, c[5], &e.Exit)) return err;
  if (Error err = ReadInt(row, 6, c[6], &e.DuplicatePeople)) return err;
  if (Error err = ReadInt(row, 7, c[7], &e.Pass)) return err;
  if (Error err = ReadTime(row, 8, c[8], &e.DataTime)) return err;
  if (Error err = ReadTime(row, 9, c[9], &e.StartTime)) return err;
  if (Error err = ReadTime(row, 10, c[10], &e.EndTime)) return err;
  *out = std::move(e);
  return {};
}

// Same pattern as EventFromRow, over kSourceColumns; out is written only at the end.
Error SourceDataFromRow(const RowView& row, PassengerSourceData* out) {
  if (Error err = CheckWidth(row, kSourceColumns.size())) return err;
  PassengerSourceData d;
  const auto& c = kSourceColumns;
  if (Error err = ReadInt(row, 0, c[0], &d.Id)) return err;
  d.DeviceNo = std::string(row.Text(1));
  if (Error err = ReadInt(row, 2, c[2], &d.Channel)) return err;
  if (Error err = ReadInt(row, 3, c[3], &d.Enter)) return err;
  if (Error err = ReadInt(row, 4, c[4], &d.Exit)) return err;
  if (Error err = ReadTime(row, 5, c[5], &d.DataTime)) return err;
  if (Error err = ReadInt(row, 6, c[6], &d.DayInt)) return err;
  if (Error err = ReadTime(row, 7, c[7], &d.UTime)) return err;
  if (Error err = ReadTime(row, 8, c[8], &d.CTime)) return err;
  *out = std::move(d);
  return {};
}

}  // namespace pf

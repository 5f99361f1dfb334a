// Cron fields become bit sets. Next works one zone offset period at a time: inside a period
// wall-clock time runs with the instant, so the search walks wall-clock fields (month, day,
// hour, minute, second, zeroing the smaller ones on each carry) and maps the match back with
// the period's offset. Gaps are never reached; repeated hours are recognised at the start
// of a period whose offset is smaller than the one before.
#include "core/cron.h"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace pf {
namespace {

struct FieldSpec {
  const char* name;
  int min;
  int max;
  bool allows_question_mark;
};

constexpr FieldSpec kFields[6] = {
    {"second", 0, 59, false},      {"minute", 0, 59, false}, {"hour", 0, 23, false},
    {"day of month", 1, 31, true}, {"month", 1, 12, false},  {"day of week", 0, 7, true},
};

// Longest gap between two dates that some valid expression matches: Feb 29 skips
// 2100, so eight years; past this (plus margin) the search gives up.
constexpr int64_t kMaxSearchYears = 10;

bool ParseNumber(std::string_view s, int* out) {
  if (s.empty() || s.size() > 4) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// One item of a field's comma list; sets its values in *bits.
bool ParseItem(std::string_view item, const FieldSpec& rule, uint64_t* bits, std::string* why) {
  std::string_view range = item;
  int step = 1;
  bool has_step = false;
  if (size_t slash = item.find('/'); slash != std::string_view::npos) {
    range = item.substr(0, slash);
    if (!ParseNumber(item.substr(slash + 1), &step) || step < 1) {
      *why = "bad step";
      return false;
    }
    has_step = true;
  }
  int lo = 0;
  int hi = 0;
  if (range == "*") {
    lo = rule.min;
    hi = rule.max;
  } else if (range == "?") {
    if (!rule.allows_question_mark || has_step) {
      *why = "\"?\" is allowed only alone, in the day fields";
      return false;
    }
    lo = rule.min;
    hi = rule.max;
  } else if (size_t dash = range.find('-'); dash != std::string_view::npos) {
    if (!ParseNumber(range.substr(0, dash), &lo) || !ParseNumber(range.substr(dash + 1), &hi)) {
      *why = "bad range";
      return false;
    }
    if (lo > hi) {
      *why = "range runs backwards";
      return false;
    }
  } else {
    if (!ParseNumber(range, &lo)) {
      *why = "not a number";
      return false;
    }
    hi = has_step ? rule.max : lo;  // "a/n" runs from a to the end of the field
  }
  if (lo < rule.min || hi > rule.max) {
    *why = "value out of range";
    return false;
  }
  for (int v = lo; v <= hi; v += step) *bits |= uint64_t{1} << v;
  return true;
}

Error ParseField(std::string_view text, std::string_view field, const FieldSpec& rule,
                 uint64_t* bits) {
  *bits = 0;
  std::string why;
  while (true) {
    size_t comma = field.find(',');
    std::string_view item = field.substr(0, comma);
    if (item.empty()) {
      why = "empty list item";
    } else if (!ParseItem(item, rule, bits, &why)) {
      // why already set
    } else if (comma == std::string_view::npos) {
      return {};
    } else {
      field.remove_prefix(comma + 1);
      continue;
    }
    return Error::Of("cron expression \"" + std::string(text) + "\": " + rule.name + " field \"" +
                     std::string(field.substr(0, field.find(','))) + "\": " + why);
  }
}

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

int Weekday(int64_t year, int month, int day) {
  date::year_month_day ymd{date::year(static_cast<int>(year)), date::month(month), date::day(day)};
  return static_cast<int>(date::weekday(date::sys_days(ymd)).c_encoding());
}

// A span of time with one offset; within it wall-clock time runs with the instant.
struct ZonePeriod {
  int64_t begin;
  int64_t end;  // exclusive
  int32_t offset;
  int32_t previous_offset;  // offset just before begin
};

ZonePeriod PeriodAt(Zone zone, int64_t unix_sec) {
  constexpr int64_t kForever = std::numeric_limits<int64_t>::max() / 2;
  if (zone == nullptr) return {-kForever, kForever, 0, 0};
  date::sys_info info = zone->get_info(date::sys_seconds(std::chrono::seconds(unix_sec)));
  ZonePeriod p;
  p.begin = info.begin.time_since_epoch().count();
  p.end = info.end.time_since_epoch().count();
  p.offset = static_cast<int32_t>(info.offset.count());
  p.previous_offset = OffsetAt(zone, p.begin - 1);
  return p;
}

}  // namespace

Error CronExpr::Parse(std::string_view text, CronExpr* out) {
  std::vector<std::string_view> fields;
  for (size_t pos = 0; pos < text.size();) {
    size_t begin = text.find_first_not_of(" \t", pos);
    if (begin == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t", begin);
    if (end == std::string_view::npos) end = text.size();
    fields.push_back(text.substr(begin, end - begin));
    pos = end;
  }
  if (fields.size() != 6) {
    return Error::Of("cron expression \"" + std::string(text) + "\": expected 6 fields, got " +
                     std::to_string(fields.size()));
  }
  uint64_t bits[6];
  for (int i = 0; i < 6; ++i) {
    if (Error err = ParseField(text, fields[i], kFields[i], &bits[i])) return err;
  }
  if (bits[5] & (uint64_t{1} << 7)) bits[5] = (bits[5] | 1) & ~(uint64_t{1} << 7);

  CronExpr e;
  e.seconds_ = std::bitset<60>(bits[0]);
  e.minutes_ = std::bitset<60>(bits[1]);
  e.hours_ = std::bitset<24>(bits[2]);
  e.days_of_month_ = std::bitset<32>(bits[3]);
  e.months_ = std::bitset<13>(bits[4]);
  e.days_of_week_ = std::bitset<7>(bits[5]);
  // A field that allows every value restricts nothing, however it was written.
  e.dom_restricted_ = e.days_of_month_.count() != 31;
  e.dow_restricted_ = !e.days_of_week_.all();

  if (e.dom_restricted_ && !e.dow_restricted_) {
    bool possible = false;
    for (int m = 1; m <= 12 && !possible; ++m) {
      if (!e.months_[m]) continue;
      int longest = m == 2 ? 29 : DaysInMonth(2001, m);
      for (int d = 1; d <= longest && !possible; ++d) possible = e.days_of_month_[d];
    }
    if (!possible) {
      return Error::Of("cron expression \"" + std::string(text) + "\": no date ever matches");
    }
  }
  *out = e;
  return {};
}

bool CronExpr::DayMatches(int64_t year, int month, int day) const {
  bool dom = days_of_month_[day];
  if (dom_restricted_ && !dow_restricted_) return dom;
  bool dow = days_of_week_[Weekday(year, month, day)];
  if (dow_restricted_ && !dom_restricted_) return dow;
  if (dom_restricted_) return dom || dow;
  return true;
}

void CronExpr::NextMonth(WallTime* w) {
  w->day = 1;
  w->hour = w->minute = w->second = 0;
  if (++w->month > 12) {
    w->month = 1;
    ++w->year;
  }
}

void CronExpr::NextDay(WallTime* w) {
  w->hour = w->minute = w->second = 0;
  if (++w->day > DaysInMonth(w->year, w->month)) NextMonth(w);
}

void CronExpr::NextHour(WallTime* w) {
  w->minute = w->second = 0;
  if (++w->hour > 23) NextDay(w);
}

void CronExpr::NextMinute(WallTime* w) {
  w->second = 0;
  if (++w->minute > 59) NextHour(w);
}

void CronExpr::NextSecond(WallTime* w) {
  if (++w->second > 59) NextMinute(w);
}

bool CronExpr::NextWallTime(WallTime* w) const {
  const int64_t give_up_year = w->year + kMaxSearchYears;
  // Each step zeroes the smaller fields, and the checks start again from the month.
  while (w->year <= give_up_year) {
    if (!months_[w->month]) {
      NextMonth(w);
    } else if (!DayMatches(w->year, w->month, w->day)) {
      NextDay(w);
    } else if (!hours_[w->hour]) {
      NextHour(w);
    } else if (!minutes_[w->minute]) {
      NextMinute(w);
    } else if (!seconds_[w->second]) {
      NextSecond(w);
    } else {
      return true;
    }
  }
  return false;
}

int64_t CronExpr::Next(int64_t after, Zone zone) const {
  const bool every_hour = hours_.all();
  int64_t t = after + 1;
  while (true) {
    ZonePeriod p = PeriodAt(zone, t);
    Civil c = ToCivil(t + p.offset, nullptr);
    WallTime w{c.year, c.month, c.day, c.hour, c.minute, c.second};
    if (!NextWallTime(&w)) return kNever;
    int64_t local = FromCivil(w.year, w.month, w.day, w.hour, w.minute, w.second, nullptr);
    int64_t instant = local - p.offset;
    if (instant >= p.end) {  // belongs to a later period, where the offset differs
      t = p.end;
      continue;
    }
    // After the clocks went back, wall-clock times up to begin + previous offset were
    // already shown once.
    int64_t fold_end = p.begin + p.previous_offset;
    if (!every_hour && local < fold_end) {
      t = fold_end - p.offset;
      continue;
    }
    return instant;
  }
}

}  // namespace pf

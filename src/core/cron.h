// Six-field cron expressions (second minute hour day-of-month month day-of-week) and the
// search for the next matching second in a time zone. A parsed expression is an immutable
// set of allowed values per field, safe to share between threads.
#pragma once

#include <bitset>
#include <cstdint>
#include <limits>
#include <string_view>

#include "common/error.h"
#include "common/time.h"

namespace pf {

// Field syntax: a comma list of items, each "*", "?" (day fields only), "n", "a-b", and
// "*", "a" or "a-b" followed by "/step". Ranges: second and minute 0-59, hour 0-23, day of
// month 1-31, month 1-12, day of week 0-6 with 0 = Sunday (7 is Sunday too).
//
// Days follow standard cron: when both day fields are restricted, a day matches if either
// one does; when one allows every value, the other alone decides.
//
// Time is wall-clock time in the given zone. Around daylight-saving changes:
// - a wall-clock time that does not exist (skipped by the change) never matches, so a daily
//   job set inside the gap does not run that night;
// - a wall-clock time that occurs twice matches at its first occurrence only, unless the
//   hour field allows every hour: such expressions keep their rhythm through both passes.
class CronExpr {
 public:
  // Returned by Next when nothing matches; only a default-constructed expression does that.
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  // Error when the text is not six valid fields, or when no date can ever match
  // (for example "0 0 0 30 2 ?"). *out is left unchanged on error.
  static Error Parse(std::string_view text, CronExpr* out);

  // The first matching whole second strictly after `after` (Unix seconds) in zone.
  int64_t Next(int64_t after, Zone zone) const;

 private:
  struct WallTime {
    int64_t year;
    int month, day, hour, minute, second;
  };
  // Step to the start of the next month, day, ... second, carrying into larger fields.
  static void NextMonth(WallTime* w);
  static void NextDay(WallTime* w);
  static void NextHour(WallTime* w);
  static void NextMinute(WallTime* w);
  static void NextSecond(WallTime* w);

  bool DayMatches(int64_t year, int month, int day) const;
  // Moves *w to the first matching wall-clock time at or after it; false when none exists.
  bool NextWallTime(WallTime* w) const;

  std::bitset<60> seconds_;
  std::bitset<60> minutes_;
  std::bitset<24> hours_;
  std::bitset<32> days_of_month_;  // bit 0 unused
  std::bitset<13> months_;         // bit 0 unused
  std::bitset<7> days_of_week_;
  bool dom_restricted_ = false;
  bool dow_restricted_ = false;
};

}  // namespace pf

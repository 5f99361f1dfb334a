// Cron expressions: what parses, and the next matching second across hour, day, month and
// year ends, leap days, the day-field rules, zones, and daylight-saving changes.
#include "core/cron.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/time.h"
#include "support/local_zone.h"

namespace pf {
namespace {

using test::MustLoadZone;

// Unix seconds of a "YYYY-MM-DD HH:MM:SS" wall-clock text in zone.
int64_t At(const char* text, Zone zone) {
  int y, mo, d, h, mi, s;
  // All six fields must be read; otherwise the test fails on the spot.
  EXPECT_EQ(std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << text;
  return FromCivil(y, mo, d, h, mi, s, zone);
}

std::string Show(int64_t unix_sec, Zone zone) {
  // kNever is shown as "never", so a mismatch prints readable text instead of a raw number.
  if (unix_sec == CronExpr::kNever) return "never";
  return WallClock(Time{unix_sec, 0, nullptr}, zone);
}

CronExpr MustParse(const char* text) {
  CronExpr e;
  Error err = CronExpr::Parse(text, &e);
  // A parse failure is reported as a test failure, but e is still returned, and the last test
  // shows a default expression never matches.
  EXPECT_FALSE(err) << text << ": " << err.text();
  return e;
}

struct NextCase {
  const char* expr;
  const char* after;
  const char* want;
};

// 2024-03-10 is a Sunday; 2024 is a leap year.
TEST(CronNextTest, WallClockCases) {
  Zone zone = MustLoadZone("Asia/Shanghai");
  const NextCase cases[] = {
      // The ten-minute job.
      {"00 */10 * * * ?", "2024-03-10 12:03:17", "2024-03-10 12:10:00"},
      {"00 */10 * * * ?", "2024-03-10 12:09:59", "2024-03-10 12:10:00"},
      {"00 */10 * * * ?", "2024-03-10 12:10:00", "2024-03-10 12:20:00"},  // strictly after
      {"00 */10 * * * ?", "2024-03-10 12:50:00", "2024-03-10 13:00:00"},
      {"00 */10 * * * ?", "2024-03-10 23:55:00", "2024-03-11 00:00:00"},
      {"00 */10 * * * ?", "2024-02-29 23:59:59", "2024-03-01 00:00:00"},
      {"00 */10 * * * ?", "2024-12-31 23:59:59", "2025-01-01 00:00:00"},
      // The nightly job.
      {"00 30 00 * * ?", "2024-03-10 00:29:59", "2024-03-10 00:30:00"},
      {"00 30 00 * * ?", "2024-03-10 00:30:00", "2024-03-11 00:30:00"},
      {"00 30 00 * * ?", "2024-03-10 13:00:00", "2024-03-11 00:30:00"},
      {"00 30 00 * * ?", "2024-02-28 01:00:00", "2024-02-29 00:30:00"},
      {"00 30 00 * * ?", "2023-02-28 01:00:00", "2023-03-01 00:30:00"},
      {"00 30 00 * * ?", "2024-04-30 23:59:59", "2024-05-01 00:30:00"},
      {"00 30 00 * * ?", "2024-12-31 23:59:59", "2025-01-01 00:30:00"},
      // Steps, lists and ranges.
      {"*/15 * * * * *", "2024-03-10 12:00:14", "2024-03-10 12:00:15"},
      {"*/15 * * * * *", "2024-03-10 12:00:45", "2024-03-10 12:01:00"},
      {"10/20 * * * * *", "2024-03-10 12:00:30", "2024-03-10 12:00:50"},
      {"10/20 * * * * *", "2024-03-10 12:00:50", "2024-03-10 12:01:10"},
      {"0 5,35 8,20 * * ?", "2024-03-10 08:05:00", "2024-03-10 08:35:00"},
      {"0 5,35 8,20 * * ?", "2024-03-10 08:35:00", "2024-03-10 20:05:00"},
      {"0 5,35 8,20 * * ?", "2024-03-10 20:35:00", "2024-03-11 08:05:00"},
      {"0 0 9-17/4 * * ?", "2024-03-10 09:00:00", "2024-03-10 13:00:00"},
      {"0 0 9-17/4 * * ?", "2024-03-10 13:00:00", "2024-03-10 17:00:00"},
      {"0 0 9-17/4 * * ?", "2024-03-10 17:00:00", "2024-03-11 09:00:00"},
      {"0 0 22-23,0-1 * * ?", "2024-03-10 23:30:00", "2024-03-11 00:00:00"},
      {"0 0 22-23,0-1 * * ?", "2024-03-11 01:00:00", "2024-03-11 22:00:00"},
      {"0-2 0 0 * * ?", "2024-03-10 00:00:01", "2024-03-10 00:00:02"},
      // Months and days of the month.
      {"0 0 0 1 1,7 ?", "2024-03-10 00:00:00", "2024-07-01 00:00:00"},
      {"0 0 0 1 1,7 ?", "2024-07-01 00:00:00", "2025-01-01 00:00:00"},
      {"0 0 0 31 * ?", "2024-04-01 00:00:00", "2024-05-31 00:00:00"},
      {"0 0 0 29 2 ?", "2024-03-01 00:00:00", "2028-02-29 00:00:00"},
      {"0 0 0 29 2 ?", "2096-03-01 00:00:00", "2104-02-29 00:00:00"},  // 2100 is not leap
      {"59 59 23 31 12 ?", "2024-12-31 23:59:59", "2025-12-31 23:59:59"},
      // Days of the week (0 and 7 are Sunday).
      {"0 0 8 ? * 1", "2024-03-10 12:00:00", "2024-03-11 08:00:00"},
      {"0 0 8 ? * 0", "2024-03-10 12:00:00", "2024-03-17 08:00:00"},
      {"0 0 8 ? * 7", "2024-03-10 12:00:00", "2024-03-17 08:00:00"},
      {"0 0 8 ? * 5-7", "2024-03-16 12:00:00", "2024-03-17 08:00:00"},
      {"0 0 8 ? * 5-7", "2024-03-17 12:00:00", "2024-03-22 08:00:00"},
      {"0 0 0 * * 1", "2024-03-10 00:00:00", "2024-03-11 00:00:00"},
      // Both day fields restricted: either one matches.
      {"0 0 0 15 * 1", "2024-03-10 00:00:00", "2024-03-11 00:00:00"},
      {"0 0 0 15 * 1", "2024-03-11 00:00:00", "2024-03-15 00:00:00"},
      {"0 0 0 15 * 1", "2024-03-15 00:00:00", "2024-03-18 00:00:00"},
      // One restricted: it alone decides, even when the other is written without * or ?.
      {"0 0 0 15 * *", "2024-03-10 00:00:00", "2024-03-15 00:00:00"},
      {"0 0 0 15 * ?", "2024-03-10 00:00:00", "2024-03-15 00:00:00"},
      {"0 0 0 */1 * 1", "2024-03-10 00:00:00", "2024-03-11 00:00:00"},
      {"0 0 0 1-31 * 1", "2024-03-10 00:00:00", "2024-03-11 00:00:00"},
      {"0 0 0 15 * 0-6", "2024-03-10 00:00:00", "2024-03-15 00:00:00"},
      // Feb 31 never exists, but the weekday field still matches Mondays in February.
      {"0 0 0 31 2 1", "2024-01-31 00:00:00", "2024-02-05 00:00:00"},
      // Blanks between fields.
      {" 00\t*/10   * * * ? ", "2024-03-10 12:03:17", "2024-03-10 12:10:00"},
  };
  for (const NextCase& c : cases) {
    CronExpr e = MustParse(c.expr);
    // The start is given as wall-clock text in the zone and converted to Unix seconds. Next
    // answers in Unix seconds for the same zone.
    int64_t got = e.Next(At(c.after, zone), zone);
    EXPECT_EQ(Show(got, zone), c.want) << "\"" << c.expr << "\" after " << c.after;
  }
}

TEST(CronNextTest, FractionalStartDoesNotSkipTheNextSecond) {
  // A caller at 12:09:59.7 passes the whole second 12:09:59; 12:10:00 is still ahead.
  Zone zone = MustLoadZone("Asia/Shanghai");
  CronExpr e = MustParse("00 */10 * * * ?");
  // Next takes whole seconds, and its result is strictly after that second, so a caller that
  // truncates .7 still reaches 12:10:00.
  EXPECT_EQ(Show(e.Next(At("2024-03-10 12:09:59", zone), zone), zone), "2024-03-10 12:10:00");
}

TEST(CronNextTest, EvaluatedInTheGivenZone) {
  Zone shanghai = MustLoadZone("Asia/Shanghai");
  CronExpr e = MustParse("00 30 00 * * ?");
  const int64_t after = 1710028800;  // 2024-03-10 00:00:00Z, 08:00 in Shanghai
  // A null zone evaluates in UTC, so 00:30 comes 1800 seconds after midnight UTC. In Shanghai the
  // same instant is 08:00, so the next 00:30 is 16.5 hours away.
  EXPECT_EQ(e.Next(after, nullptr), after + 1800);
  EXPECT_EQ(e.Next(after, shanghai), At("2024-03-11 00:30:00", shanghai));
  EXPECT_EQ(e.Next(after, shanghai), after + 16 * 3600 + 1800);
  // A start one second before the epoch still finds 00:30 on the epoch day, 1800.
  EXPECT_EQ(e.Next(-1, nullptr), 1800);  // across the 1970 boundary
}

// America/Chicago: 2024-03-10 02:00 CST jumps to 03:00 CDT; 2024-11-03 02:00 CDT falls
// back to 01:00 CST, so 01:00-01:59 happens twice.
TEST(CronNextTest, DaylightSavingChanges) {
  Zone chicago = MustLoadZone("America/Chicago");
  // Builds UTC instants by passing a null zone.
  auto utc = [](int mo, int d, int h, int mi) { return FromCivil(2024, mo, d, h, mi, 0, nullptr); };
  struct Case {
    const char* name;
    const char* expr;
    int64_t after;
    int64_t want;
  };
  // Chicago is UTC-6 on standard time and UTC-5 on daylight time. On the spring day, 06:00Z is
  // 00:00 CST. 02:30 never occurs that day, so the next run is 02:30 CDT the following day,
  // 07:30Z. Likewise 07:55Z is 01:55 CST, and the next ten-minute mark is 03:00 CDT, 08:00Z. In
  // autumn, 01:30 first happens at 06:30Z in CDT. Its repeat at 07:30Z in CST is skipped, but
  // expressions that match every hour keep running through the repeated hour.
  const Case cases[] = {
      {"daily time inside the gap is skipped that day", "0 30 2 * * ?", utc(3, 10, 6, 0),
       utc(3, 11, 7, 30)},
      {"ten-minute rhythm goes on after the gap", "00 */10 * * * ?", utc(3, 10, 7, 55),
       utc(3, 10, 8, 0)},
      {"every second: the gap's first second is not invented", "* * * * * *",
       utc(3, 10, 7, 59) + 59, utc(3, 10, 8, 0)},
      {"repeated daily time runs at its first occurrence", "0 30 1 * * ?", utc(11, 3, 5, 0),
       utc(11, 3, 6, 30)},
      {"and not again in the second pass", "0 30 1 * * ?", utc(11, 3, 6, 30), utc(11, 4, 7, 30)},
      {"every-hour expression runs in the second pass", "00 */10 * * * ?", utc(11, 3, 6, 55),
       utc(11, 3, 7, 0)},
      {"and through it", "00 */10 * * * ?", utc(11, 3, 7, 50), utc(11, 3, 8, 0)},
      {"fixed hour with every minute: first pass only", "0 * 1 * * ?", utc(11, 3, 6, 59),
       utc(11, 4, 7, 0)},
  };
  for (const Case& c : cases) {
    CronExpr e = MustParse(c.expr);
    int64_t got = e.Next(c.after, chicago);
    EXPECT_EQ(got, c.want) << c.name << ": got " << Show(got, nullptr) << "Z, want "
                           << Show(c.want, nullptr) << "Z";
  }
}

TEST(CronParseTest, InvalidExpressions) {
  struct Case {
    const char* expr;
    const char* mentions;  // part of the error text
  };
  const Case cases[] = {
      {"", "6 fields"},
      {"* * * * *", "6 fields"},
      {"* * * * * * *", "6 fields"},
      {"60 * * * * ?", "second"},
      {"* 60 * * * ?", "minute"},
      {"* * 24 * * ?", "hour"},
      {"* * * 0 * ?", "day of month"},
      {"* * * 32 * ?", "day of month"},
      {"* * * * 0 ?", "month"},
      {"* * * * 13 ?", "month"},
      {"* * * * * 8", "day of week"},
      {"*/0 * * * * ?", "step"},
      {"*/ * * * * ?", "step"},
      {"*/x * * * * ?", "step"},
      {"1/2/3 * * * * ?", "step"},
      {"5-1 * * * * ?", "backwards"},
      {"1-2-3 * * * * ?", "range"},
      {"-1 * * * * ?", "range"},
      {"1- * * * * ?", "range"},
      {"a * * * * ?", "number"},
      {"1,,2 * * * * ?", "empty"},
      {"1, * * * * ?", "empty"},
      {",1 * * * * ?", "empty"},
      {"? * * * * *", "?"},
      {"0 0 ? * * *", "?"},
      {"0 0 0 ?/2 * *", "?"},
      {"0 0 0 * ? *", "?"},
      {"+1 * * * * ?", "number"},
      {"0 0 0 30 2 ?", "no date"},
      {"0 0 0 31 4,6,9,11 ?", "no date"},
      {"0 0 0 30-31 2 *", "no date"},
  };
  for (const Case& c : cases) {
    // e holds a valid daily midnight expression beforehand, so the check below can prove that a
    // failed parse keeps it.
    CronExpr e = MustParse("0 0 0 * * ?");
    Error err = CronExpr::Parse(c.expr, &e);
    ASSERT_TRUE(err) << '"' << c.expr << '"';
    EXPECT_NE(err.text().find(c.mentions), std::string::npos)
        << '"' << c.expr << "\": " << err.text();
    // A failed parse leaves the previous expression in place.
    EXPECT_EQ(e.Next(0, nullptr), 86400) << c.expr;
  }
}

TEST(CronParseTest, DefaultExpressionNeverMatches) {
  CronExpr never;
  // A default-constructed expression has no match, so Next returns kNever.
  EXPECT_EQ(never.Next(0, nullptr), CronExpr::kNever);
}

}  // namespace
}  // namespace pf

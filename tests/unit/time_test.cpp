// Time texts and zone arithmetic. Expected values were taken from the system's date(1) with
// the same tzdata, not from the code under test. Each test that depends on the local zone
// pins it and restores the previous one.
#include "common/time.h"

#include <gtest/gtest.h>

#include <string>

#include "support/local_zone.h"

namespace pf {
namespace {

using test::MustLoadZone;
using test::ScopedLocalZone;

// Loads both zones and pins the local zone to Shanghai, so the TEST_F cases below that use this
// fixture read wall clocks as +08:00.
class LocalZoneTest : public ::testing::Test {
 protected:
  Zone shanghai_ = MustLoadZone("Asia/Shanghai");
  Zone chicago_ = MustLoadZone("America/Chicago");
  ScopedLocalZone local_{shanghai_};
};

TEST(LoadZoneTest, KnownAndUnknownNames) {
  Zone z = nullptr;
  EXPECT_FALSE(LoadZone("Asia/Shanghai", &z));
  EXPECT_EQ(ZoneName(z), "Asia/Shanghai");
  // An unknown zone name gives an error whose text names that zone.
  Error err = LoadZone("Mars/Olympus_Mons", &z);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("Mars/Olympus_Mons"), std::string::npos);
}

using UnixToStrTest = LocalZoneTest;

// Y, m, d, H, i and s are replaced in the local zone: 1700000000 is 22:13:20Z on the 14th, which
// is 06:13:20 on the 15th in Shanghai. Zero gives an empty string, but -1 still formats.
TEST_F(UnixToStrTest, Patterns) {
  struct Case {
    int64_t unix_sec;
    const char* pattern;
    const char* want;
  };
  const Case cases[] = {
      {1700000000, "Y-m-d H:i:s", "2023-11-15 06:13:20"},
      {1700000000, "Y-m-d", "2023-11-15"},
      {1700000000, "Y/m/d H:i:s", "2023/11/15 06:13:20"},  // other characters are copied
      {1, "Y-m-d H:i:s", "1970-01-01 08:00:01"},
      {-1, "Y-m-d H:i:s", "1970-01-01 07:59:59"},  // before 1970 but not zero
      {0, "Y-m-d H:i:s", ""},
      {0, "Y-m-d", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnixToStr(c.unix_sec, c.pattern), c.want) << c.unix_sec << " " << c.pattern;
  }
}

TEST_F(UnixToStrTest, FollowsTheLocalZone) {
  SetLocalZone(chicago_);
  // Chicago is six hours behind UTC in November, so the same instant is 16:13:20 on the 14th.
  EXPECT_EQ(UnixToStr(1700000000, "Y-m-d H:i:s"), "2023-11-14 16:13:20");
  // With no local zone, text is written in UTC, so -1 is the last second of 1969.
  SetLocalZone(nullptr);
  EXPECT_EQ(UnixToStr(-1, "Y-m-d H:i:s"), "1969-12-31 23:59:59");
}

// Every text must carry a numeric offset; the first five cases name the same instant through
// different offsets, and the result takes the zone passed in, not the zone in the text. Up to nine
// fraction digits are kept and any more are cut.
TEST(StrToTimeTest, AcceptedTexts) {
  Zone shanghai = MustLoadZone("Asia/Shanghai");
  struct Case {
    const char* text;
    int64_t unix_sec;
    int32_t nsec;
  };
  const Case cases[] = {
      {"2024-03-10T12:03:17+08:00", 1710043397, 0},
      {"2024-03-09T23:03:17-05:00", 1710043397, 0},
      {"2024-03-10T09:33:17+05:30", 1710043397, 0},
      {"2024-03-10T04:03:17+00:00", 1710043397, 0},
      {"2024-03-10T04:03:17-00:00", 1710043397, 0},
      {"2024-03-10T12:03:17.250+08:00", 1710043397, 250000000},
      {"2024-03-10T12:03:17.5+08:00", 1710043397, 500000000},
      {"2024-03-10T12:03:17.000000001+08:00", 1710043397, 1},
      {"2024-03-10T12:03:17.1234567891+08:00", 1710043397, 123456789},  // beyond ns: cut
      {"2024-02-29T00:00:00+00:00", 1709164800, 0},
      {"1970-01-01T08:00:00+08:00", 0, 0},
      {"1969-12-31T18:59:59-05:00", -1, 0},
  };
  for (const Case& c : cases) {
    Time t;
    Error err = StrToTime(c.text, shanghai, &t);
    ASSERT_FALSE(err) << c.text << ": " << err.text();
    EXPECT_EQ(t.unix_sec, c.unix_sec) << c.text;
    EXPECT_EQ(t.nsec, c.nsec) << c.text;
    EXPECT_EQ(t.zone, shanghai) << c.text;
  }
}

// Refused: Z instead of a numeric offset, no offset, a space separator, an offset without a colon
// or minutes, trailing text, an empty fraction, an offset hour of 24, unpadded fields, impossible
// dates and out-of-range hour, minute or second.
TEST(StrToTimeTest, RejectedTexts) {
  const char* cases[] = {
      "2024-03-10T12:03:17Z",
      "2024-03-10T12:03:17.250Z",
      "2024-03-10T12:03:17",
      "2024-03-10T12:03:17.250",
      "2024-03-10 12:03:17+08:00",
      "2024-03-10T12:03:17+0800",
      "2024-03-10T12:03:17+08",
      "2024-03-10T12:03:17+08:00 ",
      "2024-03-10T12:03:17.+08:00",
      "2024-03-10T12:03:17+24:00",
      "2024-3-10T12:03:17+08:00",
      "2024-02-30T00:00:00+08:00",
      "2023-02-29T00:00:00+08:00",
      "2024-13-01T00:00:00+08:00",
      "2024-00-01T00:00:00+08:00",
      "2024-03-00T00:00:00+08:00",
      "2024-03-10T24:00:00+08:00",
      "2024-03-10T12:60:00+08:00",
      "2024-03-10T12:03:60+08:00",
      "",
      "not a time",
  };
  for (const char* text : cases) {
    Time t;
    // The output is preset, so the check below can tell whether a failed parse wrote into it.
    t.unix_sec = 42;
    EXPECT_TRUE(StrToTime(text, nullptr, &t)) << text;
    EXPECT_EQ(t.unix_sec, 42) << "output written on error for " << text;
  }
}

// An instant near the end of 1970 falls in different years depending on the zone shown.
TEST(StrToTimeTest, YearDependsOnTheZoneShown) {
  Zone shanghai = MustLoadZone("Asia/Shanghai");
  Zone chicago = MustLoadZone("America/Chicago");
  Time t;
  // 23:30 at -05:00 is 04:30Z on 1971-01-01, which is 12:30 that day in Shanghai but 22:30 on
  // 1970-12-31 in Chicago at -06:00.
  ASSERT_FALSE(StrToTime("1970-12-31T23:30:00-05:00", shanghai, &t));
  EXPECT_EQ(t.unix_sec, 31552200);
  EXPECT_EQ(ToCivil(t.unix_sec, shanghai).year, 1971);
  EXPECT_EQ(ToCivil(t.unix_sec, chicago).year, 1970);
  EXPECT_EQ(FormatRfc3339(t), "1971-01-01T12:30:00+08:00");
  EXPECT_EQ(FormatRfc3339(InZone(t, chicago)), "1970-12-31T22:30:00-06:00");
}

using StrToTimeStampTest = LocalZoneTest;

// The default layout reads date and time separated by a space, in the local zone. A text with
// extra, missing or different characters, unpadded fields or an impossible date gives 0.
TEST_F(StrToTimeStampTest, Layouts) {
  struct Case {
    const char* text;
    const char* layout;  // nullptr: the default layout
    int64_t want;
  };
  const Case cases[] = {
      {"2024-03-10 12:03:17", nullptr, 1710043397},
      {"2024-03-10 00:00:00", nullptr, 1710000000},
      {"2024-03-10", "Y-m-d", 1710000000},
      {"20240310", "Ymd", 1710000000},
      {"1970-01-01 08:00:00", nullptr, 0},
      // Texts that do not fit the layout give 0.
      {"2024-03-10", nullptr, 0},
      {"2024-03-10 12:03:17 ", nullptr, 0},
      {"2024-03-10T12:03:17", nullptr, 0},
      {"2024/03/10 12:03:17", nullptr, 0},
      {"2024-3-10 12:03:17", nullptr, 0},
      {"2024-02-30 00:00:00", nullptr, 0},
      {"2024-03-10 24:00:00", nullptr, 0},
      {"2024-03-10 12:03:17", "Y-m-d", 0},
      {"", nullptr, 0},
      {"", "Ymd", 0},
  };
  for (const Case& c : cases) {
    int64_t got = c.layout ? StrToTimeStamp(c.text, c.layout) : StrToTimeStamp(c.text);
    EXPECT_EQ(got, c.want) << '"' << c.text << "\" layout " << (c.layout ? c.layout : "default");
  }
}

TEST_F(StrToTimeStampTest, ReadsInTheLocalZone) {
  SetLocalZone(chicago_);
  // Midnight in Chicago at -06:00 is 06:00Z, which is 1710028800 + 21600.
  EXPECT_EQ(StrToTimeStamp("2024-03-10 00:00:00"), 1710050400);
}

TEST(FormatRfc3339Test, Forms) {
  Zone shanghai = MustLoadZone("Asia/Shanghai");
  Zone london = MustLoadZone("Europe/London");
  Zone kolkata = MustLoadZone("Asia/Kolkata");
  Zone st_johns = MustLoadZone("America/St_Johns");
  struct Case {
    const char* name;
    Time t;
    Rfc3339Options opts;
    const char* want;
  };
  // A nullptr zone is UTC and prints as Z, and so does a named zone whose offset is zero. {false,
  // false} drops the fraction, and {true, true} keeps it but writes +00:00 instead of Z. Fraction
  // digits lose their trailing zeros.
  const Case cases[] = {
      {"zero time", Time{}, {}, "0001-01-01T00:00:00Z"},
      {"whole second", {1710043397, 0, shanghai}, {}, "2024-03-10T12:03:17+08:00"},
      {"trailing zeros dropped",
       {1710043397, 250000000, shanghai},
       {},
       "2024-03-10T12:03:17.25+08:00"},
      {"one nanosecond", {1710043397, 1, shanghai}, {}, "2024-03-10T12:03:17.000000001+08:00"},
      {"all nine digits", {1710043397, 999999999, nullptr}, {}, "2024-03-10T04:03:17.999999999Z"},
      {"fraction off",
       {1710043397, 250000000, shanghai},
       {false, false},
       "2024-03-10T12:03:17+08:00"},
      {"UTC as Z", {1705320000, 0, nullptr}, {}, "2024-01-15T12:00:00Z"},
      {"UTC numeric", {1705320000, 0, nullptr}, {true, true}, "2024-01-15T12:00:00+00:00"},
      {"zero offset of a named zone", {1705320000, 0, london}, {}, "2024-01-15T12:00:00Z"},
      {"half-hour east", {1705320000, 0, kolkata}, {}, "2024-01-15T17:30:00+05:30"},
      {"half-hour west", {1705320000, 0, st_johns}, {}, "2024-01-15T08:30:00-03:30"},
      {"before 1970", {-1, 500000000, nullptr}, {}, "1969-12-31T23:59:59.5Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRfc3339(c.t, c.opts), c.want) << c.name;
    std::string appended = "x";
    // Appending must add exactly the formatted text after what is already there.
    AppendRfc3339(appended, c.t, c.opts);
    EXPECT_EQ(appended, std::string("x") + c.want) << c.name;
  }
}

TEST(FormatRfc3339Test, RoundTripsThroughStrToTime) {
  Zone kolkata = MustLoadZone("Asia/Kolkata");
  const char* texts[] = {"2024-01-15T17:30:00+05:30", "2024-01-15T17:30:00.123+05:30"};
  for (const char* text : texts) {
    Time t;
    // The formatted text matches the input only because the zone passed in has the same +05:30
    // offset, and ".123" has no trailing zeros to drop.
    ASSERT_FALSE(StrToTime(text, kolkata, &t)) << text;
    EXPECT_EQ(FormatRfc3339(t), text);
  }
}

using WallClockTest = LocalZoneTest;

TEST_F(WallClockTest, HourKeyAndWallClock) {
  // HourKey truncates to the hour in the local zone: 1710043397 is 12:03:17 in Shanghai, so the
  // key is 12:00:00.
  EXPECT_EQ(HourKey(1710043397), "2024-03-10 12:00:00");
  EXPECT_EQ(HourKey(1710000000), "2024-03-10 00:00:00");
  // WallClock uses the zone argument, not the Time's own zone, and cuts the fraction instead of
  // rounding it.
  EXPECT_EQ(WallClock(Time{1710043397, 999999999, nullptr}, shanghai_), "2024-03-10 12:03:17");
  EXPECT_EQ(WallClock(Time{1710043397, 0, nullptr}, chicago_), "2024-03-09 22:03:17");
}

// The cron evaluator relies on these around daylight-saving changes.
TEST(CivilTest, DaylightSavingChanges) {
  Zone chicago = MustLoadZone("America/Chicago");
  // 2024-11-03 01:30 happens twice: the earlier instant (CDT) is chosen.
  EXPECT_EQ(FromCivil(2024, 11, 3, 1, 30, 0, chicago), 1730615400);
  // 2024-03-10 02:30 does not exist; it is read with the offset before the change.
  int64_t in_gap = FromCivil(2024, 3, 10, 2, 30, 0, chicago);
  // 02:30 read at the earlier -06:00 offset is 08:30Z, which Chicago then shows as 03:30 at
  // -05:00.
  EXPECT_EQ(in_gap, 1710059400);
  EXPECT_EQ(ToCivil(in_gap, chicago).hour, 3);
  // Offsets on both sides of the change, queried out of order so that a cached period
  // cannot answer for its neighbour.
  const int64_t change = 1710057600;  // 2024-03-10 08:00:00Z
  EXPECT_EQ(OffsetAt(chicago, change), -5 * 3600);
  EXPECT_EQ(OffsetAt(chicago, change - 1), -6 * 3600);
  EXPECT_EQ(OffsetAt(chicago, change), -5 * 3600);
  Civil before = ToCivil(change - 1, chicago);
  EXPECT_EQ(before.hour, 1);
  EXPECT_EQ(before.minute, 59);
  EXPECT_EQ(ToCivil(change, chicago).hour, 3);
}

// Going back and forth between zones checks that each call answers with that zone's own offset,
// and a nullptr zone always gives 0.
TEST(CivilTest, AlternatingZonesUseTheirOwnOffsets) {
  Zone shanghai = MustLoadZone("Asia/Shanghai");
  Zone kolkata = MustLoadZone("Asia/Kolkata");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(OffsetAt(shanghai, 1705320000), 8 * 3600);
    EXPECT_EQ(OffsetAt(kolkata, 1705320000), 5 * 3600 + 1800);
    EXPECT_EQ(OffsetAt(nullptr, 1705320000), 0);
  }
}

// Local time must map back to the same instant for negative times, zero, a leap day and dates near
// 2100, both in UTC and in Shanghai.
TEST(CivilTest, RoundTripAcrossYearsAndBefore1970) {
  Zone shanghai = MustLoadZone("Asia/Shanghai");
  const int64_t instants[] = {-86401,     -1,        0, 951782400 /* 2000-02-29 */,
                              1735660799, 4107542399 /* 2100-02-28 23:59:59Z */};
  for (int64_t t : instants) {
    for (Zone z : {Zone(nullptr), shanghai}) {
      Civil c = ToCivil(t, z);
      EXPECT_EQ(FromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second, z), t) << t;
    }
  }
  Civil c = ToCivil(4107542400, nullptr);  // 2100 is not a leap year
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 1);
}

Time PinnedClock() { return Time{1710043397, 123, nullptr}; }

TEST(NowTest, PinnedClockAndRealClock) {
  // The real clock is restored before any check, so a failed check can't leave later tests on the
  // pinned clock.
  SetClockForTest(&PinnedClock);
  Time pinned = Now();
  SetClockForTest(nullptr);
  EXPECT_EQ(pinned.unix_sec, 1710043397);
  EXPECT_EQ(pinned.nsec, 123);
  Time real = Now();
  EXPECT_GT(real.unix_sec, 1710043397);  // the machine's clock is past March 2024
  EXPECT_GE(real.nsec, 0);
  EXPECT_LT(real.nsec, 1000000000);
  // Now stamps its result with whatever local zone is current.
  EXPECT_EQ(real.zone, LocalZone());
}

}  // namespace
}  // namespace pf

// ApplyEvent against the worked examples and the limits of each of its rules.
#include "accounting/apply_event.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/time.h"

namespace pf {
namespace {

// The counter fields of TimePassengerData; times are seconds after the day's midnight
// (kNone for EvenDataTime 0).
struct Counters {
  int64_t lss_enter = 0, lss_exit = 0, rest_enter = 0, rest_exit = 0;
  int64_t even_enter = 0, total_in = 0, even_exit = 0, total_out = 0;
  int64_t even_time = kNone;
  int8_t is_change = 0;
  // State maps kNone to an EvenDataTime of 0 rather than to midnight.
  static constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
};

// At(10, 16, 30) = 36000 + 960 + 30 = 36990.
constexpr int64_t At(int h, int m, int s) { return h * 3600 + m * 60 + s; }

// kDay uses a separate 24-slot array. kDeviceMap keeps buckets in the state's TimeData map. kNoMap
// leaves TimeData unset, so MapBuckets has no buckets at all.
enum class Buckets { kDay, kDeviceMap, kNoMap };

struct Case {
  const char* name;
  Counters before;
  int64_t start;  // seconds after midnight
  int64_t enter, exit;
  Buckets buckets;
  ApplyOutcome outcome;
  Counters after;
  // In the restart cases, 30 then 10 restarts after 61 s but not after 60 s. 29 then 10 does not
  // restart, and 125 then 50 does not either; 30 then 0 does.
  std::optional<RestartNote> restart;  // previous_time in seconds after midnight
  // -1 means no bucket may change. A bucket named here with zero deltas still has to stay at zero.
  int hour = -1;                       // bucket that must have changed, with its deltas
  int64_t bucket_enter = 0, bucket_exit = 0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ApplyEventTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(LoadZone("Asia/Shanghai", &zone_));
    SetLocalZone(zone_);
    // Every case time is an offset from midnight of 2024-05-06 in Shanghai.
    midnight_ = FromCivil(2024, 5, 6, 0, 0, 0, zone_);
  }
  int64_t Unix(int64_t since_midnight) const {
    return since_midnight == Counters::kNone ? 0 : midnight_ + since_midnight;
  }
  TimePassengerData State(const Counters& c) const {
    TimePassengerData s;
    s.LssEnter = c.lss_enter;
    s.LssExit = c.lss_exit;
    s.RestEnter = c.rest_enter;
    s.RestExit = c.rest_exit;
    s.EvenEnter = c.even_enter;
    s.TotalInCount = c.total_in;
    s.EvenExit = c.even_exit;
    s.TotalOutCount = c.total_out;
    s.EvenDataTime = Unix(c.even_time);
    s.IsChange = c.is_change;
    return s;
  }

  Zone zone_ = nullptr;
  int64_t midnight_ = 0;
};

std::string Key(int h) {
  std::string key = "2024-05-06 00:00:00";
  // Only the hour digits are overwritten, so Key(9) gives "2024-05-06 09:00:00".
  key[11] = static_cast<char>('0' + h / 10);
  key[12] = static_cast<char>('0' + h % 10);
  return key;
}

TEST_P(ApplyEventTest, AppliesTheRule) {
  const Case& c = GetParam();
  TimePassengerData s = State(c.before);
  std::array<TimeData, 24> day{};
  DayBuckets day_lookup;
  for (int h = 0; h < 24; ++h) {
    day[h].DateTime = Key(h);
    day_lookup.Set(h, &day[h]);
  }
  if (c.buckets == Buckets::kDeviceMap) {
    s.TimeData.emplace();
    for (int h = 0; h < 24; ++h) (*s.TimeData)[Key(h)].DateTime = Key(h);
  }
  MapBuckets map_lookup(s.TimeData);
  // kDeviceMap and kNoMap both go through map_lookup; only kDay uses the array.
  BucketLookup& lookup =
      c.buckets == Buckets::kDay ? static_cast<BucketLookup&>(day_lookup) : map_lookup;

  ApplyResult r = ApplyEvent(s, Unix(c.start), c.enter, c.exit, lookup);

  EXPECT_EQ(r.outcome, c.outcome);
  TimePassengerData want = State(c.after);
  EXPECT_EQ(s.LssEnter, want.LssEnter);
  EXPECT_EQ(s.LssExit, want.LssExit);
  EXPECT_EQ(s.RestEnter, want.RestEnter);
  EXPECT_EQ(s.RestExit, want.RestExit);
  EXPECT_EQ(s.EvenEnter, want.EvenEnter);
  EXPECT_EQ(s.TotalInCount, want.TotalInCount);
  EXPECT_EQ(s.EvenExit, want.EvenExit);
  EXPECT_EQ(s.TotalOutCount, want.TotalOutCount);
  EXPECT_EQ(s.EvenDataTime, want.EvenDataTime);
  EXPECT_EQ(s.IsChange, want.IsChange);

  // A restart note is compared even when nothing was applied: RestartOffsetStaysWhenOutFalls and
  // the NoBucket cases expect one.
  ASSERT_EQ(r.restart.has_value(), c.restart.has_value());
  if (c.restart) {
    EXPECT_EQ(r.restart->enter, c.restart->enter);
    EXPECT_EQ(r.restart->previous, c.restart->previous);
    EXPECT_EQ(r.restart->previous_time, Unix(c.restart->previous_time));
  }

  // Exactly the expected bucket moved, by the expected amounts, and it is the one reported.
  for (int h = 0; h < 24; ++h) {
    // at() reads the map created above; it is reached only for kDeviceMap.
    const TimeData* b = c.buckets == Buckets::kDeviceMap ? &s.TimeData->at(Key(h)) : &day[h];
    int64_t want_enter = h == c.hour ? c.bucket_enter : 0;
    int64_t want_exit = h == c.hour ? c.bucket_exit : 0;
    EXPECT_EQ(b->Enter, want_enter) << "hour " << h;
    EXPECT_EQ(b->Exit, want_exit) << "hour " << h;
    // r.bucket is checked only for an applied case, and it must be the very bucket that moved.
    if (h == c.hour && c.outcome == ApplyOutcome::kApplied) {
      EXPECT_EQ(r.bucket, b);
    }
  }
  if (c.outcome != ApplyOutcome::kApplied) {
    EXPECT_EQ(r.bucket, nullptr);
  }
}

// ExtremeReadingsWrapWithoutTrapping expects a reading of -1 after kMax to leave the state
// unchanged with no effect.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// State after "ordinary counting": 125/101 at 10:16:30.
constexpr Counters kCounting{.even_enter = 125,
                             .total_in = 125,
                             .even_exit = 101,
                             .total_out = 101,
                             .even_time = At(10, 16, 30),
                             .is_change = 1};
// This is the state JumpAtDayStart leaves: 73500/70100 at 08:00:05 become both the baseline and
// the even values, and the totals stay 0. CountingAfterJump then counts 73512 - 73500 = 12 in and
// 70104 - 70100 = 4 out.
constexpr Counters kJumped{.lss_enter = 73500,
                           .lss_exit = 70100,
                           .even_enter = 73500,
                           .even_exit = 70100,
                           .even_time = At(8, 0, 5),
                           .is_change = 1};
// 30 entered so far at 10:00:00, for the restart limits.
constexpr Counters kThirty{
    .even_enter = 30, .total_in = 30, .even_exit = 20, .total_out = 20, .even_time = At(10, 0, 0)};

// OrdinaryCounting moves 120/100 to 125/101, putting +5/+1 into hour 10. DeviceRestart moves the
// previous 125/101 into rest_*, so the totals become 128/103. A rise of 50000 is counted, while
// 50001 only sets the baseline. An earlier start is kOlder. At the same start, an equal enter is
// kNotNewer and a greater one applies. In RestartOffsetStaysWhenOutFalls, rest_exit 101 equals
// even_exit 106 less lss_exit 5. At(24,0,0) falls on the next day, so it finds no bucket.
const Case kCases[] = {
    {"OrdinaryCounting",
     {.even_enter = 120,
      .total_in = 120,
      .even_exit = 100,
      .total_out = 100,
      .even_time = At(10, 15, 0)},
     At(10, 16, 30),
     125,
     101,
     Buckets::kDay,
     ApplyOutcome::kApplied,
     kCounting,
     std::nullopt,
     10,
     5,
     1},
    {"DeviceRestart",
     kCounting,
     At(10, 20, 0),
     3,
     2,
     Buckets::kDeviceMap,
     ApplyOutcome::kApplied,
     {.rest_enter = 125,
      .rest_exit = 101,
      .even_enter = 3,
      .total_in = 128,
      .even_exit = 2,
      .total_out = 103,
      .even_time = At(10, 20, 0),
      .is_change = 1},
     RestartNote{3, 125, At(10, 16, 30)},
     10,
     3,
     2},
    {"RestartNotRecognised", kCounting, At(10, 20, 0), 50, 2, Buckets::kDay,
     ApplyOutcome::kNoEffect, kCounting, std::nullopt},
    {"JumpAtDayStart",
     {},
     At(8, 0, 5),
     73500,
     70100,
     Buckets::kDay,
     ApplyOutcome::kApplied,
     kJumped,
     std::nullopt,
     8,
     0,
     0},
    {"CountingAfterJump",
     kJumped,
     At(8, 1, 0),
     73512,
     70104,
     Buckets::kDeviceMap,
     ApplyOutcome::kApplied,
     {.lss_enter = 73500,
      .lss_exit = 70100,
      .even_enter = 73512,
      .total_in = 12,
      .even_exit = 70104,
      .total_out = 4,
      .even_time = At(8, 1, 0),
      .is_change = 1},
     std::nullopt,
     8,
     12,
     4},
    {"OlderSkipped", kCounting, At(10, 16, 29), 200, 200, Buckets::kDay, ApplyOutcome::kOlder,
     kCounting, std::nullopt},
    {"SameTimeSameEnterNotNewer", kCounting, At(10, 16, 30), 125, 150, Buckets::kDay,
     ApplyOutcome::kNotNewer, kCounting, std::nullopt},
    {"SameTimeGreaterEnterApplied",
     kCounting,
     At(10, 16, 30),
     126,
     101,
     Buckets::kDay,
     ApplyOutcome::kApplied,
     {.even_enter = 126,
      .total_in = 126,
      .even_exit = 101,
      .total_out = 101,
      .even_time = At(10, 16, 30),
      .is_change = 1},
     std::nullopt,
     10,
     1,
     0},
    {"JumpOfExactly50000IsCounted",
     {.even_enter = 100, .total_in = 100, .even_time = At(9, 0, 0)},
     At(9, 30, 0),
     50100,
     0,
     Buckets::kDay,
     ApplyOutcome::kApplied,
     {.even_enter = 50100, .total_in = 50100, .even_time = At(9, 30, 0), .is_change = 1},
     std::nullopt,
     9,
     50000,
     0},
    {"JumpOf50001SetsBaselineEvenWithoutEffect",
     {.even_enter = 100, .total_in = 100, .even_time = At(9, 0, 0)},
     At(9, 30, 0),
     50101,
     7,
     Buckets::kDay,
     ApplyOutcome::kNoEffect,
     {.lss_enter = 50101,
      .lss_exit = 7,
      .even_enter = 100,
      .total_in = 100,
      .even_time = At(9, 0, 0)},
     std::nullopt},
    {"RestartNeedsMoreThan60s", kThirty, At(10, 1, 0), 10, 0, Buckets::kDay,
     ApplyOutcome::kNoEffect, kThirty, std::nullopt},
    {"RestartAfter61sWithPEqualTo3E",
     kThirty,
     At(10, 1, 1),
     10,
     0,
     Buckets::kDay,
     ApplyOutcome::kApplied,
     {.rest_enter = 30,
      .rest_exit = 20,
      .even_enter = 10,
      .total_in = 40,
      .even_exit = 0,
      .total_out = 20,
      .even_time = At(10, 1, 1),
      .is_change = 1},
     RestartNote{10, 30, At(10, 0, 0)},
     10,
     10,
     0},
    {"NoRestartWithPEqualTo3EMinus1",
     {.even_enter = 29, .total_in = 29, .even_time = At(10, 0, 0)},
     At(10, 5, 0),
     10,
     0,
     Buckets::kDay,
     ApplyOutcome::kNoEffect,
     {.even_enter = 29, .total_in = 29, .even_time = At(10, 0, 0)},
     std::nullopt},
    {"RestartWithEnterZero",
     kThirty,
     At(10, 1, 1),
     0,
     0,
     Buckets::kDay,
     ApplyOutcome::kApplied,
     {.rest_enter = 30,
      .rest_exit = 20,
      .total_in = 30,
      .total_out = 20,
      .even_time = At(10, 1, 1),
      .is_change = 1},
     RestartNote{0, 30, At(10, 0, 0)},
     10,
     0,
     0},
    {"InRisesOutFallsHasNoEffect", kCounting, At(10, 30, 0), 130, 100, Buckets::kDay,
     ApplyOutcome::kNoEffect, kCounting, std::nullopt},
    {"RestartOffsetStaysWhenOutFalls",
     {.lss_exit = 5,
      .even_enter = 125,
      .total_in = 125,
      .even_exit = 106,
      .total_out = 101,
      .even_time = At(10, 0, 0)},
     At(10, 5, 0),
     3,
     2,
     Buckets::kDay,
     ApplyOutcome::kNoEffect,
     {.lss_exit = 5,
      .rest_enter = 125,
      .rest_exit = 101,
      .even_enter = 125,
      .total_in = 125,
      .even_exit = 106,
      .total_out = 101,
      .even_time = At(10, 0, 0)},
     RestartNote{3, 125, At(10, 0, 0)}},
    {"NoBucketKeepsJump",
     {},
     At(8, 0, 5),
     73500,
     70100,
     Buckets::kNoMap,
     ApplyOutcome::kNoBucket,
     {.lss_enter = 73500, .lss_exit = 70100},
     std::nullopt},
    {"NoBucketKeepsRestart",
     kCounting,
     At(10, 20, 0),
     3,
     2,
     Buckets::kNoMap,
     ApplyOutcome::kNoBucket,
     {.rest_enter = 125,
      .rest_exit = 101,
      .even_enter = 125,
      .total_in = 125,
      .even_exit = 101,
      .total_out = 101,
      .even_time = At(10, 16, 30),
      .is_change = 1},
     RestartNote{3, 125, At(10, 16, 30)}},
    {"NextDayHourHasNoBucketInTheDaySet",
     {},
     At(24, 0, 0),
     5,
     5,
     Buckets::kDay,
     ApplyOutcome::kNoBucket,
     {},
     std::nullopt},
    {"ExtremeReadingsWrapWithoutTrapping",
     {.even_enter = kMax, .total_in = kMax, .even_time = At(9, 0, 0)},
     At(9, 5, 0),
     -1,
     0,
     Buckets::kDay,
     ApplyOutcome::kNoEffect,
     {.even_enter = kMax, .total_in = kMax, .even_time = At(9, 0, 0)},
     std::nullopt},
};

// Each instance is named after its case, so a failure names the rule it broke.
INSTANTIATE_TEST_SUITE_P(Cases, ApplyEventTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pf

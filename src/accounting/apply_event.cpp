// Arithmetic on device-supplied totals wraps in two's complement instead of overflowing:
// a hostile or broken counter must not make the service misbehave, and the rule's results
// for ordinary values are unchanged.
#include "accounting/apply_event.h"

#include <cstring>

#include "common/time.h"

namespace pf {
namespace {

int64_t Sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t Add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
// Truncating division; the one overflowing quotient (min / -1) wraps to min.
int64_t Div(int64_t a, int64_t b) {
  if (b == -1) return Sub(0, a);
  return a / b;
}

constexpr int64_t kJumpLimit = 50000;
constexpr int64_t kRestartGapSec = 60;

void Put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

TimeData* MapBuckets::Find(std::string_view hour_key) {
  if (!map_) return nullptr;
  auto it = map_->find(hour_key);
  return it == map_->end() ? nullptr : &it->second;
}

TimeData* DayBuckets::Find(std::string_view hour_key) {
  if (hour_key.size() != 19) return nullptr;
  char h1 = hour_key[11], h2 = hour_key[12];
  if (h1 < '0' || h1 > '9' || h2 < '0' || h2 > '9') return nullptr;
  int hour = (h1 - '0') * 10 + (h2 - '0');
  if (hour > 23) return nullptr;
  TimeData* bucket = hours_[static_cast<size_t>(hour)];
  return bucket != nullptr && bucket->DateTime == hour_key ? bucket : nullptr;
}

std::string_view HourKeyInto(int64_t unix_sec, std::array<char, 19>& buf) {
  Civil c = ToCivil(unix_sec, LocalZone());
  int64_t y = c.year;
  if (y < 0 || y > 9999) return {};  // no four-digit form, so no bucket either
  char* p = buf.data();
  Put2(p, static_cast<int>(y / 100));
  Put2(p + 2, static_cast<int>(y % 100));
  p[4] = '-';
  Put2(p + 5, c.month);
  p[7] = '-';
  Put2(p + 8, c.day);
  p[10] = ' ';
  Put2(p + 11, c.hour);
  std::memcpy(p + 13, ":00:00", 6);
  return std::string_view(buf.data(), buf.size());
}

ApplyResult ApplyEvent(TimePassengerData& s, int64_t t, int64_t enter, int64_t exit,
                       BucketLookup& buckets) {
  ApplyResult result{ApplyOutcome::kOlder, std::nullopt, nullptr};
  if (t < s.EvenDataTime) return result;
  if (t == s.EvenDataTime && enter <= s.EvenEnter) {
    result.outcome = ApplyOutcome::kNotNewer;
    return result;
  }
  // A counter that leapt far ahead (a replaced or reset device) becomes the new baseline.
  if (Sub(enter, s.EvenEnter) > kJumpLimit) {
    s.LssEnter = enter;
    s.LssExit = exit;
  }
  // The device restarted its counters: carry the day's totals over as an offset. A reading
  // well below the day's running value, after a pause, tells a restart from a late event.
  int64_t previous = Sub(s.TotalInCount, s.RestEnter);
  if (enter < previous && Sub(t, s.EvenDataTime) > kRestartGapSec &&
      (enter == 0 || Div(Sub(previous, enter), enter) >= 2)) {
    result.restart = RestartNote{enter, previous, s.EvenDataTime};
    s.RestEnter = s.TotalInCount;
    s.RestExit = s.TotalOutCount;
  }
  int64_t in = Sub(Add(enter, s.RestEnter), s.LssEnter);
  int64_t out = Sub(Add(s.RestExit, exit), s.LssExit);
  if (in < s.TotalInCount || out < s.TotalOutCount) {
    result.outcome = ApplyOutcome::kNoEffect;
    return result;
  }
  std::array<char, 19> key_buf;
  TimeData* bucket = buckets.Find(HourKeyInto(t, key_buf));
  if (bucket == nullptr) {
    result.outcome = ApplyOutcome::kNoBucket;
    return result;
  }
  bucket->Enter = Add(bucket->Enter, Sub(in, s.TotalInCount));
  bucket->Exit = Add(bucket->Exit, Sub(out, s.TotalOutCount));
  s.TotalInCount = in;
  s.TotalOutCount = out;
  s.EvenDataTime = t;
  s.EvenEnter = enter;
  s.EvenExit = exit;
  s.IsChange = 1;
  result.outcome = ApplyOutcome::kApplied;
  result.bucket = bucket;
  return result;
}

}  // namespace pf

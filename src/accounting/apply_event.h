// The one rule that applies a real-time event (start time, running Enter/Exit totals) to a
// device's counter state and hour buckets. Used by real-time handling, the day-start replay
// and the recomputation of a past day; it logs nothing, callers report the outcome.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/device.h"

namespace pf {

// Where ApplyEvent looks up the bucket of an hour key (YYYY-MM-DD HH:00:00).
class BucketLookup {
 public:
  virtual TimeData* Find(std::string_view hour_key) = 0;

 protected:
  ~BucketLookup() = default;
};

// A device's own bucket map; a device without a map behaves as one with an empty map.
class MapBuckets final : public BucketLookup {
 public:
  explicit MapBuckets(std::optional<HourBuckets>& map) : map_(map) {}
  TimeData* Find(std::string_view hour_key) override;

 private:
  std::optional<HourBuckets>& map_;
};

// The 24 buckets of one day, bucket h holding hour h; they are not owned.
class DayBuckets final : public BucketLookup {
 public:
  DayBuckets() { hours_.fill(nullptr); }
  void Set(int hour, TimeData* bucket) { hours_[static_cast<size_t>(hour)] = bucket; }
  TimeData* Get(int hour) const { return hours_[static_cast<size_t>(hour)]; }
  TimeData* Find(std::string_view hour_key) override;

 private:
  std::array<TimeData*, 24> hours_;
};

enum class ApplyOutcome {
  kOlder,     // started before the last applied event
  kNotNewer,  // same start as the last applied event and no greater Enter
  kNoEffect,  // the new totals would fall below the day's totals
  kNoBucket,  // no bucket for the event's hour
  kApplied,
};

// A restart of the device's counters, as seen before the state took the new offsets.
struct RestartNote {
  int64_t enter;          // the event's Enter
  int64_t previous;       // TotalInCount - RestEnter before the restart
  int64_t previous_time;  // EvenDataTime before the restart (Unix seconds, 0 for none)
};

struct ApplyResult {
  ApplyOutcome outcome;
  std::optional<RestartNote> restart;
  TimeData* bucket = nullptr;  // the bucket that was updated, when applied
};

// Applies an event starting at start_unix (whole seconds) with the device's running totals
// enter/exit. The caller holds whatever lock guards state and the buckets. The baseline and
// restart changes stay even when the outcome is no effect or no bucket.
ApplyResult ApplyEvent(TimePassengerData& state, int64_t start_unix, int64_t enter, int64_t exit,
                       BucketLookup& buckets);

// Writes the hour key of Unix seconds in the local zone into buf and returns a view of it
// (empty for years outside 0000..9999).
std::string_view HourKeyInto(int64_t unix_sec, std::array<char, 19>& buf);

}  // namespace pf

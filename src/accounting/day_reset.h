// The day reset of one device: counter reset, the WenZun baseline, bucket renewal and the
// replay of the day's stored events through ApplyEvent. Every function here expects the
// device's lock to be held by the caller and reports only through the process log and trace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/apply_event.h"
#include "core/device.h"
#include "storage/records.h"

namespace pf {

// The day values (TodayInt, TodayTimeStamp) as read once for one event.
struct Today {
  int64_t day_int;
  int64_t timestamp;  // Unix seconds of the local midnight that starts the day
};
Today LoadToday();

// Starts the day's counters: type replaced, totals and offsets zero, baseline kept.
void CounterReset(Device& device, std::string_view device_type, int64_t today_int);

// Drops buckets more than a day older than today_timestamp (and unreadable keys), then puts
// 24 zero buckets "<day_text> HH:00:00" in the map, replacing any with those keys. Returns
// those 24 buckets, which stay owned by the device's map.
DayBuckets RenewBuckets(Device& device, std::string_view day_text, int64_t today_timestamp);

// True for the exact type text "WenZun".
bool IsWenZun(std::string_view device_type);

// Baseline of a WenZun device from the last event stored before the day (all zero when none)
// and the event v: a small first step (1..9 in Enter) is counted, anything else is not.
void ApplyWenZunBaseline(TimePassengerData& state, const PassengerFlowEvent& last,
                         const PassengerFlowEvent& v);

// Applies the day's stored events in order to the device through ApplyEvent on the fresh
// buckets, logging only restarts. When last_before_day is given (WenZun devices), the
// baseline is taken again from the first stored event.
void ReplayEvents(Device& device, const std::vector<PassengerFlowEvent>& events, DayBuckets& fresh,
                  const PassengerFlowEvent* last_before_day);

// The whole day reset, run for the device's first accepted event of a new day. May end early
// when a read of stored events fails; the state it leaves is still usable.
void Init(Device& device, const PassengerFlowEvent& trigger, Today today);

}  // namespace pf

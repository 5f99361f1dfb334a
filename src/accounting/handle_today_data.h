// Real-time accounting: applies one decoded event to its device's counters and hour buckets
// under the device's lock, running the device's day reset first when the event is its first
// accepted one of a new day.
#pragma once

#include "storage/records.h"

namespace pf {

// Registers the device when its serial number is new. Thread-safe: events of one device are
// applied one at a time, other devices in parallel. Never fails; what happened to the event
// shows in the device's state, its trace and the process log.
void HandleTodayData(PassengerFlowEvent e);

// Names the zone that the no-bucket diagnostic converts the start time into (normally
// "Asia/Shanghai"); tests use a missing zone. Null restores the default. The text must outlive
// its use.
void SetDiagnosticZoneForTest(const char* name);

}  // namespace pf

// Process-wide values shared by the subsystems: the day values, the start time, the raw
// alert queue with its in-flight limit and high-water marks, and the pending batch size.
// The integers are whole atomic 64-bit values, read and written without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/bounded_queue.h"

namespace pf {

// One raw alert as received by the intake route.
struct EventProxy {
  std::string Body;
  std::string SerialNumber;
};

inline constexpr size_t kEventProxyCapacity = 2000000;
inline constexpr size_t kChLimitCapacity = 2000;
inline constexpr size_t kPassengerFlowEventCapacity = 5000;

BoundedQueue<EventProxy>& EventProxyChan();
InFlightLimit& ChLimit();

extern std::atomic<int64_t> TodayInt;
extern std::atomic<int64_t> TodayTimeStamp;
extern std::atomic<int64_t> MaxChLimit;
extern std::atomic<int64_t> MaxEventProxy;
// Events in the batch writer's pending batch.
extern std::atomic<int64_t> PendingBatchSize;

// StartTime text (YYYY-MM-DD HH:MM:SS); written once at startup before other threads run.
const std::string& StartTime();

// Sets StartTime, TodayInt and TodayTimeStamp from one reading of the clock.
void InitDayValues();
// Sets TodayInt and TodayTimeStamp from the current clock (the ten-minute job).
void RefreshDayValues();

}  // namespace pf

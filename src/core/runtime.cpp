// The queues are created on first use and never destroyed: detached threads may still use
// them while the process exits.
#include "core/runtime.h"

#include "common/convert.h"
#include "common/time.h"

namespace pf {

std::atomic<int64_t> TodayInt{0};
std::atomic<int64_t> TodayTimeStamp{0};
std::atomic<int64_t> MaxChLimit{0};
std::atomic<int64_t> MaxEventProxy{0};
std::atomic<int64_t> PendingBatchSize{0};

namespace {
std::string g_start_time;

void SetDay(int64_t unix_sec) {
  TodayInt.store(ToInt64(UnixToStr(unix_sec, "Ymd")));
  TodayTimeStamp.store(StrToTimeStamp(UnixToStr(unix_sec, "Y-m-d") + " 00:00:00"));
}
}  // namespace

BoundedQueue<EventProxy>& EventProxyChan() {
  static auto* q = new BoundedQueue<EventProxy>(kEventProxyCapacity);
  return *q;
}

InFlightLimit& ChLimit() {
  static auto* l = new InFlightLimit(kChLimitCapacity);
  return *l;
}

const std::string& StartTime() { return g_start_time; }

void InitDayValues() {
  Time now = Now();
  g_start_time = UnixToStr(now.unix_sec, "Y-m-d H:i:s");
  SetDay(now.unix_sec);
}

void RefreshDayValues() { SetDay(Now().unix_sec); }

}  // namespace pf

// The lock is taken once per event and held through the day reset, so a device's events are
// applied in lock order and the older/not-newer tests settle events that arrive out of order.
#include "accounting/handle_today_data.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <mutex>

#include "accounting/apply_event.h"
#include "accounting/day_reset.h"
#include "common/time.h"
#include "core/log.h"
#include "core/registry.h"

namespace pf {
namespace {

constexpr char kDiagnosticZone[] = "Asia/Shanghai";
std::atomic<const char*> g_diagnostic_zone{nullptr};

constexpr uint64_t kDaySeconds = 86400;

std::string LocalWallClock(int64_t unix_sec) {
  std::string out;
  AppendWallClock(out, unix_sec, LocalZone());
  return out;
}

// The four lines that explain an event whose hour has no bucket (an event of the next day's
// first second, or a device whose reset could not build today's buckets).
void LogNoBucket(const Device& device, const PassengerFlowEvent& e, Today today) {
  std::string zone_name = ZoneName(LocalZone());
  Log("LoadLocation " + zone_name);
  AddLog(e.DeviceNo, "LoadLocation :" + zone_name);

  const Rfc3339Options numeric{.fraction = false, .numeric_utc = true};
  const char* diag_name = g_diagnostic_zone.load(std::memory_order_relaxed);
  if (diag_name == nullptr) diag_name = kDiagnosticZone;
  Zone diag_zone = nullptr;
  std::string in_diag_zone;
  if (Error err = LoadZone(diag_name, &diag_zone)) {
    in_diag_zone = err.text();
  } else {
    in_diag_zone = FormatRfc3339(InZone(e.StartTime, diag_zone), numeric);
  }
  std::array<char, 19> key_buf;
  std::string line =
      fmt::format("时段不存在:{} e.StartTime：{} -- {}--{}--{},TodayTimeStamp:{} ----{}",
                  HourKeyInto(e.StartTime.unix_sec, key_buf), e.StartTime.unix_sec,
                  FormatRfc3339(e.StartTime, numeric), ZoneName(e.StartTime.zone), in_diag_zone,
                  today.timestamp, DeviceJson(device));
  Log(line);
  AddLog(e.DeviceNo, line);
}

void ApplyLocked(Device& device, const PassengerFlowEvent& e) {
  device.StartTime = e.StartTime;
  Today today = LoadToday();
  // Unsigned, so that a start before today's midnight is far outside the window.
  uint64_t since_midnight =
      static_cast<uint64_t>(e.StartTime.unix_sec) - static_cast<uint64_t>(today.timestamp);
  if (since_midnight > kDaySeconds) {
    AddLog(e.DeviceNo, "今天事件数据才处理跳过,事件时间:" + LocalWallClock(e.StartTime.unix_sec));
    return;
  }
  TimePassengerData& s = device.TimePassengerData;
  if (s.DayInt != today.day_int) Init(device, e, today);

  MapBuckets buckets(s.TimeData);
  ApplyResult r = ApplyEvent(s, e.StartTime.unix_sec, e.Enter, e.Exit, buckets);
  if (r.restart) {
    std::string line =
        fmt::format("设备数据重置：{} 事件时间:{} 事件Enter:{} 上次事件Enter {}  上次事件时间:{}",
                    device.DeviceNo, LocalWallClock(e.StartTime.unix_sec), r.restart->enter,
                    r.restart->previous, UnixToStr(r.restart->previous_time, "Y-m-d H:i:s"));
    Log(line);
    AddLog(e.DeviceNo, line);
  }
  switch (r.outcome) {
    case ApplyOutcome::kOlder:
      AddLog(e.DeviceNo, fmt::format("如果事件开始时间小于上次事件时间，旧事件跳过:{} 事件时间：{}",
                                     device.DeviceNo, LocalWallClock(e.StartTime.unix_sec)));
      break;
    case ApplyOutcome::kNotNewer:
      AddLog(e.DeviceNo,
             fmt::format("事件开始时间等于上次事件时间，且进数据小于等于上次数据跳过，旧事件：{} "
                         "事件时间：{}",
                         device.DeviceNo, LocalWallClock(e.StartTime.unix_sec)));
      break;
    case ApplyOutcome::kNoBucket:
      LogNoBucket(device, e, today);
      break;
    case ApplyOutcome::kApplied:
      r.bucket->UTime = LocalWallClock(Now().unix_sec);
      break;
    case ApplyOutcome::kNoEffect:
      break;
  }
}

}  // namespace

void HandleTodayData(PassengerFlowEvent e) {
  DevicePtr device = GetOrRegisterDevice(e.DeviceNo, e.DeviceType);
  {
    std::lock_guard lock(device->mutex());
    ApplyLocked(*device, e);
  }
  DeviceList().Store(e.DeviceNo, device);
}

void SetDiagnosticZoneForTest(const char* name) {
  g_diagnostic_zone.store(name, std::memory_order_relaxed);
}

}  // namespace pf

// Day reset in the order the day's counts depend on: the counter reset before the baseline
// (which judges the type just set), the baseline before the buckets, and the replay last, so
// that the triggering event, applied by the caller afterwards, lands on the rebuilt day.
#include "accounting/day_reset.h"

#include <fmt/format.h>

#include "accounting/stored_events.h"
#include "common/time.h"
#include "core/log.h"
#include "core/registry.h"
#include "core/runtime.h"

namespace pf {
namespace {

// Both helpers write the line to the process log and to the device's trace; they differ only in
// which of the two comes first.
void LogThenTrace(std::string_view serial, const std::string& line) {
  Log(line);
  AddLog(serial, line);
}

void TraceThenLog(std::string_view serial, const std::string& line) {
  AddLog(serial, line);
  Log(line);
}

std::string LocalWallClock(int64_t unix_sec) {
  std::string out;
  AppendWallClock(out, unix_sec, LocalZone());
  return out;
}

}  // namespace

// Each atomic is read once here, and the rest of the event's handling uses this copy.
Today LoadToday() { return Today{TodayInt.load(), TodayTimeStamp.load()}; }

// LssEnter and LssExit are left as they were, so the baseline survives unless the WenZun step or
// ApplyEvent's jump rule replaces it.
void CounterReset(Device& device, std::string_view device_type, int64_t today_int) {
  device.DeviceType = std::string(device_type);
  TimePassengerData& s = device.TimePassengerData;
  s.DayInt = today_int;
  s.IsChange = 1;
  s.RestEnter = 0;
  s.RestExit = 0;
  s.EvenEnter = 0;
  s.TotalInCount = 0;
  s.EvenExit = 0;
  s.TotalOutCount = 0;
  s.EvenDataTime = 0;
  s.WriteDataTime = 0;
}

DayBuckets RenewBuckets(Device& device, std::string_view day_text, int64_t today_timestamp) {
  std::optional<HourBuckets>& map = device.TimePassengerData.TimeData;
  if (!map) {
    map.emplace();
  } else {
    // Yesterday's buckets stay until the next reset (the ten-minute job may still write
    // them); anything older, or a key that does not read as a time, goes.
    for (auto it = map->begin(); it != map->end();) {
      int64_t key_time = StrToTimeStamp(it->first);
      // Example: with today starting at T, yesterday's 00:00 key lies exactly 86400 seconds back
      // and stays, while 23:00 two days back lies 90000 seconds back and is erased.
      if (key_time == 0 || today_timestamp - key_time > 86400) {
        it = map->erase(it);
      } else {
        ++it;
      }
    }
  }
  DayBuckets fresh;
  for (int h = 0; h < 24; ++h) {
    std::string key = fmt::format("{} {:02d}:00:00", day_text, h);
    TimeData bucket;
    bucket.DateTime = key;
    // insert_or_assign zeroes any bucket that today already had, so the replay rebuilds today's
    // counts from the stored events alone.
    auto [it, inserted] = map->insert_or_assign(std::move(key), std::move(bucket));
    fresh.Set(h, &it->second);
  }
  return fresh;
}

bool IsWenZun(std::string_view device_type) { return device_type == "WenZun"; }

void ApplyWenZunBaseline(TimePassengerData& state, const PassengerFlowEvent& last,
                         const PassengerFlowEvent& v) {
  uint64_t step = static_cast<uint64_t>(v.Enter) - static_cast<uint64_t>(last.Enter);
  // Unsigned wrap makes this true only for steps 1 to 9: last.Enter 100 and v.Enter 105 give step
  // 5, so the baseline is 100 and the 5 are counted; v.Enter 100 gives step 0, which wraps, so the
  // baseline becomes v.
  if (step - 1 < 9) {
    state.LssEnter = last.Enter;
    state.LssExit = last.Exit;
  } else {
    state.LssEnter = v.Enter;
    state.LssExit = v.Exit;
  }
}

void ReplayEvents(Device& device, const std::vector<PassengerFlowEvent>& events, DayBuckets& fresh,
                  const PassengerFlowEvent* last_before_day) {
  TimePassengerData& s = device.TimePassengerData;
  for (size_t i = 0; i < events.size(); ++i) {
    const PassengerFlowEvent& a = events[i];
    // Recomputes the baseline from the first stored event, replacing the one that Init derived
    // from the trigger.
    if (i == 0 && last_before_day != nullptr) ApplyWenZunBaseline(s, *last_before_day, a);
    // Events outside the day find no bucket in fresh; every outcome other than a restart goes
    // unreported.
    ApplyResult r = ApplyEvent(s, a.StartTime.unix_sec, a.Enter, a.Exit, fresh);
    if (r.restart) {
      TraceThenLog(
          a.DeviceNo,
          fmt::format("设备数据重置：{} 事件时间:{} 事件Enter:{} 上次事件Enter {} "
                      "上次事件时间:{}",
                      device.DeviceNo, LocalWallClock(a.StartTime.unix_sec), r.restart->enter,
                      r.restart->previous, UnixToStr(r.restart->previous_time, "Y-m-d H:i:s")));
    }
  }
}

void Init(Device& device, const PassengerFlowEvent& trigger, Today today) {
  const std::string& serial = device.DeviceNo;
  std::string_view trace = trigger.DeviceNo;
  LogThenTrace(trace, fmt::format("设备数据重置：{} TodayInt:{} TodayTimeStamp:{}", serial,
                                  today.day_int, today.timestamp));
  std::string day_text = UnixToStr(today.timestamp, "Y-m-d");
  // CounterReset runs first because it sets the DeviceType that IsWenZun tests next; it also sets
  // DayInt, so the caller does not run Init again for this day.
  CounterReset(device, trigger.DeviceType, today.day_int);

  StoredEvents* source = GetStoredEvents();
  const bool wenzun = IsWenZun(device.DeviceType);
  PassengerFlowEvent last;
  if (wenzun) {
    if (source != nullptr) {
      if (Error err = source->LastEventBefore(serial, day_text + " 00:00:00", &last)) {
        LogThenTrace(trace, fmt::format("[error] 设备数据重置：{}  取最近的最后一条数据错误：{}",
                                        serial, err.text()));
        // Returning here leaves the counters reset, but the buckets are not renewed and nothing is
        // replayed.
        return;
      }
    }
    // With no provider installed, last keeps its default value, and the baseline is judged against
    // it.
    ApplyWenZunBaseline(device.TimePassengerData, last, trigger);
  }

  DayBuckets fresh = RenewBuckets(device, day_text, today.timestamp);

  std::vector<PassengerFlowEvent> events;
  if (source != nullptr) {
    if (Error err = source->EventsBetween(serial, day_text + " 00:00:00", day_text + " 23:59:59",
                                          &events)) {
      TraceThenLog(trace,
                   fmt::format("[error] 设备数据重置：{}  事件读取错误：{}", serial, err.text()));
      return;
    }
  }
  ReplayEvents(device, events, fresh, wenzun ? &last : nullptr);

  LogThenTrace(trace, fmt::format("设备数据重置：{} 完成:{}", serial, DeviceJson(device)));
}

}  // namespace pf

// Cost of one real-time alert after intake: decoding alone, decoding plus accounting, and the
// whole vornEventHandle including the hand-off to the storage queue (drained in the loop).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "accounting/handle_today_data.h"
#include "common/time.h"
#include "core/log.h"
#include "core/runtime.h"
#include "intake/alert.h"
#include "intake/event_handle.h"
#include "storage/event_queue.h"

namespace pf {
namespace {

constexpr int kBodies = 20000;  // one alert a second, well within one day

// Gives two decimal digits of v, which is correct only for 0 to 99; the hours, minutes and seconds
// passed in stay in that range.
std::string Two(int v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); }

// A full real-time alert as a people-counting camera sends it, about 1.2 KB.
std::string AlertBody(int second_of_day, int enter, int exit) {
  // Example: second_of_day 3725 gives 3725/3600 = 1, 3725/60 % 60 = 2 and 3725 % 60 = 5, so the
  // text is "2024-05-06T01:02:05+08:00"; the same text fills both dateTime and the RealTime time.
  std::string time = "2024-05-06T" + Two(second_of_day / 3600) + ":" +
                     Two(second_of_day / 60 % 60) + ":" + Two(second_of_day % 60) + "+08:00";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<EventNotificationAlert version=\"2.0\" "
         "xmlns=\"http://www.example.com/ver20/XMLSchema\">\n"
         "  <ipAddress>192.168.10.64</ipAddress>\n"
         "  <portNo>80</portNo>\n"
         "  <protocol>HTTP</protocol>\n"
         "  <macAddress>44:19:b6:6d:24:85</macAddress>\n"
         "  <channelID>1</channelID>\n"
         "  <dateTime>" +
         time +
         "</dateTime>\n"
         "  <activePostCount>1</activePostCount>\n"
         "  <eventType>PeopleCounting</eventType>\n"
         "  <eventState>active</eventState>\n"
         "  <eventDescription>peopleCounting alarm</eventDescription>\n"
         "  <channelName>Main entrance north</channelName>\n"
         "  <deviceType>HIK-PC-3D</deviceType>\n"
         "  <peopleCounting>\n"
         "    <statisticalMethods>realTime</statisticalMethods>\n"
         "    <RealTime>\n"
         "      <time>" +
         time +
         "</time>\n"
         "    </RealTime>\n"
         "    <enter>" +
         std::to_string(enter) +
         "</enter>\n"
         "    <exit>" +
         std::to_string(exit) +
         "</exit>\n"
         "    <pass>" +
         std::to_string(enter / 7) +
         "</pass>\n"
         "    <duplicatePeople>" +
         std::to_string(enter / 50) +
         "</duplicatePeople>\n"
         "    <regionsID>1</regionsID>\n"
         "  </peopleCounting>\n"
         "  <GenderList>\n"
         "    <Gender>\n      <value>male</value>\n      <count>12</count>\n    </Gender>\n"
         "    <Gender>\n      <value>female</value>\n      <count>15</count>\n    </Gender>\n"
         "  </GenderList>\n"
         "  <AgeGroupList>\n"
         "    <AgeGroup>\n      <value>child</value>\n      <count>3</count>\n    </AgeGroup>\n"
         "    <AgeGroup>\n      <value>young</value>\n      <count>9</count>\n    </AgeGroup>\n"
         "  </AgeGroupList>\n"
         "</EventNotificationAlert>\n";
}

// Built once, on first use, and shared by all three benchmarks; each benchmark calls it before its
// timed loop, so building the bodies is not measured.
const std::vector<std::string>& Bodies() {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> v;
    v.reserve(kBodies);
    // Body i is at 01:00:00 plus i seconds, so the last body is at 06:33:19; Enter 1000 + i/2 and
    // Exit 900 + i/3 never decrease as i grows, e.g. i = 5 gives 1002 and 901.
    for (int i = 0; i < kBodies; ++i) v.push_back(AlertBody(3600 + i, 1000 + i / 2, 900 + i / 3));
    return v;
  }();
  return bodies;
}

// Pins the local zone and today to 2024-05-06 midnight, so the bodies' start times lie 3600 to
// 23599 seconds after TodayTimeStamp, inside the one-day window that HandleTodayData accepts; the
// result of LoadZone is ignored.
void Setup() {
  Zone zone = nullptr;
  (void)LoadZone("Asia/Shanghai", &zone);
  SetLocalZone(zone);
  TodayInt = 20240506;
  TodayTimeStamp = FromCivil(2024, 5, 6, 0, 0, 0, zone);
  SetLogSinkForTest([](std::string_view) {});  // one day-reset line pair per new device
}

// Times AlertDecoder::Decode alone and cycles through every body; DoNotOptimize keeps the error
// and Enter from being optimized away.
void BM_Decode(benchmark::State& state) {
  Setup();
  const auto& bodies = Bodies();
  AlertDecoder decoder;
  Event event;
  size_t i = 0;
  for (auto _ : state) {
    Error err = decoder.Decode(bodies[i], &event);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(event.PeopleCounting.Enter);
    if (++i == bodies.size()) i = 0;
  }
  // Reports only the first body's size; later bodies are a few bytes longer once a count gains a
  // digit, e.g. Enter reaches 10000 at i = 18000.
  state.counters["body_bytes"] = static_cast<double>(bodies[0].size());
}
BENCHMARK(BM_Decode);

// Decoding, the time checks and HandleTodayData: vornEventHandle without the queue hand-off.
void BM_DecodeAndApply(benchmark::State& state) {
  Setup();
  const auto& bodies = Bodies();
  AlertDecoder decoder;
  Event event;
  size_t i = 0;
  int round = 0;
  // There is one serial per pass over the bodies, and each new serial registers another device, so
  // the device count grows with the number of passes.
  std::string serial = "bench-apply-0";
  for (auto _ : state) {
    if (decoder.Decode(bodies[i], &event)) state.SkipWithError("decode failed");
    PassengerFlowEvent e;
    e.DeviceNo = serial;
    e.DeviceType = std::string(event.DeviceType);
    e.Channel = event.ChannelID;
    e.EventType = 2;
    e.Enter = event.PeopleCounting.Enter;
    e.Exit = event.PeopleCounting.Exit;
    // Both times are parsed from the same text in each body, so DataTime equals StartTime.
    if (StrToTime(event.DateTime, LocalZone(), &e.DataTime) ||
        StrToTime(event.PeopleCounting.RealTime.Time, LocalZone(), &e.StartTime)) {
      state.SkipWithError("time failed");
    }
    e.EndTime = e.StartTime;
    HandleTodayData(std::move(e));
    if (++i == bodies.size()) {  // times start again: a new device keeps the events newer
      i = 0;
      serial = "bench-apply-" + std::to_string(++round);
    }
  }
}
BENCHMARK(BM_DecodeAndApply);

// The whole handler path; the storage queue is drained in the loop so it never fills.
void BM_VornEventHandle(benchmark::State& state) {
  Setup();
  const auto& bodies = Bodies();
  EventProxy proxy;
  size_t i = 0;
  int round = 0;
  proxy.SerialNumber = "bench-handle-0";
  PassengerFlowEvent drained;
  for (auto _ : state) {
    proxy.Body = bodies[i];
    if (vornEventHandle(proxy)) state.SkipWithError("handler failed");
    // Pops at most one event and discards it; the result is ignored, so an empty queue does not
    // stop the run.
    PassengerFlowEventChan().TryPop(drained);
    if (++i == bodies.size()) {
      i = 0;
      // Switches to a fresh serial for the same reason as in BM_DecodeAndApply: the times start
      // again, and they would otherwise be older than the device's last event.
      proxy.SerialNumber = "bench-handle-" + std::to_string(++round);
    }
  }
}
BENCHMARK(BM_VornEventHandle);

}  // namespace
}  // namespace pf

// Supplies main, which runs the three registered benchmarks.
BENCHMARK_MAIN();

// Real-time accounting through HandleTodayData: the day window, the log and trace lines and
// their order, the day reset with its bucket renewal and replay, and concurrent use.
#include "accounting/handle_today_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "accounting/day_reset.h"
#include "accounting/stored_events.h"
#include "common/time.h"
#include "core/log.h"
#include "core/registry.h"
#include "core/runtime.h"

namespace pf {
namespace {

// kToday is the day number SetUp pins in TodayInt; the expected init and reset lines spell it out
// as TodayInt:20240506.
constexpr int64_t kToday = 20240506;
constexpr int64_t kMidnight = 1714924800;  // 2024-05-06 00:00:00 +08:00

// One process log record without its date prefix, and the watched trace when it was written,
// so that tests can tell whether a line reached the log or the trace first.
struct Record {
  std::string text;
  std::string trace_then;
};
// g_mu guards the globals below because the log sink runs on whichever thread logs, and
// HandleTodayData may be called from several threads.
std::mutex g_mu;
std::vector<Record> g_records;  // guarded by g_mu
std::string g_watched;          // guarded by g_mu

void Capture(std::string_view record) {
  // Drops the first 20 bytes, the date prefix, so the rest compares equal to the matching trace
  // line; the trailing newline is cut for the same reason.
  std::string text(record.substr(20));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::lock_guard lock(g_mu);
  // The trace snapshot is taken under g_mu when the line is logged, so a test can see whether the
  // matching trace line was already written; with no watched serial it stays empty.
  g_records.push_back(
      {text, g_watched.empty() ? std::string() : DeviceXMlMap().Get(g_watched).value_or("")});
}

Time FixedNow() {
  Time t;
  // This fixed wall clock, 12:34:56 on the pinned day, is what updated buckets carry as UTime,
  // e.g. "2024-05-06 12:34:56".
  t.unix_sec = kMidnight + 12 * 3600 + 34 * 60 + 56;  // 12:34:56
  t.zone = LocalZone();
  return t;
}

class HandleTodayDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Zone zone = nullptr;
    // LoadZone returns an error value, so false means the zone loaded.
    ASSERT_FALSE(LoadZone("Asia/Shanghai", &zone));
    SetLocalZone(zone);
    // Pinning TodayInt and TodayTimeStamp fixes the accepted day to kMidnight through kMidnight +
    // 86400, whatever the real date.
    TodayInt = kToday;
    TodayTimeStamp = kMidnight;
    SetClockForTest(&FixedNow);
    SetLogSinkForTest(&Capture);
    std::lock_guard lock(g_mu);
    g_records.clear();
    g_watched.clear();
  }
  void TearDown() override {
    SetLogSinkForTest(nullptr);
    SetClockForTest(nullptr);
    // Resetting the store and the diagnostic zone keeps a FakeStore that has left scope, or a
    // bogus zone, from reaching later tests; devices stay registered across tests, which is why
    // each test uses its own serials.
    SetStoredEvents(nullptr);
    SetDiagnosticZoneForTest(nullptr);
  }

  // Switches tracing on for serial and watches its trace from the log sink.
  static void Trace(const std::string& serial) {
    // An entry in DeviceXMlMap, even an empty one, switches tracing on for that serial; each trace
    // entry is appended after a newline, which TraceLines relies on.
    DeviceXMlMap().Store(serial, "");
    std::lock_guard lock(g_mu);
    g_watched = serial;
  }
  static std::vector<std::string> TraceLines(const std::string& serial) {
    std::string trace = DeviceXMlMap().Get(serial).value_or("");
    std::vector<std::string> lines;
    size_t pos = 0;
    // Each line is the text between one newline and the next newline or the end, so anything
    // before the first newline is dropped; "\na\nb" gives {"a", "b"}.
    while ((pos = trace.find('\n', pos)) != std::string::npos) {
      size_t next = trace.find('\n', pos + 1);
      lines.push_back(trace.substr(pos + 1, next == std::string::npos ? next : next - pos - 1));
      pos = pos + 1;
    }
    return lines;
  }
  static std::vector<Record> Records() {
    std::lock_guard lock(g_mu);
    return g_records;
  }
  // Start, end and data times are all kMidnight + since_midnight in the local zone; the default
  // type is not WenZun, so no last stored event is read.
  static PassengerFlowEvent Event(const std::string& serial, int64_t since_midnight, int64_t enter,
                                  int64_t exit, const char* type = "HIK") {
    PassengerFlowEvent e;
    e.DeviceNo = serial;
    e.DeviceType = type;
    e.Channel = 1;
    e.EventType = 2;
    e.Enter = enter;
    e.Exit = exit;
    e.StartTime.unix_sec = kMidnight + since_midnight;
    e.StartTime.zone = LocalZone();
    e.EndTime = e.StartTime;
    e.DataTime = e.StartTime;
    return e;
  }
  static DevicePtr Get(const std::string& serial) {
    std::optional<DevicePtr> d = DeviceList().Get(serial);
    // Returns nullptr for a serial that has never been registered.
    return d ? *d : nullptr;
  }
  static std::string InitLine(const std::string& serial) {
    // The first line a device writes when it is reset into the pinned day, before the completion
    // line.
    return "设备数据重置：" + serial + " TodayInt:20240506 TodayTimeStamp:1714924800";
  }
};

constexpr int64_t At(int h, int m, int s) { return h * 3600 + m * 60 + s; }

TEST_F(HandleTodayDataTest, DayWindowIncludesBothEnds) {
  struct Case {
    const char* serial;
    int64_t start;
    const char* skipped_at;  // wall clock of the skip line, null when accepted
  };
  // The accepted window is closed at both ends: exactly midnight and exactly the next midnight
  // pass, and one second on either side is skipped.
  const Case kCases[] = {
      {"htd-win-midnight", 0, nullptr},
      {"htd-win-before", -1, "2024-05-05 23:59:59"},
      {"htd-win-next-midnight", 86400, nullptr},
      {"htd-win-after", 86401, "2024-05-07 00:00:01"},
  };
  for (const Case& c : kCases) {
    Trace(c.serial);
    PassengerFlowEvent e = Event(c.serial, c.start, 5, 3);
    HandleTodayData(e);
    DevicePtr d = Get(c.serial);
    ASSERT_TRUE(d) << c.serial;
    std::lock_guard lock(d->mutex());
    // StartTime is taken from the event even when the event is skipped as outside the day.
    EXPECT_EQ(d->StartTime, e.StartTime) << c.serial;
    EXPECT_EQ(d->DeviceType, "HIK");
    std::vector<std::string> trace = TraceLines(c.serial);
    if (c.skipped_at != nullptr) {
      EXPECT_EQ(trace, std::vector<std::string>{std::string("今天事件数据才处理跳过,事件时间:") +
                                                c.skipped_at});
      // A skipped event never reaches the day reset, so DayInt stays 0 and no buckets exist.
      EXPECT_EQ(d->TimePassengerData.DayInt, 0) << c.serial;
      EXPECT_FALSE(d->TimePassengerData.TimeData) << c.serial;
    } else {
      ASSERT_FALSE(trace.empty());
      EXPECT_EQ(trace[0], InitLine(c.serial));
      EXPECT_EQ(d->TimePassengerData.DayInt, kToday) << c.serial;
      // Midnight lands in hour 00; the next midnight has no bucket and changes nothing.
      bool applied = c.start == 0;
      EXPECT_EQ(d->TimePassengerData.TimeData->at("2024-05-06 00:00:00").Enter, applied ? 5 : 0);
      EXPECT_EQ(d->TimePassengerData.TotalInCount, applied ? 5 : 0) << c.serial;
    }
    // Removing the trace entry switches tracing off for this serial, so later lines for it are not
    // stored.
    DeviceXMlMap().Remove(c.serial);
  }
}

TEST_F(HandleTodayDataTest, NoBucketWritesFourLinesEvenWithoutTheDiagnosticZone) {
  const std::string serial = "htd-nobucket";
  Trace(serial);
  // 86400 is the next midnight: the window accepts it, but there is no "2024-05-07 00:00:00"
  // bucket, so each call reports the missing bucket and counts nothing.
  PassengerFlowEvent e = Event(serial, 86400, 5, 3);
  HandleTodayData(e);
  SetDiagnosticZoneForTest("No/Such_Zone");
  // The second call finds DayInt already at today, so it writes no reset lines, only the
  // LoadLocation line and the missing-bucket line.
  HandleTodayData(e);  // the same event meets the same outcome again

  DevicePtr d = Get(serial);
  std::string json;
  {
    std::lock_guard lock(d->mutex());
    // The JSON is read after both calls and still matches what each line embedded, because neither
    // call changed the device.
    json = DeviceJson(*d);
    EXPECT_EQ(d->TimePassengerData.TotalInCount, 0);
    EXPECT_EQ(d->TimePassengerData.EvenDataTime, 0);
  }
  // The prefix both lines share holds the bucket key, the raw start seconds (1714924800 + 86400 =
  // 1715011200), then the start in RFC 3339 with its zone name; what follows depends on the
  // diagnostic zone.
  const std::string head =
      "时段不存在:2024-05-07 00:00:00 e.StartTime：1715011200 -- "
      "2024-05-07T00:00:00+08:00--Asia/Shanghai--";
  const std::string tail = ",TodayTimeStamp:1714924800 ----" + json;
  const std::string first = head + "2024-05-07T00:00:00+08:00" + tail;
  // When the zone cannot load, the error text takes the place of the time formatted in that zone.
  const std::string second = head + "unknown time zone No/Such_Zone" + tail;

  std::vector<Record> log = Records();
  ASSERT_EQ(log.size(), 6u);  // two reset lines, then four
  EXPECT_EQ(log[2].text, "LoadLocation Asia/Shanghai");
  EXPECT_EQ(log[3].text, first);
  EXPECT_EQ(log[4].text, "LoadLocation Asia/Shanghai");
  EXPECT_EQ(log[5].text, second);
  // Each log line comes before its trace line.
  EXPECT_EQ(log[2].trace_then.find("LoadLocation"), std::string::npos);

  std::vector<std::string> trace = TraceLines(serial);
  ASSERT_EQ(trace.size(), 6u);
  // The trace form of the LoadLocation line has a colon that the log form lacks.
  EXPECT_EQ(trace[2], "LoadLocation :Asia/Shanghai");
  EXPECT_EQ(trace[3], first);
  EXPECT_EQ(trace[4], "LoadLocation :Asia/Shanghai");
  EXPECT_EQ(trace[5], second);
  DeviceXMlMap().Remove(serial);
}

TEST_F(HandleTodayDataTest, SkipsAndRestartsAreTracedInOrder) {
  const std::string s = "htd-order";
  Trace(s);
  // This first event resets the device into the day from a zero baseline, so it counts as 120 in
  // and 100 out.
  HandleTodayData(Event(s, At(10, 15, 0), 120, 100));
  HandleTodayData(Event(s, At(10, 14, 0), 130, 100));  // older
  {
    DevicePtr d = Get(s);
    std::lock_guard lock(d->mutex());
    // The device's StartTime follows the latest event handled, even the skipped one at 10:14.
    EXPECT_EQ(d->StartTime.unix_sec, kMidnight + At(10, 14, 0));  // taken even when skipped
  }
  // With the same start time and Enter not above 120, the event is skipped even though Exit rose
  // from 100 to 101.
  HandleTodayData(Event(s, At(10, 15, 0), 120, 101));  // same time, same Enter: not newer
  // Enter 3 is below the last 120, which counts as a device restart: 3 and 2 are added as fresh
  // counts, giving 123 and 102.
  HandleTodayData(Event(s, At(10, 20, 0), 3, 2));      // restart
  // Exit 0 is below the last 2, so the whole event is dropped without a trace line, and its Enter
  // 50 is not counted either; the totals stay 123 and 102.
  HandleTodayData(Event(s, At(10, 30, 0), 50, 0));     // out would fall: silent

  const std::string restart =
      "设备数据重置：htd-order 事件时间:2024-05-06 10:20:00 事件Enter:3 上次事件Enter 120  "
      "上次事件时间:2024-05-06 10:15:00";
  std::vector<std::string> trace = TraceLines(s);
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_EQ(trace[0], InitLine(s));
  EXPECT_EQ(trace[1].rfind("设备数据重置：htd-order 完成:{\"DeviceNo\":\"htd-order\"", 0), 0u);
  // The completion line shows the state at the end of the reset, before the trigger's 120 is
  // counted.
  EXPECT_NE(trace[1].find("\"TotalInCount\":0,"), std::string::npos);  // before the trigger
  EXPECT_EQ(trace[2],
            "如果事件开始时间小于上次事件时间，旧事件跳过:htd-order 事件时间：2024-05-06 10:14:00");
  EXPECT_EQ(trace[3],
            "事件开始时间等于上次事件时间，且进数据小于等于上次数据跳过，旧事件：htd-order "
            "事件时间：2024-05-06 10:15:00");
  EXPECT_EQ(trace[4], restart);

  std::vector<Record> log = Records();
  // Only the two reset lines and the restart line reach the log; the two skip lines appear only in
  // the trace.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].text, InitLine(s));
  // The trace entry was still empty when the first line was logged, so the reset logs before it
  // traces.
  EXPECT_EQ(log[0].trace_then, "");  // the reset logs before it traces
  EXPECT_EQ(log[1].text, trace[1]);
  EXPECT_EQ(log[2].text, restart);
  EXPECT_EQ(log[2].trace_then.find("上次事件Enter 120"), std::string::npos);

  DevicePtr d = Get(s);
  std::lock_guard lock(d->mutex());
  const TimePassengerData& st = d->TimePassengerData;
  EXPECT_EQ(st.TotalInCount, 123);
  EXPECT_EQ(st.TotalOutCount, 102);
  const TimeData& ten = st.TimeData->at("2024-05-06 10:00:00");
  EXPECT_EQ(ten.Enter, 123);
  EXPECT_EQ(ten.Exit, 102);
  EXPECT_EQ(ten.UTime, "2024-05-06 12:34:56");
  // Only a bucket that received an event gets a UTime; untouched hours keep an empty one.
  EXPECT_EQ(st.TimeData->at("2024-05-06 11:00:00").UTime, "");
  DeviceXMlMap().Remove(s);
}

TEST_F(HandleTodayDataTest, DayResetRenewsBucketsAndKeepsTheBaseline) {
  const std::string s = "htd-reset";
  // The device is registered with yesterday's state already in place, so the first event of the
  // day runs the reset against stored counters.
  DevicePtr d = GetOrRegisterDevice(s, "OldType");
  {
    std::lock_guard lock(d->mutex());
    TimePassengerData& st = d->TimePassengerData;
    st = TimePassengerData{.IsChange = 0,
                           .LssEnter = 60000,
                           .LssExit = 50000,
                           .RestEnter = 4,
                           .RestExit = 3,
                           .EvenEnter = 60100,
                           .TotalInCount = 100,
                           .EvenExit = 50090,
                           .TotalOutCount = 90,
                           .EvenDataTime = kMidnight - 3600,
                           .WriteDataTime = 9,
                           .DayInt = 20240505,
                           .TimeData = std::nullopt};
    st.TimeData.emplace();
    // These keys come from two days back, yesterday, today and tomorrow, plus one that does not
    // parse as a time, all with Enter 7, to show which ones the reset keeps.
    for (const char* key :
         {"2024-05-04 00:00:00", "2024-05-04 23:00:00", "2024-05-05 00:00:00",
          "2024-05-05 23:00:00", "2024-05-06 10:00:00", "2024-05-07 01:00:00", "not a time"}) {
      (*st.TimeData)[key] = TimeData{7, 6, key, "2024-05-05 23:59:00"};
    }
  }
  // The carried-over baseline makes this first reading of the day count as in = 40 - 60000.
  HandleTodayData(Event(s, At(10, 0, 0), 40, 30, "NewType"));

  std::lock_guard lock(d->mutex());
  const TimePassengerData& st = d->TimePassengerData;
  // The reset takes the device type from the event.
  EXPECT_EQ(d->DeviceType, "NewType");
  EXPECT_EQ(st.DayInt, kToday);
  EXPECT_EQ(st.IsChange, 1);
  // LssEnter and LssExit carry over from yesterday as the baseline; every other counter checked
  // here goes back to zero.
  EXPECT_EQ(st.LssEnter, 60000);
  EXPECT_EQ(st.LssExit, 50000);
  EXPECT_EQ(st.RestEnter, 0);
  EXPECT_EQ(st.RestExit, 0);
  EXPECT_EQ(st.EvenEnter, 0);
  // The step 40 - 60000 is negative, and after it the totals stay at zero, as does the 10:00
  // bucket checked in the loop below.
  EXPECT_EQ(st.TotalInCount, 0);
  EXPECT_EQ(st.EvenExit, 0);
  EXPECT_EQ(st.TotalOutCount, 0);
  EXPECT_EQ(st.EvenDataTime, 0);
  EXPECT_EQ(st.WriteDataTime, 0);

  // The comparison expects buckets to iterate in key order; keys from two days back and the
  // unparsable key are gone, while yesterday's and tomorrow's stay.
  std::vector<std::string> kept,
      want_kept = {"2024-05-05 00:00:00", "2024-05-05 23:00:00", "2024-05-07 01:00:00"};
  int today = 0;
  for (const auto& [key, bucket] : *st.TimeData) {
    if (key.rfind("2024-05-06 ", 0) == 0) {
      ++today;
      EXPECT_EQ(bucket.Enter, 0) << key;
      EXPECT_EQ(bucket.Exit, 0) << key;
      EXPECT_EQ(bucket.DateTime, key);
      EXPECT_EQ(bucket.UTime, "") << key;
    } else {
      kept.push_back(key);
      EXPECT_EQ(bucket.Enter, 7) << key;
    }
  }
  // Today's 24 hourly buckets are rebuilt from scratch, so the old 10:00 bucket with Enter 7 is
  // replaced.
  EXPECT_EQ(today, 24);
  EXPECT_EQ(kept, want_kept);
}

// Stored events served from memory, with failures on demand.
struct FakeStore : StoredEvents {
  PassengerFlowEvent last;
  std::vector<PassengerFlowEvent> events;
  // A non-null error text makes the matching call fail with that text and leave its output
  // untouched.
  const char* last_error = nullptr;
  const char* events_error = nullptr;
  int last_calls = 0;
  // These hold the arguments of the latest calls, so tests can check them against the day's
  // bounds.
  std::string asked_before, asked_from, asked_to;

  Error LastEventBefore(const std::string&, const std::string& day_start,
                        PassengerFlowEvent* out) override {
    ++last_calls;
    asked_before = day_start;
    if (last_error) return Error::Of(last_error);
    *out = last;
    return {};
  }
  Error EventsBetween(const std::string&, const std::string& from, const std::string& to,
                      std::vector<PassengerFlowEvent>* out) override {
    asked_from = from;
    asked_to = to;
    if (events_error) return Error::Of(events_error);
    *out = events;
    return {};
  }
};

TEST_F(HandleTodayDataTest, WenZunResetReplaysTheStoredDay) {
  const std::string s = "htd-wenzun";
  FakeStore store;
  // The last stored event before the day supplies the baseline of 15230 in and 15010 out that the
  // replay starts from.
  store.last.Enter = 15230;
  store.last.Exit = 15010;
  // The replay counts 15232 - 15230 = 2 in and 1 out in hour 00, then 15240 - 15232 = 8 in and 4
  // out in hour 07.
  store.events = {Event(s, At(0, 1, 10), 15232, 15011), Event(s, At(7, 30, 0), 15240, 15015)};
  SetStoredEvents(&store);
  Trace(s);
  // The trigger then adds 15260 - 15240 = 20 in and 15030 - 15015 = 15 out to hour 10, bringing
  // the totals to 30 and 20.
  HandleTodayData(Event(s, At(10, 0, 5), 15260, 15030, "WenZun"));

  // Both reads ask about the pinned day, from its midnight to 23:59:59.
  EXPECT_EQ(store.asked_before, "2024-05-06 00:00:00");
  EXPECT_EQ(store.asked_from, "2024-05-06 00:00:00");
  EXPECT_EQ(store.asked_to, "2024-05-06 23:59:59");
  DevicePtr d = Get(s);
  std::lock_guard lock(d->mutex());
  const TimePassengerData& st = d->TimePassengerData;
  EXPECT_EQ(st.LssEnter, 15230);
  EXPECT_EQ(st.LssExit, 15010);
  EXPECT_EQ(st.TotalInCount, 30);
  EXPECT_EQ(st.TotalOutCount, 20);
  struct Hour {
    const char* key;
    int64_t enter, exit;
    const char* utime;
  };
  // Replayed buckets get no UTime; only the trigger's bucket is stamped with the clock.
  for (const Hour& h :
       {Hour{"2024-05-06 00:00:00", 2, 1, ""}, Hour{"2024-05-06 07:00:00", 8, 4, ""},
        Hour{"2024-05-06 10:00:00", 20, 15, "2024-05-06 12:34:56"}}) {
    const TimeData& b = st.TimeData->at(h.key);
    EXPECT_EQ(b.Enter, h.enter) << h.key;
    EXPECT_EQ(b.Exit, h.exit) << h.key;
    EXPECT_EQ(b.UTime, h.utime) << h.key;
  }
  // The completion line shows the replayed day, before the trigger is applied.
  std::vector<std::string> trace = TraceLines(s);
  ASSERT_EQ(trace.size(), 2u);
  // 10 is the replayed 2 + 8, counted before the trigger's 20.
  EXPECT_NE(trace[1].find("\"TotalInCount\":10,"), std::string::npos) << trace[1];
  DeviceXMlMap().Remove(s);
}

TEST_F(HandleTodayDataTest, ReplayRestartLineIsTracedFirst) {
  const std::string s = "htd-replay-restart";
  FakeStore store;
  // Enter falls from 125 to 3 inside the replay, which counts as a restart: 125 and then 3 are
  // counted, and the trigger adds 5 - 3 = 2, giving 130 in.
  store.events = {Event(s, At(10, 0, 0), 125, 100), Event(s, At(10, 5, 0), 3, 1)};
  SetStoredEvents(&store);
  Trace(s);
  HandleTodayData(Event(s, At(10, 10, 0), 5, 2));

  EXPECT_EQ(store.last_calls, 0);  // only WenZun devices read the last stored event
  const std::string line =
      "设备数据重置：htd-replay-restart 事件时间:2024-05-06 10:05:00 事件Enter:3 上次事件Enter "
      "125 上次事件时间:2024-05-06 10:00:00";
  std::vector<Record> log = Records();
  // The log holds the init line, the restart line and then the completion line.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].text, line);
  // Unlike a live restart, the replay writes the restart line to the trace before the log.
  EXPECT_NE(log[1].trace_then.find(line), std::string::npos);
  EXPECT_EQ(TraceLines(s)[1], line);
  DevicePtr d = Get(s);
  std::lock_guard lock(d->mutex());
  EXPECT_EQ(d->TimePassengerData.TotalInCount, 130);
  EXPECT_EQ(d->TimePassengerData.TimeData->at("2024-05-06 10:00:00").Enter, 130);
  DeviceXMlMap().Remove(s);
}

TEST_F(HandleTodayDataTest, FailedReadsEndTheResetEarly) {
  {
    const std::string s = "htd-fail-last";
    FakeStore store;
    // A failed last-event read ends the reset after DayInt is set but before any bucket exists, so
    // the trigger finds no bucket.
    store.last_error = "boom";
    SetStoredEvents(&store);
    Trace(s);
    HandleTodayData(Event(s, At(9, 0, 0), 5, 3, "WenZun"));
    const std::string line = "[error] 设备数据重置：htd-fail-last  取最近的最后一条数据错误：boom";
    std::vector<Record> log = Records();
    ASSERT_EQ(log.size(), 4u);  // first line, error, then the no-bucket pair
    EXPECT_EQ(log[1].text, line);
    // Here the error line is logged before it is traced.
    EXPECT_EQ(log[1].trace_then.find("boom"), std::string::npos);
    EXPECT_EQ(log[2].text, "LoadLocation Asia/Shanghai");
    EXPECT_EQ(TraceLines(s)[1], line);
    DevicePtr d = Get(s);
    std::lock_guard lock(d->mutex());
    EXPECT_EQ(d->TimePassengerData.DayInt, kToday);
    EXPECT_FALSE(d->TimePassengerData.TimeData);
    DeviceXMlMap().Remove(s);
  }
  {
    std::lock_guard lock(g_mu);
    // Cleared so the second device's log starts at index 0.
    g_records.clear();
  }
  {
    const std::string s = "htd-fail-events";
    FakeStore store;
    // A failed event read ends the reset after today's 24 buckets are built, so the trigger is
    // still counted in hour 09 from a zero baseline.
    store.events_error = "gone";
    SetStoredEvents(&store);
    Trace(s);
    HandleTodayData(Event(s, At(9, 0, 0), 5, 3));
    const std::string line = "[error] 设备数据重置：htd-fail-events  事件读取错误：gone";
    std::vector<Record> log = Records();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].text, line);
    // This error line is traced before it is logged.
    EXPECT_NE(log[1].trace_then.find(line), std::string::npos);
    DevicePtr d = Get(s);
    std::lock_guard lock(d->mutex());
    EXPECT_EQ(d->TimePassengerData.TimeData->size(), 24u);
    EXPECT_EQ(d->TimePassengerData.TimeData->at("2024-05-06 09:00:00").Enter, 5);
    DeviceXMlMap().Remove(s);
  }
}

TEST(WenZunBaseline, SmallFirstStepsAreCounted) {
  struct Case {
    int64_t last_enter, enter;
    bool takes_last;
  };
  // The last event is taken only when the first reading is 1 to 9 above it: 100 to 101 and 100 to
  // 109 take it, while 100 to 100, to 110 and to 99 do not; from 0, a reading of 5 takes it, but 0
  // and 12 do not.
  const Case kCases[] = {{100, 101, true}, {100, 109, true}, {100, 100, false}, {100, 110, false},
                         {100, 99, false}, {0, 5, true},     {0, 0, false},     {0, 12, false}};
  for (const Case& c : kCases) {
    PassengerFlowEvent last, v;
    last.Enter = c.last_enter;
    // Exit differs from Enter so the checks can show that Exit follows the same choice as Enter.
    last.Exit = c.last_enter - 50;
    v.Enter = c.enter;
    v.Exit = c.enter - 40;
    TimePassengerData st;
    ApplyWenZunBaseline(st, last, v);
    EXPECT_EQ(st.LssEnter, c.takes_last ? last.Enter : v.Enter) << c.last_enter << "->" << c.enter;
    EXPECT_EQ(st.LssExit, c.takes_last ? last.Exit : v.Exit) << c.last_enter << "->" << c.enter;
  }
  // The WenZun match is exact, so case and trailing spaces matter.
  EXPECT_TRUE(IsWenZun("WenZun"));
  EXPECT_FALSE(IsWenZun("wenzun"));
  EXPECT_FALSE(IsWenZun("WenZun "));
}

// Events of one device from many threads, in any order: the totals end at the newest event
// and the day's buckets add up to them, one device or many.
TEST_F(HandleTodayDataTest, ConcurrentEventsKeepTheInvariants) {
  // A no-op sink keeps thousands of events from piling up records under g_mu.
  SetLogSinkForTest([](std::string_view) {});
  constexpr int kThreads = 8, kEvents = 400;
  for (int devices : {1, 8}) {
    std::vector<std::vector<PassengerFlowEvent>> work(kThreads);
    // Seeding per round makes the split and the shuffle the same on every run.
    std::mt19937 rng(devices);
    for (int dev = 0; dev < devices; ++dev) {
      std::string serial = "htd-conc-" + std::to_string(devices) + "-" + std::to_string(dev);
      for (int i = 1; i <= kEvents; ++i) {
        // Event i starts at i * 97 s, at most 400 * 97 = 38800 s (10:46:40), inside the day; Enter
        // and Exit rise with time, so the newest event, i = 400, sets the totals to 1200 and 800.
        work[rng() % kThreads].push_back(Event(serial, i * 97, i * 3, i * 2));
      }
    }
    // Shuffling gives each thread its events out of time order, so many are skipped as older.
    for (auto& w : work) std::shuffle(w.begin(), w.end(), rng);
    std::vector<std::thread> threads;
    for (auto& w : work) {
      threads.emplace_back([&w] {
        for (const PassengerFlowEvent& e : w) HandleTodayData(e);
      });
    }
    for (auto& t : threads) t.join();

    for (int dev = 0; dev < devices; ++dev) {
      std::string serial = "htd-conc-" + std::to_string(devices) + "-" + std::to_string(dev);
      DevicePtr d = Get(serial);
      ASSERT_TRUE(d);
      std::lock_guard lock(d->mutex());
      const TimePassengerData& st = d->TimePassengerData;
      EXPECT_EQ(st.TotalInCount, kEvents * 3) << serial;
      EXPECT_EQ(st.TotalOutCount, kEvents * 2) << serial;
      int64_t in = 0, out = 0;
      // Each counted step goes to the hour bucket of its event, so the buckets sum to the totals
      // whatever order the threads ran in.
      for (const auto& [key, b] : *st.TimeData) {
        in += b.Enter;
        out += b.Exit;
      }
      EXPECT_EQ(in, st.TotalInCount) << serial;
      EXPECT_EQ(out, st.TotalOutCount) << serial;
    }
  }
}

}  // namespace
}  // namespace pf

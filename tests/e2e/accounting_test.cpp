// Alerts pushed over HTTP and their effect as the device list and the trace show it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "alerts.h"
#include "service.h"

namespace pf::e2e {
namespace {

using ::testing::HasSubstr;

constexpr char kKey[] = "acc0123456789abcdef0123456789abc";

// Each test starts the service with an offline database configuration and records today's date in
// Shanghai, against which the alert times are built.
class Accounting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc_.StartWithConf(OfflineDbLines(kKey))) << svc_.Stderr();
    today_ = TodayInShanghai();
  }

  // Returns only the response body; an accepted push answers "ok", even for an alert that the
  // processing later rejects.
  std::string Push(const std::string& serial, const std::string& body) {
    return HttpCall(svc_.port(), "POST", "/device/passengerFlowEvent/add?serialNumber=" + serial,
                    body)
        .body;
  }
  std::string Get(const std::string& path_and_query) {
    return HttpCall(svc_.port(), "GET", path_and_query).body;
  }
  std::string List() { return Get(std::string("/device/list?key=") + kKey); }
  // Alerts are handled asynchronously: wait until the list shows text.
  bool WaitList(const std::string& text) {
    // Polls up to 500 times, 10 ms apart, so it gives up after about five seconds.
    for (int i = 0; i < 500; ++i) {
      if (List().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Pushes one real-time alert and waits until the device's StartTime shows it.
  void Apply(const std::string& serial, const std::string& hms, long long enter, long long exit) {
    // ISO time with a +08:00 offset, matching the Shanghai date in today_.
    std::string t = today_ + "T" + hms + "+08:00";
    ASSERT_EQ(Push(serial, MakeAlert({.time = t, .enter = enter, .exit = exit})), "ok");
    // Waiting for this exact StartTime makes each alert finish before the next is pushed, so
    // accounting always sees them in push order.
    ASSERT_TRUE(WaitList("\"DeviceNo\":\"" + serial +
                         "\",\"DeviceType\":\"Cam\",\"Total\":0,\"StartTime\":\"" + t))
        << List();
  }

  Service svc_;
  std::string today_;
};

TEST_F(Accounting, WorkedExamplesShowInTheDeviceList) {
  // The first alert counts in full: the 10:00 bucket starts at Enter 120, Exit 100.
  Apply("ACC1", "10:15:00", 120, 100);
  Apply("ACC1", "10:16:30", 125, 101);  // ordinary counting: +5, +1
  // The counter falls from 125 to 3, which is read as a restart: 3 and 2 are added as new counts,
  // so Enter is 120 + 5 + 3 = 128 and Exit is 100 + 1 + 2 = 103.
  Apply("ACC1", "10:20:00", 3, 2);      // device restart: +3, +2
  std::string list = List();
  EXPECT_THAT(list,
              HasSubstr("\"" + today_ + " 10:00:00\":{\"Enter\":128,\"Exit\":103,\"DateTime\":\"" +
                        today_ + " 10:00:00\",\"UTime\":\""));
  // RestEnter and RestExit hold the last counts before the restart (125, 101); EvenEnter and
  // EvenExit hold the counts after it (3, 2).
  EXPECT_THAT(list,
              HasSubstr("\"RestEnter\":125,\"RestExit\":101,\"EvenEnter\":3,\"TotalInCount\":128,"
                        "\"EvenExit\":2,\"TotalOutCount\":103"));
  // The restart log line names the new Enter of 3 together with the previous event's Enter of 125
  // and that event's time.
  EXPECT_TRUE(svc_.WaitForOutput("设备数据重置：ACC1 事件时间:" + today_ +
                                 " 10:20:00 事件Enter:3 上次事件Enter 125  上次事件时间:" + today_ +
                                 " 10:16:30"));

  // A counter jump at the start of the day becomes the baseline.
  Apply("ACC2", "08:00:05", 73500, 70100);
  Apply("ACC2", "08:10:00", 73512, 70104);
  EXPECT_THAT(List(), HasSubstr("\"LssEnter\":73500,\"LssExit\":70100"));
  EXPECT_THAT(List(), HasSubstr("\"" + today_ + " 08:00:00\":{\"Enter\":12,\"Exit\":4,"));
}

TEST_F(Accounting, RejectedAlertsShowTheirErrorLine) {
  // An alert with StatisticalMethods "Realtime" is still answered "ok" over HTTP, but processing
  // rejects it.
  std::string bad = MakeAlert({.time = today_ + "T09:00:00+08:00", .method = "Realtime"});
  ASSERT_EQ(Push("ACCERR", bad), "ok");
  // A rejected alert registers nothing, so its error shows once the device exists.
  Apply("ACCERR", "09:01:00", 1, 1);
  EXPECT_THAT(
      List(),
      HasSubstr("---Error:ACCERR----ACCERR : StatisticalMethods Error :Realtime \n " + bad));
  // The same error message also reaches the service's output with an [error] prefix.
  EXPECT_TRUE(svc_.WaitForOutput("[error] ACCERR : StatisticalMethods Error :Realtime \n"));
}

TEST_F(Accounting, TraceHoldsBodyEventAndAccountingLinesInOrder) {
  // The trace is keyed by mac and starts empty, which the first Get checks.
  const std::string log = std::string("/device/log?key=") + kKey + "&mac=ACCTR";
  ASSERT_EQ(Get(log), "");
  std::string body = MakeAlert({.time = today_ + "T11:00:00+08:00", .enter = 7, .exit = 2});
  ASSERT_EQ(Push("ACCTR", body), "ok");
  ASSERT_TRUE(WaitList("\"DeviceNo\":\"ACCTR\""));
  std::string trace;
  // Polls for up to about two seconds until the completion line, the one containing "完成:",
  // appears.
  for (int i = 0; i < 200 && trace.find("完成:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    trace = Get(log);
  }
  // The raw body must be the first line of the trace; each later line is found by its leading
  // newline.
  size_t body_at = trace.find("\n" + body);
  // The event is logged through EventJson with id 0, because the row has not been stored yet.
  size_t event_at = trace.find(
      "\n{\"id\":0,\"device_no\":\"ACCTR\",\"device_type\":\"Cam\",\"channel\":1,"
      "\"event_type\":2,\"enter\":7,\"exit\":2,\"duplicatePeople\":0,\"pass\":0,"
      "\"data_time\":\"" +
      today_ + "T11:00:00+08:00\",\"start_time\":\"" + today_ +
      "T11:00:00+08:00\",\"end_time\":\"" + today_ + "T11:00:00+08:00\"}");
  size_t reset_at = trace.find("\n设备数据重置：ACCTR TodayInt:");
  size_t done_at = trace.find("\n设备数据重置：ACCTR 完成:{\"DeviceNo\":\"ACCTR\"");
  EXPECT_EQ(body_at, 0u) << trace;
  EXPECT_LT(body_at, event_at) << trace;
  EXPECT_LT(event_at, reset_at) << trace;
  EXPECT_LT(reset_at, done_at) << trace;
  EXPECT_NE(done_at, std::string::npos) << trace;
}

TEST_F(Accounting, EventOfYesterdayIsOutsideTheWindow) {
  const std::string log = std::string("/device/log?key=") + kKey + "&mac=ACCOLD";
  ASSERT_EQ(Get(log), "");
  // The alert falls one second before today's Shanghai midnight.
  std::string t = YesterdayInShanghai() + "T23:59:59+08:00";
  ASSERT_EQ(Push("ACCOLD", MakeAlert({.time = t, .enter = 5, .exit = 5})), "ok");
  ASSERT_TRUE(
      WaitList("\"DeviceNo\":\"ACCOLD\",\"DeviceType\":\"Cam\",\"Total\":0,\"StartTime\":\"" + t));
  std::string list = List();
  // Registered with its start time, but no day reset: DayInt 0 and no buckets.
  EXPECT_THAT(list, HasSubstr("\"DayInt\":0,\"TimeData\":null}}"));
  std::string trace;
  for (int i = 0; i < 200 && trace.find("跳过") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    trace = Get(log);
  }
  // The trace line containing "跳过" carries yesterday's date and time.
  EXPECT_THAT(
      trace, HasSubstr("\n今天事件数据才处理跳过,事件时间:" + YesterdayInShanghai() + " 23:59:59"));
}

}  // namespace
}  // namespace pf::e2e

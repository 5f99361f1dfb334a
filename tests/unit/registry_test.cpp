// Registries, the trace append and the JSON form of a device.
#include "core/registry.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/time.h"
#include "core/device.h"
#include "support/local_zone.h"

namespace pf {
namespace {

// AddLog appends only to a trace that already has an entry in DeviceXMlMap, so with no entry this
// call creates nothing.
TEST(AddLog, AppendsOnlyWhileTracing) {
  AddLog("trace-absent", "x");
  EXPECT_FALSE(DeviceXMlMap().Contains("trace-absent"));

  // Storing an empty string is what turns tracing on for this serial, and later AddLog calls
  // append to it.
  DeviceXMlMap().Store("trace-on", "");
  AddLog("trace-on", "a");
  AddLog("trace-on", "b");
  AddLog("trace-on", "");
  // Each call adds a newline and then its text, so "" + "\na" + "\nb" + "\n" gives this value, and
  // an empty text still adds a bare newline.
  EXPECT_EQ(DeviceXMlMap().Get("trace-on"), "\na\nb\n");
  // Serial numbers are compared byte for byte.
  AddLog("TRACE-ON", "c");
  // The upper-case serial is a different key from "trace-on", so it has no entry and the append is
  // dropped.
  EXPECT_FALSE(DeviceXMlMap().Contains("TRACE-ON"));
  // Removing the entry ends tracing and keeps it from leaking into later tests.
  DeviceXMlMap().Remove("trace-on");
}

// Eight threads each append 500 lines, so the trace must hold exactly 8 × 500 = 4000 newlines if
// no append is lost or overwritten.
TEST(AddLog, ConcurrentAppendsLoseNothing) {
  DeviceXMlMap().Store("trace-many", "");
  constexpr int kThreads = 8, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        AddLog("trace-many", std::to_string(t) + ":" + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  std::string trace = *DeviceXMlMap().Get("trace-many");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), kThreads * kLines);
  // Each thread's lines keep their order.
  trace.push_back('\n');
  for (int t = 0; t < kThreads; ++t) {
    size_t pos = 0;
    for (int i = 0; i < kLines; ++i) {
      size_t next = trace.find(fmt::format("\n{}:{}\n", t, i), pos);
      ASSERT_NE(next, std::string::npos) << t << ":" << i;
      // Moving just past the matched leading newline means a line can't match twice, while its
      // trailing newline can still serve as the next line's leading one.
      pos = next + 1;
    }
  }
  DeviceXMlMap().Remove("trace-many");
}

// Over 200 rounds, an append that runs after the removal must not recreate the entry, whatever
// order the two threads run in.
TEST(AddLog, RacingRemovalNeverLeavesAnEntry) {
  for (int round = 0; round < 200; ++round) {
    DeviceXMlMap().Store("trace-race", "");
    std::thread writer([] {
      for (int i = 0; i < 50; ++i) AddLog("trace-race", "line");
    });
    std::thread remover([] { DeviceXMlMap().Remove("trace-race"); });
    writer.join();
    remover.join();
    ASSERT_FALSE(DeviceXMlMap().Contains("trace-race")) << round;
  }
}

// Sixteen threads register the same serial at once, and every one of them must get the same record
// pointer.
TEST(DeviceList, ConcurrentRegistrationGivesOneRecord) {
  std::vector<DevicePtr> seen(16);
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&seen, i] { seen[i] = GetOrRegisterDevice("reg-one", "T"); });
  }
  for (auto& th : threads) th.join();
  for (const auto& d : seen) EXPECT_EQ(d.get(), seen[0].get());
  bool existed = false;
  // A later call with a different type returns the existing record, sets existed, and leaves the
  // first type "T" in place.
  EXPECT_EQ(GetOrRegisterDevice("reg-one", "other", &existed).get(), seen[0].get());
  EXPECT_TRUE(existed);
  EXPECT_EQ(seen[0]->DeviceType, "T");
}

// Pins the local zone to Shanghai for each test so that StartTime offsets print as +08:00.
class DeviceJsonTest : public ::testing::Test {
 protected:
  test::ScopedLocalZone local_{test::MustLoadZone("Asia/Shanghai")};
};

TEST_F(DeviceJsonTest, NewRecordPrintsNullBucketsAndZeroTime) {
  Device d;
  d.DeviceNo = "SN<1>";
  d.DeviceType = "Wen&Zun";
  EXPECT_EQ(DeviceJson(d),
            "{\"DeviceNo\":\"SN\\u003c1\\u003e\",\"DeviceType\":\"Wen\\u0026Zun\",\"Total\":0,"
            "\"StartTime\":\"0001-01-01T00:00:00Z\",\"TimePassengerData\":{\"IsChange\":0,"
            "\"LssEnter\":0,\"LssExit\":0,\"RestEnter\":0,\"RestExit\":0,\"EvenEnter\":0,"
            "\"TotalInCount\":0,\"EvenExit\":0,\"TotalOutCount\":0,\"EvenDataTime\":0,"
            "\"WriteDataTime\":0,\"DayInt\":0,\"TimeData\":null}}");
}

TEST_F(DeviceJsonTest, BucketsInAscendingKeyOrder) {
  Device d;
  d.DeviceNo = "SN";
  d.StartTime.unix_sec = 1714960800;  // 2024-05-06 10:00:00 +08:00
  // A quarter second prints as ".25", because trailing zeros are dropped from the fraction.
  d.StartTime.nsec = 250000000;
  d.StartTime.zone = LocalZone();
  d.TimePassengerData.IsChange = 1;
  // Emplacing makes TimeData present, so it prints as an object instead of null.
  d.TimePassengerData.TimeData.emplace();
  auto& m = *d.TimePassengerData.TimeData;
  m["2024-05-06 10:00:00"] = TimeData{5, 1, "2024-05-06 10:00:00", "2024-05-06 10:16:30"};
  // This key is inserted second but prints first, because keys come out in ascending order and
  // "2024-05-05" sorts before "2024-05-06".
  m["2024-05-05 23:00:00"] = TimeData{0, 0, "2024-05-05 23:00:00", ""};
  std::string json = DeviceJson(d);
  EXPECT_NE(json.find("\"StartTime\":\"2024-05-06T10:00:00.25+08:00\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"IsChange\":1"), std::string::npos);
  EXPECT_NE(
      json.find("\"TimeData\":{\"2024-05-05 23:00:00\":{\"Enter\":0,\"Exit\":0,\"DateTime\":"
                "\"2024-05-05 23:00:00\",\"UTime\":\"\"},\"2024-05-06 10:00:00\":{\"Enter\":5,"
                "\"Exit\":1,\"DateTime\":\"2024-05-06 10:00:00\",\"UTime\":\"2024-05-06 "
                "10:16:30\"}}}}"),
      std::string::npos)
      << json;
  // A map that is present but empty prints as {} rather than null.
  d.TimePassengerData.TimeData->clear();
  EXPECT_NE(DeviceJson(d).find("\"TimeData\":{}}}"), std::string::npos);
}

}  // namespace
}  // namespace pf

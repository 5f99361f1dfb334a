// Every accepted alert pushed to the binary becomes exactly one stored row, on both servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "alerts.h"
#include "common/time.h"
#include "service.h"
#include "storage/access.h"
#include "storage/engine.h"

namespace pf::e2e {
namespace {

// name is the driver name used both for CreateEngine and for DBDriver in conf.ini. env names the
// variable that holds the DSN.
struct Driver {
  const char* name;
  const char* env;
};

class StoredAlerts : public ::testing::TestWithParam<Driver> {
 protected:
  // The test is skipped when the DSN variable is unset or empty, and SetUp returns before touching
  // the zone.
  void SetUp() override {
    const char* dsn = std::getenv(GetParam().env);
    if (dsn == nullptr || *dsn == '\0') GTEST_SKIP() << GetParam().env << " is not set";
    dsn_ = dsn;
    Zone z = nullptr;
    // LoadZone and CreateEngine return a false error on success.
    ASSERT_FALSE(LoadZone("Asia/Shanghai", &z));
    saved_zone_ = LocalZone();
    SetLocalZone(z);  // rows are read back as the service wrote them: Shanghai wall clock
    ASSERT_FALSE(CreateEngine(GetParam().name, dsn_, &db_));
  }
  void TearDown() override {
    // dsn_ stays empty after a skip, and then the zone was never changed.
    if (!dsn_.empty()) SetLocalZone(saved_zone_);
  }

  // Polls up to 100 times, 50 ms apart, until at least want rows exist. It returns the last read
  // even when fewer rows came.
  std::vector<PassengerFlowEvent> Rows(const std::string& serial, size_t want) {
    std::vector<PassengerFlowEvent> rows;
    for (int i = 0; i < 100; ++i) {
      rows.clear();
      Error err = FindEvents(*db_, "device_no = ? ", {SqlParam(serial)}, "start_time asc", &rows);
      EXPECT_FALSE(err) << err.text();
      if (rows.size() >= want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return rows;
  }

  std::string dsn_;
  Zone saved_zone_ = nullptr;
  std::unique_ptr<Engine> db_;
};

TEST_P(StoredAlerts, OneRowPerAcceptedAlert) {
  Service svc;
  std::string conf =
      std::string("DBDriver = ") + GetParam().name + "\nDBDsn = `" + dsn_ + "`\nmanage_key = k\n";
  ASSERT_TRUE(svc.StartWithConf(conf)) << svc.Stderr();
  // The pid and the current second make the serial distinct between runs that share one database.
  const std::string serial = std::string("E2E-") + GetParam().name + "-" +
                             std::to_string(::getpid()) + "-" + std::to_string(Now().unix_sec);
  const std::string today = TodayInShanghai();
  const std::string yesterday = YesterdayInShanghai();
  struct Push {
    AlertFields fields;
    bool stored;
  } pushes[] = {
      {{.time = today + "T09:00:00.750+08:00", .enter = 10, .exit = 4, .channel = "0"}, true},
      {{.time = today + "T09:05:00+08:00", .enter = 12, .exit = 5, .channel = ""}, true},
      {{.time = today + "T09:10:00+08:00", .enter = 15, .exit = 6, .channel = "-3"}, true},
      // Outside the day window: not counted, but stored all the same.
      {{.time = yesterday + "T20:00:00+08:00", .enter = 2, .exit = 1, .channel = "2"}, true},
      // Rejected alerts are never stored.
      {{.time = today + "T09:15:00Z", .enter = 99, .exit = 99}, false},
      {{.time = today + "T09:20:00+08:00", .enter = 99, .exit = 99, .method = "Realtime"}, false},
  };
  // Every push, rejected ones included, gets "ok", so only the stored rows show which alerts were
  // accepted.
  for (const Push& p : pushes) {
    ASSERT_EQ(HttpCall(svc.port(), "POST", "/device/passengerFlowEvent/add?serialNumber=" + serial,
                       MakeAlert(p.fields))
                  .body,
              "ok");
  }
  std::vector<PassengerFlowEvent> rows = Rows(serial, 4);
  // After four rows show up, waiting and reading again shows that the rejected pushes never add a
  // fifth row later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // nothing more arrives later
  rows = Rows(serial, 4);
  ASSERT_EQ(rows.size(), 4u) << svc.Stderr();

  // Listed in start_time ascending order, the order Rows reads, so yesterday's alert comes first.
  struct Want {
    std::string time;
    int64_t channel, enter, exit;
  } want[] = {
      {yesterday + " 20:00:00", 2, 2, 1},
      {today + " 09:00:00", 1, 10, 4},  // fraction cut, channel 0 -> 1
      {today + " 09:05:00", 1, 12, 5},  // channel missing -> 1
      {today + " 09:10:00", -3, 15, 6},
  };
  for (size_t i = 0; i < 4; ++i) {
    const PassengerFlowEvent& r = rows[i];
    EXPECT_NE(r.Id, 0);
    EXPECT_EQ(r.DeviceNo, serial);
    EXPECT_EQ(r.DeviceType, "");  // not stored
    EXPECT_EQ(r.Channel, want[i].channel) << i;
    EXPECT_EQ(r.EventType, 2);
    EXPECT_EQ(r.Enter, want[i].enter) << i;
    EXPECT_EQ(r.Exit, want[i].exit) << i;
    EXPECT_EQ(r.DuplicatePeople, 0);
    EXPECT_EQ(r.Pass, 0);
    // Read in the Shanghai zone set in SetUp, so the times match the +08:00 wall clock of the
    // alerts.
    EXPECT_EQ(WallClock(r.StartTime, LocalZone()), want[i].time) << i;
    EXPECT_EQ(WallClock(r.DataTime, LocalZone()), want[i].time) << i;
    EXPECT_EQ(WallClock(r.EndTime, LocalZone()), want[i].time) << i;
    // The .750 fraction of the first alert is dropped before storage.
    EXPECT_EQ(r.StartTime.nsec, 0);
  }
  EXPECT_THAT(svc.Stderr(), ::testing::Not(::testing::HasSubstr("事件批量写入错误")));
}

// Each driver runs only when its environment variable holds a DSN.
INSTANTIATE_TEST_SUITE_P(Drivers, StoredAlerts,
                         ::testing::Values(Driver{"postgres", "PF_TEST_PG_DSN"},
                                           Driver{"mysql", "PF_TEST_MYSQL_DSN"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace pf::e2e

// The event batch writer storing into real servers: statement sizes of a burst, and a server
// that goes away (one error line per batch, events dropped) and comes back (stored again).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/runtime.h"
#include "db_env.h"
#include "storage/access.h"
#include "storage/batch_writer.h"

namespace pf::testing {
namespace {

// CaptureLog is passed as a plain function pointer and cannot capture the fixture, so it appends
// through this global. The global is set only between SetUp and TearDown.
std::vector<std::string>* g_log = nullptr;
void CaptureLog(std::string_view record) { g_log->emplace_back(record); }

class BatchWriterDbTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skipped run (no DSN) never hooks the sink, so log_ stays empty and TearDown's unhooking
    // does nothing harmful.
    if (IsSkipped()) return;
    g_log = &log_;
    SetLogSinkForTest(&CaptureLog);
  }
  void TearDown() override {
    // The sink is unhooked before g_log is cleared, so a late record cannot go through a null
    // g_log.
    SetLogSinkForTest(nullptr);
    g_log = nullptr;
    DbTest::TearDown();
  }

  // Each batch goes to InsertEvents on db, and each writer sleep only bumps sleeps_. db is
  // captured by reference, so the engine must outlive the returned writer.
  EventBatchWriter Writer(Engine& db) {
    return EventBatchWriter(
        queue_, [&db](const std::vector<PassengerFlowEvent>& b) { return InsertEvents(db, b); },
        [this] { ++sleeps_; });
  }

  // Turns the writer until it has slept once with an empty queue.
  void RunUntilIdle(EventBatchWriter& w) {
    const int before = sleeps_;
    // The loop stops as soon as sleeps_ moves past its value on entry. The guard caps it at 100000
    // turns, so a writer that never sleeps shows up as failed expectations instead of a hung test.
    for (int guard = 0; guard < 100000 && sleeps_ == before; ++guard) w.RunOnce();
  }

  void Queue(const std::string& serial, int count) {
    for (int i = 0; i < count; ++i) {
      PassengerFlowEvent e;
      e.DeviceNo = serial;
      e.Channel = 1;
      e.EventType = 2;
      // Enter = i keeps the events distinct. Start times run from 09:00:00 on 2025-03-01 local
      // time, so i = 125 gives 09:02:05.
      e.Enter = i;
      e.StartTime =
          Time{FromCivil(2025, 3, 1, 9, i / 60 % 60, i % 60, LocalZone()), 0, LocalZone()};
      e.EndTime = e.DataTime = e.StartTime;
      queue_.Push(std::move(e));
    }
  }

  size_t Stored(Engine& db, const std::string& serial) {
    std::vector<PassengerFlowEvent> got;
    // Events are counted by device and by a whole-day window on 2025-03-01. If the query fails,
    // the failure is recorded and the size of whatever got holds is returned.
    Error err = FindEvents(
        db, "start_time >= ? and start_time <= ? and device_no = ? ",
        {std::string("2025-03-01 00:00:00"), std::string("2025-03-01 23:59:59"), serial}, "", &got);
    EXPECT_FALSE(err) << err.text();
    return got.size();
  }

  // Capacity 5000 is well above the 250 events the largest test queues.
  BoundedQueue<PassengerFlowEvent> queue_{5000};
  std::vector<std::string> log_;
  int sleeps_ = 0;
};

TEST_P(BatchWriterDbTest, BurstIsStoredInStatementsOfHundredThenRemainder) {
  const std::string serial = NewSerial();
  auto w = Writer(*db_);
  Queue(serial, 250);
  RunUntilIdle(w);
  // InsertLines reads the engine's own statement log, so these are the statements actually sent.
  // For 250 events that is 100 + 100 + 50 value groups.
  std::vector<std::string> inserts = InsertLines();
  ASSERT_EQ(inserts.size(), 3u);
  EXPECT_EQ(ValueGroups(inserts[0]), 100u);
  EXPECT_EQ(ValueGroups(inserts[1]), 100u);
  EXPECT_EQ(ValueGroups(inserts[2]), 50u);
  EXPECT_EQ(sleeps_, 1) << "the 50 follow the one sleep";
  EXPECT_EQ(Stored(*db_, serial), 250u);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(PendingBatchSize.load(), 0);
}

TEST_P(BatchWriterDbTest, UnreachableServerLogsEachBatchAndRecovers) {
  // The engine connects through a fresh proxy, so cutting it affects only this engine; db_ still
  // talks to the server directly.
  std::unique_ptr<Engine> db = ConnectThroughProxy();
  ASSERT_TRUE(db);
  const std::string lost = NewSerial();
  auto w = Writer(*db);

  // The proxy goes down before any event is queued, so both batches fail.
  proxy_->SetDown(true);
  Queue(lost, 150);
  RunUntilIdle(w);
  // 150 events make batches of 100 and 50, and each failed batch writes exactly one log line.
  ASSERT_EQ(log_.size(), 2u);
  const size_t want_objects[2] = {100, 50};
  for (size_t b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    const std::string& line = log_[b];
    size_t at = line.find("[error] 事件批量写入错误：");
    ASSERT_NE(at, std::string::npos);
    // After the error prefix comes the error text, then "，[{", which opens a JSON array of the
    // dropped events. The next check requires that text to be non-empty.
    size_t array = line.find("，[{", at);
    ASSERT_NE(array, std::string::npos) << line.substr(0, 300);
    EXPECT_GT(array, at + std::string("[error] 事件批量写入错误：").size()) << "error text present";
    size_t objects = 0;
    // Counting starts at the first object carrying the lost serial and then takes every later
    // object beginning with {"id":0,. The expected counts are 100 for the first line and 50 for
    // the second.
    for (size_t p = line.find("{\"id\":0,\"device_no\":\"" + lost + "\"", array);
         p != std::string::npos; p = line.find("{\"id\":0,", p + 1)) {
      ++objects;
    }
    EXPECT_EQ(objects, want_objects[b]);
    EXPECT_TRUE(line.ends_with("}]\n"));
  }
  EXPECT_EQ(PendingBatchSize.load(), 0);

  // New connections through the proxy are forwarded again, so the writer stores the next batch
  // with no further error line.
  proxy_->SetDown(false);
  const std::string later = NewSerial();
  Queue(later, 3);
  RunUntilIdle(w);
  EXPECT_EQ(log_.size(), 2u) << (log_.size() > 2 ? log_[2].substr(0, 300) : "");
  EXPECT_EQ(Stored(*db, later), 3u);
  EXPECT_EQ(Stored(*db, lost), 0u) << "failed batches are not retried";
}

// Every test runs once per kDrivers entry and is named after the driver. Each instance skips
// itself when its variable is unset.
INSTANTIATE_TEST_SUITE_P(Drivers, BatchWriterDbTest, ::testing::ValuesIn(kDrivers), DriverName);

}  // namespace
}  // namespace pf::testing

// The event batch writer driven step by step with a recording insert and a sleep that returns
// at once: batch sizes, the flush after the sleep, failures logged with their events.
#include "storage/batch_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/runtime.h"

namespace pf {
namespace {

// Points at the running fixture's log_ only between SetUp and TearDown. CaptureLog writes through
// it, so a log record must only arrive while a test is running.
std::vector<std::string>* g_log = nullptr;
void CaptureLog(std::string_view record) { g_log->emplace_back(record); }

// Gives Enter the value n and a device number ending in n. Stored values then show queue order,
// and each event can be found in a log line by its device_no. All three times share one instant,
// offset from a fixed base by n seconds.
PassengerFlowEvent MakeEvent(int n) {
  PassengerFlowEvent e;
  e.DeviceNo = "BW" + std::to_string(n);
  e.Channel = 1;
  e.EventType = 2;
  e.Enter = n;
  e.StartTime.unix_sec = 1740794400 + n;
  e.EndTime = e.StartTime;
  e.DataTime = e.StartTime;
  return e;
}

class BatchWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_log is set before the sink is installed, so the first captured record already has
    // somewhere to go. TearDown undoes the two steps in the reverse order.
    g_log = &log_;
    SetLogSinkForTest(&CaptureLog);
  }
  void TearDown() override {
    SetLogSinkForTest(nullptr);
    g_log = nullptr;
  }

  // Drives the writer until the queue is empty and one idle sleep has passed.
  void RunUntilIdle(EventBatchWriter& w) {
    // Stops at the first sleep counted after entry, not when the queue turns empty. The writer
    // flushes a partial batch in the same RunOnce that sleeps, so that write is included. The
    // guard caps the loop at 100000 steps in case the writer never sleeps.
    int sleeps_before = sleeps_;
    for (int guard = 0; guard < 100000 && sleeps_ == sleeps_before; ++guard) w.RunOnce();
  }

  EventBatchWriter MakeWriter() {
    // The insert callback records the batch size and each event's Enter, then fails only while
    // fail_ is set. The sleep callback counts sleeps and can run during_sleep_ to push events in
    // the middle of a sleep. Both lambdas capture this, so the writer must not outlive the
    // fixture.
    return EventBatchWriter(
        queue_,
        [this](const std::vector<PassengerFlowEvent>& batch) {
          steps_.push_back("insert " + std::to_string(batch.size()));
          for (const auto& e : batch) stored_.push_back(e.Enter);
          return fail_ ? Error::Of("connection refused") : Error();
        },
        [this] {
          ++sleeps_;
          steps_.push_back("sleep");
          if (during_sleep_) during_sleep_();
        });
  }

  // A capacity of 5000 is far above the 250 events the largest test pushes, so Push never meets a
  // full queue here.
  BoundedQueue<PassengerFlowEvent> queue_{5000};
  std::vector<std::string> steps_;
  std::vector<int64_t> stored_;
  std::vector<std::string> log_;
  int sleeps_ = 0;
  bool fail_ = false;
  std::function<void()> during_sleep_;
};

// Each RunOnce takes one event, and 100 pending events trigger an insert. So events 0-99 and
// 100-199 are written while the queue still holds items. The last 50 wait until a take finds the
// queue empty, which sleeps first and then writes them.
TEST_F(BatchWriterTest, BurstIsWrittenInHundredsThenRemainderAfterSleep) {
  auto w = MakeWriter();
  for (int i = 0; i < 250; ++i) queue_.Push(MakeEvent(i));
  RunUntilIdle(w);
  EXPECT_EQ(steps_, (std::vector<std::string>{"insert 100", "insert 100", "sleep", "insert 50"}));
  ASSERT_EQ(stored_.size(), 250u);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(stored_[i], i) << "queue order within batches";
  // The published pending count goes back to zero once the remainder is written.
  EXPECT_EQ(PendingBatchSize.load(), 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(BatchWriterTest, PendingSizeIsPublishedAfterEveryAppend) {
  auto w = MakeWriter();
  for (int i = 0; i < 3; ++i) queue_.Push(MakeEvent(i));
  // Three events stay below the batch size of 100, so each take only appends. The count reads 1,
  // 2, 3 and no insert happens.
  for (int i = 1; i <= 3; ++i) {
    w.RunOnce();
    EXPECT_EQ(PendingBatchSize.load(), i);
  }
  EXPECT_TRUE(steps_.empty());
  w.RunOnce();  // empty take: sleep, then write the three
  EXPECT_EQ(steps_, (std::vector<std::string>{"sleep", "insert 3"}));
  EXPECT_EQ(PendingBatchSize.load(), 0);
}

TEST_F(BatchWriterTest, EventArrivingDuringSleepWaitsForALaterBatch) {
  auto w = MakeWriter();
  queue_.Push(MakeEvent(1));
  during_sleep_ = [&] {
    // The hook clears itself first, so it pushes only once. Event 2 arrives after the empty take
    // has chosen to sleep. The write after that sleep holds only event 1, and event 2 needs a
    // second idle cycle.
    during_sleep_ = nullptr;
    queue_.Push(MakeEvent(2));
  };
  RunUntilIdle(w);
  EXPECT_EQ(steps_, (std::vector<std::string>{"sleep", "insert 1"}));
  EXPECT_EQ(stored_, std::vector<int64_t>{1});
  RunUntilIdle(w);
  EXPECT_EQ(steps_, (std::vector<std::string>{"sleep", "insert 1", "sleep", "insert 1"}));
  EXPECT_EQ(stored_, (std::vector<int64_t>{1, 2}));
}

TEST_F(BatchWriterTest, IdleWriterWritesAndLogsNothing) {
  auto w = MakeWriter();
  // Sleeping with nothing pending makes no insert call at all, not an empty one.
  for (int i = 0; i < 3; ++i) w.RunOnce();
  EXPECT_EQ(steps_, (std::vector<std::string>{"sleep", "sleep", "sleep"}));
  EXPECT_TRUE(log_.empty());
}

TEST_F(BatchWriterTest, FailedBatchIsLoggedOnceWithItsEventsAndDropped) {
  auto w = MakeWriter();
  // With inserts failing, 130 events still split into a batch of 100 and one of 30 after the
  // sleep. Each failure yields one log line, and the batch is then discarded.
  fail_ = true;
  for (int i = 0; i < 130; ++i) queue_.Push(MakeEvent(i));
  RunUntilIdle(w);
  ASSERT_EQ(log_.size(), 2u);
  for (size_t b = 0; b < 2; ++b) {
    const std::string& line = log_[b];
    const std::string prefix = "[error] 事件批量写入错误：connection refused，[";
    size_t at = line.find(prefix);
    ASSERT_NE(at, std::string::npos) << line.substr(0, 200);
    EXPECT_TRUE(line.ends_with("]\n"));
    // Objects in the array: one per event of that batch, in batch order.
    size_t objects = 0;
    // Counts the JSON objects after the prefix by their opening `{"id":`.
    for (size_t p = line.find("{\"id\":", at); p != std::string::npos;
         p = line.find("{\"id\":", p + 1)) {
      ++objects;
    }
    EXPECT_EQ(objects, b == 0 ? 100u : 30u);
    std::string first = b == 0 ? "\"device_no\":\"BW0\"" : "\"device_no\":\"BW100\"";
    // `{"id":0,` is 8 characters long, so the first object with id 0 must begin exactly 8
    // characters before the batch's first device_no (BW0 or BW100). That places device_no right
    // after id, with the batch's first event first.
    EXPECT_EQ(line.find("{\"id\":0,", at), line.find(first, at) - 8);
  }
  EXPECT_EQ(PendingBatchSize.load(), 0);
  EXPECT_EQ(w.pending(), 0u);

  // Nothing of a failed batch comes back: the next write holds only new events.
  fail_ = false;
  stored_.clear();
  queue_.Push(MakeEvent(500));
  RunUntilIdle(w);
  EXPECT_EQ(stored_, std::vector<int64_t>{500});
}

}  // namespace
}  // namespace pf

// The scheduler driven through simulated time: a fake clock records each sleep the timing
// thread asks for and lets it go only when the test moves the clock, so every step is
// checked in order and no test waits for real time to pass.
#include "core/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/time.h"

namespace pf {
namespace {

using Clock = Scheduler::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Guards against a hang only; a working scheduler never gets near it.
constexpr auto kHangGuard = std::chrono::seconds(30);

class FakeClock {
 public:
  explicit FakeClock(Clock::time_point start) : now_(start) {}

  Clock::time_point Now() {
    std::lock_guard lock(mu_);
    return now_;
  }

  void SleepUntil(Clock::time_point when) {
    std::unique_lock lock(mu_);
    sleeps_.push_back(when);
    ++sleeping_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_ || now_ >= when || poked_; });
    poked_ = false;
    --sleeping_;
  }

  // Waits until the timing thread has asked for its n-th sleep (1-based) and returns it.
  Clock::time_point WaitForSleep(size_t n) {
    std::unique_lock lock(mu_);
    bool ok = cv_.wait_for(lock, kHangGuard, [&] { return sleeps_.size() >= n && sleeping_ > 0; });
    EXPECT_TRUE(ok) << "timing thread never asked for sleep " << n;
    return ok ? sleeps_[n - 1] : Clock::time_point();
  }

  size_t SleepCount() {
    std::lock_guard lock(mu_);
    return sleeps_.size();
  }

  void Set(Clock::time_point t) {
    std::lock_guard lock(mu_);
    now_ = t;
    cv_.notify_all();
  }

  // Ends the current sleep without moving the clock, as a spurious wake-up would.
  void Poke() {
    std::lock_guard lock(mu_);
    poked_ = true;
    cv_.notify_all();
  }

  // Lets every sleep return at once, so Stop can join the timing thread.
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  Clock::time_point now_;                  // guarded by mu_
  std::vector<Clock::time_point> sleeps_;  // guarded by mu_
  int sleeping_ = 0;                       // guarded by mu_
  bool poked_ = false;                     // guarded by mu_
  bool released_ = false;                  // guarded by mu_
};

// Runs of one job: when each started (by the fake clock) and how many are still running.
// Shared with the detached run threads, so it is held by shared_ptr.
struct Runs {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Clock::time_point> started;  // guarded by mu
  int active = 0;                          // guarded by mu
  bool release = false;                    // guarded by mu: blocking runs may finish

  // Waits until n runs have started (and, when given, `active` runs are in progress).
  void WaitForStarts(size_t n, int active_now = -1) {
    std::unique_lock lock(mu);
    bool ok = cv.wait_for(lock, kHangGuard, [&] {
      return started.size() >= n && (active_now < 0 || active == active_now);
    });
    EXPECT_TRUE(ok) << "expected " << n << " runs, saw " << started.size();
  }

  void FinishAll() {
    std::unique_lock lock(mu);
    release = true;
    cv.notify_all();
    cv.wait_for(lock, kHangGuard, [&] { return active == 0; });
  }

  size_t Count() {
    std::lock_guard lock(mu);
    return started.size();
  }
};

// A job that records its start in runs and, when blocking, waits for FinishAll.
std::function<void()> RecordingJob(std::shared_ptr<Runs> runs, FakeClock* clock, bool blocking) {
  return [runs, clock, blocking] {
    Clock::time_point at = clock->Now();
    std::unique_lock lock(runs->mu);
    runs->started.push_back(at);
    ++runs->active;
    runs->cv.notify_all();
    if (blocking) runs->cv.wait(lock, [&] { return runs->release; });
    --runs->active;
    runs->cv.notify_all();
  };
}

// Wall-clock text in Shanghai to a time point, and back.
Zone Shanghai() {
  Zone z = nullptr;
  EXPECT_FALSE(LoadZone("Asia/Shanghai", &z));
  return z;
}

Clock::time_point AtLocal(int h, int mi, int s, milliseconds extra = milliseconds(0)) {
  int64_t unix_sec = FromCivil(2024, 3, 10, h, mi, s, Shanghai());
  return Clock::time_point(seconds(unix_sec)) + extra;
}

class SchedulerTest : public ::testing::Test {
 protected:
  void StartAt(Clock::time_point start) {
    clock_ = std::make_unique<FakeClock>(start);
    FakeClock* c = clock_.get();
    scheduler_ = std::make_unique<Scheduler>(
        [c] { return c->Now(); }, [c](Clock::time_point when) { c->SleepUntil(when); }, Shanghai());
  }

  void TearDown() override {
    if (clock_) clock_->Release();
    if (scheduler_) scheduler_->Stop();
    for (auto& r : runs_) r->FinishAll();
  }

  std::shared_ptr<Runs> NewRuns() {
    runs_.push_back(std::make_shared<Runs>());
    return runs_.back();
  }

  std::unique_ptr<FakeClock> clock_;
  std::unique_ptr<Scheduler> scheduler_;
  std::vector<std::shared_ptr<Runs>> runs_;
};

TEST_F(SchedulerTest, RunsAtEachMatchingSecondAndNotAtStart) {
  StartAt(AtLocal(12, 3, 17, milliseconds(250)));
  auto runs = NewRuns();
  ASSERT_FALSE(scheduler_->Add("00 */10 * * * ?", RecordingJob(runs, clock_.get(), false)));
  scheduler_->Start();

  EXPECT_EQ(clock_->WaitForSleep(1), AtLocal(12, 10, 0));
  EXPECT_EQ(runs->Count(), 0u);

  clock_->Set(AtLocal(12, 10, 0));
  runs->WaitForStarts(1);
  EXPECT_EQ(clock_->WaitForSleep(2), AtLocal(12, 20, 0));

  clock_->Set(AtLocal(12, 20, 0, milliseconds(3)));  // woke a little late
  runs->WaitForStarts(2);
  EXPECT_EQ(clock_->WaitForSleep(3), AtLocal(12, 30, 0));

  std::lock_guard lock(runs->mu);
  ASSERT_EQ(runs->started.size(), 2u);
  EXPECT_EQ(runs->started[0], AtLocal(12, 10, 0));
  EXPECT_EQ(runs->started[1], AtLocal(12, 20, 0, milliseconds(3)));
}

TEST_F(SchedulerTest, StartOnAMatchingSecondWaitsForTheNextOne) {
  StartAt(AtLocal(12, 10, 0));
  auto runs = NewRuns();
  ASSERT_FALSE(scheduler_->Add("00 */10 * * * ?", RecordingJob(runs, clock_.get(), false)));
  scheduler_->Start();
  EXPECT_EQ(clock_->WaitForSleep(1), AtLocal(12, 20, 0));
  EXPECT_EQ(runs->Count(), 0u);
}

TEST_F(SchedulerTest, EarlyWakeUpRunsNothing) {
  StartAt(AtLocal(12, 9, 0));
  auto runs = NewRuns();
  ASSERT_FALSE(scheduler_->Add("00 */10 * * * ?", RecordingJob(runs, clock_.get(), false)));
  scheduler_->Start();
  EXPECT_EQ(clock_->WaitForSleep(1), AtLocal(12, 10, 0));

  clock_->Set(AtLocal(12, 9, 59, milliseconds(900)));
  clock_->Poke();
  EXPECT_EQ(clock_->WaitForSleep(2), AtLocal(12, 10, 0));  // sleeps again for the same run
  EXPECT_EQ(runs->Count(), 0u);

  clock_->Set(AtLocal(12, 10, 0));
  runs->WaitForStarts(1);
  EXPECT_EQ(clock_->WaitForSleep(3), AtLocal(12, 20, 0));
  EXPECT_EQ(runs->Count(), 1u);
}

TEST_F(SchedulerTest, SlowRunsOverlapAndDoNotDelayTheNext) {
  StartAt(AtLocal(12, 5, 0));
  auto runs = NewRuns();
  ASSERT_FALSE(scheduler_->Add("00 */10 * * * ?", RecordingJob(runs, clock_.get(), true)));
  scheduler_->Start();

  clock_->Set(clock_->WaitForSleep(1));
  runs->WaitForStarts(1, /*active_now=*/1);
  // The first run is still blocked; the timing thread has already moved on.
  EXPECT_EQ(clock_->WaitForSleep(2), AtLocal(12, 20, 0));
  clock_->Set(AtLocal(12, 20, 0));
  runs->WaitForStarts(2, /*active_now=*/2);
  EXPECT_EQ(clock_->WaitForSleep(3), AtLocal(12, 30, 0));
  runs->FinishAll();
}

TEST_F(SchedulerTest, TwoJobsEachAtTheirOwnTimes) {
  StartAt(AtLocal(0, 25, 0));
  auto ten_minutes = NewRuns();
  auto nightly = NewRuns();
  ASSERT_FALSE(scheduler_->Add("00 */10 * * * ?", RecordingJob(ten_minutes, clock_.get(), false)));
  ASSERT_FALSE(scheduler_->Add("00 30 00 * * ?", RecordingJob(nightly, clock_.get(), false)));
  scheduler_->Start();

  EXPECT_EQ(clock_->WaitForSleep(1), AtLocal(0, 30, 0));
  clock_->Set(AtLocal(0, 30, 0));
  ten_minutes->WaitForStarts(1);
  nightly->WaitForStarts(1);

  EXPECT_EQ(clock_->WaitForSleep(2), AtLocal(0, 40, 0));
  clock_->Set(AtLocal(0, 40, 0));
  ten_minutes->WaitForStarts(2);
  EXPECT_EQ(clock_->WaitForSleep(3), AtLocal(0, 50, 0));
  EXPECT_EQ(nightly->Count(), 1u);
}

TEST_F(SchedulerTest, ClockJumpingPastSeveralRunsGivesOneRun) {
  StartAt(AtLocal(12, 5, 0));
  auto runs = NewRuns();
  ASSERT_FALSE(scheduler_->Add("00 */10 * * * ?", RecordingJob(runs, clock_.get(), false)));
  scheduler_->Start();
  EXPECT_EQ(clock_->WaitForSleep(1), AtLocal(12, 10, 0));

  clock_->Set(AtLocal(12, 47, 30));
  runs->WaitForStarts(1);
  EXPECT_EQ(clock_->WaitForSleep(2), AtLocal(12, 50, 0));
  EXPECT_EQ(runs->Count(), 1u);
}

TEST_F(SchedulerTest, RefusesBadExpressionsAndLateJobs) {
  StartAt(AtLocal(12, 0, 0));
  auto runs = NewRuns();
  EXPECT_TRUE(scheduler_->Add("00 */10 * * *", RecordingJob(runs, clock_.get(), false)));
  ASSERT_FALSE(scheduler_->Add("00 */10 * * * ?", RecordingJob(runs, clock_.get(), false)));
  scheduler_->Start();
  Error late = scheduler_->Add("00 30 00 * * ?", RecordingJob(runs, clock_.get(), false));
  EXPECT_TRUE(late);
  EXPECT_EQ(clock_->WaitForSleep(1), AtLocal(12, 10, 0));  // only the good job counts
}

// The real clock: Stop must end a sleep that has hours left to run.
TEST(SchedulerRealClockTest, StopEndsTheSleep) {
  Scheduler scheduler;
  int runs = 0;
  ASSERT_FALSE(scheduler.Add("0 0 0 1 1 ?", [&runs] { ++runs; }));  // once a year
  scheduler.Start();
  scheduler.Stop();
  EXPECT_EQ(runs, 0);
}

TEST(SchedulerRealClockTest, NoJobsStartsNothing) {
  Scheduler scheduler;
  scheduler.Start();
  scheduler.Stop();
}

}  // namespace
}  // namespace pf

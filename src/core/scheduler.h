// Cron-driven job runner: one timing thread sleeps until the earliest next run of its jobs,
// then starts every due job on a thread of its own, detached, so a long run never delays
// or cancels the next one and runs of one job may overlap. The clock and the sleep can be
// injected, so tests drive it through simulated time without waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "core/cron.h"

namespace pf {

class Scheduler {
 public:
  using Clock = std::chrono::system_clock;
  using NowFn = std::function<Clock::time_point()>;
  // Blocks until `when` by the NowFn clock. May return early: the timing thread reads the
  // clock again and sleeps again when nothing is due yet.
  using SleepFn = std::function<void(Clock::time_point when)>;

  // The system clock, and a sleep that Stop interrupts; times are read in LocalZone() as it
  // is when the constructor runs.
  Scheduler();
  // Injected clock and sleep (tests). An injected sleep must return once the test lets it,
  // before Stop can finish.
  Scheduler(NowFn now, SleepFn sleep_until, Zone zone);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  ~Scheduler();  // Stop()

  // Registers job to run at every second that expr matches. Error for a bad expression or
  // when the scheduler has already started. Not thread-safe: call before Start.
  Error Add(std::string_view expr, std::function<void()> job);

  // Starts the timing thread. Nothing runs at start: each job first runs at the first
  // matching second strictly after the start. A clock that jumps forward past several runs
  // gives one run per job, and the schedule goes on from the new time.
  void Start();

  // Ends the timing thread and waits for it; runs already started go on, detached. The
  // service never calls it; tests do.
  void Stop();

 private:
  struct Job {
    CronExpr expr;
    std::function<void()> fn;
    int64_t next = 0;  // Unix seconds of the next run; owned by the timing thread
  };

  void Loop();
  void DefaultSleep(Clock::time_point when);
  bool Stopping();

  NowFn now_;
  SleepFn sleep_until_;
  Zone zone_;
  std::vector<Job> jobs_;  // fixed once started; then touched by the timing thread only
  std::thread thread_;
  bool started_ = false;  // main-thread state: Add is refused once set

  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by mu_
};

}  // namespace pf

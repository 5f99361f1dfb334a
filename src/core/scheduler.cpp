// The timing loop works in whole Unix seconds, as cron does: it sleeps until the earliest
// next run, reads the clock again (a sleep may end early), and starts every job whose time
// has come. The next run is computed from the second just served, so a run is never started
// twice for one matching second.
#include "core/scheduler.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "core/log.h"

namespace pf {
namespace {

int64_t FloorSeconds(Scheduler::Clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

Scheduler::Clock::time_point FromSeconds(int64_t unix_sec) {
  return Scheduler::Clock::time_point(std::chrono::seconds(unix_sec));
}

}  // namespace

Scheduler::Scheduler() : now_([] { return Clock::now(); }), zone_(LocalZone()) {
  sleep_until_ = [this](Clock::time_point when) { DefaultSleep(when); };
}

Scheduler::Scheduler(NowFn now, SleepFn sleep_until, Zone zone)
    : now_(std::move(now)), sleep_until_(std::move(sleep_until)), zone_(zone) {}

Scheduler::~Scheduler() { Stop(); }

Error Scheduler::Add(std::string_view expr, std::function<void()> job) {
  if (started_) return Error::Of("scheduler already started");
  Job j;
  if (Error err = CronExpr::Parse(expr, &j.expr)) return err;
  j.fn = std::move(job);
  jobs_.push_back(std::move(j));
  return {};
}

void Scheduler::Start() {
  if (started_) return;
  started_ = true;
  if (jobs_.empty()) return;
  int64_t now = FloorSeconds(now_());
  for (Job& j : jobs_) j.next = j.expr.Next(now, zone_);
  thread_ = std::thread([this] { Loop(); });
}

void Scheduler::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool Scheduler::Stopping() {
  std::lock_guard lock(mu_);
  return stopping_;
}

void Scheduler::DefaultSleep(Clock::time_point when) {
  std::unique_lock lock(mu_);
  wake_.wait_until(lock, when, [this] { return stopping_; });
}

void Scheduler::Loop() {
  while (!Stopping()) {
    int64_t earliest = CronExpr::kNever;
    for (const Job& j : jobs_) earliest = std::min(earliest, j.next);
    if (earliest == CronExpr::kNever) return;  // only possible for expressions that never match
    sleep_until_(FromSeconds(earliest));
    if (Stopping()) return;

    int64_t now = FloorSeconds(now_());
    for (Job& j : jobs_) {
      if (j.next > now) continue;
      try {
        std::thread(j.fn).detach();
      } catch (const std::system_error& e) {
        // Out of threads: this run is lost, the schedule goes on.
        Log(std::string("[error] scheduler: cannot start a job thread: ") + e.what());
      }
      j.next = j.expr.Next(now, zone_);
    }
  }
}

}  // namespace pf

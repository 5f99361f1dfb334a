// The dispatcher: the single consumer of EventProxyChan. It takes alerts in queue order,
// holds one ChLimit slot per alert in flight (at most 2000) and hands each to a pool of
// handler threads. It records the high-water marks MaxChLimit and MaxEventProxy.
#pragma once

#include <functional>
#include <memory>

#include "common/error.h"
#include "core/runtime.h"

namespace pf {

using AlertHandler = std::function<Error(EventProxy&)>;

class Dispatcher {
 public:
  // workers: handler threads. More than the database pool, so devices whose day reset waits
  // on the database do not hold up the others.
  Dispatcher(AlertHandler handle, int workers);
  ~Dispatcher();

  // Takes and dispatches alerts for ever; wakes as soon as one is queued.
  [[noreturn]] void Run();
  // Takes and dispatches one alert, waiting for it; used by Run and by tests.
  void DispatchOne();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The dispatcher task of the service: Run with vornEventHandle on the default pool.
[[noreturn]] void handleEventProxy(AlertHandler handle);

}  // namespace pf

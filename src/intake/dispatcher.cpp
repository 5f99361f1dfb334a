// Handler threads are started once and fed through an internal queue that can never fill:
// a slot in ChLimit is taken before an alert enters it. A thread per alert would cost more
// than decoding the alert.
#include "intake/dispatcher.h"

#include <thread>
#include <vector>

#include "core/log.h"
#include "core/registry.h"

namespace pf {
namespace {

void RaiseTo(std::atomic<int64_t>& mark, int64_t value) {
  // Single writer: a plain compare is enough.
  if (value > mark.load(std::memory_order_relaxed)) mark.store(value, std::memory_order_relaxed);
}

}  // namespace

struct Dispatcher::Impl {
  AlertHandler handle;
  BoundedQueue<EventProxy> work{kChLimitCapacity};
  std::vector<std::thread> threads;

  void Worker() {
    for (;;) {
      EventProxy alert = work.Pop();
      Error err = handle(alert);
      if (err) {
        AddLog(alert.SerialNumber, err.text());
        std::string line = "[error] ";
        line += err.text();
        Log(line);
      }
      ChLimit().Release();
    }
  }
};

Dispatcher::Dispatcher(AlertHandler handle, int workers) : impl_(std::make_unique<Impl>()) {
  impl_->handle = std::move(handle);
  for (int i = 0; i < workers; ++i) {
    impl_->threads.emplace_back([impl = impl_.get()] { impl->Worker(); });
    impl_->threads.back().detach();
  }
}

Dispatcher::~Dispatcher() { impl_.release(); }  // workers run for the life of the process

void Dispatcher::DispatchOne() {
  EventProxy alert = EventProxyChan().Pop();
  size_t in_flight = ChLimit().Acquire();
  RaiseTo(MaxChLimit, static_cast<int64_t>(in_flight));
  RaiseTo(MaxEventProxy, static_cast<int64_t>(EventProxyChan().Size()));
  impl_->work.Push(std::move(alert));
}

void Dispatcher::Run() {
  for (;;) DispatchOne();
}

void handleEventProxy(AlertHandler handle) {
  Dispatcher dispatcher(std::move(handle), 32);
  dispatcher.Run();
}

}  // namespace pf

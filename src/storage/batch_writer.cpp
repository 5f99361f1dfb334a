// The queue is looked at only with TryPop: an event that arrives during the sleep waits for
// the next turn, so the batch written after a sleep is exactly what was pending before it.
#include "storage/batch_writer.h"

#include <chrono>
#include <utility>

#include "core/log.h"
#include "core/runtime.h"
#include "storage/access.h"
#include "storage/engine.h"
#include "storage/event_queue.h"

namespace pf {

EventBatchWriter::EventBatchWriter(BoundedQueue<PassengerFlowEvent>& queue, InsertFn insert,
                                   std::function<void()> sleep_one_second)
    : queue_(queue), insert_(std::move(insert)), sleep_one_second_(std::move(sleep_one_second)) {
  batch_.reserve(kEventBatchSize);
  PendingBatchSize.store(0);
}

void EventBatchWriter::RunOnce() {
  PassengerFlowEvent event;
  if (queue_.TryPop(event)) {
    batch_.push_back(std::move(event));
    PendingBatchSize.store(static_cast<int64_t>(batch_.size()));
    if (batch_.size() >= kEventBatchSize) Write();
    return;
  }
  sleep_one_second_();
  if (!batch_.empty()) Write();
}

void EventBatchWriter::Run() {
  for (;;) RunOnce();
}

void EventBatchWriter::Write() {
  if (Error err = insert_(batch_)) {
    Logf("[error] 事件批量写入错误：{}，{}", err.text(), EventsJson(batch_));
  }
  batch_.clear();
  PendingBatchSize.store(0);
}

void EvenDataInsterDB() {
  EventBatchWriter writer(
      PassengerFlowEventChan(),
      [](const std::vector<PassengerFlowEvent>& events) { return InsertEvents(DB(), events); },
      // The idle second ends early only when the queue fills up: producers are then blocked
      // on it, and sleeping on would stall the whole intake for the rest of the second.
      // Events that arrive meanwhile still wait for the next turn.
      [] { PassengerFlowEventChan().WaitFullFor(std::chrono::seconds(1)); });
  writer.Run();
}

}  // namespace pf

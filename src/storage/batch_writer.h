// EvenDataInsterDB, the event batch writer: takes decoded events from PassengerFlowEventChan
// without waiting, stores them 100 to a statement, and flushes a partial batch after one
// second in which the queue was found empty. Failed batches are logged with their events as
// JSON and dropped.
#pragma once

#include <functional>
#include <vector>

#include "common/bounded_queue.h"
#include "common/error.h"
#include "storage/records.h"

namespace pf {

inline constexpr size_t kEventBatchSize = 100;

// Owns the pending batch; used by one thread only. Publishes the batch size in
// PendingBatchSize after every change.
class EventBatchWriter {
 public:
  using InsertFn = std::function<Error(const std::vector<PassengerFlowEvent>&)>;

  EventBatchWriter(BoundedQueue<PassengerFlowEvent>& queue, InsertFn insert,
                   std::function<void()> sleep_one_second);

  // One turn of the loop: take one event (write when the batch reaches 100), or, when the
  // queue is empty, sleep and then write whatever is pending.
  void RunOnce();
  [[noreturn]] void Run();

  size_t pending() const { return batch_.size(); }

 private:
  void Write();

  BoundedQueue<PassengerFlowEvent>& queue_;
  InsertFn insert_;
  std::function<void()> sleep_one_second_;
  std::vector<PassengerFlowEvent> batch_;  // AddPassengerFlowEvents
};

// The long-running task: the writer on PassengerFlowEventChan and DB(). Never returns.
[[noreturn]] void EvenDataInsterDB();

}  // namespace pf

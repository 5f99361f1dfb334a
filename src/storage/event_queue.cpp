/*
 * Creates the process-wide event queue on first use and never destroys it.
 */
#include "storage/event_queue.h"

namespace pf {

BoundedQueue<PassengerFlowEvent>& PassengerFlowEventChan() {
  static auto* q = new BoundedQueue<PassengerFlowEvent>(kPassengerFlowEventCapacity);
  return *q;
}

}  // namespace pf

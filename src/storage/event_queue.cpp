#include "storage/event_queue.h"

namespace pf {

BoundedQueue<PassengerFlowEvent>& PassengerFlowEventChan() {
  static BoundedQueue<PassengerFlowEvent> q(kPassengerFlowEventCapacity);
  return q;
}

}  // namespace pf

// PassengerFlowEventChan: decoded real-time events waiting for the batch writer (bounded,
// producers wait while it is full). Events are moved in and out, never copied.
#pragma once

#include "common/bounded_queue.h"
#include "core/runtime.h"
#include "storage/records.h"

namespace pf {

BoundedQueue<PassengerFlowEvent>& PassengerFlowEventChan();

}  // namespace pf

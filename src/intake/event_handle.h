// Handling of one queued raw alert: decode, check, then account and queue a real-time count,
// register the device of a time-range alert, or reject the alert.
#pragma once

#include "common/error.h"
#include "core/runtime.h"

namespace pf {

// Thread-safe; called by the dispatcher's handler tasks, any number at once. A returned error
// has already been stored as the device's last error (DeviceErrorMap) when the alert has a
// serial number; the caller logs and traces it. Waits while PassengerFlowEventChan is full.
Error vornEventHandle(const EventProxy& proxy);

}  // namespace pf

// The process-wide device registries and the per-device trace.
// All three are concurrent maps keyed by serial number (byte for byte); each operation is
// atomic and none waits for a device lock.
#pragma once

#include <string>
#include <string_view>

#include "common/concurrent_map.h"
#include "core/device.h"

namespace pf {

// Serial number -> device record; entries are never removed.
ConcurrentMap<DevicePtr>& DeviceList();
// Serial number -> last error text recorded for it.
ConcurrentMap<std::string>& DeviceErrorMap();
// Serial number -> trace text; an entry exists exactly while tracing is on.
ConcurrentMap<std::string>& DeviceXMlMap();

// Appends a line feed and line to the trace of serial when tracing is on for it; otherwise
// does nothing. Atomic per serial number; never creates an entry.
void AddLog(std::string_view serial, std::string_view line);

// The registered record of serial, made (with DeviceNo and DeviceType set) when absent.
DevicePtr GetOrRegisterDevice(std::string_view serial, std::string_view device_type,
                              bool* existed = nullptr);

}  // namespace pf

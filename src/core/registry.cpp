// The registries are function-local statics so that every subsystem and test sees the same
// maps without any startup ordering; they are never destroyed, since detached worker threads
// may still use them while the process exits.
#include "core/registry.h"

#include <memory>

namespace pf {

ConcurrentMap<DevicePtr>& DeviceList() {
  static auto* m = new ConcurrentMap<DevicePtr>();
  return *m;
}

ConcurrentMap<std::string>& DeviceErrorMap() {
  static auto* m = new ConcurrentMap<std::string>();
  return *m;
}

ConcurrentMap<std::string>& DeviceXMlMap() {
  static auto* m = new ConcurrentMap<std::string>();
  return *m;
}

void AddLog(std::string_view serial, std::string_view line) {
  // Tracing is rare: with no trace at all, skip the shard lock on the hot path.
  if (DeviceXMlMap().Size() == 0) return;
  DeviceXMlMap().Update(serial, [&](std::string& trace) {
    trace.reserve(trace.size() + 1 + line.size());
    trace.push_back('\n');
    trace.append(line);
  });
}

DevicePtr GetOrRegisterDevice(std::string_view serial, std::string_view device_type,
                              bool* existed) {
  auto [dev, found] = DeviceList().GetOrInsert(serial, [&] {
    auto d = std::make_shared<Device>();
    d->DeviceNo = std::string(serial);
    d->DeviceType = std::string(device_type);
    return d;
  });
  if (existed) *existed = found;
  return dev;
}

}  // namespace pf

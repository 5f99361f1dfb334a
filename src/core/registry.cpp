// The registries are function-local statics so that every subsystem and test sees the same
// maps without any startup ordering.
#include "core/registry.h"

#include <memory>

namespace pf {

ConcurrentMap<DevicePtr>& DeviceList() {
  static ConcurrentMap<DevicePtr> m;
  return m;
}

ConcurrentMap<std::string>& DeviceErrorMap() {
  static ConcurrentMap<std::string> m;
  return m;
}

ConcurrentMap<std::string>& DeviceXMlMap() {
  static ConcurrentMap<std::string> m;
  return m;
}

void AddLog(std::string_view serial, std::string_view line) {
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

// Monitoring pages and trace control: the status line, the device list and the per-device
// trace switch. The text builders are separate from the routes so they test without HTTP.
#pragma once

#include <string>
#include <string_view>

#include "core/http_types.h"

namespace pf {

// The ten status values in print order, ending in three line feeds.
std::string StatusText();
// The list header (current time first) followed by one line per registered device.
std::string DeviceListText();
// Starts/reads the trace of mac and/or drops the trace of del; returns the reply text.
std::string TraceControl(std::string_view mac, std::string_view del);

void routeDeviceStatus(HttpRequest&& request, Reply reply);
void routeDeviceList(HttpRequest&& request, Reply reply);
void routeDeviceLog(HttpRequest&& request, Reply reply);

}  // namespace pf

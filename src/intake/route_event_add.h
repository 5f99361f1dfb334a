// The intake route: devices push alerts here. It only finds the serial number, traces the
// raw body and queues it; everything else happens on the dispatcher's handlers.
#pragma once

#include <cstdint>

#include "core/http_types.h"

namespace pf {

void routeEventAdd(HttpRequest&& request, Reply reply);
// Reply to a body over the intake bound: nothing is queued or traced, one log record.
HttpResponse EventAddOversize(const HttpRequest& header_only, uint64_t size);

}  // namespace pf

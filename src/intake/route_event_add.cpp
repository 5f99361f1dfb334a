// A full EventProxyChan makes the reply wait, not a thread: the alert is handed to the
// queue's room listener and pushed from whichever thread frees a slot.
#include "intake/route_event_add.h"

#include "common/convert.h"
#include "core/log.h"
#include "core/registry.h"
#include "core/runtime.h"
#include "intake/serial_number.h"

namespace pf {
namespace {

HttpResponse Ok() {
  return HttpResponse::Text("ok").WithHeader("Access-Control-Allow-Origin", "*");
}

void Enqueue(EventProxy proxy, Reply reply) {
  if (EventProxyChan().TryPush(proxy)) {
    reply(Ok());
    return;
  }
  EventProxyChan().OnRoom([p = std::move(proxy), r = std::move(reply)]() mutable {
    Enqueue(std::move(p), std::move(r));
  });
}

}  // namespace

void routeEventAdd(HttpRequest&& request, Reply reply) {
  std::optional<std::string> serial = FindSerialNumber(request.target);
  if (!serial) {
    reply(HttpResponse::Text("Query Error"));
    return;
  }
  if (!request.body_error.empty()) Log(request.body_error);
  AddLog(*serial, request.body);
  Enqueue(EventProxy{std::move(request.body), std::move(*serial)}, std::move(reply));
}

HttpResponse EventAddOversize(const HttpRequest& header_only, uint64_t size) {
  std::optional<std::string> serial = FindSerialNumber(header_only.target);
  if (!serial) return HttpResponse::Text("Query Error");
  std::string line = "[error] 请求体过大，已拒绝：";
  line += *serial;
  line += " 大小:";
  AppendInt(line, static_cast<int64_t>(size));
  Log(line);
  return HttpResponse::Text("request body too large\n", 413);
}

}  // namespace pf

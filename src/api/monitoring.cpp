// Bodies are built by appending texts, never through a formatter, so a '%' in a trace, an
// error or a serial number reaches the reader unchanged.
#include "api/monitoring.h"

#include "api/manage_key.h"
#include "common/convert.h"
#include "common/time.h"
#include "core/form.h"
#include "core/registry.h"
#include "core/runtime.h"
#include "storage/event_queue.h"

namespace pf {
namespace {

// Reserved once per list, so appending many devices does not keep reallocating.
constexpr size_t kListBufferBytes = 10 * 1024 * 1024;

// device_count comes from the caller: the registry size for the status route and the number of
// devices actually visited for the list.
void AppendStatusValues(std::string& out, int64_t device_count) {
  auto num = [&](std::string_view label, int64_t v) {
    out.append(label);
    AppendInt(out, v);
  };
  out.append("启动时间：");
  out.append(StartTime());
  num("  status 设备数:", device_count);
  num("  当前并发数:", static_cast<int64_t>(ChLimit().Size()));
  num(" 最大并发数:", MaxChLimit.load());
  num(" 当前积压数:", static_cast<int64_t>(EventProxyChan().Size()));
  num(" 最大积压数:", MaxEventProxy.load());
  num(" 事件数据池大小:", static_cast<int64_t>(PassengerFlowEventChan().Size()));
  num(" 写入数据池大小:", PendingBatchSize.load());
  num(" TodayTimeStamp:", TodayTimeStamp.load());
  num(" TodayInt:", TodayInt.load());
  out.append("\n\n\n");
}

}  // namespace

std::string StatusText() {
  std::string out;
  AppendStatusValues(out, static_cast<int64_t>(DeviceList().Size()));
  return out;
}

// Device lines are gathered first because the count shown in the header is known only after the
// walk.
std::string DeviceListText() {
  std::string lines;
  lines.reserve(kListBufferBytes);
  int64_t count = 0;
  DeviceList().ForEach([&](const std::string& serial, const DevicePtr& device) {
    ++count;
    lines.append(serial);
    lines.append("----");
    {
      // Takes the device's own mutex, the one HandleTodayData holds while applying events, so the
      // JSON is written from a consistent state.
      std::lock_guard lock(device->mutex());
      AppendDeviceJson(lines, *device);
    }
    if (auto err = DeviceErrorMap().Get(serial)) {
      lines.append("---Error:");
      lines.append(serial);
      lines.append("----");
      lines.append(*err);
    }
    lines.push_back('\n');
  });
  std::string out = "当前时间:";
  AppendRfc3339(out, Now(), {.fraction = false, .numeric_utc = true});
  out.push_back(' ');
  AppendStatusValues(out, count);
  out.append(lines);
  return out;
}

std::string TraceControl(std::string_view mac, std::string_view del) {
  std::string reply;
  if (!mac.empty()) {
    // A mac not yet present is inserted with an empty text and the reply stays empty; an existing
    // mac replies with its text.
    auto [trace, existed] = DeviceXMlMap().GetOrInsert(mac, [] { return std::string(); });
    if (existed) reply = std::move(trace);
  }
  // A del replaces any mac reply with "del:", the removed key and the keys that remain.
  if (!del.empty()) {
    DeviceXMlMap().Remove(del);
    reply = "del:";
    reply.append(del);
    DeviceXMlMap().ForEach([&](const std::string& serial, const std::string&) {
      reply.append("Has ");
      reply.append(serial);
      reply.append(" \n");
    });
  }
  return reply;
}

void routeDeviceStatus(HttpRequest&& request, Reply reply) {
  // A failed key check still answers with ParamError's status 200.
  if (!ManageKeyOk(request)) return reply(ParamError());
  reply(HttpResponse::Text(StatusText()));
}

void routeDeviceList(HttpRequest&& request, Reply reply) {
  if (!ManageKeyOk(request)) return reply(ParamError());
  reply(HttpResponse::Text(DeviceListText()));
}

void routeDeviceLog(HttpRequest&& request, Reply reply) {
  if (!ManageKeyOk(request)) return reply(ParamError());
  // For other methods, such as GET, the values come only from the query.
  FormValues values;
  if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    values = ParseFormBody(request.Header("Content-Type"), request.body);
  }
  FormValues query = ParseQuery(request.RawQuery());
  // Body values come first and query values are appended after them, so FirstValue prefers a body
  // value when both carry the same name.
  values.insert(values.end(), std::make_move_iterator(query.begin()),
                std::make_move_iterator(query.end()));
  std::string_view mac = FirstValue(values, "mac").value_or("");
  std::string_view del = FirstValue(values, "del").value_or("");
  reply(HttpResponse::Text(TraceControl(mac, del)));
}

}  // namespace pf

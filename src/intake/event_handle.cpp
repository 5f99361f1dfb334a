// Checks run in a fixed order and the first failure is the one reported; a rejected alert
// leaves no other trace in the service than its last-error text.
#include "intake/event_handle.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "accounting/handle_today_data.h"
#include "common/time.h"
#include "core/registry.h"
#include "intake/alert.h"
#include "storage/event_queue.h"
#include "storage/records.h"

namespace pf {
namespace {

// The EventType written into every record this file builds; time-range alerts never produce a
// record here.
constexpr int64_t kRealTimeEventType = 2;

// Every error path that goes through here leaves the same text as the device's last error in
// DeviceErrorMap and in the returned error.
Error Record(const std::string& serial, std::string text) {
  DeviceErrorMap().Store(serial, text);
  return Error::Of(std::move(text));
}

// The year is taken in the local zone, so the zero Unix time fails whether it falls in 1970 or in
// 1969 locally.
bool AfterYear1970(const Time& t) { return ToCivil(t.unix_sec, LocalZone()).year > 1970; }

// The part lengths are summed first so the result is allocated once; parts of 5, 3 and 10
// characters reserve 18 before appending.
std::string Join(std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (std::string_view p : parts) out.append(p);
  return out;
}

}  // namespace

Error vornEventHandle(const EventProxy& proxy) {
  const std::string& serial = proxy.SerialNumber;
  const std::string& body = proxy.Body;
  // Nothing is recorded here, since an empty serial gives DeviceErrorMap no key.
  if (serial.empty()) return Error::Of("serialNumber is empty");

  // Per thread, so that the decoder's buffer and the record's lists are reused across alerts.
  thread_local AlertDecoder decoder;
  // The fields of event are views into the decoder's buffer and are valid only until the next
  // Decode on this thread, which is why every text copied into the record below is turned into a
  // std::string.
  thread_local Event event;
  if (Error err = decoder.Decode(body, &event)) return Record(serial, "xml is err:" + err.text());

  // A non-PeopleCounting alert is noted as the device's last error but returns success, so the
  // dispatcher neither logs nor traces it.
  if (event.EventType != "PeopleCounting") {
    DeviceErrorMap().Store(serial,
                           Join({"EventType Error not is PeopleCounting :", event.EventType}));
    return {};
  }

  Time date_time;
  if (Error err = StrToTime(event.DateTime, LocalZone(), &date_time)) {
    return Record(serial, Join({serial, " : event.DateTime Error : ", event.DateTime, " ",
                                err.text(), "\n ", body}));
  }
  if (!AfterYear1970(date_time)) {
    return Record(serial,
                  Join({serial, " : event.DateTime Error : ", event.DateTime, " \n ", body}));
  }

  // Both capitalisations are accepted; any other value, the empty one included, is rejected by the
  // check that follows.
  std::string_view method = event.PeopleCounting.StatisticalMethods;
  if (method == "TimeRange" || method == "timeRange") {
    // A time-range alert only registers the device, with the alert's DateTime as StartTime; it
    // yields no count record and never reaches HandleTodayData.
    DeviceList().GetOrInsert(serial, [&] {
      auto device = std::make_shared<Device>();
      device->DeviceNo = serial;
      device->DeviceType = std::string(event.DeviceType);
      device->StartTime = date_time;
      return device;
    });
    return {};
  }
  if (method != "RealTime" && method != "realTime") {
    return Record(serial, Join({serial, " : StatisticalMethods Error :", method, " \n ", body}));
  }

  std::string_view time_text = event.PeopleCounting.RealTime.Time;
  Time start;
  // StrToTime's error tests true on failure, and the || skips the year check when parsing already
  // failed.
  if (StrToTime(time_text, LocalZone(), &start) || !AfterYear1970(start)) {
    return Record(serial, Join({serial, " : RealTime.Time: ", time_text, " Error \n ", body}));
  }

  PassengerFlowEvent e;
  e.Id = 0;
  e.DeviceNo = serial;
  e.DeviceType = std::string(event.DeviceType);
  // A ChannelID of 0 is stored as channel 1: 0 gives 1, 3 stays 3.
  e.Channel = event.ChannelID == 0 ? 1 : event.ChannelID;
  e.EventType = kRealTimeEventType;
  e.Enter = event.PeopleCounting.Enter;
  e.Exit = event.PeopleCounting.Exit;
  e.DuplicatePeople = event.PeopleCounting.DuplicatePeople;
  e.Pass = event.PeopleCounting.Pass;
  // DataTime is the alert's DateTime, while StartTime and EndTime both take RealTime.Time, so each
  // real-time record covers a zero-length interval.
  e.DataTime = date_time;
  e.StartTime = start;
  e.EndTime = start;

  // The JSON is built only while the device is traced; AddLog would drop it otherwise.
  if (DeviceXMlMap().Contains(serial)) AddLog(serial, EventJson(e));
  // Push moves e, so it has to come after AddLog and HandleTodayData; it can hold this handler
  // thread while PassengerFlowEventChan is full.
  HandleTodayData(e);
  PassengerFlowEventChan().Push(std::move(e));
  return {};
}

}  // namespace pf

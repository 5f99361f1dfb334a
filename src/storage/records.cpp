/*
 * Serialises the two stored records as JSON objects through JsonWriter, appending into a caller's
 * string so list builders can reuse one buffer. Keys come in a fixed order matching the record
 * fields, snake_case except "duplicatePeople", and times go through TimeValue. The list forms
 * write brackets and commas themselves and call the Append functions for each element. The event
 * forms reserve 320 bytes per record up front; the source-data forms reserve nothing.
 */
#include "storage/records.h"

#include "common/json_writer.h"

namespace pf {

// Key order is fixed, so the text is byte-for-byte stable for equal records; the end-to-end trace
// test matches it literally.
void AppendEventJson(std::string& out, const PassengerFlowEvent& e) {
  JsonWriter w(out);
  w.BeginObject()
      .Key("id")
      .Int(e.Id)
      .Key("device_no")
      .String(e.DeviceNo)
      .Key("device_type")
      .String(e.DeviceType)
      .Key("channel")
      .Int(e.Channel)
      .Key("event_type")
      .Int(e.EventType)
      .Key("enter")
      .Int(e.Enter)
      .Key("exit")
      .Int(e.Exit)
      .Key("duplicatePeople")
      .Int(e.DuplicatePeople)
      .Key("pass")
      .Int(e.Pass)
      .Key("data_time")
      .TimeValue(e.DataTime)
      .Key("start_time")
      .TimeValue(e.StartTime)
      .Key("end_time")
      .TimeValue(e.EndTime)
      .EndObject();
}

std::string EventJson(const PassengerFlowEvent& e) {
  std::string out;
  out.reserve(320);
  AppendEventJson(out, e);
  return out;
}

// An empty vector yields "[]"; the 2 extra reserved bytes are the brackets.
std::string EventsJson(const std::vector<PassengerFlowEvent>& events) {
  std::string out;
  out.reserve(events.size() * 320 + 2);
  out.push_back('[');
  for (size_t i = 0; i < events.size(); ++i) {
    if (i) out.push_back(',');
    AppendEventJson(out, events[i]);
  }
  out.push_back(']');
  return out;
}

void AppendSourceDataJson(std::string& out, const PassengerSourceData& d) {
  JsonWriter w(out);
  w.BeginObject()
      .Key("id")
      .Int(d.Id)
      .Key("device_no")
      .String(d.DeviceNo)
      .Key("channel")
      .Int(d.Channel)
      .Key("enter")
      .Int(d.Enter)
      .Key("exit")
      .Int(d.Exit)
      .Key("data_time")
      .TimeValue(d.DataTime)
      .Key("day_int")
      .Int(d.DayInt)
      .Key("u_time")
      .TimeValue(d.UTime)
      .Key("c_time")
      .TimeValue(d.CTime)
      .EndObject();
}

std::string SourceDataJson(const PassengerSourceData& d) {
  std::string out;
  AppendSourceDataJson(out, d);
  return out;
}

// Same layout as EventsJson: "[]" when empty, elements joined by commas with no spaces.
std::string SourceDataListJson(const std::vector<PassengerSourceData>& rows) {
  std::string out;
  out.push_back('[');
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out.push_back(',');
    AppendSourceDataJson(out, rows[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace pf

// JSON form of Device, written field by field in record order.
#include "core/device.h"

#include "common/json_writer.h"

namespace pf {

// Appends one bucket object with Enter, Exit, DateTime and UTime in that order.
void AppendTimeDataJson(std::string& out, const TimeData& t) {
  JsonWriter w(out);
  w.BeginObject()
      .Key("Enter")
      .Int(t.Enter)
      .Key("Exit")
      .Int(t.Exit)
      .Key("DateTime")
      .String(t.DateTime)
      .Key("UTime")
      .String(t.UTime)
      .EndObject();
}

// Reads every field, including the hour map, so a shared device must be locked for the whole call.
void AppendDeviceJson(std::string& out, const Device& d) {
  const pf::TimePassengerData& p = d.TimePassengerData;
  JsonWriter w(out);
  w.BeginObject()
      .Key("DeviceNo")
      .String(d.DeviceNo)
      .Key("DeviceType")
      .String(d.DeviceType)
      .Key("Total")
      .Int(d.Total)
      .Key("StartTime")
      .TimeValue(d.StartTime)
      .Key("TimePassengerData")
      .BeginObject()
      .Key("IsChange")
      .Int(p.IsChange)
      .Key("LssEnter")
      .Int(p.LssEnter)
      .Key("LssExit")
      .Int(p.LssExit)
      .Key("RestEnter")
      .Int(p.RestEnter)
      .Key("RestExit")
      .Int(p.RestExit)
      .Key("EvenEnter")
      .Int(p.EvenEnter)
      .Key("TotalInCount")
      .Int(p.TotalInCount)
      .Key("EvenExit")
      .Int(p.EvenExit)
      .Key("TotalOutCount")
      .Int(p.TotalOutCount)
      .Key("EvenDataTime")
      .Int(p.EvenDataTime)
      .Key("WriteDataTime")
      .Int(p.WriteDataTime)
      .Key("DayInt")
      .Int(p.DayInt)
      .Key("TimeData");
  // An absent map is written as null while a present but empty one is written as {}, so readers
  // can tell whether the first day reset has happened.
  if (!p.TimeData) {
    w.Null();
  } else {
    w.BeginObject();
    // Buckets come out in ascending hour-key order; each is rendered into its own string and
    // inserted with Raw as the value of its key.
    for (const auto& [key, bucket] : *p.TimeData) {
      w.Key(key);
      std::string one;
      AppendTimeDataJson(one, bucket);
      w.Raw(one);
    }
    w.EndObject();
  }
  // Closes the TimePassengerData object, then the device object.
  w.EndObject().EndObject();
}

// Starts from an empty string, so the result holds exactly one device object.
std::string DeviceJson(const Device& d) {
  std::string out;
  AppendDeviceJson(out, d);
  return out;
}

}  // namespace pf

// The in-memory record of one counting device: counter state and hour buckets.
// Every field is guarded by the record's own lock (Lock/Unlock); registry records live in
// DeviceList for the life of the process and are shared through shared_ptr.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/time.h"

namespace pf {

// One hour bucket.
struct TimeData {
  int64_t Enter = 0;
  int64_t Exit = 0;
  std::string DateTime;  // its hour key, YYYY-MM-DD HH:00:00
  std::string UTime;     // local time of the last real-time update; empty until then
};

// Hour key -> bucket, in ascending key order. Buckets are owned by the map; std::map nodes
// never move, so a pointer to a bucket stays valid until that key is erased.
using HourBuckets = std::map<std::string, TimeData, std::less<>>;

struct TimePassengerData {
  int8_t IsChange = 0;
  int64_t LssEnter = 0;
  int64_t LssExit = 0;
  int64_t RestEnter = 0;
  int64_t RestExit = 0;
  int64_t EvenEnter = 0;
  int64_t TotalInCount = 0;
  int64_t EvenExit = 0;
  int64_t TotalOutCount = 0;
  int64_t EvenDataTime = 0;
  int64_t WriteDataTime = 0;
  int64_t DayInt = 0;
  std::optional<HourBuckets> TimeData;  // absent until the first day reset
};

class Device {
 public:
  std::string DeviceNo;
  std::string DeviceType;
  int64_t Total = 0;
  Time StartTime;
  pf::TimePassengerData TimePassengerData;

  void Lock() { mu_.lock(); }
  void Unlock() { mu_.unlock(); }
  std::mutex& mutex() { return mu_; }

 private:
  std::mutex mu_;
};

using DevicePtr = std::shared_ptr<Device>;

// JSON form of a device (caller holds its lock when it is shared).
void AppendDeviceJson(std::string& out, const Device& d);
std::string DeviceJson(const Device& d);
// The four-key object of one bucket.
void AppendTimeDataJson(std::string& out, const TimeData& t);

}  // namespace pf

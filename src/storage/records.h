// The two stored records and their JSON forms. Field names are the service's own; table and
// column names derive from them by the snake-case rule (see table_mapping).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/time.h"

namespace pf {

// One decoded real-time event (table passenger_flow_event; DeviceType is not stored).
struct PassengerFlowEvent {
  int64_t Id = 0;
  std::string DeviceNo;
  std::string DeviceType;
  int64_t Channel = 0;
  int64_t EventType = 0;
  int64_t Enter = 0;
  int64_t Exit = 0;
  int64_t DuplicatePeople = 0;
  int64_t Pass = 0;
  Time DataTime;
  Time StartTime;
  Time EndTime;
};

// One hourly row (table passenger_source_data).
struct PassengerSourceData {
  int64_t Id = 0;
  std::string DeviceNo;
  int64_t Channel = 0;
  int64_t Enter = 0;
  int64_t Exit = 0;
  Time DataTime;
  int64_t DayInt = 0;
  Time UTime;
  Time CTime;
};

void AppendEventJson(std::string& out, const PassengerFlowEvent& e);
std::string EventJson(const PassengerFlowEvent& e);
std::string EventsJson(const std::vector<PassengerFlowEvent>& events);

void AppendSourceDataJson(std::string& out, const PassengerSourceData& d);
std::string SourceDataJson(const PassengerSourceData& d);
std::string SourceDataListJson(const std::vector<PassengerSourceData>& rows);

}  // namespace pf

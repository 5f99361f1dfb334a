// The alert document a counting device pushes (root element EventNotificationAlert) and its
// decoder. Elements are matched by local name; text fields are views into the decoder's own
// copy of the body, so decoding copies no field and allocates only on unusual input.
#pragma once

#include <cstdint>
#include <deque>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace pf {

struct TimeRange {
  std::string_view StartTime;
  std::string_view EndTime;
};

struct RealTime {
  std::string_view Time;
};

struct PeopleCounting {
  std::string_view StatisticalMethods;
  pf::TimeRange TimeRange;
  pf::RealTime RealTime;
  int64_t Enter = 0;
  int64_t Pass = 0;
  int64_t DuplicatePeople = 0;
  int64_t Exit = 0;
  int64_t RegionsID = 0;
};

struct ValueCount {
  std::string_view Value;
  int64_t Count = 0;
};

struct GenderList {
  std::vector<ValueCount> Gender;
};

struct AgeGroupList {
  std::vector<ValueCount> AgeGroup;
};

struct Event {
  std::string_view IpAddress;
  std::string_view DeviceType;
  std::string_view ProtocolType;
  std::string_view MacAddress;
  int64_t ChannelID = 0;
  std::string_view ChannelName;
  std::string_view DateTime;
  int64_t ActivePostCount = 0;
  std::string_view EventType;
  std::string_view EventState;
  std::string_view EventDescription;
  pf::PeopleCounting PeopleCounting;
  pf::GenderList GenderList;
  pf::AgeGroupList AgeGroupList;
};

// Decodes alert documents. Not thread-safe: use one decoder per thread. The views in the
// returned Event stay valid until the next Decode on the same decoder.
class AlertDecoder {
 public:
  // Fills *out from body. The error text says what is wrong with the document (for example
  // "EOF" for a body without any element); it carries no fixed prefix.
  Error Decode(std::string_view body, Event* out);

 private:
  Error Parse(std::string_view body);

  std::string buffer_;  // the body, parsed in place; Event's views point into it
  pugi::xml_document doc_;
  std::deque<std::string> joined_;  // texts of elements whose character data is split
};

}  // namespace pf

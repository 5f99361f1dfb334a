// Sample alerts written from the documented fields, for the end-to-end suites.
#pragma once

#include <string>

namespace pf::e2e {

struct AlertFields {
  std::string time;  // RealTime/time and dateTime, RFC 3339 with a numeric offset
  long long enter = 0;
  long long exit = 0;
  std::string method = "realTime";
  std::string device_type = "Cam";
  std::string channel = "1";
};

std::string MakeAlert(const AlertFields& f);
// Today's date (YYYY-MM-DD) in Asia/Shanghai, the zone the suites run the service in.
std::string TodayInShanghai();
std::string YesterdayInShanghai();

}  // namespace pf::e2e

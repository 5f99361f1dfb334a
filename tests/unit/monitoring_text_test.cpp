// The texts of the monitoring routes, built without HTTP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/manage_key.h"
#include "api/monitoring.h"
#include "core/registry.h"

namespace pf {
namespace {

using ::testing::HasSubstr;

TEST(DeviceListText, DeviceLinesWithAndWithoutError) {
  // The registry is shared by the whole process, so other devices may appear too; the test only
  // looks for its own lines.
  GetOrRegisterDevice("mon-ok", "T1");
  GetOrRegisterDevice("mon-err%", "T2");
  // The percent signs check that serials and error texts are copied through literally.
  DeviceErrorMap().Store("mon-err%", "xml is err:100% bad");
  std::string text = DeviceListText();
  EXPECT_THAT(text, HasSubstr("\nmon-ok----{\"DeviceNo\":\"mon-ok\",\"DeviceType\":\"T1\""));
  EXPECT_THAT(text, HasSubstr("\"TimeData\":null}}\n"));
  EXPECT_THAT(text, HasSubstr("mon-err%----{\"DeviceNo\":\"mon-err%\""));
  EXPECT_THAT(text, HasSubstr("\"TimeData\":null}}---Error:mon-err%----xml is err:100% bad\n"));
  // An error for an unregistered serial shows nowhere.
  DeviceErrorMap().Store("mon-unregistered", "e");
  EXPECT_THAT(DeviceListText(), ::testing::Not(HasSubstr("mon-unregistered")));
  // The device count in the header equals the number of device lines.
  std::string list = DeviceListText();
  // The header ends at the first "\n\n\n", and each newline after it ends one device line, so
  // their count must equal the number after 设备数:.
  size_t header_end = list.find("\n\n\n") + 3;
  size_t lines = std::count(list.begin() + static_cast<long>(header_end), list.end(), '\n');
  EXPECT_THAT(list.substr(0, header_end), HasSubstr("设备数:" + std::to_string(lines) + " "));
}

TEST(TraceControl, StartReadStopTable) {
  // TraceControl takes a serial to start and one to stop; with neither it returns nothing, and
  // starting a new serial begins tracing and returns empty.
  EXPECT_EQ(TraceControl("", ""), "");
  EXPECT_EQ(TraceControl("tc-1", ""), "");  // started
  AddLog("tc-1", "a%b");
  // Reading returns the trace gathered so far, each entry after a newline, and leaves it in place.
  EXPECT_EQ(TraceControl("tc-1", ""), "\na%b");  // read, kept
  EXPECT_EQ(TraceControl("tc-1", ""), "\na%b");
  // When the same serial is started and stopped, it is stopped: the reply begins with del:tc-2 and
  // lists only the serials still traced.
  std::string both = TraceControl("tc-2", "tc-2");
  EXPECT_EQ(both.rfind("del:tc-2", 0), 0u);
  EXPECT_THAT(both, HasSubstr("Has tc-1 \n"));
  EXPECT_THAT(both, ::testing::Not(HasSubstr("Has tc-2")));
  EXPECT_FALSE(DeviceXMlMap().Contains("tc-2"));
  EXPECT_THAT(TraceControl("", "tc-1"), ::testing::StartsWith("del:tc-1"));
  EXPECT_FALSE(DeviceXMlMap().Contains("tc-1"));
}

TEST(ManageKey, Checks) {
  // The key must exactly match the value of a parameter named key, anywhere in the query, and the
  // parameter name is case-sensitive.
  SetManageKey("secret-key");
  struct Case {
    const char* target;
    bool ok;
  } cases[] = {
      {"/device/status?key=secret-key", true},  {"/device/status?x=1&key=secret-key", true},
      {"/device/status?key=secret-kez", false}, {"/device/status?key=secret-key2", false},
      {"/device/status?key=", false},           {"/device/status", false},
      {"/device/status?KEY=secret-key", false},
  };
  for (const Case& c : cases) {
    HttpRequest req;
    req.target = c.target;
    EXPECT_EQ(ManageKeyOk(req), c.ok) << c.target;
  }
  // With no key configured, every request fails, even one that sends an empty key.
  SetManageKey("");
  HttpRequest empty;
  empty.target = "/device/status?key=";
  EXPECT_FALSE(ManageKeyOk(empty));
}

}  // namespace
}  // namespace pf

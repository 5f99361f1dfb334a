// Intake replies and the monitoring pages, byte for byte, on the running binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "service.h"

namespace pf::e2e {
namespace {

using ::testing::HasSubstr;

constexpr char kKey[] = "Kk0123456789abcdef0123456789abc%";
const std::string kKeyParam = "key=Kk0123456789abcdef0123456789abc%25";

class Monitoring : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(svc_.StartWithConf(OfflineDbLines(kKey))) << svc_.Stderr(); }
  HttpReply Get(const std::string& target) { return HttpCall(svc_.port(), "GET", target); }
  Service svc_;
};

TEST_F(Monitoring, IntakeAnswersOkOrQueryError) {
  struct Case {
    std::string target;
    std::string body;
    bool ok;
  } cases[] = {
      {"/device/passengerFlowEvent/add?serialNumber=ABC", "<x/>", true},
      {"/device/passengerFlowEvent/add?serialNumber%3dABC", "<x/>", true},
      {"/device/passengerFlowEvent/add?serialNumber%3d", "", true},
      {"/device/passengerFlowEvent/add?serialNumber%3DABC", "<x/>", false},
      {"/device/passengerFlowEvent/add?serialNumber=", "<x/>", false},
      {"/device/passengerFlowEvent/add", "<x/>", false},
  };
  for (const Case& c : cases) {
    HttpReply r = HttpCall(svc_.port(), "POST", c.target, c.body);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.body, c.ok ? "ok" : "Query Error") << c.target;
    EXPECT_EQ(r.Has("access-control-allow-origin"), c.ok) << c.target;
    if (c.ok) {
      EXPECT_EQ(r.headers["access-control-allow-origin"], "*");
    }
  }
  // A GET without a body is accepted too.
  EXPECT_EQ(Get("/device/passengerFlowEvent/add?serialNumber=ABC").body, "ok");
}

TEST_F(Monitoring, OversizedAlertIsRefusedAndNothingIsTraced) {
  Get(std::string("/device/log?") + kKeyParam + "&mac=BIG1");
  std::string body(1024 * 1024 + 1, 'x');
  HttpReply r =
      HttpCall(svc_.port(), "POST", "/device/passengerFlowEvent/add?serialNumber=BIG1", body);
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(svc_.WaitForOutput("BIG1 大小:1048577"));
  // The trace stayed empty and the service still answers.
  EXPECT_EQ(Get(std::string("/device/log?") + kKeyParam + "&mac=BIG1").body, "");
  HttpReply ok = HttpCall(svc_.port(), "POST", "/device/passengerFlowEvent/add?serialNumber=BIG1",
                          std::string(1024 * 1024, 'y'));
  EXPECT_EQ(ok.body, "ok");
}

TEST_F(Monitoring, KeyRefusals) {
  for (std::string target : {
           std::string("/device/status"),
           std::string("/device/status?key="),
           std::string("/device/status?key=Kk0123456789abcdef0123456789abc_"),
           std::string("/device/list?key=wrong"),
           std::string("/device/log?mac=A"),
       }) {
    HttpReply r = Get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body, "参数错误") << target;
  }
  // The key in a form body does not count.
  HttpReply form = HttpCall(svc_.port(), "POST", "/device/status", kKeyParam,
                            {"Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(form.body, "参数错误");
}

TEST_F(Monitoring, StatusAndEmptyListAreExact) {
  HttpReply status = Get(std::string("/device/status?") + kKeyParam);
  std::regex status_re(
      "启动时间：[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  status 设备数:0  "
      "当前并发数:0 最大并发数:0 当前积压数:0 最大积压数:0 事件数据池大小:0 写入数据池大小:0 "
      "TodayTimeStamp:[0-9]+ TodayInt:20[0-9]{6}\n\n\n");
  EXPECT_TRUE(std::regex_match(status.body, status_re)) << status.body;

  HttpReply list = Get(std::string("/device/list?") + kKeyParam);
  std::regex list_re(
      "当前时间:[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\+08:00 启动时间：.*"
      "TodayInt:20[0-9]{6}\n\n\n");
  EXPECT_TRUE(std::regex_match(list.body, list_re)) << list.body;
  // Header values after the current time are the status values.
  EXPECT_EQ(list.body.substr(list.body.find("启动时间")), status.body);
}

TEST_F(Monitoring, TraceControlInQueryAndForm) {
  const std::string log = std::string("/device/log?") + kKeyParam;
  EXPECT_EQ(Get(log).body, "");                 // neither mac nor del
  EXPECT_EQ(Get(log + "&mac=A%25B").body, "");  // starts a trace for "A%B"
  ASSERT_EQ(HttpCall(svc_.port(), "POST", "/device/passengerFlowEvent/add?serialNumber=A%25B",
                     "body 100%")
                .body,
            "ok");
  // The decoding error of that body follows it in the trace; reading keeps the trace.
  EXPECT_THAT(Get(log + "&mac=A%25B").body, ::testing::StartsWith("\nbody 100%"));
  EXPECT_THAT(Get(log + "&mac=A%25B").body, ::testing::StartsWith("\nbody 100%"));

  // mac and del for the same serial in a form body: started, dropped, others listed.
  Get(log + "&mac=OTHER");
  HttpReply both = HttpCall(svc_.port(), "POST", log, "mac=NEW&del=NEW",
                            {"Content-Type: application/x-www-form-urlencoded"});
  EXPECT_THAT(both.body, ::testing::StartsWith("del:NEW"));
  EXPECT_THAT(both.body, HasSubstr("Has OTHER \n"));
  EXPECT_THAT(both.body, HasSubstr("Has A%B \n"));
  EXPECT_THAT(both.body, ::testing::Not(HasSubstr("Has NEW")));

  // A multipart body wins over the query.
  std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"del\"\r\n\r\nA%B\r\n--XyZ--\r\n";
  HttpReply del = HttpCall(svc_.port(), "POST", log + "&del=OTHER", multipart,
                           {"Content-Type: multipart/form-data; boundary=XyZ"});
  EXPECT_EQ(del.body, "del:A%BHas OTHER \n");
  // del of a serial that is not traced still lists the traced ones.
  EXPECT_EQ(Get(log + "&del=NOPE").body, "del:NOPEHas OTHER \n");
  EXPECT_EQ(Get(log + "&del=OTHER").body, "del:OTHER");
}

}  // namespace
}  // namespace pf::e2e

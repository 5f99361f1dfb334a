// The binary's startup and its failures, as an operator meets them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "service.h"

namespace pf::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One row of the startup-failure table.
struct FailureCase {
  const char* name;
  std::string conf;  // conf.ini content; empty: no file
  std::vector<std::string> args;
  int exit_status;
  std::string stderr_has;
  // The "http:" line comes before the listener opens, so only a bad port shows it.
  std::string stdout_is = "";
};

// gtest prints only the case name, not the whole conf text.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

// Start is used instead of StartWithConf because these runs are expected to end, not to listen. An
// empty conf means no conf.ini is written at all.
TEST_P(StartupFailure, StopsWithStatusAndMessage) {
  const FailureCase& c = GetParam();
  Service svc;
  if (!c.conf.empty()) svc.WriteFile("conf.ini", c.conf);
  svc.Start(c.args);
  // The table expects 2 for command-line errors and 1 for config, database, log or port failures.
  EXPECT_EQ(svc.WaitExit(), c.exit_status);
  EXPECT_THAT(svc.Stderr(), HasSubstr(c.stderr_has));
  // Compared whole: every case except BadPort expects nothing at all on stdout.
  EXPECT_EQ(svc.Stdout(), c.stdout_is);
  // The DSN's password never shows, whatever went wrong.
  EXPECT_THAT(svc.Stderr() + svc.Stdout(), Not(HasSubstr("SecretPw1")));
}

// Each case's name becomes the test's suffix, through the naming lambda.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupFailure,
    ::testing::Values(
        FailureCase{"NoConfFile", "", {}, 1, "Fail to read conf file: "},
        FailureCase{"OtherPathMissing",
                    "[base]\nport=1\n",
                    {"-c", "other.ini"},
                    1,
                    "Fail to read conf file: "},
        FailureCase{"InvalidIni", "[base\nport=1\n", {}, 1, "Fail to read conf file: "},
        FailureCase{"UnknownOption", "[base]\n", {"-x"}, 2, "配置文件"},
        FailureCase{"DashCWithoutPath", "[base]\n", {"-c"}, 2, "配置文件"},
        FailureCase{
            "NoBaseSection", "[other]\nDBDriver=postgres\n", {}, 1, "Fail to connect to database:"},
        FailureCase{"UnknownDriver",
                    "[base]\nDBDriver=sqlite\nDBDsn=u:SecretPw1@tcp(h:1)/d\n",
                    {},
                    1,
                    "Fail to connect to database:"},
        FailureCase{"BadPostgresDsn",
                    "[base]\nDBDriver=postgres\nDBDsn=host=h password=SecretPw1 bogus_key=1\n",
                    {},
                    1,
                    "Fail to connect to database:"},
        FailureCase{"BadMysqlDsn",
                    "[base]\nDBDriver=mysql\nDBDsn=u:SecretPw1@tcp(h:1\n",
                    {},
                    1,
                    "Fail to connect to database:"},
        FailureCase{"LogDirMissing",
                    "[base]\nlogs=true\nlog_path=./missing/\nDBDriver=postgres\nDBDsn=host=h "
                    "password=SecretPw1\n",
                    {},
                    1,
                    "missing"},
        FailureCase{"BadPort",
                    "[base]\nport=notaport\nDBDriver=postgres\nDBDsn=host=h password=SecretPw1\n",
                    {},
                    1,
                    "invalid port",
                    "http:notaport\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Lines that come before any section header belong to no section, so the driver and the DSN are
// both read as empty.
TEST(Startup, NoBaseSectionLogsEmptyDriverAndDsn) {
  Service svc;
  svc.WriteFile("conf.ini", "port=1\n");
  svc.Start({});
  EXPECT_EQ(svc.WaitExit(), 1);
  // Step record: driver, one blank, DSN - both empty - then the failure without a blank.
  EXPECT_THAT(svc.Stderr(), ::testing::ContainsRegex("^[0-9/]{10} [0-9:]{8}  \n"));
  // The failure record has a single space after its timestamp, unlike the step record's two, and
  // the message follows the colon without a blank.
  EXPECT_THAT(svc.Stderr(),
              ::testing::ContainsRegex("\n[0-9/]{10} [0-9:]{8} Fail to connect to database:[^ ]"));
}

// A missing log_path fails the start, and the directory is not created.
TEST(Startup, LogDirIsNotCreated) {
  Service svc;
  svc.WriteFile("conf.ini",
                "[base]\nlogs=true\nlog_path=./nodir/\nDBDriver=postgres\nDBDsn=host=h\n");
  svc.Start({});
  EXPECT_NE(svc.WaitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(svc.dir() + "/nodir"));
}

// rfind at position 0 tests for a prefix: stdout must begin with "http:<port>\n".
TEST(Startup, ListensAndAnnouncesPort) {
  Service svc;
  ASSERT_TRUE(svc.StartWithConf(OfflineDbLines())) << svc.Stderr();
  EXPECT_EQ(svc.Stdout().rfind("http:" + std::to_string(svc.port()) + "\n", 0), 0u) << svc.Stdout();
  // The startup record names the driver and masks the password.
  EXPECT_THAT(svc.Stderr(), HasSubstr(" postgres host=127.0.0.1"));
  EXPECT_THAT(svc.Stderr(), Not(HasSubstr("SecretPw1")));
}

// The test creates the logs directory itself, because the service does not.
TEST(Startup, LogsToStdoutAndDatedFileWhenLogsIsTrue) {
  Service svc;
  std::filesystem::create_directory(svc.dir() + "/logs");
  ASSERT_TRUE(svc.StartWithConf("logs = true\n" + OfflineDbLines())) << svc.Stderr();
  // WaitForOutput finds the startup record on stdout. The next line expects stderr to stay empty
  // when logs is true.
  ASSERT_TRUE(svc.WaitForOutput(" postgres host="));
  EXPECT_EQ(svc.Stderr(), "");
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator(svc.dir() + "/logs")) {
    std::string name = entry.path().filename().string();
    EXPECT_THAT(name, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}\\.log"));
    auto perms = std::filesystem::status(entry.path()).permissions();
    // The expected log file carries the owner-execute bit.
    EXPECT_EQ(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::owner_exec);
    found = true;
  }
  EXPECT_TRUE(found);
}

// Only the exact lower-case "true" turns on file logging. Every other value keeps the startup
// record on stderr and creates no logs directory.
TEST(Startup, LogsTrueMustBeLowerCase) {
  for (std::string value : {"True", "TRUE", "yes"}) {
    Service svc;
    ASSERT_TRUE(svc.StartWithConf("logs = " + value + "\n" + OfflineDbLines())) << value;
    EXPECT_TRUE(svc.WaitForOutput(" postgres host="));
    EXPECT_THAT(svc.Stderr(), HasSubstr(" postgres host=")) << value;
    EXPECT_FALSE(std::filesystem::exists(svc.dir() + "/logs")) << value;
  }
}

// The second instance is given the port the first one holds, so its listen fails and it exits with
// 1.
TEST(Startup, PortInUseEndsTheProcess) {
  Service first;
  ASSERT_TRUE(first.StartWithConf(OfflineDbLines()));
  Service second;
  second.WriteFile("conf.ini",
                   "[base]\nport = " + std::to_string(first.port()) + "\n" + OfflineDbLines());
  second.Start({});
  EXPECT_EQ(second.WaitExit(), 1);
  EXPECT_THAT(second.Stderr(), HasSubstr("[error] listen tcp"));
}

TEST(Routes, UnknownPathsGetTheStandardNotFound) {
  Service svc;
  ASSERT_TRUE(svc.StartWithConf(OfflineDbLines()));
  // Paths match exactly: a trailing slash, the root, a prefix or a longer path each get the
  // standard not-found reply.
  for (const char* target : {"/device/list/", "/", "/device", "/device/status/x"}) {
    HttpReply r = HttpCall(svc.port(), "GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "404 page not found\n") << target;
  }
}

TEST(Routes, AnyMethodIsServed) {
  Service svc;
  ASSERT_TRUE(svc.StartWithConf(OfflineDbLines("abc")));
  // The same route answers GET, POST and DELETE alike.
  HttpReply get = HttpCall(svc.port(), "GET", "/device/status?key=abc");
  HttpReply post = HttpCall(svc.port(), "POST", "/device/status?key=abc");
  HttpReply del = HttpCall(svc.port(), "DELETE", "/device/status?key=abc");
  EXPECT_EQ(get.status, 200);
  EXPECT_THAT(get.body, HasSubstr("status 设备数:"));
  EXPECT_EQ(post.status, 200);
  EXPECT_THAT(post.body, HasSubstr("status 设备数:"));
  EXPECT_THAT(del.body, HasSubstr("status 设备数:"));
}

TEST(Routes, KeepAliveServesSeveralRequestsOnOneConnection) {
  Service svc;
  ASSERT_TRUE(svc.StartWithConf(OfflineDbLines("abc")));
  // The first request has no Connection: close, so the connection stays open for the second. The
  // second one's close makes the server end the exchange.
  std::string two =
      "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /device/status?key=abc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::string raw = RawExchange(svc.port(), two);
  EXPECT_THAT(raw, HasSubstr("404 page not found\n"));
  EXPECT_THAT(raw, HasSubstr("status 设备数:"));
}

}  // namespace
}  // namespace pf::e2e

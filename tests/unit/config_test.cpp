// The command line, the INI reader's rules (one table row per rule), its refusals, reading
// from disk, and the settings of section "base".
#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace pf {
namespace {

// ---- command line ----

struct ArgsCase {
  const char* name;
  std::vector<const char*> args;  // after the program name
  bool ok;
  const char* want_path;  // when ok
  const char* problem;    // part of the usage text when not ok
};

// -c and --c each take the path as the next argument or after '='. A repeated option overrides the
// earlier one. Reading stops at the first non-option, at "--" or at a lone "-", leaving the
// default conf.ini. Any other option, including -h, -C and --config, makes the parse fail.
TEST(ParseCommandLineTest, Cases) {
  const ArgsCase cases[] = {
      {"no arguments", {}, true, "conf.ini", nullptr},
      {"-c path", {"-c", "/etc/pf/other.ini"}, true, "/etc/pf/other.ini", nullptr},
      {"-c=path", {"-c=other.ini"}, true, "other.ini", nullptr},
      {"--c path", {"--c", "other.ini"}, true, "other.ini", nullptr},
      {"--c=path", {"--c=other.ini"}, true, "other.ini", nullptr},
      {"last -c wins", {"-c", "a.ini", "-c", "b.ini"}, true, "b.ini", nullptr},
      {"arguments after the options are not used",
       {"-c", "a.ini", "extra", "-x"},
       true,
       "a.ini",
       nullptr},
      {"options after an argument are not read",
       {"extra", "-c", "a.ini"},
       true,
       "conf.ini",
       nullptr},
      {"-- ends the options", {"--", "-c", "a.ini"}, true, "conf.ini", nullptr},
      {"a lone dash is an argument", {"-", "-c", "a.ini"}, true, "conf.ini", nullptr},
      {"-c without a path", {"-c"}, false, nullptr, "-c"},
      {"unknown option", {"-x"}, false, nullptr, "-x"},
      {"unknown long option", {"--config", "a.ini"}, false, nullptr, "--config"},
      {"help is not an option", {"-h"}, false, nullptr, "-h"},
      {"unknown option after -c", {"-c", "a.ini", "-v"}, false, nullptr, "-v"},
      {"capital C", {"-C", "a.ini"}, false, nullptr, "-C"},
  };
  for (const ArgsCase& c : cases) {
    // argv[0] is a full path. The checks below require the usage to show only its last component
    // and none of its directories.
    std::vector<const char*> argv = {"/usr/local/bin/passenger-flow"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine cl;
    std::string usage;
    // Results come back through the two out-pointers. On success the usage text is left empty.
    bool ok = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &cl, &usage);
    ASSERT_EQ(ok, c.ok) << c.name;
    if (ok) {
      EXPECT_EQ(cl.conf_path, c.want_path) << c.name;
      EXPECT_EQ(usage, "") << c.name;
      continue;
    }
    // The usage names the option, its description and its default, and says what was wrong.
    EXPECT_NE(usage.find(c.problem), std::string::npos) << c.name << "\n" << usage;
    EXPECT_NE(usage.find("-c"), std::string::npos) << c.name;
    // The description text and the quoted default must appear verbatim in every usage message.
    EXPECT_NE(usage.find("配置文件"), std::string::npos) << c.name;
    EXPECT_NE(usage.find("\"conf.ini\""), std::string::npos) << c.name;
    EXPECT_NE(usage.find("passenger-flow"), std::string::npos) << c.name;
    EXPECT_EQ(usage.find("/usr/local/bin"), std::string::npos) << c.name;
  }
}

// ---- INI rules ----

struct IniCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  const char* want;
};

// A missing section or key reads as an empty string, so rows that want "" cover both empty values
// and absent keys.
TEST(ParseIniTest, Rules) {
  // The first ':' or '=' splits key from value, so "a:b = c" gives key a and value "b = c". '#' or
  // ';' ends a value even without a blank before it. Only backquotes or triple quotes protect
  // them: in "a#b" the cut happens first, leaving the text from the opening quote up to the '#'.
  // After the cut, one matching pair of single or double quotes is removed. Keys above the first
  // header belong to the section named "".
  const IniCase cases[] = {
      {"equals", "[base]\nport = 8080\n", "base", "port", "8080"},
      {"colon", "[base]\nport: 8080\n", "base", "port", "8080"},
      {"no blanks", "[base]\nport=8080", "base", "port", "8080"},
      {"blanks and tabs around key and value", "[base]\n \t port \t=\t 8080 \t\n", "base", "port",
       "8080"},
      {"blanks inside a value are kept", "[base]\nDBDsn = host=db  user=pf\n", "base", "DBDsn",
       "host=db  user=pf"},
      {"first delimiter splits", "[base]\nDBDsn = root:pw@tcp(127.0.0.1:3306)/pf?loc=Local\n",
       "base", "DBDsn", "root:pw@tcp(127.0.0.1:3306)/pf?loc=Local"},
      {"colon before equals", "[base]\na:b = c\n", "base", "a", "b = c"},
      {"empty value", "[base]\nport =\n", "base", "port", ""},
      {"hash comment line", "[base]\n# port = 1\nport = 2\n", "base", "port", "2"},
      {"semicolon comment line", "[base]\n  ; port = 1\n", "base", "port", ""},
      {"comment line of free words", "[base]\n# set the port below\nport = 3\n", "base", "port",
       "3"},
      {"section names are case-sensitive", "[Base]\nport = 1\n", "base", "port", ""},
      {"other-case section keeps its keys", "[Base]\nport = 1\n", "Base", "port", "1"},
      {"keys are case-sensitive", "[base]\nPort = 1\n", "base", "port", ""},
      {"inline hash comment", "[base]\nlogs = true # to stdout\n", "base", "logs", "true"},
      {"inline semicolon comment", "[base]\nlogs = true;yes\n", "base", "logs", "true"},
      {"comment cuts a value without a blank", "[base]\nDBDsn = pass#word\n", "base", "DBDsn",
       "pass"},
      {"backquotes keep comment characters", "[base]\nDBDsn = `pa#ss;word`\n", "base", "DBDsn",
       "pa#ss;word"},
      {"backquotes keep blanks", "[base]\nk = ` a b `\n", "base", "k", " a b "},
      {"backquotes keep inner quotes", "[base]\nk = `\"x\"`\n", "base", "k", "\"x\""},
      {"triple quotes keep comment characters", "[base]\nk = \"\"\"a;b#c\"\"\"\n", "base", "k",
       "a;b#c"},
      {"double quotes removed", "[base]\nk = \"a b\"\n", "base", "k", "a b"},
      {"single quotes removed", "[base]\nk = 'a b'\n", "base", "k", "a b"},
      {"only one pair removed", "[base]\nk = \"'a'\"\n", "base", "k", "'a'"},
      {"mismatched quotes kept", "[base]\nk = \"a'\n", "base", "k", "\"a'"},
      {"one quote alone kept", "[base]\nk = \"\n", "base", "k", "\""},
      {"quoted value with a comment after it", "[base]\nk = \"a\" # note\n", "base", "k", "a"},
      {"comment inside double quotes still cuts", "[base]\nk = \"a#b\"\n", "base", "k", "\"a"},
      {"empty quotes", "[base]\nk = \"\"\n", "base", "k", ""},
      {"last value wins", "[base]\nport = 1\nport = 2\n", "base", "port", "2"},
      {"section opened twice continues", "[base]\nport = 1\n[other]\nport = 3\n[base]\nport = 2\n",
       "base", "port", "2"},
      {"other section unaffected", "[base]\nport = 1\n[other]\nport = 3\n[base]\nport = 2\n",
       "other", "port", "3"},
      {"keys before any section are not base", "port = 1\n[base]\n", "base", "port", ""},
      {"keys before any section go to the default", "port = 1\n[base]\n", "", "port", "1"},
      {"header with blanks and a comment", "  [ base ]  # main\nport = 1\n", "base", "port", "1"},
      {"header followed by semicolon comment", "[base];x\nport = 1\n", "base", "port", "1"},
      {"byte order mark", "\xEF\xBB\xBF[base]\nport = 1\n", "base", "port", "1"},
      {"CRLF line ends", "[base]\r\nport = 1\r\nlogs = true\r\n", "base", "port", "1"},
      {"CRLF with quotes", "[base]\r\nk = \"a\"\r\n", "base", "k", "a"},
      {"CRLF with backquotes", "[base]\r\nk = `a#b`\r\n", "base", "k", "a#b"},
      {"no line end at the end", "[base]\nport = 9", "base", "port", "9"},
      {"UTF-8 value", "[base]\nk = 配置\n", "base", "k", "配置"},
      {"absent section", "[base]\nport = 1\n", "nothere", "port", ""},
  };
  for (const IniCase& c : cases) {
    IniFile ini;
    // An Error tests true only on failure, so every row here must parse cleanly.
    Error err = ParseIni(c.text, &ini);
    ASSERT_FALSE(err) << c.name << ": " << err.text();
    EXPECT_EQ(ini.Get(c.section, c.key), c.want) << c.name;
  }
}

TEST(ParseIniTest, SectionsWithoutKeysAndEmptyFiles) {
  // A header with no keys under it still creates its section.
  IniFile ini;
  ASSERT_FALSE(ParseIni("[base]\n[other]\nk=v\n", &ini));
  EXPECT_TRUE(ini.HasSection("base"));
  EXPECT_TRUE(ini.HasSection("other"));
  EXPECT_FALSE(ini.HasSection("Base"));

  // Texts with no content, blank lines only, a single comment, just a byte order mark, or blanks
  // with CRLF all parse without error. None of them creates a section.
  for (const char* text : {"", "\n\n", "# only a comment\n", "\xEF\xBB\xBF", "  \t \r\n"}) {
    IniFile empty;
    EXPECT_FALSE(ParseIni(text, &empty)) << '"' << text << '"';
    EXPECT_FALSE(empty.HasSection("base"));
  }
}

TEST(ParseIniTest, InvalidLinesAreErrorsNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;  // the error text starts with this
  };
  // Each error starts with "line N: ", counting lines from 1. A CRLF pair counts as one line end.
  // A byte order mark is accepted only at the very start of the text.
  const Case cases[] = {
      {"setting without delimiter", "[base]\nport 8080\n", "line 2: "},
      {"bare word", "[base]\nport = 1\n\ngarbage\n", "line 4: "},
      {"unclosed section header", "[base\nport = 1\n", "line 1: "},
      {"empty section name", "[]\n", "line 1: "},
      {"blank section name", "[  ]\n", "line 1: "},
      {"text after section header", "[base] port = 1\n", "line 1: "},
      {"missing key", "[base]\n= value\n", "line 2: "},
      {"missing key before colon", "[base]\n  : value\n", "line 2: "},
      {"CRLF lines are counted once", "[base]\r\nport = 1\r\nbad\r\n", "line 3: "},
      {"byte order mark in the middle", "[base]\n\xEF\xBB\xBF[other]\n", "line 2: "},
  };
  for (const Case& c : cases) {
    IniFile ini;
    Error err = ParseIni(c.text, &ini);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.text().rfind(c.want, 0), 0u) << c.name << ": " << err.text();
    // Something must follow the "line N: " prefix, so every error gives a reason.
    EXPECT_GT(err.text().size(), std::string(c.want).size()) << c.name << ": says no reason";
  }
}

TEST(ParseIniTest, ErrorsDoNotEchoTheLine) {
  IniFile ini;
  // The error must not copy text from the bad line, so a value written on it never ends up in the
  // message.
  Error err = ParseIni("[base]\nmanage_key 0123456789abcdef0123456789abcdef\n", &ini);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text().find("0123456789abcdef"), std::string::npos) << err.text();
}

// ---- reading from disk ----

class IniFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "pf_config_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern holds the created directory's name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Only files made through Write are removed. rmdir then succeeds only if nothing else was left
    // in the directory.
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    // Binary mode writes CRLF exactly as given. The temporary stream closes at the end of the
    // statement, so the file is complete before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    files_.push_back(path);
    return path;
  }

  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(IniFileOnDiskTest, ReadsAFile) {
  // CRLF line ends on disk read the same as "\n".
  std::string path = Write("conf.ini", "[base]\r\nport = 8080\r\nDBDriver = postgres\r\n");
  IniFile ini;
  Error err = ReadIniFile(path, &ini);
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(ini.Get("base", "port"), "8080");
  EXPECT_EQ(ini.Get("base", "DBDriver"), "postgres");
}

TEST_F(IniFileOnDiskTest, FailuresNameThePathAndTheReason) {
  struct Case {
    const char* name;
    std::string path;
    const char* reason;
  };
  std::string bad = Write("bad.ini", "[base]\nport 8080\n");
  // Open failures carry the system's errno text, and a bad file carries the parser's "line N: "
  // text. Each message also names the path.
  const Case cases[] = {
      {"missing file", dir_ + "/absent.ini", "No such file or directory"},
      {"a directory", dir_, "Is a directory"},
      {"invalid INI", bad, "line 2: "},
  };
  for (const Case& c : cases) {
    IniFile ini;
    Error err = ReadIniFile(c.path, &ini);
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.text().find(c.path), std::string::npos) << c.name << ": " << err.text();
    EXPECT_NE(err.text().find(c.reason), std::string::npos) << c.name << ": " << err.text();
  }
}

TEST_F(IniFileOnDiskTest, UnreadableFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  std::string path = Write("locked.ini", "[base]\n");
  // Mode 0 removes every permission, so opening fails for any user except root, which is why root
  // skips.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  IniFile ini;
  Error err = ReadIniFile(path, &ini);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("Permission denied"), std::string::npos) << err.text();
}

// ---- settings ----

TEST(SettingsFromIniTest, Cases) {
  struct Case {
    const char* name;
    std::string text;
    Settings want;
  };
  // Settings is brace-initialised in the order the checks below read it: port, logs, log_path,
  // DBDriver, DBDsn, SqlLog, manage_key, sign_secret. sign_secret "s;x" reads as "s" because ';'
  // starts a comment, while the backquoted `k#1` keeps its '#'. log_path falls back to "./logs/"
  // when it is missing or empty, and no slash is ever added. Key names must match in letter case,
  // and values are returned as raw text.
  const Case cases[] = {
      {"every key",
       "[base]\nport = 8080\nlogs = true\nlog_path = /var/log/pf/\nDBDriver = mysql\n"
       "DBDsn = u:p@tcp(db:3306)/pf\nSqlLog = true\nmanage_key = `k#1`\nsign_secret = s;x\n",
       {"8080", "true", "/var/log/pf/", "mysql", "u:p@tcp(db:3306)/pf", "true", "k#1", "s"}},
      {"missing keys read empty; log_path has a default",
       "[base]\nport = 1\n",
       {"1", "", "./logs/", "", "", "", "", ""}},
      {"empty log_path takes the default",
       "[base]\nlog_path =\n",
       {"", "", "./logs/", "", "", "", "", ""}},
      {"log_path without a slash is kept as written",
       "[base]\nlog_path = /var/log/pf\n",
       {"", "", "/var/log/pf", "", "", "", "", ""}},
      {"other letter case is not recognised",
       "[base]\nPort = 1\nLOGS = true\nLog_Path = /x/\ndbdriver = mysql\nSQLLOG = true\n",
       {"", "", "./logs/", "", "", "", "", ""}},
      {"values are not interpreted",
       "[base]\nlogs = True\nSqlLog = yes\n",
       {"", "True", "./logs/", "", "", "yes", "", ""}},
      {"other sections are ignored",
       "[db]\nDBDriver = mysql\n[base]\nport = 2\n",
       {"2", "", "./logs/", "", "", "", "", ""}},
      {"no base section", "port = 1\n[main]\nport = 2\n", {"", "", "./logs/", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ASSERT_FALSE(ParseIni(c.text, &ini)) << c.name;
    Settings s = SettingsFromIni(ini);
    EXPECT_EQ(s.port, c.want.port) << c.name;
    EXPECT_EQ(s.logs, c.want.logs) << c.name;
    EXPECT_EQ(s.log_path, c.want.log_path) << c.name;
    EXPECT_EQ(s.DBDriver, c.want.DBDriver) << c.name;
    EXPECT_EQ(s.DBDsn, c.want.DBDsn) << c.name;
    EXPECT_EQ(s.SqlLog, c.want.SqlLog) << c.name;
    EXPECT_EQ(s.manage_key, c.want.manage_key) << c.name;
    EXPECT_EQ(s.sign_secret, c.want.sign_secret) << c.name;
  }
}

}  // namespace
}  // namespace pf

// Startup configuration: the command line (-c names the INI file), the INI reader and the
// settings of section "base". Everything here runs once on the main thread before other
// threads start; the results are plain values, read afterwards without a lock.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/error.h"

namespace pf {

inline constexpr char kDefaultConfPath[] = "conf.ini";

struct CommandLine {
  std::string conf_path = kDefaultConfPath;
};

// Reads argv: "-c path" (also "-c=path", "--c path", "--c=path") selects the configuration
// file. Reading stops at the first argument that is not an option, or after "--"; the rest
// is not used. On any other option, or -c without a path, returns false and sets *usage to
// the problem followed by the usage text (option, description and default), for stderr.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* usage);

// A parsed INI file: section name -> key -> value, all case-sensitive. Keys that come
// before any section header belong to the section named by kDefaultSection.
class IniFile {
 public:
  // No header can name it ("[]" is invalid), so it never collides with a real section.
  static constexpr std::string_view kDefaultSection = "";

  // The value, or "" when the section or the key is absent.
  std::string Get(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;

  // Adds the section if absent (a header with no keys still counts as present).
  void AddSection(std::string_view section);
  // A later Set of the same key replaces the earlier value.
  void Set(std::string_view section, std::string_view key, std::string value);

 private:
  using Section = std::map<std::string, std::string, std::less<>>;
  std::map<std::string, Section, std::less<>> sections_;
};

// Parses INI text into *out (which should be empty). A UTF-8 byte order mark and CRLF line
// ends are accepted. The error names the first bad line by number and says what is wrong;
// *out is then incomplete and should not be used.
Error ParseIni(std::string_view text, IniFile* out);

// Reads and parses the file. A missing or unreadable file gives an error with the system's
// reason; an error always names the path.
Error ReadIniFile(const std::string& path, IniFile* out);

// The texts of section "base". A missing key reads as "".
struct Settings {
  std::string port;
  std::string logs;
  std::string log_path;  // "./logs/" when missing or empty
  std::string DBDriver;
  std::string DBDsn;
  std::string SqlLog;
  std::string manage_key;
  std::string sign_secret;
};

inline constexpr char kDefaultLogPath[] = "./logs/";

Settings SettingsFromIni(const IniFile& ini);

}  // namespace pf

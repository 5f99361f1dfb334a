// Command line and INI reading. The INI reader is line-based: each line is a header, a
// setting, a comment or blank; anything else is an error naming the line, so a typo in the
// file stops startup instead of silently leaving a setting empty. Errors never echo a line's
// text, because a malformed line may hold a secret.
#include "core/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/convert.h"

namespace pf {
namespace {

// Only space and tab count as blanks here, so other whitespace stays part of keys and values.
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kTripleQuote = "\"\"\"";

// Returns an empty view when the text is all blanks; otherwise, for example, " a b\t" gives begin
// 1 and end 3, so "a b".
std::string_view Trim(std::string_view s) {
  size_t begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(kBlanks);
  return s.substr(begin, end - begin + 1);
}

// Applies only where a comment may start a line or follow a section header; inside values
// ParseValue decides.
bool IsCommentStart(char c) { return c == '#' || c == ';'; }

// The problem comes first, then the usage line with the program name and the default configuration
// path.
std::string UsageText(std::string_view program, std::string_view problem) {
  std::string text(problem);
  text += "\nUsage: ";
  text += program;
  text += " [-c path]\n  -c path\t配置文件 (default \"";
  text += kDefaultConfPath;
  text += "\")\n";
  return text;
}

// Takes the part after the last '/', so "/usr/bin/pf" gives "pf"; a missing or empty argv[0] gets
// a fixed name instead.
std::string_view ProgramName(int argc, const char* const* argv) {
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return "passenger-flow";
  std::string_view name(argv[0]);
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The value part of a setting line, blanks around it already dropped.
std::string ParseValue(std::string_view raw) {
  // Enclosed values are taken whole, so they may hold # and ;.
  if (raw.size() >= 2 && raw.front() == '`' && raw.back() == '`') {
    // Everything between the backticks is kept as is, including blanks and comment signs: "`a #b`"
    // gives "a #b".
    return std::string(raw.substr(1, raw.size() - 2));
  }
  // Six quotes at least, so the opening and closing triples never overlap; """""" gives "".
  if (raw.size() >= 2 * kTripleQuote.size() && raw.starts_with(kTripleQuote) &&
      raw.ends_with(kTripleQuote)) {
    return std::string(raw.substr(3, raw.size() - 6));
  }
  // Without enclosing marks, the first # or ; starts a comment even with no blank before it:
  // "8080#port" gives "8080".
  size_t comment = raw.find_first_of("#;");
  if (comment != std::string_view::npos) raw = Trim(raw.substr(0, comment));
  // One matching pair of quotes is removed only after the comment is cut. So "a#b" in double
  // quotes becomes a quote followed by a, and a value holding # or ; needs backticks or triple
  // quotes.
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    raw = raw.substr(1, raw.size() - 2);
  }
  return std::string(raw);
}

Error LineError(size_t line_no, std::string_view what) {
  std::string text = "line ";
  AppendInt(text, static_cast<int64_t>(line_no));
  text += ": ";
  text += what;
  return Error::Of(std::move(text));
}

std::string SystemReason(std::string_view action, const std::string& path, int err) {
  std::string text(action);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(err);
  return text;
}

}  // namespace

// Single and double dashes mean the same. A later -c replaces an earlier one, and without -c out
// keeps its default path.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* usage) {
  std::string_view program = ProgramName(argc, argv);
  for (int i = 1; i < argc; ++i) {
    // A null entry reads as empty and so ends option parsing.
    std::string_view arg(argv[i] == nullptr ? "" : argv[i]);
    if (arg == "--") break;
    // A lone "-" also counts as a non-option and stops the loop.
    if (arg.size() < 2 || arg.front() != '-') break;  // first non-option: the rest is unused
    std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    std::string_view inline_value;
    bool has_inline_value = false;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_inline_value = true;
    }
    // "-cpath", written without a blank or '=', is read as the option name "cpath" and rejected.
    if (name != "c") {
      *usage = UsageText(program, "unknown option: " + std::string(arg));
      return false;
    }
    // "-c=" gives an empty path rather than an error.
    if (has_inline_value) {
      out->conf_path = std::string(inline_value);
    } else if (i + 1 < argc && argv[i + 1] != nullptr) {
      // The next argument is taken even when it starts with '-': "-c -x" selects the path "-x".
      out->conf_path = argv[++i];
    } else {
      *usage = UsageText(program, "option -c needs a path");
      return false;
    }
  }
  return true;
}

// An absent section or key reads the same as a present empty value.
std::string IniFile::Get(std::string_view section, std::string_view key) const {
  auto s = sections_.find(section);
  if (s == sections_.end()) return {};
  auto k = s->second.find(key);
  return k == s->second.end() ? std::string() : k->second;
}

bool IniFile::HasSection(std::string_view section) const {
  return sections_.find(section) != sections_.end();
}

void IniFile::AddSection(std::string_view section) {
  // A repeated header keeps the keys already stored under that name.
  if (!HasSection(section)) sections_.emplace(std::string(section), Section());
}

// Creates the section when needed, because ParseIni never adds the default section before storing
// keys that precede any header.
void IniFile::Set(std::string_view section, std::string_view key, std::string value) {
  auto s = sections_.find(section);
  if (s == sections_.end()) s = sections_.emplace(std::string(section), Section()).first;
  auto k = s->second.find(key);
  if (k != s->second.end()) {
    k->second = std::move(value);
  } else {
    s->second.emplace(std::string(key), std::move(value));
  }
}

// The current section name carries from line to line. On the first bad line the function returns,
// and the settings from earlier lines stay in *out.
Error ParseIni(std::string_view text, IniFile* out) {
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  std::string section(IniFile::kDefaultSection);
  size_t line_no = 0;
  while (!text.empty()) {
    // Blank and comment lines are counted too, so the number matches the line in an editor.
    ++line_no;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A final line without '\n' is still read, and a trailing '\n' adds no extra empty line.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Trim drops only spaces and tabs, so the CR of a CRLF end must go first.
    if (line.ends_with('\r')) line.remove_suffix(1);

    line = Trim(line);
    if (line.empty() || IsCommentStart(line.front())) continue;

    // "[ a ] # note" names section "a"; "[a]x" and "[a]]" are errors.
    if (line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) {
        return LineError(line_no, "section header has no closing \"]\"");
      }
      std::string_view name = Trim(line.substr(1, close - 1));
      if (name.empty()) return LineError(line_no, "section header has an empty name");
      std::string_view rest = Trim(line.substr(close + 1));
      if (!rest.empty() && !IsCommentStart(rest.front())) {
        return LineError(line_no, "unexpected text after the section header");
      }
      // A repeated header re-enters the same section; its keys merge and later values override.
      section = std::string(name);
      out->AddSection(section);
      continue;
    }

    size_t delim = line.find_first_of("=:");
    if (delim == std::string_view::npos) {
      return LineError(line_no, "expected a \"[section]\" header or a \"key = value\" setting");
    }
    std::string_view key = Trim(line.substr(0, delim));
    if (key.empty()) return LineError(line_no, "setting has no key before \"=\" or \":\"");
    out->Set(section, key, ParseValue(Trim(line.substr(delim + 1))));
  }
  return {};
}

Error ReadIniFile(const std::string& path, IniFile* out) {
  // O_CLOEXEC keeps the descriptor out of any program this process later executes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::Of(SystemReason("open", path, errno));
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      // errno is saved before close, which may change it.
      int err = errno;
      ::close(fd);
      return Error::Of(SystemReason("read", path, err));
    }
    if (n == 0) break;
    // The whole file is collected in memory before parsing.
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (Error err = ParseIni(content, out)) return Error::Of(path + ": " + err.text());
  return {};
}

// Only section "base" is read, with case-sensitive keys. Only log_path gets a default; every other
// missing key, the port included, stays "".
Settings SettingsFromIni(const IniFile& ini) {
  constexpr std::string_view kBase = "base";
  Settings s;
  s.port = ini.Get(kBase, "port");
  s.logs = ini.Get(kBase, "logs");
  s.log_path = ini.Get(kBase, "log_path");
  if (s.log_path.empty()) s.log_path = kDefaultLogPath;
  s.DBDriver = ini.Get(kBase, "DBDriver");
  s.DBDsn = ini.Get(kBase, "DBDsn");
  s.SqlLog = ini.Get(kBase, "SqlLog");
  s.manage_key = ini.Get(kBase, "manage_key");
  s.sign_secret = ini.Get(kBase, "sign_secret");
  return s;
}

}  // namespace pf

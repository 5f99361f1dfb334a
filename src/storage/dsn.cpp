// The MySQL form is split the way deployments' existing DSNs expect: the last '/' ends the
// address part, the last '@' before it ends the credentials, and the first ':' in those
// separates user and password, so a password may itself hold ':' , '@' or '/'.
#include "storage/dsn.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/convert.h"

namespace pf {
namespace {

// One fixed mask whatever the password's length, so the masked text does not reveal how long the
// password is.
constexpr std::string_view kStars = "******";

// Strips trailing newlines, carriage returns and spaces so a parser message ends cleanly inside
// one log line.
std::string TrimNewline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Accepts hex digits in either case and returns -1 for any other character, which PercentDecode
// treats as a bad escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies every byte except '%', which must be followed by two hex digits: "a%2Fb" gives "a/b",
// while "%4" or "%zz" fails; a '+' stays a '+'. out is cleared first, so a failure leaves a
// partial result that callers discard.
bool PercentDecode(std::string_view in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    // Both digits must lie inside the text: for "%4", i is 0 and i + 2 equals the size, so it
    // fails.
    if (i + 2 >= in.size()) return false;
    int hi = HexValue(in[i + 1]);
    int lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// Durations as deployments write them: "30s", "500ms", "1m30s", "1.5s". Rounded up to whole
// seconds because that is what the client library takes.
bool ParseDurationSeconds(std::string_view text, unsigned* out) {
  // An empty value is rejected rather than taken as zero.
  if (text.empty()) return false;
  // A bare "0" is the only number allowed without a unit; any other number must have one.
  if (text == "0") {
    *out = 0;
    return true;
  }
  double total = 0;
  size_t i = 0;
  // Each turn reads a number and then the unit after it: "1m30s" gives 1 × 60 + 30 × 1 = 90
  // seconds.
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    // A unit with no number in front of it, such as "s" or "ms5", fails here.
    if (i == start) return false;
    double value = std::strtod(std::string(text.substr(start, i - start)).c_str(), nullptr);
    size_t unit_start = i;
    while (i < text.size() && !((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    std::string_view unit = text.substr(unit_start, i - unit_start);
    double scale;
    if (unit == "h") {
      scale = 3600;
    } else if (unit == "m") {
      scale = 60;
    } else if (unit == "s") {
      scale = 1;
    } else if (unit == "ms") {
      scale = 1e-3;
    } else if (unit == "us" || unit == "\xC2\xB5s") {
      scale = 1e-6;
    } else if (unit == "ns") {
      scale = 1e-9;
    } else {
      // An unknown unit fails, and so does a missing one, as in "30".
      return false;
    }
    total += value * scale;
  }
  // A total above the largest unsigned value fails. Otherwise it is rounded up: "500ms" is 0.5 and
  // gives 1, and "1.5s" gives 2.
  if (total > 4294967295.0) return false;
  *out = static_cast<unsigned>(std::ceil(total));
  return true;
}

// Returns whether text is one of the accepted spellings, not its truth value: "false" returns true
// and "yes" returns false.
bool ParseBool(std::string_view text) {
  for (std::string_view v :
       {"1", "t", "T", "true", "TRUE", "True", "0", "f", "F", "false", "FALSE", "False"}) {
    if (text == v) return true;
  }
  return false;
}

// Pairs are split on '&', and only the value is percent-decoded. Any pair without '=' fails,
// including the empty pair in "a=1&&b=2", while a trailing '&' just ends the loop. One unknown key
// rejects the whole DSN.
Error ParseParams(std::string_view params, MysqlDsn* out) {
  while (!params.empty()) {
    size_t amp = params.find('&');
    std::string_view pair = params.substr(0, amp);
    // The last pair has no '&' after it, so the loop ends once it has been read.
    params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      return Error::Of("invalid DSN: parameter without value: " + std::string(pair));
    }
    std::string_view key = pair.substr(0, eq);
    std::string value;
    if (!PercentDecode(pair.substr(eq + 1), &value)) {
      return Error::Of("invalid DSN: bad escape in the value of " + std::string(key));
    }
    if (key == "charset") {
      // A list names fallbacks; the first one is what the connection asks for.
      out->charset = value.substr(0, value.find(','));
    } else if (key == "timeout" || key == "readTimeout" || key == "writeTimeout") {
      // "readTimeout=30s" stores 30 in read_timeout; the nested conditional picks which field gets
      // the seconds.
      unsigned seconds = 0;
      if (!ParseDurationSeconds(value, &seconds)) {
        return Error::Of("invalid DSN: " + std::string(key) + " is not a duration: " + value);
      }
      (key == "timeout"       ? out->connect_timeout
       : key == "readTimeout" ? out->read_timeout
                              : out->write_timeout) = seconds;
    } else if (key == "parseTime" || key == "allowNativePasswords" || key == "allowOldPasswords" ||
               key == "interpolateParams" || key == "clientFoundRows" ||
               key == "columnsWithAlias") {
      // Times are always read back as local wall clock and parameters are always bound, so
      // these switches of other clients change nothing here; they are only checked.
      if (!ParseBool(value)) {
        return Error::Of("invalid DSN: " + std::string(key) + " is not a boolean: " + value);
      }
    } else if (key == "loc" || key == "collation") {
      // Accepted for compatibility: stored wall clocks are read as the service's local time.
    } else {
      // An unknown key is an error rather than being silently ignored.
      return Error::Of("invalid DSN: unsupported parameter: " + std::string(key));
    }
  }
  return {};
}

// An empty net means the DSN had no parentheses; "user@/db" lands here and keeps the default host
// and port. An address without parentheses, such as "localhost", becomes the net name and fails as
// an unknown network.
Error ParseAddress(std::string_view net, std::string_view addr, MysqlDsn* out) {
  if (net.empty() || net == "tcp" || net == "tcp4" || net == "tcp6") {
    out->unix_socket = false;
    if (addr.empty()) return {};
    std::string_view host = addr;
    std::string_view port;
    // Brackets keep an IPv6 address whole: "[::1]:3307" gives host "::1" and port 3307, whereas
    // splitting at the last ':' would cut inside the address.
    if (addr.front() == '[') {
      size_t close = addr.find(']');
      if (close == std::string_view::npos) {
        return Error::Of("invalid DSN: bad address: " + std::string(addr));
      }
      host = addr.substr(1, close - 1);
      std::string_view rest = addr.substr(close + 1);
      if (!rest.empty()) {
        if (rest.front() != ':') return Error::Of("invalid DSN: bad address: " + std::string(addr));
        port = rest.substr(1);
      }
    } else if (size_t colon = addr.rfind(':'); colon != std::string_view::npos) {
      host = addr.substr(0, colon);
      port = addr.substr(colon + 1);
    }
    out->host = std::string(host);
    if (!port.empty()) {
      int64_t p = 0;
      // The port must be a whole number from 1 to 65535.
      if (!ParseInt64(port, &p) || p <= 0 || p > 65535) {
        return Error::Of("invalid DSN: bad port: " + std::string(port));
      }
      out->port = static_cast<unsigned>(p);
    }
    return {};
  }
  if (net == "unix") {
    out->unix_socket = true;
    // A unix network with empty parentheses uses the default socket path.
    out->socket = addr.empty() ? "/tmp/mysql.sock" : std::string(addr);
    return {};
  }
  return Error::Of("invalid DSN: unknown network: " + std::string(net));
}

// --- masking ---
// Each form's scan yields the byte ranges that hold a password; masking and the redaction of
// parser messages both work from those ranges.

struct Span {
  size_t begin;
  size_t end;
};

// Tests exactly these six bytes, with no dependence on the locale.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsPostgresUrl(std::string_view dsn) {
  return dsn.starts_with("postgresql://") || dsn.starts_with("postgres://");
}

void PostgresUrlPasswords(std::string_view dsn, std::vector<Span>* spans) {
  size_t start = dsn.find("://") + 3;
  // Credentials end at the first '@' before the path, as libpq reads them.
  size_t at = start;
  while (at < dsn.size() && dsn[at] != '@' && dsn[at] != '/') ++at;
  if (at < dsn.size() && dsn[at] == '@') {
    // The colon must come before the '@'; a ':' after it belongs to the host part.
    size_t colon = dsn.find(':', start);
    if (colon != std::string_view::npos && colon < at) spans->push_back({colon + 1, at});
  }
  size_t query = dsn.find('?', start);
  if (query == std::string_view::npos) return;
  // Each '&'-separated query parameter is checked; an 8-character key plus '=' is why the span
  // starts at pos + 9.
  for (size_t pos = query + 1; pos < dsn.size();) {
    size_t end = dsn.find('&', pos);
    if (end == std::string_view::npos) end = dsn.size();
    if (dsn.substr(pos, end - pos).starts_with("password=")) spans->push_back({pos + 9, end});
    pos = end + 1;
  }
}

// Reads key = value pairs the way the keyword form allows: blanks may surround '=', and values may
// be quoted with backslash escapes. In "host=h password = 'a b'", the span covers "'a b'"
// including its quotes.
void PostgresKeywordPasswords(std::string_view dsn, std::vector<Span>* spans) {
  size_t i = 0;
  while (i < dsn.size()) {
    while (i < dsn.size() && IsBlank(dsn[i])) ++i;
    if (i >= dsn.size()) break;
    size_t key_start = i;
    while (i < dsn.size() && dsn[i] != '=' && !IsBlank(dsn[i])) ++i;
    std::string_view key = dsn.substr(key_start, i - key_start);
    while (i < dsn.size() && IsBlank(dsn[i])) ++i;
    if (i < dsn.size() && dsn[i] == '=') ++i;
    while (i < dsn.size() && IsBlank(dsn[i])) ++i;
    size_t value_start = i;
    if (i < dsn.size() && dsn[i] == '\'') {
      ++i;
      while (i < dsn.size() && dsn[i] != '\'') i += dsn[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, dsn.size());  // an unclosed quote runs to the end
    } else {
      while (i < dsn.size() && !IsBlank(dsn[i])) i += dsn[i] == '\\' ? 2 : 1;
      // A trailing backslash steps past the end, hence the clamp.
      i = std::min(i, dsn.size());
    }
    if (key == "password") spans->push_back({value_start, i});
  }
}

// Splits the same way ParseMysqlDsn does, so the masked range is exactly what gets parsed as the
// password: "u:p:x@tcp(h)/db" masks "p:x".
void MysqlPasswords(std::string_view dsn, std::vector<Span>* spans) {
  size_t slash = dsn.rfind('/');
  std::string_view head = slash == std::string_view::npos ? dsn : dsn.substr(0, slash);
  size_t at = head.rfind('@');
  if (at == std::string_view::npos) return;
  size_t colon = head.substr(0, at).find(':');
  if (colon != std::string_view::npos) spans->push_back({colon + 1, at});
}

std::vector<Span> PasswordSpans(std::string_view driver, std::string_view dsn) {
  std::vector<Span> spans;
  // The URL form is recognised by its prefix before the driver name is looked at.
  if (IsPostgresUrl(dsn)) {
    PostgresUrlPasswords(dsn, &spans);
  } else if (driver == "postgres") {
    PostgresKeywordPasswords(dsn, &spans);
  } else if (driver == "mysql") {
    MysqlPasswords(dsn, &spans);
  } else {
    // Unknown driver: nothing says where a password sits, so hide every form we know.
    PostgresKeywordPasswords(dsn, &spans);
    MysqlPasswords(dsn, &spans);
  }
  return spans;
}

// Replaces every occurrence of a password of dsn inside text (parser messages may quote it).
std::string Redact(std::string text, std::string_view driver, std::string_view dsn) {
  for (const Span& s : PasswordSpans(driver, dsn)) {
    // An empty span would match at every position of the text, so it is skipped.
    if (s.end <= s.begin) continue;
    std::string_view secret = dsn.substr(s.begin, s.end - s.begin);
    for (size_t pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + kStars.size())) {
      text.replace(pos, secret.size(), kStars);
    }
  }
  return text;
}

}  // namespace

// Fills a local config and copies it to out only on success, so out is untouched on any error. An
// empty DSN yields all defaults. "u:p@tcp(h:3307)/db?charset=utf8" gives user u, password p, host
// h, port 3307, database db and charset utf8.
Error ParseMysqlDsn(std::string_view dsn, MysqlDsn* out) {
  MysqlDsn cfg;
  size_t slash = dsn.rfind('/');
  if (slash == std::string_view::npos) {
    if (dsn.empty()) {
      *out = cfg;
      return {};
    }
    return Error::Of("invalid DSN: missing the slash separating the database name");
  }
  std::string_view head = dsn.substr(0, slash);
  std::string_view address = head;
  // Without an '@' there are no credentials, and user and password stay empty.
  if (size_t at = head.rfind('@'); at != std::string_view::npos) {
    std::string_view credentials = head.substr(0, at);
    size_t colon = credentials.find(':');
    // Without a ':' the whole credential text is the user name, and the password stays empty.
    cfg.user = std::string(credentials.substr(0, colon));
    if (colon != std::string_view::npos) cfg.password = std::string(credentials.substr(colon + 1));
    address = head.substr(at + 1);
  }
  std::string_view net = address;
  std::string_view addr;
  if (size_t open = address.find('('); open != std::string_view::npos) {
    // Once a '(' is present, the address must end in ')'; "tcp(h:1" fails.
    if (address.back() != ')') {
      return Error::Of("invalid DSN: network address not terminated (missing closing parenthesis)");
    }
    net = address.substr(0, open);
    addr = address.substr(open + 1, address.size() - open - 2);
  }
  if (Error err = ParseAddress(net, addr, &cfg)) return err;

  std::string_view tail = dsn.substr(slash + 1);
  size_t question = tail.find('?');
  // The database name is percent-decoded, so a '/' in it must be written as %2F, since the last
  // raw '/' is taken as the separator.
  if (!PercentDecode(tail.substr(0, question), &cfg.dbname)) {
    return Error::Of("invalid DSN: bad escape in the database name");
  }
  if (question != std::string_view::npos) {
    if (Error err = ParseParams(tail.substr(question + 1), &cfg)) return err;
  }
  *out = std::move(cfg);
  return {};
}

Error CheckPostgresDsn(std::string_view dsn) {
  char* message = nullptr;
  // libpq parses the text without connecting. A null result with no message is reported as out of
  // memory.
  PQconninfoOption* options = PQconninfoParse(std::string(dsn).c_str(), &message);
  if (options == nullptr) {
    // The text is copied and redacted before libpq's buffer is freed on the next line.
    std::string text = message ? Redact(TrimNewline(message), "postgres", dsn) : "out of memory";
    if (message) PQfreemem(message);
    return Error::Of(std::move(text));
  }
  PQconninfoFree(options);
  return {};
}

// Spans are sorted so the text is rebuilt left to right; "u:pw@tcp(h)/db" gives
// "u:******@tcp(h)/db".
std::string MaskDsn(std::string_view driver, std::string_view dsn) {
  std::vector<Span> spans = PasswordSpans(driver, dsn);
  std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin < b.begin; });
  std::string out;
  size_t pos = 0;
  for (const Span& s : spans) {
    // A span that starts inside one already masked is skipped, so the text is never copied
    // backwards.
    if (s.begin < pos) continue;  // overlapping guesses of an unknown driver
    out.append(dsn.substr(pos, s.begin - pos));
    out.append(kStars);
    pos = s.end;
  }
  out.append(dsn.substr(pos));
  return out;
}

}  // namespace pf

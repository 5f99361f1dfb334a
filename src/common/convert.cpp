// Integer texts, parsed with std::from_chars: no locale, no allocation.
#include "common/convert.h"

#include <charconv>

namespace pf {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Trims blanks, drops one leading plus (from_chars accepts only a minus), then needs from_chars to
// use up every remaining byte; so "12a", a bare sign or a value past 64 bits returns false with
// *out untouched.
bool ParseInt64(std::string_view text, int64_t* out) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars would read a second sign ("+-1") as part of the number.
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = v;
  return true;
}

int64_t ToInt64(std::string_view text) {
  int64_t v = 0;
  return ParseInt64(text, &v) ? v : 0;
}

void AppendInt(std::string& out, int64_t value) {
  // Twenty-four bytes fit the longest 64-bit text, the twenty characters of the minimum value with
  // its minus, so to_chars cannot run out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out.append(buf, end);
}

std::string ToString(int64_t value) {
  std::string s;
  AppendInt(s, value);
  return s;
}

}  // namespace pf

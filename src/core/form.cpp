/*
 * Decodes HTML form input into an ordered list of name and value pairs. Query strings and
 * urlencoded bodies go through ParseQuery and PercentDecode; multipart bodies go through
 * ParseMultipart, which relies on HeaderParam to pull the name, filename and boundary parameters
 * out of header values. ParseFormBody picks the decoder from the media type before the first ';',
 * compared without regard to case, and yields no pairs for any other type. Repeated names are kept
 * in input order, and FirstValue returns the earliest one. Malformed pieces are skipped rather
 * than reported.
 */
#include "core/form.h"

#include <strings.h>

namespace pf {
namespace {

// Accepts both letter cases; -1 marks a character that is not a hex digit.
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Callers pair this with a size check, which turns it into a case-insensitive equality test.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ::strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Value of a parameter (name=value or name="value") in a header such as Content-Type.
std::optional<std::string> HeaderParam(std::string_view header, std::string_view name) {
  // The search starts after the first ';', so the leading value, such as the media type or
  // "form-data", is never read as a parameter.
  size_t pos = header.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = header.substr(pos + 1);
    size_t next = rest.find(';');
    std::string_view item = Trim(rest.substr(0, next));
    size_t eq = item.find('=');
    // The length check makes this an exact match without regard to case, so looking up "name"
    // skips a "filename=" item.
    if (eq != std::string_view::npos && Trim(item.substr(0, eq)).size() == name.size() &&
        StartsWithNoCase(Trim(item.substr(0, eq)), name)) {
      std::string_view v = Trim(item.substr(eq + 1));
      // Only one pair of double quotes is stripped; no escapes inside them are processed.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
    // next is measured from rest, which begins at pos + 1, so the next ';' is at pos + 1 + next.
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return std::nullopt;
}

FormValues ParseMultipart(std::string_view body, std::string_view boundary) {
  FormValues out;
  std::string delim = "--" + std::string(boundary);
  size_t pos = body.find(delim);
  while (pos != std::string_view::npos) {
    pos += delim.size();
    // A delimiter followed directly by "--" closes the body, and anything after it is ignored.
    if (body.substr(pos, 2) == "--") break;  // closing delimiter
    // The rest of the delimiter line is skipped; the part's headers start on the following line.
    size_t line_end = body.find("\r\n", pos);
    if (line_end == std::string_view::npos) break;
    size_t headers_end = body.find("\r\n\r\n", line_end);
    if (headers_end == std::string_view::npos) break;
    std::string_view headers = body.substr(line_end + 2, headers_end - line_end - 2);
    size_t content_start = headers_end + 4;
    // The CRLF before the next delimiter belongs to the delimiter, not the content. pos = next + 2
    // later lands on that delimiter.
    size_t next = body.find("\r\n" + delim, content_start);
    // An unterminated part ends parsing, and the parts before it are kept.
    if (next == std::string_view::npos) break;
    std::string_view content = body.substr(content_start, next - content_start);
    std::optional<std::string> name;
    bool is_file = false;
    size_t hpos = 0;
    while (hpos <= headers.size()) {
      size_t hend = headers.find("\r\n", hpos);
      std::string_view h = headers.substr(
          hpos, hend == std::string_view::npos ? std::string_view::npos : hend - hpos);
      if (StartsWithNoCase(h, "content-disposition:")) {
        // 20 is the length of "content-disposition:", so v starts at the header's value.
        std::string_view v = h.substr(20);
        name = HeaderParam(v, "name");
        is_file = HeaderParam(v, "filename").has_value();
      }
      if (hend == std::string_view::npos) break;
      hpos = hend + 2;
    }
    // File parts and parts without a name are dropped. Content is kept as raw bytes, not
    // percent-decoded.
    if (name && !is_file) out.emplace_back(std::move(*name), std::string(content));
    pos = next + 2;
  }
  return out;
}

}  // namespace

// "a%20b+c" with plus_is_space gives "a b c". A '%' not followed by two hex digits, as in "%4" or
// "%zz", makes the whole text fail.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both hex digits must exist: for "%41", i is 0 and i + 2 is 2, which is less than the size
      // 3, and 4 * 16 + 1 gives byte 65.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexVal(text[i + 1]), lo = HexVal(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// "a=1&&b" gives ("a", "1") and ("b", ""). A pair that holds ';' or fails to decode is dropped on
// its own, and the rest are kept.
FormValues ParseQuery(std::string_view query) {
  FormValues out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = PercentDecode(pair.substr(0, eq), true);
    auto value = PercentDecode(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!key || !value) continue;
    out.emplace_back(std::move(*key), std::move(*value));
  }
  return out;
}

FormValues ParseFormBody(std::string_view content_type, std::string_view body) {
  std::string_view media = Trim(content_type.substr(0, content_type.find(';')));
  // 33 is the length of this media type, so together with the prefix test it is a case-insensitive
  // equality, and longer types are rejected.
  if (media.size() == 33 && StartsWithNoCase(media, "application/x-www-form-urlencoded")) {
    return ParseQuery(body);
  }
  if (media.size() == 19 && StartsWithNoCase(media, "multipart/form-data")) {
    auto boundary = HeaderParam(content_type, "boundary");
    // A multipart type with no boundary, or an empty one, yields no values.
    if (!boundary || boundary->empty()) return {};
    return ParseMultipart(body, *boundary);
  }
  return {};
}

// The returned view points into values, so it is valid only while that entry stays unchanged.
std::optional<std::string_view> FirstValue(const FormValues& values, std::string_view name) {
  for (const auto& [k, v] : values) {
    if (k == name) return std::string_view(v);
  }
  return std::nullopt;
}

}  // namespace pf

// A single pass that toggles on every quote: a doubled quote inside a literal closes and
// reopens it, which leaves the state right without special handling.
#include "storage/placeholders.h"

#include "common/convert.h"

namespace pf {

void AppendNumberedPlaceholders(std::string& out, std::string_view sql) {
  bool in_literal = false;
  int64_t next = 1;
  for (char c : sql) {
    if (c == '\'') {
      in_literal = !in_literal;
    } else if (c == '?' && !in_literal) {
      out.push_back('$');
      AppendInt(out, next++);
      continue;
    }
    out.push_back(c);
  }
}

std::string NumberedPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + sql.size() / 4);
  AppendNumberedPlaceholders(out, sql);
  return out;
}

}  // namespace pf

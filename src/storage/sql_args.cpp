// Parameters are appended straight into the arena so a full batch of 1000 values costs no
// allocation once the buffer has grown to size.
#include "storage/sql_args.h"

#include "common/convert.h"

namespace pf {

void SqlArgs::AddInt(int64_t value) {
  size_t offset = arena_.size();
  AppendInt(arena_, value);
  size_t length = arena_.size() - offset;
  arena_.push_back('\0');
  args_.push_back(Arg{value, static_cast<uint32_t>(offset), static_cast<uint32_t>(length), true});
}

void SqlArgs::AddText(std::string_view text) {
  size_t offset = arena_.size();
  arena_.append(text);
  arena_.push_back('\0');
  args_.push_back(Arg{0, static_cast<uint32_t>(offset), static_cast<uint32_t>(text.size()), false});
}

void SqlArgs::AddTime(const Time& t) {
  size_t offset = arena_.size();
  if (!t.IsZero()) {
    // An event's three times are usually the same second: format it once.
    if (!has_last_time_ || t.unix_sec != last_time_sec_ || LocalZone() != last_time_zone_) {
      last_time_text_.clear();
      AppendWallClock(last_time_text_, t.unix_sec, LocalZone());
      last_time_sec_ = t.unix_sec;
      last_time_zone_ = LocalZone();
      has_last_time_ = true;
    }
    arena_.append(last_time_text_);
  }
  size_t length = arena_.size() - offset;
  arena_.push_back('\0');
  args_.push_back(Arg{0, static_cast<uint32_t>(offset), static_cast<uint32_t>(length), false});
}

void SqlArgs::Add(const SqlParam& param) {
  if (const auto* i = std::get_if<int64_t>(&param)) {
    AddInt(*i);
  } else {
    AddText(std::get<std::string>(param));
  }
}

void SqlArgs::AppendForLog(std::string& out) const {
  out.push_back('[');
  for (size_t i = 0; i < args_.size(); ++i) {
    if (i) out.push_back(' ');
    if (args_[i].is_int) {
      out.append(Text(i));
      continue;
    }
    out.push_back('\'');
    for (char c : Text(i)) {
      if (c == '\'') out.push_back('\'');
      out.push_back(c);
    }
    out.push_back('\'');
  }
  out.push_back(']');
}

}  // namespace pf

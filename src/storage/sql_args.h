// Statement parameters: SqlParam for callers, and SqlArgs, the reusable buffer that both
// database drivers bind from. Every value is kept as NUL-terminated text in one arena (what
// libpq's text format wants); integers also keep their binary value (what MariaDB binds).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/time.h"

namespace pf {

// One positional parameter of a where-text: an integer or a text.
using SqlParam = std::variant<int64_t, std::string>;

// Not thread-safe; one statement's parameters. Clear() keeps the capacity, so a buffer that is
// reused for batch after batch stops allocating.
class SqlArgs {
 public:
  void Clear() {
    args_.clear();
    arena_.clear();
  }
  void Reserve(size_t count, size_t text_bytes) {
    args_.reserve(count);
    arena_.reserve(text_bytes);
  }

  void AddInt(int64_t value);
  void AddText(std::string_view text);
  // Local wall clock YYYY-MM-DD HH:MM:SS of t in LocalZone(), fraction cut; the zero time is
  // the empty text (the columns are NOT NULL, so never NULL).
  void AddTime(const Time& t);
  void Add(const SqlParam& param);

  size_t size() const { return args_.size(); }
  bool IsInt(size_t i) const { return args_[i].is_int; }
  int64_t Int(size_t i) const { return args_[i].value; }
  // Text of the parameter (decimal text for integers); the pointer is NUL-terminated and
  // valid until the next Add or Clear.
  std::string_view Text(size_t i) const {
    return std::string_view(arena_.data() + args_[i].offset, args_[i].length);
  }
  const char* CText(size_t i) const { return arena_.data() + args_[i].offset; }
  // Pointer to the stored integer (for drivers that bind by address); stable until next Add.
  const int64_t* IntPtr(size_t i) const { return &args_[i].value; }

  // "[a b 'c']" layout for the statement log: integers bare, texts single-quoted.
  void AppendForLog(std::string& out) const;

 private:
  struct Arg {
    int64_t value;
    uint32_t offset;
    uint32_t length;
    bool is_int;
  };
  std::vector<Arg> args_;
  std::string arena_;
  bool has_last_time_ = false;  // the last time formatted, and its text
  int64_t last_time_sec_ = 0;
  Zone last_time_zone_ = nullptr;
  std::string last_time_text_;
};

}  // namespace pf

// Error values: operations that can fail return one; an empty one means success.
// The text is what callers log, so it is kept exactly as the failing layer wrote it.
#pragma once

#include <string>
#include <utility>

namespace pf {

class [[nodiscard]] Error {
 public:
  Error() = default;
  static Error Of(std::string text) { return Error(std::move(text)); }

  explicit operator bool() const { return failed_; }  // true when this is an error
  const std::string& text() const { return text_; }

 private:
  explicit Error(std::string text) : failed_(true), text_(std::move(text)) {}
  bool failed_ = false;
  std::string text_;
};

}  // namespace pf

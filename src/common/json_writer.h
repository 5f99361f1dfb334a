// Compact JSON writer appending to a caller's buffer. Keys and values are written in call
// order; texts escape <, > and & as \u003c, \u003e, \u0026 and bytes that are not valid
// UTF-8 as \ufffd, so the output is safe to embed in HTML and always valid UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/time.h"

namespace pf {

void AppendJsonString(std::string& out, std::string_view text);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& BeginObject() {
    Sep();
    out_.push_back('{');
    comma_ = false;
    return *this;
  }
  JsonWriter& EndObject() {
    out_.push_back('}');
    comma_ = true;
    return *this;
  }
  JsonWriter& BeginArray() {
    Sep();
    out_.push_back('[');
    comma_ = false;
    return *this;
  }
  JsonWriter& EndArray() {
    out_.push_back(']');
    comma_ = true;
    return *this;
  }

  // Writes "key": ; the value call that follows adds no comma.
  JsonWriter& Key(std::string_view key) {
    Sep();
    AppendJsonString(out_, key);
    out_.push_back(':');
    comma_ = false;
    return *this;
  }
  JsonWriter& String(std::string_view v) {
    Sep();
    AppendJsonString(out_, v);
    comma_ = true;
    return *this;
  }
  JsonWriter& Int(int64_t v);
  JsonWriter& Null() {
    Sep();
    out_.append("null");
    comma_ = true;
    return *this;
  }
  // RFC 3339 text in the time's own zone, Z for a zero offset.
  JsonWriter& TimeValue(const Time& t);
  // An already encoded JSON value.
  JsonWriter& Raw(std::string_view json) {
    Sep();
    out_.append(json);
    comma_ = true;
    return *this;
  }

 private:
  void Sep() {
    if (comma_) out_.push_back(',');
  }
  std::string& out_;
  bool comma_ = false;
};

}  // namespace pf

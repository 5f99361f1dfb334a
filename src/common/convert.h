// Conversions between integers and their decimal texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pf {

// The value of a text of decimal digits (optional sign), blanks around it allowed;
// 0 for anything else, including values beyond 64 bits.
int64_t ToInt64(std::string_view text);

// Strict form of ToInt64: false unless the whole text (blanks around it allowed) is a
// decimal integer that fits 64 bits.
bool ParseInt64(std::string_view text, int64_t* out);

std::string ToString(int64_t value);

// Appends the decimal text of value to out without a temporary.
void AppendInt(std::string& out, int64_t value);

}  // namespace pf

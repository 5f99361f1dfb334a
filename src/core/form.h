// Query strings and form bodies decoded into ordered name/value pairs, the way browsers and
// HTTP clients encode them: '&' separates pairs, '+' is a blank, %XX a byte; a pair with a
// broken escape or a ';' in it is dropped. Multipart bodies contribute their non-file fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {

using FormValues = std::vector<std::pair<std::string, std::string>>;

// Percent-decoding; '+' becomes a blank when plus_is_space. nullopt on a broken escape.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);

FormValues ParseQuery(std::string_view query);
// Fields of an application/x-www-form-urlencoded or multipart/form-data body; empty for any
// other content type or a malformed body.
FormValues ParseFormBody(std::string_view content_type, std::string_view body);

// The first value of name, or nullopt when absent.
std::optional<std::string_view> FirstValue(const FormValues& values, std::string_view name);

}  // namespace pf

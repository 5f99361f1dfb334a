// Placeholder rewriting for PostgreSQL: statements are written with `?` and sent with $1, $2...
#pragma once

#include <string>
#include <string_view>

namespace pf {

// Replaces, left to right, every `?` outside a single-quoted literal by $1, $2, ... and
// appends the result to out. A doubled quote inside a literal keeps the literal open.
void AppendNumberedPlaceholders(std::string& out, std::string_view sql);
std::string NumberedPlaceholders(std::string_view sql);

}  // namespace pf

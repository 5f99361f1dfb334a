// Where an alert's serial number is found in the request URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf {

// The serialNumber query value (decoded) when non-empty; otherwise whatever follows the
// first "serialNumber%3d" in the raw target, undecoded (possibly empty); nullopt when
// neither is there. Some devices percent-encode the '=' of their query, which a query
// parser reads as a key without a value; the second form recovers the number.
std::optional<std::string> FindSerialNumber(std::string_view target);

}  // namespace pf

/*
 * Reads an alert's serial number from a request target: the decoded, non-empty serialNumber query
 * value, else everything after a case-sensitive "serialNumber%3d", including any later parameters.
 */
#include "intake/serial_number.h"

#include "core/form.h"

namespace pf {

std::optional<std::string> FindSerialNumber(std::string_view target) {
  size_t q = target.find('?');
  if (q != std::string_view::npos) {
    FormValues values = ParseQuery(target.substr(q + 1));
    auto v = FirstValue(values, "serialNumber");
    if (v && !v->empty()) return std::string(*v);
  }
  constexpr std::string_view kMarker = "serialNumber%3d";
  size_t m = target.find(kMarker);
  if (m == std::string_view::npos) return std::nullopt;
  return std::string(target.substr(m + kMarker.size()));
}

}  // namespace pf

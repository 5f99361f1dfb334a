/*
 * Splits the request target at its first '?' into path and query, finds headers by
 * case-insensitive name in received order, and builds the standard 404 reply.
 */
#include "core/http_types.h"

#include <strings.h>

namespace pf {

std::string_view HttpRequest::Path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::string_view HttpRequest::RawQuery() const {
  std::string_view t = target;
  size_t q = t.find('?');
  return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

std::string_view HttpRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // Sizes are compared first, so strncasecmp never reads past either name.
    if (k.size() == name.size() && ::strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return {};
}

HttpResponse NotFoundReply() {
  HttpResponse r = HttpResponse::Text("404 page not found\n", 404);
  r.WithHeader("X-Content-Type-Options", "nosniff");
  return r;
}

}  // namespace pf

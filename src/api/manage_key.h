// The management key check shared by the monitoring and recomputation routes: the query
// parameter `key` must be non-empty and equal to the configured key.
#pragma once

#include <string>
#include <string_view>

#include "core/http_types.h"

namespace pf {

// Set once at startup, before the server runs.
void SetManageKey(std::string key);
// Compares in constant time, so the reply time tells nothing about the key.
bool ManageKeyOk(const HttpRequest& request);
// The refusal every management route sends (status 200).
HttpResponse ParamError();

// Constant-time equality of two texts (the length is not hidden).
bool SecretEquals(std::string_view a, std::string_view b);

}  // namespace pf

/*
 * Keeps the management key in one process-wide string and accepts a request only when its `key`
 * query value is non-empty, a key has been set and SecretEquals finds the two equal.
 */
#include "api/manage_key.h"

#include "core/form.h"

namespace pf {
namespace {
std::string g_manage_key;
}

void SetManageKey(std::string key) { g_manage_key = std::move(key); }

bool SecretEquals(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  // When the lengths differ, a is compared with itself, so diff stays 1 while the loop still runs
  // over a.
  std::string_view other = a.size() == b.size() ? b : a;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ other[i]);
  }
  return diff == 0;
}

bool ManageKeyOk(const HttpRequest& request) {
  FormValues query = ParseQuery(request.RawQuery());
  auto key = FirstValue(query, "key");
  return key && !key->empty() && !g_manage_key.empty() && SecretEquals(*key, g_manage_key);
}

HttpResponse ParamError() { return HttpResponse::Text("参数错误"); }

}  // namespace pf

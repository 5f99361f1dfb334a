// Request and reply as the routes see them, free of any HTTP library so that route logic
// builds and tests without a socket.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {

struct HttpRequest {
  std::string method;
  std::string target;  // path and raw query exactly as received
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string body_error;  // set when reading the body failed; body then holds what arrived

  std::string_view Path() const;
  std::string_view RawQuery() const;  // after the first '?', empty when none
  // First header with that name (case-insensitive); empty when absent.
  std::string_view Header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  static HttpResponse Text(std::string body, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  HttpResponse& WithHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// Sends the reply; callable once, from any thread.
using Reply = std::function<void(HttpResponse)>;
using Handler = std::function<void(HttpRequest&& request, Reply reply)>;
// Answers a request whose body is over the route's bound (size: declared or read so far).
using OversizeHandler = std::function<HttpResponse(const HttpRequest& header_only, uint64_t size)>;

// The standard reply to a path without a route.
HttpResponse NotFoundReply();

}  // namespace pf

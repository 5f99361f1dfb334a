// The HTTP/1.1 listener and its route table: exact path match, any method, keep-alive.
// Connections are served asynchronously on a few I/O threads; a handler gets the whole
// request and a Reply callback it may call later from any thread, so no thread waits on a
// slow route or a full queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "core/http_types.h"

namespace pf {

inline constexpr uint64_t kDefaultMaxBody = 1 << 20;

class HttpServer {
 public:
  explicit HttpServer(int io_threads = 2);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Registers a route before Listen. Bodies over kDefaultMaxBody get on_oversize's reply (or a
  // plain 413) and the connection is closed.
  void Handle(std::string path, Handler handler, OversizeHandler on_oversize = nullptr);

  // Binds ":" + port on all interfaces (empty port: the system picks one).
  Error Listen(std::string_view port);
  uint16_t port() const;
  // Serves on the I/O threads (the caller's among them) until Stop; returns when stopped.
  void Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pf

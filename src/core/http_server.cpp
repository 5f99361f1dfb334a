// Boost.Beast server. Each connection reads one request at a time, header and body in one
// read (an over-long declared body is refused before any of it is read), then runs the
// route's handler. Replies from other threads are dispatched back to the connection's
// I/O thread.
#include "core/http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/convert.h"
#include "core/log.h"

namespace pf {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct Route {
  Handler handler;
  OversizeHandler on_oversize;
};

struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Routes = std::unordered_map<std::string, Route, PathHash, std::equal_to<>>;

HttpRequest FromHeader(const http::request_parser<http::string_body>::value_type& msg) {
  HttpRequest req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  req.headers.reserve(8);
  for (const auto& f : msg)
    req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  return req;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, const Routes& routes)
      : stream_(std::move(socket)), routes_(routes) {}

  void Start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
  }

 private:
  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(1 << 20);
    // Every route shares the default bound, so one read takes header and body; the parser
    // refuses a declared length over it before reading any of the body.
    parser_->body_limit(kDefaultMaxBody);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       self->OnRead(ec);
                     });
  }

  void OnRead(beast::error_code ec) {
    // A declared length over the bound fails as soon as the header is parsed (the parser has
    // not yet marked the header done then); the header fields are complete all the same.
    if (ec && ec != http::error::body_limit && !parser_->is_header_done()) return Close();
    auto& msg = parser_->get();
    std::string_view target(msg.target().data(), msg.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    auto it = routes_.find(path);
    route_ = it == routes_.end() ? nullptr : &it->second;
    if (ec == http::error::body_limit) {
      auto len = parser_->content_length();
      return Oversize(len ? *len : msg.body().size() + 1);
    }
    keep_alive_ = !ec && msg.keep_alive();
    HttpRequest req = FromHeader(msg);
    req.body = std::move(msg.body());
    if (ec) req.body_error = ec.message();
    if (route_ == nullptr) return Send(NotFoundReply());
    if (ec && ec != http::error::partial_message && ec != net::error::eof &&
        ec != net::error::connection_reset) {
      return Close();
    }
    auto self = shared_from_this();
    route_->handler(std::move(req), [self](HttpResponse res) {
      net::dispatch(self->stream_.get_executor(),
                    [self, r = std::move(res)]() mutable { self->Send(std::move(r)); });
    });
  }

  void Oversize(uint64_t size) {
    keep_alive_ = false;
    HttpRequest header = FromHeader(parser_->get());
    HttpResponse res = route_ && route_->on_oversize
                           ? route_->on_oversize(header, size)
                           : HttpResponse::Text("request body too large\n", 413);
    Send(std::move(res));
  }

  void Send(HttpResponse res) {
    auto msg = std::make_shared<http::response<http::string_body>>();
    msg->result(static_cast<unsigned>(res.status));
    msg->version(11);
    bool has_type = false;
    for (auto& [k, v] : res.headers) {
      if (beast::iequals(k, "Content-Type")) has_type = true;
      msg->insert(k, v);
    }
    if (!has_type) msg->set(http::field::content_type, "text/plain; charset=utf-8");
    msg->body() = std::move(res.body);
    msg->keep_alive(keep_alive_);
    msg->prepare_payload();
    http::async_write(stream_, *msg,
                      [self = shared_from_this(), msg](beast::error_code ec, size_t) {
                        if (ec || !self->keep_alive_) return self->Close();
                        self->ReadHeader();
                      });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  const Routes& routes_;
  const Route* route_ = nullptr;
  bool keep_alive_ = true;
};

}  // namespace

// One io_context per I/O thread, each connection bound to one of them: a connection's
// handlers then never run concurrently, so no strand is needed, and the threads do not wake
// each other through a shared scheduler.
struct HttpServer::Impl {
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::unique_ptr<tcp::acceptor> acceptor;
  Routes routes;
  size_t next = 0;

  void Accept() {
    net::io_context& ctx = *contexts[next++ % contexts.size()];
    acceptor->async_accept(ctx, [this](beast::error_code ec, tcp::socket s) {
      if (!acceptor->is_open()) return;
      if (!ec) {
        beast::error_code ignored;
        s.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Session>(std::move(s), routes)->Start();
      }
      Accept();
    });
  }
};

HttpServer::HttpServer(int io_threads) : impl_(std::make_unique<Impl>()) {
  for (int i = 0; i < std::max(io_threads, 1); ++i) {
    impl_->contexts.push_back(std::make_unique<net::io_context>(1));
  }
  impl_->acceptor = std::make_unique<tcp::acceptor>(*impl_->contexts[0]);
}

HttpServer::~HttpServer() = default;

void HttpServer::Handle(std::string path, Handler handler, OversizeHandler on_oversize) {
  impl_->routes[std::move(path)] = Route{std::move(handler), std::move(on_oversize)};
}

Error HttpServer::Listen(std::string_view port) {
  uint16_t port_num = 0;
  if (!port.empty()) {
    int64_t v = 0;
    if (!ParseInt64(port, &v) || v < 0 || v > 65535 ||
        port.find_first_not_of("0123456789") != std::string_view::npos) {
      return Error::Of("listen tcp: address :" + std::string(port) + ": invalid port");
    }
    port_num = static_cast<uint16_t>(v);
  }
  tcp::acceptor& acceptor = *impl_->acceptor;
  auto try_bind = [&](const tcp& proto) -> beast::error_code {
    beast::error_code ec;
    acceptor.open(proto, ec);
    if (ec) return ec;
    if (proto == tcp::v6()) acceptor.set_option(net::ip::v6_only(false), ec);
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    acceptor.bind(tcp::endpoint(proto, port_num), ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      beast::error_code ignored;
      acceptor.close(ignored);
    }
    return ec;
  };
  beast::error_code ec = try_bind(tcp::v6());
  if (ec && ec != net::error::address_in_use && ec != net::error::access_denied) {
    ec = try_bind(tcp::v4());
  }
  if (ec) return Error::Of("listen tcp :" + std::string(port) + ": " + ec.message());
  impl_->Accept();
  return {};
}

uint16_t HttpServer::port() const {
  beast::error_code ec;
  auto ep = impl_->acceptor->local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void HttpServer::Run() {
  std::vector<std::thread> extra;
  // Keep every context running while it has no connection yet.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  for (auto& ctx : impl_->contexts) guards.push_back(net::make_work_guard(*ctx));
  for (size_t i = 1; i < impl_->contexts.size(); ++i) {
    extra.emplace_back([ctx = impl_->contexts[i].get()] { ctx->run(); });
  }
  impl_->contexts[0]->run();
  for (auto& t : extra) t.join();
}

void HttpServer::Stop() {
  net::dispatch(*impl_->contexts[0], [this] {
    beast::error_code ignored;
    impl_->acceptor->close(ignored);
  });
  for (auto& ctx : impl_->contexts) ctx->stop();
}

}  // namespace pf

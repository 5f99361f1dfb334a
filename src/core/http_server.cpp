// Boost.Beast server. Each connection lives on its own strand and reads one request at a
// time: header first, so an over-long declared body is refused before any of it is read,
// then the body, then the route's handler. Replies from other threads are posted back to
// the connection's strand.
#include "core/http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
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
  uint64_t max_body;
};

using Routes = std::unordered_map<std::string, Route>;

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
    parser_->body_limit(boost::none);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return Close();
    auto& msg = parser_->get();
    std::string_view target(msg.target().data(), msg.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    auto it = routes_.find(std::string(path));
    route_ = it == routes_.end() ? nullptr : &it->second;
    uint64_t limit = route_ ? route_->max_body : kDefaultMaxBody;
    if (auto len = parser_->content_length(); len && *len > limit) return Oversize(*len);
    parser_->body_limit(limit);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code e, size_t) { self->OnBody(e); });
  }

  void OnBody(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      return Oversize(parser_->get().body().size() + 1);
    }
    auto& msg = parser_->get();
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

struct HttpServer::Impl {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  Routes routes;

  void Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket s) {
      if (!acceptor.is_open()) return;
      if (!ec) {
        beast::error_code ignored;
        s.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Session>(std::move(s), routes)->Start();
      }
      Accept();
    });
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}
HttpServer::~HttpServer() = default;

void HttpServer::Handle(std::string path, Handler handler, OversizeHandler on_oversize,
                        uint64_t max_body) {
  impl_->routes[std::move(path)] = Route{std::move(handler), std::move(on_oversize), max_body};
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
  auto try_bind = [&](const tcp& proto) -> beast::error_code {
    beast::error_code ec;
    impl_->acceptor.open(proto, ec);
    if (ec) return ec;
    if (proto == tcp::v6()) impl_->acceptor.set_option(net::ip::v6_only(false), ec);
    impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    impl_->acceptor.bind(tcp::endpoint(proto, port_num), ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      beast::error_code ignored;
      impl_->acceptor.close(ignored);
    }
    return ec;
  };
  beast::error_code ec = try_bind(tcp::v6());
  if (ec && ec != net::error::address_in_use && ec != net::error::access_denied)
    ec = try_bind(tcp::v4());
  if (ec) return Error::Of("listen tcp :" + std::string(port) + ": " + ec.message());
  impl_->Accept();
  return {};
}

uint16_t HttpServer::port() const {
  beast::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void HttpServer::Run(int threads) {
  std::vector<std::thread> extra;
  for (int i = 1; i < threads; ++i) extra.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : extra) t.join();
}

void HttpServer::Stop() {
  net::dispatch(impl_->ioc, [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
  });
  impl_->ioc.stop();
}

}  // namespace pf

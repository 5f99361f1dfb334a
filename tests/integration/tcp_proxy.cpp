// One thread accepts; each forwarded connection gets one thread that polls both sockets.
// Cutting shuts the sockets down, which ends those threads' polls.
#include "tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pf::testing {

// Binding port 0 on loopback lets the kernel choose a free port, read back through getsockname.
// The wake pipe lets the destructor interrupt the acceptor's blocking poll. Any setup failure
// throws before the acceptor thread starts.
TcpProxy::TcpProxy(std::string host, int port) : host_(std::move(host)), target_port_(port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("proxy setup: ") + std::strerror(errno));
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TcpProxy::~TcpProxy() {
  stopping_ = true;
  char c = 0;
  (void)!::write(wake_[1], &c, 1);
  acceptor_.join();
  // The acceptor is joined first, so no new pump can appear. CutAll then makes every pump's poll
  // return.
  CutAll();
  std::vector<std::thread> pumps;
  {
    std::lock_guard lock(mu_);
    pumps.swap(pumps_);
  }
  // Pumps are joined outside mu_, because each Pump takes mu_ on exit and would otherwise block
  // forever.
  for (auto& t : pumps) t.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void TcpProxy::SetDown(bool down) {
  // down_ is set before the cut, so a connection accepted meanwhile is refused rather than
  // forwarded.
  down_ = down;
  if (down) CutAll();
}

void TcpProxy::CutAll() {
  std::lock_guard lock(mu_);
  // shutdown, not close: Pump still owns and closes these descriptors, and its poll wakes with a
  // read of 0.
  for (int fd : live_fds_) ::shutdown(fd, SHUT_RDWR);
}

int TcpProxy::ConnectTarget() const {
  // A host starting with '/' is a unix socket path; snprintf truncates any path longer than
  // sun_path.
  if (!host_.empty() && host_[0] == '/') {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", host_.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host_.c_str(), std::to_string(target_port_).c_str(), &hints, &res) != 0) {
    return -1;
  }
  int fd = -1;
  // Each resolved address is tried in turn until one connects; if none does, the result is -1.
  for (addrinfo* a = res; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(res);
  return fd;
}

void TcpProxy::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (::poll(fds, 2, -1) < 0) continue;
    // Any readiness on the wake pipe ends the loop, even with a connection still waiting to be
    // accepted.
    if (fds[1].revents) return;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    int server = down_ ? -1 : ConnectTarget();
    // When down, or when the target is unreachable, the accepted client is closed at once, so its
    // engine sees the connection drop.
    if (server < 0) {
      ::close(client);
      continue;
    }
    // Both descriptors are registered under mu_ before the pump starts, so a concurrent CutAll can
    // reach them.
    std::lock_guard lock(mu_);
    live_fds_.push_back(client);
    live_fds_.push_back(server);
    pumps_.emplace_back([this, client, server] { Pump(client, server); });
  }
}

void TcpProxy::Pump(int client, int server) {
  char buf[16384];
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  bool open = true;
  // One thread serves both directions, moving at most 16 KiB per read. The inner loop writes until
  // all n bytes are passed on, since a write may be partial.
  while (open && ::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2 && open; ++i) {
      if (!fds[i].revents) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // EOF or an error on either side ends forwarding in both directions.
      if (n <= 0) {
        open = false;
        break;
      }
      for (ssize_t off = 0; off < n;) {
        ssize_t w = ::write(fds[1 - i].fd, buf + off, n - off);
        if (w <= 0) {
          open = false;
          break;
        }
        off += w;
      }
    }
  }
  // Removal happens under mu_, so CutAll never shuts down a descriptor number that has already
  // been closed.
  std::lock_guard lock(mu_);
  for (int fd : {client, server}) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    live_fds_.erase(std::find(live_fds_.begin(), live_fds_.end(), fd));
  }
}

}  // namespace pf::testing

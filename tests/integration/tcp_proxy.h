// A TCP forwarder for fault injection: the engine connects through it to a real server, and a
// test can cut every connection and refuse new ones (server gone), then let them through
// again (server back), without touching the server that other tests share.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pf::testing {

class TcpProxy {
 public:
  // Target: a TCP host:port, or a unix socket path when host starts with '/'.
  TcpProxy(std::string host, int port);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  // Port on 127.0.0.1 that forwards to the target.
  int port() const { return port_; }
  // Down: open connections are cut and new ones are closed right after they are accepted.
  void SetDown(bool down);

 private:
  void AcceptLoop();
  void Pump(int client, int server);
  int ConnectTarget() const;
  void CutAll();

  const std::string host_;
  const int target_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> down_{false};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> live_fds_;       // guarded by mu_
  std::vector<std::thread> pumps_;  // guarded by mu_
};

}  // namespace pf::testing

// Runs the built service binary as a child process with a temporary working directory and
// conf.ini, and talks to it over plain HTTP on loopback.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace pf::e2e {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool Has(const std::string& name) const { return headers.count(name) > 0; }
};

// One HTTP/1.1 exchange on a fresh connection (Connection: close). Status 0 on failure.
HttpReply HttpCall(int port, const std::string& method, const std::string& target,
                   const std::string& body = "",
                   const std::vector<std::string>& extra_headers = {});
// Sends raw bytes and returns everything the server sends back until it closes.
std::string RawExchange(int port, const std::string& bytes);

// A free TCP port on loopback (the kernel's choice, released again).
int FreePort();

class Service {
 public:
  Service();
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& dir() const { return dir_; }
  void WriteFile(const std::string& name, const std::string& content) const;

  // Starts the binary in dir() with args; environment TZ set to tz when not empty.
  void Start(const std::vector<std::string>& args, const std::string& tz = "Asia/Shanghai");
  // Starts with a conf.ini holding [base] and the given lines, on a free port, and waits
  // until the port answers. Returns false when the service did not come up.
  bool StartWithConf(const std::string& base_lines, const std::string& tz = "Asia/Shanghai");
  // Waits for the process to end; returns its exit status, or -1 on timeout.
  int WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Kill();

  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until standard output or standard error holds text.
  bool WaitForOutput(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  int port() const { return port_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A conf.ini line set that starts the service against a database that is not there.
std::string OfflineDbLines(const std::string& key = "k0123456789abcdef0123456789abcde");

}  // namespace pf::e2e

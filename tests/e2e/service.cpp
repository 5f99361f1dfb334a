/*
 * Runs the built service as a child process and exchanges HTTP with it over loopback. A Service
 * owns a fresh temporary directory: conf.ini is written there, the child runs with it as working
 * directory, and its stdout and stderr go to files there. The tests read those files while the
 * child is still running. The usual order is to construct, then StartWithConf (or WriteFile plus
 * Start), then issue HttpCall or RawExchange requests against port(), then WaitExit or Kill. The
 * destructor kills the child and removes the directory. Each HTTP exchange opens its own
 * connection and reads until the server closes it.
 */
#include "service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pf::e2e {
namespace {

// Returns a connected socket, or -1 when nothing accepts on the port. StartWithConf uses that -1
// to poll for readiness.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // A ten-second receive timeout makes RawExchange's read loop end even when the server never
  // closes the connection.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Returns an empty string when the connection fails. Otherwise it returns the raw bytes received
// until the peer closes, an error occurs, or the receive timeout runs out.
std::string RawExchange(int port, const std::string& bytes) {
  int fd = Connect(port);
  if (fd < 0) return {};
  size_t off = 0;
  while (off < bytes.size()) {
    // Loops because send may accept only part of the buffer. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Connection: close makes the server close after its reply, which ends RawExchange's read loop.
// Content-Length is sent even when it is 0. If the reply does not start with "HTTP/1.1 " or has no
// blank line, the default reply with status 0 comes back.
HttpReply HttpCall(int port, const std::string& method, const std::string& target,
                   const std::string& body, const std::vector<std::string>& extra_headers) {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& h : extra_headers) req += h + "\r\n";
  req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string raw = RawExchange(port, req);
  HttpReply reply;
  size_t head_end = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos) return reply;
  // Reads the code right after the "HTTP/1.1 " prefix. For "HTTP/1.1 404 Not Found", atoi gives
  // 404.
  reply.status = std::atoi(raw.c_str() + 9);
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  // Drops the status line so that only header lines reach the loop.
  std::getline(head, line);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Names are stored lower-cased. A repeated header keeps only its last value.
    reply.headers[Lower(line.substr(0, colon))] = value;
  }
  // The body is everything after the first blank line. It is not cut to Content-Length.
  reply.body = raw.substr(head_end + 4);
  return reply;
}

// Binding port 0 lets the kernel pick a port. The socket is then closed, so the service can bind
// that port afterwards.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

Service::Service() {
  // mkdtemp replaces the X characters in place, so each Service gets its own directory.
  char tmpl[] = "/tmp/pf-e2e-XXXXXX";
  dir_ = ::mkdtemp(tmpl);
}

Service::~Service() {
  Kill();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing in the destructor.
  std::filesystem::remove_all(dir_, ec);
}

void Service::WriteFile(const std::string& name, const std::string& content) const {
  std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
}

// Returns at once in the parent without waiting. Readiness is checked by StartWithConf, and the
// end of the process by WaitExit.
void Service::Start(const std::vector<std::string>& args, const std::string& tz) {
  pid_ = ::fork();
  if (pid_ == 0) {
    // _Exit ends the child without running the parent's atexit handlers or flushing its streams.
    // Status 127 then shows that the binary never ran.
    if (::chdir(dir_.c_str()) != 0) std::_Exit(127);
    // Relative paths resolve inside dir_ after the chdir, so Stdout and Stderr find these files
    // there.
    int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!tz.empty()) ::setenv("TZ", tz.c_str(), 1);
    std::vector<char*> argv;
    std::string bin = PF_BINARY;
    argv.push_back(bin.data());
    // execv takes non-const char pointers, so the arguments are copied first.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    std::_Exit(127);
  }
}

// The port is chosen before conf.ini is written, because the file carries it. base_lines follow
// the [base] header and the port line.
bool Service::StartWithConf(const std::string& base_lines, const std::string& tz) {
  port_ = FreePort();
  WriteFile("conf.ini", "[base]\nport = " + std::to_string(port_) + "\n" + base_lines);
  Start({}, tz);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = Connect(port_);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    int status = 0;
    // If the child has already exited, it is reaped here. Setting pid_ to -1 stops Kill from
    // signalling a reused pid.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On timeout the child may still be running. Kill or the destructor ends it.
  return false;
}

// Returns the exit code, or 128 plus the signal number when a signal ended the process; for
// example, SIGKILL (9) gives 137. Returns -1 on timeout, or at once when no child is running.
int Service::WaitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The blocking waitpid reaps the child, so the pid cannot be signalled again.
void Service::Kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

// Reads the whole file on every call, so each call sees output written since the last one.
std::string Service::Stdout() const { return ReadFile(dir_ + "/stdout.txt"); }
std::string Service::Stderr() const { return ReadFile(dir_ + "/stderr.txt"); }

// The do-while checks at least once, even with a zero timeout. Both files are read again every 20
// ms.
bool Service::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (Stdout().find(text) != std::string::npos || Stderr().find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// StartWithConf places these lines under [base]. The key becomes the service's manage_key.
std::string OfflineDbLines(const std::string& key) {
  // Port 9 (discard) on loopback: nothing listens, every statement fails fast.
  return "DBDriver = postgres\nDBDsn = host=127.0.0.1 port=9 dbname=x user=u password=SecretPw1 "
         "connect_timeout=1\nmanage_key = " +
         key + "\n";
}

}  // namespace pf::e2e

// Records are assembled in full before the lock is taken, and written with write(2) so no
// stdio buffer can split or delay them.
#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/time.h"

namespace pf {
namespace {

std::mutex g_mu;
int g_file_fd = -1;        // guarded by g_mu
bool g_to_stdout = false;  // guarded by g_mu
// Log reads this without g_mu; when non-null, it gets each record instead of stdout, stderr or the
// file.
std::atomic<void (*)(std::string_view)> g_sink{nullptr};

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    // write may take only part of the data, so loop; EINTR retries, any other error drops the
    // rest.
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

Error LogToStdoutAndFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0766);
  if (fd < 0) return Error::Of("open " + path + ": " + std::strerror(errno));
  std::lock_guard lock(g_mu);
  if (g_file_fd >= 0) ::close(g_file_fd);
  g_file_fd = fd;
  g_to_stdout = true;
  return {};
}

void LogToStderr() {
  std::lock_guard lock(g_mu);
  if (g_file_fd >= 0) ::close(g_file_fd);
  g_file_fd = -1;
  g_to_stdout = false;
}

void Log(std::string_view message) {
  std::string record;
  // 21 bytes: the 19-character timestamp, the blank and a possible trailing line feed.
  record.reserve(message.size() + 21);
  Time now = Now();
  record = UnixToStr(now.unix_sec, "Y/m/d H:i:s");
  record.push_back(' ');
  record.append(message);
  // record is never empty here, so back() is valid; a message already ending in a line feed gets
  // no second one.
  if (record.back() != '\n') record.push_back('\n');
  if (auto sink = g_sink.load(std::memory_order_acquire)) {
    sink(record);
    return;
  }
  std::lock_guard lock(g_mu);
  // Holding g_mu across both writes keeps records from concurrent calls whole and in the same
  // order in both outputs.
  if (g_to_stdout) {
    WriteAll(STDOUT_FILENO, record);
    if (g_file_fd >= 0) WriteAll(g_file_fd, record);
  } else {
    WriteAll(STDERR_FILENO, record);
  }
}

void SetLogSinkForTest(void (*sink)(std::string_view record)) {
  g_sink.store(sink, std::memory_order_release);
}

}  // namespace pf

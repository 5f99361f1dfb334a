// The process log: one record per call, "YYYY/MM/DD HH:MM:SS message\n", written whole under
// one lock to standard error, or to standard output and then the log file.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "common/error.h"

namespace pf {

// Sends the log to standard output and the file at path (opened for appending, created
// with mode 0766 before the umask). Error when the file cannot be opened; no directory is made.
Error LogToStdoutAndFile(const std::string& path);
// Sends the log to standard error (the default).
void LogToStderr();

void Log(std::string_view message);

template <typename... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
  Log(fmt::format(format, std::forward<Args>(args)...));
}

// Tests read what was logged through this hook; null restores normal output.
void SetLogSinkForTest(void (*sink)(std::string_view record));

}  // namespace pf

// Data source names of the two drivers: validation without connecting, the MySQL form
// [user[:password]@][tcp(host:port)|unix(/path)]/dbname[?param=value&...], and masking of the
// password for the startup log.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace pf {

struct MysqlDsn {
  std::string user;
  std::string password;
  bool unix_socket = false;  // true: socket holds the path; false: TCP to host:port
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string socket;
  std::string dbname;
  std::string charset = "utf8mb4";
  // Seconds; 0 leaves the client library's default.
  unsigned connect_timeout = 0;
  unsigned read_timeout = 0;
  unsigned write_timeout = 0;
};

// Error text says what is wrong with the DSN; it never contains the password.
Error ParseMysqlDsn(std::string_view dsn, MysqlDsn* out);

// libpq's own parser (key=value strings and postgres:// URLs); the error is libpq's message.
Error CheckPostgresDsn(std::string_view dsn);

// The DSN with its password replaced by asterisks. Works on DSNs that do not parse too (best
// effort that errs towards hiding more); never shows the password.
std::string MaskDsn(std::string_view driver, std::string_view dsn);

}  // namespace pf

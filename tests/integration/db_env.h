// What the integration tests share: the servers named by PF_TEST_PG_DSN and PF_TEST_MYSQL_DSN
// (tests skip when one is unset), engines on them or through a cutting proxy, a pinned local
// zone and clock, and device numbers no other test run uses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "storage/engine.h"
#include "tcp_proxy.h"

namespace pf::testing {

struct DriverCase {
  const char* driver;   // "postgres" or "mysql"
  const char* env_var;  // where its DSN comes from
};

inline void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.driver; }

inline const DriverCase kDrivers[] = {{"postgres", "PF_TEST_PG_DSN"},
                                      {"mysql", "PF_TEST_MYSQL_DSN"}};

inline std::string DriverName(const ::testing::TestParamInfo<DriverCase>& info) {
  return info.param.driver;
}

// Base fixture: skips without a DSN, pins Asia/Shanghai as the local zone and a fixed clock,
// and creates an engine whose statement log is captured.
class DbTest : public ::testing::TestWithParam<DriverCase> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An engine on the real server, or through a new proxy (kept in proxy_).
  std::unique_ptr<Engine> Connect();
  std::unique_ptr<Engine> ConnectThroughProxy();
  // The INSERT lines of the statement log so far.
  std::vector<std::string> InsertLines() const;
  // A device number unique to this process and call.
  std::string NewSerial();
  // Sets the pinned clock (local wall clock of Asia/Shanghai, plus a fraction).
  void SetClock(int y, int mo, int d, int h, int mi, int s, int32_t nsec = 0);

  std::string dsn_;
  std::unique_ptr<Engine> db_;
  std::unique_ptr<TcpProxy> proxy_;
  std::vector<std::string> sql_log_;

 private:
  Zone saved_zone_ = nullptr;  // nullptr is UTC, so a flag says whether to restore it
  bool zone_pinned_ = false;
};

// Number of parenthesised value groups in an INSERT line of the statement log.
size_t ValueGroups(const std::string& insert_line);

}  // namespace pf::testing

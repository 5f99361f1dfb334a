// The proxy DSN keeps every setting of the configured one and only swaps the address, so the
// proxied engine logs in exactly as the direct one does.
#include "db_env.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "storage/dsn.h"

namespace pf::testing {
namespace {

// SetClock writes these values and PinnedNow reads them. The atomics keep every read of each field
// whole.
std::atomic<int64_t> g_now_sec{0};
std::atomic<int32_t> g_now_nsec{0};
Time PinnedNow() { return Time{g_now_sec.load(), g_now_nsec.load(), LocalZone()}; }

// Builds a libpq conninfo value: wraps it in single quotes and backslash-escapes any ' or \. For
// example, it's becomes 'it\'s'.
std::string Quote(const char* value) {
  std::string out = "'";
  for (const char* p = value; *p; ++p) {
    if (*p == '\'' || *p == '\\') out.push_back('\\');
    out.push_back(*p);
  }
  return out + "'";
}

}  // namespace

void DbTest::SetUp() {
  const char* dsn = std::getenv(GetParam().env_var);
  // GTEST_SKIP returns from SetUp here, so zone_pinned_ stays false and TearDown leaves the local
  // zone alone.
  if (dsn == nullptr || *dsn == '\0') {
    GTEST_SKIP() << GetParam().env_var << " is not set: this test needs a " << GetParam().driver
                 << " server (scripts/test starts one)";
  }
  dsn_ = dsn;
  saved_zone_ = LocalZone();
  // The flag is needed because a saved nullptr is a real zone (UTC) and cannot mean "nothing
  // saved".
  zone_pinned_ = true;
  Zone shanghai = nullptr;
  ASSERT_FALSE(LoadZone("Asia/Shanghai", &shanghai));
  SetLocalZone(shanghai);
  // The pinned now is 2025-03-01 12:00:00.25 in Shanghai time, because the zone is set just
  // before.
  SetClock(2025, 3, 1, 12, 0, 0, 250000000);
  SetClockForTest(&PinnedNow);
  db_ = Connect();
  ASSERT_TRUE(db_);
}

void DbTest::TearDown() {
  // Engines go first, so no engine is left holding connections while the proxy and its threads are
  // destroyed.
  db_.reset();
  proxy_.reset();
  SetClockForTest(nullptr);
  if (zone_pinned_) SetLocalZone(saved_zone_);
}

std::unique_ptr<Engine> DbTest::Connect() {
  std::unique_ptr<Engine> engine;
  // The engine uses whatever dsn_ holds at call time, which is how ConnectThroughProxy points it
  // at the proxy.
  Error err = CreateEngine(GetParam().driver, dsn_, &engine);
  EXPECT_FALSE(err) << err.text();
  if (!engine) return nullptr;
  engine->SetMaxOpenConns(10);
  engine->SetMaxIdleConns(10);
  // Every engine of the fixture logs into the same sql_log_, so InsertLines also sees statements
  // from proxied engines.
  engine->SetSqlLogSinkForTest([this](std::string_view line) { sql_log_.emplace_back(line); });
  engine->ShowSql(true);
  return engine;
}

std::unique_ptr<Engine> DbTest::ConnectThroughProxy() {
  std::string proxied;
  if (std::string_view(GetParam().driver) == "mysql") {
    MysqlDsn d;
    Error err = ParseMysqlDsn(dsn_, &d);
    EXPECT_FALSE(err) << err.text();
    // A unix-socket DSN is proxied to its socket path, otherwise to its host. The new DSN carries
    // only the user, password, dbname and the loopback port.
    proxy_ = std::make_unique<TcpProxy>(d.unix_socket ? d.socket : d.host, d.port);
    proxied = d.user + ":" + d.password + "@tcp(127.0.0.1:" + std::to_string(proxy_->port()) +
              ")/" + d.dbname;
  } else {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(dsn_.c_str(), &message);
    EXPECT_NE(options, nullptr);
    if (options == nullptr) return nullptr;
    std::string host = "/var/run/postgresql";
    int port = 5432;
    // host/hostaddr and port are taken out, and every other set keyword is copied back quoted. The
    // defaults above apply when the DSN names none.
    for (PQconninfoOption* o = options; o->keyword; ++o) {
      if (o->val == nullptr) continue;
      std::string key = o->keyword;
      if (key == "host" || key == "hostaddr") {
        host = o->val;
      } else if (key == "port") {
        port = std::atoi(o->val);
      } else {
        proxied += key + "=" + Quote(o->val) + " ";
      }
    }
    PQconninfoFree(options);
    // A directory host becomes its socket file: /var/run/postgresql with port 5432 gives
    // /var/run/postgresql/.s.PGSQL.5432.
    if (host[0] == '/') host += "/.s.PGSQL." + std::to_string(port);
    proxy_ = std::make_unique<TcpProxy>(host, port);
    proxied += "host=127.0.0.1 port=" + std::to_string(proxy_->port());
  }
  std::string saved = dsn_;
  dsn_ = proxied;
  std::unique_ptr<Engine> engine = Connect();
  // dsn_ is restored, so later Connect calls go straight to the server.
  dsn_ = saved;
  return engine;
}

std::vector<std::string> DbTest::InsertLines() const {
  std::vector<std::string> out;
  for (const std::string& line : sql_log_) {
    if (line.starts_with("[SQL] INSERT")) out.push_back(line);
  }
  return out;
}

std::string DbTest::NewSerial() {
  static std::atomic<int> counter{0};
  // The pid separates concurrent test processes on one host, and the counter separates calls. The
  // second call in pid 4242 gives IT4242-2.
  return "IT" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void DbTest::SetClock(int y, int mo, int d, int h, int mi, int s, int32_t nsec) {
  // The civil time is read in the current local zone, which SetUp has pinned to Shanghai.
  g_now_sec = FromCivil(y, mo, d, h, mi, s, LocalZone());
  g_now_nsec = nsec;
}

size_t ValueGroups(const std::string& line) {
  size_t values = line.find(" VALUES ");
  if (values == std::string::npos) return 0;
  size_t groups = 1;
  // The count is 1 plus each "),(" after " VALUES ", so "(a),(b),(c)" gives 3. A line with no
  // VALUES gives 0. A "),(" inside a string value would also be counted.
  for (size_t p = line.find("),(", values); p != std::string::npos; p = line.find("),(", p + 1)) {
    ++groups;
  }
  return groups;
}

}  // namespace pf::testing

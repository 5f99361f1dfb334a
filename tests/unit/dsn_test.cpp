// DSN checks of both drivers and the masking used in the startup log: the password must never
// appear, also for DSNs that fail to parse.
#include "storage/dsn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "storage/engine.h"

namespace pf {
namespace {

// One parse case: a label for SCOPED_TRACE, the input and the full expected result.
struct MysqlCase {
  const char* name;
  const char* dsn;
  MysqlDsn want;
};

// Builds an expected TCP result; fields it does not set keep MysqlDsn's defaults, such as
// unix_socket false and no charset.
MysqlDsn Tcp(std::string user, std::string password, std::string host, unsigned port,
             std::string db) {
  MysqlDsn d;
  d.user = std::move(user);
  d.password = std::move(password);
  d.host = std::move(host);
  d.port = port;
  d.dbname = std::move(db);
  return d;
}

TEST(MysqlDsnTest, ParsesDeploymentForms) {
  MysqlDsn unix_form = Tcp("app", "pw", "127.0.0.1", 3306, "flow");
  unix_form.unix_socket = true;
  unix_form.socket = "/run/mysqld/mysqld.sock";
  MysqlDsn with_params = Tcp("root", "secret", "db.local", 3307, "flow");
  // Only the first of the listed charsets, utf8, is kept; parseTime and loc are accepted and leave
  // no field behind.
  with_params.charset = "utf8";
  with_params.connect_timeout = 2;  // 1500ms rounds up
  // readTimeout=1m30s gives 90 seconds.
  with_params.read_timeout = 90;
  const MysqlCase cases[] = {
      {"full tcp", "user:pass@tcp(10.0.0.5:3307)/flow",
       Tcp("user", "pass", "10.0.0.5", 3307, "flow")},
      {"tcp without address", "user:pass@tcp/flow", Tcp("user", "pass", "127.0.0.1", 3306, "flow")},
      {"no network", "user@/flow", Tcp("user", "", "127.0.0.1", 3306, "flow")},
      {"host without port", "u:p@tcp(db.example)/x", Tcp("u", "p", "db.example", 3306, "x")},
      {"ipv6", "u:p@tcp([::1]:3310)/x", Tcp("u", "p", "::1", 3310, "x")},
      {"password with : @ /", "u:a:b@c/d@tcp(h:1)/x", Tcp("u", "a:b@c/d", "h", 1, "x")},
      {"unix socket", "app:pw@unix(/run/mysqld/mysqld.sock)/flow", unix_form},
      {"params",
       "root:secret@tcp(db.local:3307)/flow?charset=utf8,utf8mb4&parseTime=True&"
       "loc=Local&timeout=1500ms&readTimeout=1m30s",
       with_params},
      {"escaped db name", "u:p@tcp(h:1)/my%2Ddb", Tcp("u", "p", "h", 1, "my-db")},
      {"only a slash", "/", Tcp("", "", "127.0.0.1", 3306, "")},
  };
  for (const MysqlCase& c : cases) {
    SCOPED_TRACE(c.name);
    MysqlDsn got;
    // Every listed form must parse, and the fields are compared one by one so a failure names the
    // field.
    Error err = ParseMysqlDsn(c.dsn, &got);
    ASSERT_FALSE(err) << err.text();
    EXPECT_EQ(got.user, c.want.user);
    EXPECT_EQ(got.password, c.want.password);
    EXPECT_EQ(got.unix_socket, c.want.unix_socket);
    EXPECT_EQ(got.host, c.want.host);
    EXPECT_EQ(got.port, c.want.port);
    EXPECT_EQ(got.socket, c.want.socket);
    EXPECT_EQ(got.dbname, c.want.dbname);
    EXPECT_EQ(got.charset, c.want.charset);
    EXPECT_EQ(got.connect_timeout, c.want.connect_timeout);
    EXPECT_EQ(got.read_timeout, c.want.read_timeout);
  }
}

// Each broken DSN must yield an error naming the problem, and the text must never echo the user
// and password, checked by the absence of "pass@".
TEST(MysqlDsnTest, RejectsBrokenForms) {
  struct Case {
    const char* dsn;
    const char* error_part;
  };
  const Case cases[] = {
      {"user:pass@tcp(127.0.0.1:3306)", "missing the slash"},
      {"user:pass@tcp(127.0.0.1:3306/db", "not terminated"},
      {"u:p@tcp(h:99999)/db", "bad port"},
      {"u:p@tcp(h:abc)/db", "bad port"},
      {"u:p@udp(h:1)/db", "unknown network"},
      {"u:p@tcp(h:1)/db?timeout=soon", "not a duration"},
      {"u:p@tcp(h:1)/db?parseTime=maybe", "not a boolean"},
      {"u:p@tcp(h:1)/db?charset", "without value"},
      {"u:p@tcp(h:1)/db?tls=custom", "unsupported parameter: tls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dsn);
    MysqlDsn got;
    Error err = ParseMysqlDsn(c.dsn, &got);
    ASSERT_TRUE(err);
    EXPECT_NE(err.text().find(c.error_part), std::string::npos) << err.text();
    EXPECT_EQ(err.text().find("pass@"), std::string::npos) << err.text();
  }
}

// The empty string and both key=value and URI forms pass; an unknown key or query parameter, an
// unterminated quote or a key without value fail, with a non-empty text that has no trailing
// newline.
TEST(PostgresDsnTest, UsesLibpqParser) {
  for (const char* ok :
       {"", "host=127.0.0.1 port=5432 user=app dbname=flow", "password='a b\\'c' dbname=x",
        "postgres://app:pw@db:5432/flow?sslmode=disable", "postgresql:///flow?host=/tmp"}) {
    EXPECT_FALSE(CheckPostgresDsn(ok)) << ok;
  }
  for (const char* bad :
       {"host=a bogus=1", "host='unterminated", "dbname", "postgres://h/db?x=1"}) {
    Error err = CheckPostgresDsn(bad);
    EXPECT_TRUE(err) << bad;
    EXPECT_FALSE(err.text().empty());
    EXPECT_NE(err.text().back(), '\n');
  }
}

TEST(PostgresDsnTest, ParserMessageNeverQuotesThePassword) {
  // libpq quotes a badly escaped token whole; that token is the password here.
  Error err = CheckPostgresDsn("postgres://app:s3cr%zz@db/flow");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text().find("s3cr"), std::string::npos) << err.text();
}

// The password becomes six asterisks whatever its length, in keyword, quoted, unterminated, URI
// userinfo and URI query forms, and in the user:password@ form even when that DSN does not parse;
// other text is kept byte for byte.
TEST(MaskDsnTest, HidesPasswordInEveryForm) {
  struct Case {
    const char* driver;
    const char* dsn;
    const char* want;
  };
  const Case cases[] = {
      {"postgres", "host=db user=app password=s3cret dbname=flow",
       "host=db user=app password=****** dbname=flow"},
      {"postgres", "password = 'se cr\\'et' dbname=flow", "password = ****** dbname=flow"},
      {"postgres", "host=db password='unterminated", "host=db password=******"},
      {"postgres", "host=db dbname=flow", "host=db dbname=flow"},
      {"postgres", "postgres://app:s3cret@db:5432/flow?sslmode=disable",
       "postgres://app:******@db:5432/flow?sslmode=disable"},
      {"postgres", "postgresql://app@db/flow?password=s3cret&sslmode=require",
       "postgresql://app@db/flow?password=******&sslmode=require"},
      {"mysql", "root:s3cret@tcp(127.0.0.1:3306)/flow?charset=utf8mb4",
       "root:******@tcp(127.0.0.1:3306)/flow?charset=utf8mb4"},
      {"mysql", "root:p@ss:w/rd@tcp(h:1)/flow", "root:******@tcp(h:1)/flow"},
      {"mysql", "root@tcp(h:1)/flow", "root@tcp(h:1)/flow"},
      {"mysql", "root:s3cret@tcp(h:1)", "root:******@tcp(h:1)"},  // broken: no slash
      {"oracle", "user:s3cret@tcp(h:1)/x", "user:******@tcp(h:1)/x"},
      {"", "password=s3cret", "password=******"},
  };
  // Besides the exact masked text, s3cret must not appear anywhere in it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.dsn);
    std::string masked = MaskDsn(c.driver, c.dsn);
    EXPECT_EQ(masked, c.want);
    EXPECT_EQ(masked.find("s3cret"), std::string::npos);
  }
}

// Unknown drivers, including the empty one, are refused and leave the pointer empty; a DSN that
// fails its driver's check is refused too.
TEST(CreateEngineTest, ChecksDriverAndDsnWithoutConnecting) {
  std::unique_ptr<Engine> engine;
  Error err = CreateEngine("sqlite", "x.db", &engine);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("sqlite"), std::string::npos);
  EXPECT_FALSE(engine);

  EXPECT_TRUE(CreateEngine("mysql", "no-slash", &engine));
  EXPECT_TRUE(CreateEngine("postgres", "host=x nonsense=1", &engine));
  EXPECT_TRUE(CreateEngine("", "", &engine));

  // Nothing listens on port 1: creation still succeeds because no connection is made.
  ASSERT_FALSE(CreateEngine("postgres", "host=127.0.0.1 port=1", &engine));
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->dialect(), Dialect::kPostgres);
  // Connections open lazily, so a fresh engine has none.
  EXPECT_EQ(engine->OpenConnections(), 0);
  // Creating again into the same pointer replaces the engine, now with the MySQL dialect.
  ASSERT_FALSE(CreateEngine("mysql", "u:p@tcp(127.0.0.1:1)/db", &engine));
  EXPECT_EQ(engine->dialect(), Dialect::kMysql);
}

}  // namespace
}  // namespace pf

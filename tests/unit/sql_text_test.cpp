// Statement texts: the ? -> $n rewrite for PostgreSQL, the layout of inserts and selects, the
// parameter texts of times, and how stored time texts are read back.
#include <gtest/gtest.h>

#include "storage/access.h"
#include "storage/placeholders.h"
#include "storage/sql_args.h"
#include "storage/table_mapping.h"
#include "support/local_zone.h"

namespace pf {
namespace {

// Each ? outside single-quoted literals becomes $1, $2 and so on, left to right. Inside a literal,
// a doubled '' keeps the literal open, so the ? in 'it''s ?' stays as it is.
TEST(PlaceholdersTest, NumbersQuestionMarksOutsideLiterals) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"start_time < ? and device_no = ? ", "start_time < $1 and device_no = $2 "},
      {"a >= ? and a <= ? and b = ? and c = ? ", "a >= $1 and a <= $2 and b = $3 and c = $4 "},
      {"x = '?' and y = ?", "x = '?' and y = $1"},
      {"x = 'it''s ?' and y = ?", "x = 'it''s ?' and y = $1"},
      {"(?,?),(?,?)", "($1,$2),($3,$4)"},
      {"no placeholders", "no placeholders"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberedPlaceholders(c.in), c.want) << c.in;
}

TEST(StatementTextTest, InsertHasOneGroupPerRowAndNoId) {
  // The MySQL form back-quotes names, leaves out the id column and writes one group of eight ? per
  // row, so two rows give two groups.
  EXPECT_EQ(InsertSql(Dialect::kMysql, kSourceTable, kSourceColumns.size(), 2),
            "INSERT INTO `passenger_source_data` (`device_no`,`channel`,`enter`,`exit`,"
            "`data_time`,`day_int`,`u_time`,`c_time`) VALUES (?,?,?,?,?,?,?,?),(?,?,?,?,?,?,?,?)");
  // With 10 event columns and 100 rows, PostgreSQL needs 1000 numbered placeholders, ending at
  // $1000, and no ? may be left.
  std::string pg = InsertSql(Dialect::kPostgres, kEventTable, kEventColumns.size(), 100);
  EXPECT_TRUE(
      pg.starts_with("INSERT INTO \"passenger_flow_event\" (\"device_no\",\"channel\","
                     "\"event_type\",\"enter\",\"exit\",\"duplicate_people\",\"pass\","
                     "\"data_time\",\"start_time\",\"end_time\") VALUES ($1,$2,"))
      << pg.substr(0, 200);
  EXPECT_TRUE(pg.ends_with(",$999,$1000)"));
  EXPECT_EQ(pg.find('?'), std::string::npos);
}

TEST(StatementTextTest, SelectQuotesNamesButNotCallerTexts) {
  // Table and column names are quoted, id included, but the where and order texts go in as given,
  // apart from the ? rewrite. The double space before ORDER BY comes from the where text's own
  // trailing space, and true adds LIMIT 1.
  EXPECT_EQ(SelectSql(Dialect::kPostgres, kEventTable, "start_time < ? and device_no = ? ",
                      "start_time desc", true),
            "SELECT \"id\",\"device_no\",\"channel\",\"event_type\",\"enter\",\"exit\","
            "\"duplicate_people\",\"pass\",\"data_time\",\"start_time\",\"end_time\" FROM "
            "\"passenger_flow_event\" WHERE start_time < $1 and device_no = $2  ORDER BY "
            "start_time desc LIMIT 1");
  // An empty order text and false leave out both ORDER BY and LIMIT.
  EXPECT_EQ(SelectSql(Dialect::kMysql, kSourceTable, "data_time >= ? ", "", false),
            "SELECT `id`,`device_no`,`channel`,`enter`,`exit`,`data_time`,`day_int`,`u_time`,"
            "`c_time` FROM `passenger_source_data` WHERE data_time >= ? ");
}

class ShanghaiZoneTest : public ::testing::Test {
 protected:
  test::ScopedLocalZone local_{test::MustLoadZone("Asia/Shanghai")};
};

// Times become "Y-m-d H:i:s" text in whatever local zone is set when AddTime is called, whatever
// zone the Time itself carries.
TEST_F(ShanghaiZoneTest, TimeParametersAreLocalWallClockWithFractionCut) {
  SqlArgs args;
  Time t;
  t.unix_sec = FromCivil(2025, 3, 1, 10, 0, 0, LocalZone());
  t.nsec = 999999999;  // must be cut, not rounded up to 10:00:01
  args.AddTime(t);
  args.AddTime(Time{});  // the zero time is the empty text, never NULL
  Zone chicago = nullptr;
  ASSERT_FALSE(LoadZone("America/Chicago", &chicago));
  args.AddTime(InZone(t, chicago));  // the time's own zone does not matter
  args.AddInt(-42);
  args.AddText("it's");
  SetLocalZone(chicago);  // the same instant again, now shown in another local zone
  args.AddTime(t);
  EXPECT_EQ(args.Text(0), "2025-03-01 10:00:00");
  EXPECT_EQ(args.Text(1), "");
  EXPECT_EQ(args.Text(2), "2025-03-01 10:00:00");
  // 10:00 +08:00 is 02:00Z, and Chicago in February is six hours behind, so this is 20:00 the day
  // before.
  EXPECT_EQ(args.Text(5), "2025-02-28 20:00:00");
  EXPECT_TRUE(args.IsInt(3));
  EXPECT_EQ(args.Int(3), -42);
  // An int argument also has a decimal C text.
  EXPECT_STREQ(args.CText(3), "-42");
  std::string log;
  // The log form wraps all arguments in brackets, separated by spaces, with texts in single quotes
  // (a quote doubled) and ints bare.
  args.AppendForLog(log);
  EXPECT_EQ(log,
            "['2025-03-01 10:00:00' '' '2025-03-01 10:00:00' -42 'it''s' '2025-02-28 20:00:00']");
}

// Stored texts accept a space or a T between date and time and drop any fraction. Offsets,
// date-only texts, an invalid month and an empty text are refused, and the all-zero text maps to
// kZeroUnix.
TEST_F(ShanghaiZoneTest, StoredTimesReadAsLocalWallClock) {
  struct Case {
    const char* text;
    bool ok;
    int64_t want_unix;  // meaningful when ok
  };
  const int64_t ten = FromCivil(2025, 3, 1, 10, 0, 0, LocalZone());
  const Case cases[] = {
      {"2025-03-01 10:00:00", true, ten},
      {"2025-03-01 10:00:00.75", true, ten},  // another writer's fraction is dropped
      {"2025-03-01T10:00:00", true, ten},
      {"0000-00-00 00:00:00", true, kZeroUnix},
      {"2025-13-01 10:00:00", false, 0},
      {"2025-03-01", false, 0},
      {"2025-03-01 10:00:00+08", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Time got;
    ASSERT_EQ(ParseStoredTime(c.text, &got), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(got.unix_sec, c.want_unix);
    EXPECT_EQ(got.nsec, 0);
    // The zero time's zone is not checked.
    if (c.want_unix != kZeroUnix) {
      EXPECT_EQ(got.zone, LocalZone());
      // A parsed time carries the local zone, so it formats with +08:00.
      EXPECT_EQ(FormatRfc3339(got), "2025-03-01T10:00:00+08:00");
    }
  }
}

}  // namespace
}  // namespace pf

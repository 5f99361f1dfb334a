// The access operations against real PostgreSQL and MariaDB servers, each test over both
// drivers: statement shape, what is written and read back, and failures.
#include "storage/access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_env.h"

namespace pf::testing {
namespace {

// Where fragments ending in a space, so a condition or clause can be appended. Their ?
// placeholders are filled in order.
constexpr std::string_view kEventsOfDay = "start_time >= ? and start_time <= ? and device_no = ? ";
constexpr std::string_view kEventsBefore = "start_time < ? and device_no = ? ";
constexpr std::string_view kRowsOfDay = "data_time >= ? and data_time <= ? and device_no = ? ";
constexpr std::string_view kRowsOfChannel =
    "data_time >= ? and data_time <= ? and device_no = ? and channel = ? ";

// Builds a Time from wall-clock fields in the current local zone, with an optional nanosecond
// part.
Time Local(int y, int mo, int d, int h, int mi, int s, int32_t nsec = 0) {
  return Time{FromCivil(y, mo, d, h, mi, s, LocalZone()), nsec, LocalZone()};
}

// Text bounds cover all of 2025-03-01, second by second, then the serial. They fill the three
// placeholders of kEventsOfDay and kRowsOfDay in order.
std::vector<SqlParam> DayParams(const std::string& serial) {
  return {std::string("2025-03-01 00:00:00"), std::string("2025-03-01 23:59:59"), serial};
}

// Exit is half of enter, rounded down; for example, enter 10 gives exit 5. All three times are the
// same instant.
PassengerFlowEvent Event(const std::string& serial, Time start, int64_t enter) {
  PassengerFlowEvent e;
  e.DeviceNo = serial;
  e.DeviceType = "PeopleCounter";
  e.Channel = 1;
  e.EventType = 2;
  e.Enter = enter;
  e.Exit = enter / 2;
  e.DuplicatePeople = 3;
  e.Pass = 4;
  e.DataTime = start;
  e.StartTime = start;
  e.EndTime = start;
  return e;
}

// One row for the given hour of 2025-03-01 on channel 1, with DayInt matching that date.
PassengerSourceData HourRow(const std::string& serial, int hour, int64_t enter, int64_t exit) {
  PassengerSourceData d;
  d.DeviceNo = serial;
  d.Channel = 1;
  d.Enter = enter;
  d.Exit = exit;
  d.DataTime = Local(2025, 3, 1, hour, 0, 0);
  d.DayInt = 20250301;
  return d;
}

using AccessTest = DbTest;

TEST_P(AccessTest, BatchInsertOfHourlyRowsIsOneStatementStampedWithNow) {
  const std::string serial = NewSerial();
  std::vector<PassengerSourceData> rows = {HourRow(serial, 9, 5, 1), HourRow(serial, 10, 0, 0),
                                           HourRow(serial, 11, 7, 9)};
  ASSERT_FALSE(InsertSourceData(*db_, rows));

  // Three rows must go out as one INSERT with three value groups.
  std::vector<std::string> inserts = InsertLines();
  ASSERT_EQ(inserts.size(), 1u);
  EXPECT_EQ(ValueGroups(inserts[0]), 3u);
  const bool pg = std::string_view(GetParam().driver) == "postgres";
  // With eight placeholders per row, PostgreSQL numbers the third group from 2×8+1 = 17 to 24.
  // MySQL leaves them as ?.
  EXPECT_NE(inserts[0].find(pg ? "($17,$18,$19,$20,$21,$22,$23,$24)" : "(?,?,?,?,?,?,?,?)"),
            std::string::npos)
      << inserts[0];
  // The id column is not written, so the server assigns it.
  EXPECT_EQ(inserts[0].find(pg ? "\"id\"" : "`id`"), std::string::npos);

  const Time now = Now();
  for (const auto& r : rows) {
    EXPECT_EQ(r.Id, 0);
    // The insert stamps the passed rows with Now() for both times but does not write the new ids
    // back, which stay 0.
    EXPECT_EQ(r.UTime, now);
    EXPECT_EQ(r.CTime, now);
  }

  std::vector<PassengerSourceData> got;
  ASSERT_FALSE(FindSourceData(*db_, kRowsOfDay, DayParams(serial), "data_time asc", &got));
  ASSERT_EQ(got.size(), 3u);
  struct Want {
    const char* data_time;
    int64_t enter, exit;
  };
  const Want want[3] = {{"2025-03-01T09:00:00+08:00", 5, 1},
                        {"2025-03-01T10:00:00+08:00", 0, 0},
                        {"2025-03-01T11:00:00+08:00", 7, 9}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(got[i].Id, 0);
    EXPECT_EQ(got[i].DeviceNo, serial);
    EXPECT_EQ(got[i].Channel, 1);
    EXPECT_EQ(FormatRfc3339(got[i].DataTime), want[i].data_time);
    EXPECT_EQ(got[i].Enter, want[i].enter);
    EXPECT_EQ(got[i].Exit, want[i].exit);
    EXPECT_EQ(got[i].DayInt, 20250301);
    // Stored without the clock's fraction, read back in the local zone.
    EXPECT_EQ(FormatRfc3339(got[i].UTime), "2025-03-01T12:00:00+08:00");
    EXPECT_EQ(FormatRfc3339(got[i].CTime), "2025-03-01T12:00:00+08:00");
  }
}

TEST_P(AccessTest, CountUpdateChangesOnlyCountsAndUpdateTime) {
  const std::string serial = NewSerial();
  std::vector<PassengerSourceData> rows = {HourRow(serial, 10, 8, 3)};
  rows[0].Channel = 2;
  ASSERT_FALSE(InsertSourceData(*db_, rows));
  PassengerSourceData before;
  bool found = false;
  ASSERT_FALSE(
      FirstSourceData(*db_, kRowsOfDay, DayParams(serial), "data_time asc", &before, &found));
  ASSERT_TRUE(found);

  // Moving the clock to 12:10 shows that UpdateCounts stamps UTime while CTime keeps the insert
  // time.
  SetClock(2025, 3, 1, 12, 10, 0);
  ASSERT_FALSE(UpdateCounts(*db_, before.Id, 0, 5));
  // An id that matches no row returns no error.
  EXPECT_FALSE(UpdateCounts(*db_, -1, 1, 1)) << "no such row is not an error";

  std::vector<PassengerSourceData> after;
  std::vector<SqlParam> params = DayParams(serial);
  params.push_back(int64_t{2});
  // The channel placeholder (2) is appended after the day bounds and the serial, so the row set on
  // channel 2 must be found.
  ASSERT_FALSE(FindSourceData(*db_, kRowsOfChannel, params, "data_time asc", &after));
  ASSERT_EQ(after.size(), 1u);
  const PassengerSourceData& a = after[0];
  EXPECT_EQ(a.Id, before.Id);
  EXPECT_EQ(a.Enter, 0);
  EXPECT_EQ(a.Exit, 5);
  EXPECT_EQ(FormatRfc3339(a.UTime), "2025-03-01T12:10:00+08:00");
  EXPECT_EQ(FormatRfc3339(a.CTime), "2025-03-01T12:00:00+08:00");
  EXPECT_EQ(a.DataTime, before.DataTime);
  EXPECT_EQ(a.DayInt, before.DayInt);
  EXPECT_EQ(a.Channel, 2);
  EXPECT_EQ(a.DeviceNo, serial);
}

TEST_P(AccessTest, EventsRoundTripInOrderWithFractionCutAndNoDeviceType) {
  const std::string serial = NewSerial();
  std::vector<PassengerFlowEvent> events = {
      Event(serial, Local(2025, 3, 1, 10, 0, 0, 750000000), 10),
      Event(serial, Local(2025, 3, 1, 8, 30, 0), 4),
      Event(serial, Local(2025, 2, 28, 23, 59, 59), 2),  // the day before
      Event(serial, Local(2025, 3, 1, 23, 59, 59), 20),
  };
  ASSERT_FALSE(InsertEvents(*db_, events));
  for (const auto& e : events) EXPECT_EQ(e.Id, 0);

  std::vector<PassengerFlowEvent> day;
  // Feb 28 23:59:59 falls outside the day bounds. The three remaining rows sort as 08:30 (4),
  // 10:00 (10), 23:59:59 (20).
  ASSERT_FALSE(FindEvents(*db_, kEventsOfDay, DayParams(serial), "start_time asc", &day));
  ASSERT_EQ(day.size(), 3u);
  EXPECT_EQ(day[0].Enter, 4);
  EXPECT_EQ(day[1].Enter, 10);
  EXPECT_EQ(day[2].Enter, 20);
  const PassengerFlowEvent& e = day[1];
  EXPECT_GT(e.Id, 0);
  EXPECT_EQ(e.DeviceType, "");
  EXPECT_EQ(e.Channel, 1);
  EXPECT_EQ(e.EventType, 2);
  // Enter 10 gives exit 10/2 = 5.
  EXPECT_EQ(e.Exit, 5);
  EXPECT_EQ(e.DuplicatePeople, 3);
  EXPECT_EQ(e.Pass, 4);
  EXPECT_EQ(FormatRfc3339(e.StartTime), "2025-03-01T10:00:00+08:00");
  EXPECT_EQ(e.StartTime.nsec, 0);
  EXPECT_EQ(e.EndTime, e.StartTime);
  EXPECT_EQ(e.DataTime, e.StartTime);

  PassengerFlowEvent last;
  bool found = false;
  // The latest event before midnight of March 1 is the Feb 28 one, whose enter is 2.
  ASSERT_FALSE(FirstEvent(*db_, kEventsBefore, {std::string("2025-03-01 00:00:00"), serial},
                          "start_time desc", &last, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(last.Enter, 2);

  // Four parameters and an integer one: numbered under PostgreSQL, left as ? under MySQL.
  std::vector<PassengerFlowEvent> typed;
  std::vector<SqlParam> params = DayParams(serial);
  params.push_back(int64_t{2});
  // Cleared so that the only logged statement is the one for this query.
  sql_log_.clear();
  ASSERT_FALSE(FindEvents(*db_, std::string(kEventsOfDay) + "and event_type = ? ", params,
                          "start_time asc", &typed));
  EXPECT_EQ(typed.size(), 3u);
  ASSERT_EQ(sql_log_.size(), 1u);
  if (std::string_view(GetParam().driver) == "postgres") {
    EXPECT_NE(sql_log_[0].find("start_time >= $1 and start_time <= $2 and device_no = $3 and "
                               "event_type = $4"),
              std::string::npos)
        << sql_log_[0];
  } else {
    EXPECT_NE(sql_log_[0].find("start_time >= ? and start_time <= ? and device_no = ? and "
                               "event_type = ?"),
              std::string::npos)
        << sql_log_[0];
  }
}

// With no match, found becomes false and the passed record keeps its old fields.
TEST_P(AccessTest, FirstRowQueryWithoutMatchLeavesRecordAlone) {
  PassengerFlowEvent e;
  e.DeviceNo = "untouched";
  e.Enter = 7;
  bool found = true;
  ASSERT_FALSE(FirstEvent(*db_, kEventsBefore, {std::string("2025-03-01 00:00:00"), NewSerial()},
                          "start_time desc", &e, &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(e.DeviceNo, "untouched");
  EXPECT_EQ(e.Enter, 7);
  EXPECT_TRUE(e.StartTime.IsZero());

  std::vector<PassengerSourceData> none;
  // An empty order clause is accepted, and no match yields an empty vector.
  ASSERT_FALSE(FindSourceData(*db_, kRowsOfDay, DayParams(NewSerial()), "", &none));
  EXPECT_TRUE(none.empty());
}

TEST_P(AccessTest, FullBatchesReuseOnePreparedStatement) {
  const std::string serial = NewSerial();
  // With one idle connection allowed, a single open connection after three full batches shows that
  // all of them went over it.
  db_->SetMaxIdleConns(1);
  for (int round = 0; round < 3; ++round) {
    std::vector<PassengerFlowEvent> batch;
    for (int i = 0; i < 100; ++i) {
      batch.push_back(Event(serial, Local(2025, 3, 1, 9, round, i % 60), round * 100 + i));
    }
    ASSERT_FALSE(InsertEvents(*db_, batch)) << "round " << round;
  }
  EXPECT_EQ(db_->OpenConnections(), 1);
  std::vector<PassengerFlowEvent> got;
  ASSERT_FALSE(FindEvents(*db_, kEventsOfDay, DayParams(serial), "start_time asc", &got));
  ASSERT_EQ(got.size(), 300u);
  int64_t sum = 0;
  for (const auto& e : got) sum += e.Enter;
  // Enter values run 0 to 299 (round×100+i), so they sum to 299×300/2 = 44850.
  EXPECT_EQ(sum, 299 * 300 / 2);
  // Every value of the reused statement arrives as written (its integers and times travel in
  // the server's binary form on PostgreSQL).
  for (const auto& e : got) {
    // Enter recovers the loop indices; for example, 157 gives round 1 and i 57, so the time is
    // 09:01:57.
    const int round = static_cast<int>(e.Enter / 100), i = static_cast<int>(e.Enter % 100);
    const Time want = Local(2025, 3, 1, 9, round, i % 60);
    EXPECT_EQ(e.StartTime.unix_sec, want.unix_sec) << e.Enter;
    EXPECT_EQ(e.DataTime.unix_sec, want.unix_sec) << e.Enter;
    EXPECT_EQ(e.EndTime.unix_sec, want.unix_sec) << e.Enter;
    EXPECT_EQ(e.Exit, e.Enter / 2);
    EXPECT_EQ(e.Channel, 1);
    EXPECT_EQ(e.EventType, 2);
    EXPECT_EQ(e.DuplicatePeople, 3);
    EXPECT_EQ(e.Pass, 4);
  }
}

TEST_P(AccessTest, FullBatchWithAValueOutOfRangeIsRefusedWhole) {
  const std::string serial = NewSerial();
  std::vector<PassengerFlowEvent> batch;
  for (int i = 0; i < 100; ++i) batch.push_back(Event(serial, Local(2025, 3, 1, 10, 0, i % 60), i));
  // The other 99 rows are valid, yet the range error must reject the whole batch.
  batch[57].Channel = 40000;  // beyond tinyint / smallint: never cut down to fit
  Error err = InsertEvents(*db_, batch);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("range"), std::string::npos) << err.text();
  std::vector<PassengerFlowEvent> got;
  ASSERT_FALSE(FindEvents(*db_, kEventsOfDay, DayParams(serial), "", &got));
  EXPECT_TRUE(got.empty());
  // -7 fits the column, so the same batch is then stored, and row 57 is the one carrying that
  // channel.
  batch[57].Channel = -7;
  ASSERT_FALSE(InsertEvents(*db_, batch));
  ASSERT_FALSE(FindEvents(*db_, "device_no = ? and channel = ? ", {serial, int64_t{-7}}, "", &got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Enter, 57);
}

TEST_P(AccessTest, RefusedBatchReturnsDriverMessageAndStoresNothing) {
  const std::string serial = NewSerial();
  std::vector<PassengerFlowEvent> events = {Event(serial, Local(2025, 3, 1, 9, 0, 0), 1),
                                            Event(serial, Local(2025, 3, 1, 9, 1, 0), 2)};
  events[1].Channel = 40000;  // beyond tinyint / smallint
  Error err = InsertEvents(*db_, events);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.text().empty());
  // The driver's message comes back without a trailing newline.
  EXPECT_NE(err.text().back(), '\n');
  EXPECT_NE(err.text().find("range"), std::string::npos) << err.text();

  std::vector<PassengerFlowEvent> got;
  ASSERT_FALSE(FindEvents(*db_, kEventsOfDay, DayParams(serial), "", &got));
  EXPECT_TRUE(got.empty());
  // The connection survived the refusal and serves the next statement.
  events.pop_back();
  EXPECT_FALSE(InsertEvents(*db_, events));
  // The refused batch did not cost the pooled connection.
  EXPECT_EQ(db_->OpenConnections(), 1);
}

TEST_P(AccessTest, TextParametersCannotChangeTheStatement) {
  // The quote text in the serial is stored and matched as a literal value, so exactly one row
  // comes back.
  const std::string serial = NewSerial() + "' OR '1'='1";
  std::vector<PassengerFlowEvent> events = {Event(serial, Local(2025, 3, 1, 9, 0, 0), 1)};
  ASSERT_FALSE(InsertEvents(*db_, events));
  std::vector<PassengerFlowEvent> got;
  ASSERT_FALSE(FindEvents(*db_, kEventsOfDay, DayParams(serial), "", &got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].DeviceNo, serial);
}

TEST_P(AccessTest, ServerDownThenBackIsUsedAgain) {
  std::unique_ptr<Engine> db = ConnectThroughProxy();
  ASSERT_TRUE(db);
  const std::string serial = NewSerial();
  std::vector<PassengerFlowEvent> one = {Event(serial, Local(2025, 3, 1, 9, 0, 0), 1)};

  proxy_->SetDown(true);  // down before the first statement
  Error err = InsertEvents(*db, one);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err.text().empty());
  // A failed first connection leaves nothing in the pool.
  EXPECT_EQ(db->OpenConnections(), 0);

  proxy_->SetDown(false);
  ASSERT_FALSE(InsertEvents(*db, one));
  EXPECT_EQ(db->OpenConnections(), 1);

  proxy_->SetDown(true);  // the pooled connection is lost while idle
  // The first statement after the idle connection is lost fails, and that connection is dropped.
  EXPECT_TRUE(InsertEvents(*db, one));
  EXPECT_EQ(db->OpenConnections(), 0) << "a lost connection must not go back to the pool";
  proxy_->SetDown(false);
  ASSERT_FALSE(InsertEvents(*db, one));

  std::vector<PassengerFlowEvent> got;
  ASSERT_FALSE(FindEvents(*db, kEventsOfDay, DayParams(serial), "", &got));
  // Only the two successful inserts stored a row each.
  EXPECT_EQ(got.size(), 2u);
}

// Every test above runs once per entry in kDrivers, named through DriverName.
INSTANTIATE_TEST_SUITE_P(Drivers, AccessTest, ::testing::ValuesIn(kDrivers), DriverName);

}  // namespace
}  // namespace pf::testing

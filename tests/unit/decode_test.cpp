// Alert decoding: the document rules (decoder) and the checks, errors and effects of
// vornEventHandle, with alerts written from the documented fields.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/time.h"
#include "core/log.h"
#include "core/registry.h"
#include "core/runtime.h"
#include "intake/alert.h"
#include "intake/event_handle.h"
#include "storage/event_queue.h"
#include "storage/records.h"

namespace pf {
namespace {

// A real-time alert; every field can be replaced, and an absent optional leaves the element out.
struct Alert {
  // The defaults form an alert the decoder reads without error; the timestamps carry a numeric
  // offset because a trailing Z makes vornEventHandle reject the alert, as case dec-z shows.
  std::string date_time = "2024-05-06T10:16:30+08:00";
  std::string event_type = "PeopleCounting";
  std::string method = "realTime";
  // Resetting time drops the whole RealTime element, which the handler reports with an empty
  // value, as in "RealTime.Time:  Error".
  std::optional<std::string> time = "2024-05-06T10:16:30+08:00";
  // Without a channelID element the handler queues the event on channel 1, the same as for "0".
  std::optional<std::string> channel = "1";
  // Counts are kept as text so a case can put in a value the decoder must refuse, such as "12.5"
  // or "+-5".
  std::string enter = "125";
  std::string exit = "101";
  std::string active_post_count = "1";
  std::string gender_count = "3";
  // It is written after AgeGroupList, so an element repeated here is read after the first one and
  // overrides it.
  std::string extra;  // more children of the root

  // Values are pasted into the markup as given, without escaping; the fixed parts give pass 7,
  // duplicatePeople 2, regionsID 1, a female count of 4 and one adult group of 6, which the tests
  // expect back.
  std::string Xml() const {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<EventNotificationAlert version=\"2.0\" "
        "xmlns=\"http://www.example.com/ver20/XMLSchema\">\n"
        "<ipAddress>192.168.1.64</ipAddress>\n<portNo>80</portNo>\n<protocol>HTTP</protocol>\n"
        "<macAddress>44:19:b6:6d:24:85</macAddress>\n";
    if (channel) x += "<channelID>" + *channel + "</channelID>\n";
    x += "<dateTime>" + date_time + "</dateTime>\n<activePostCount>" + active_post_count +
         "</activePostCount>\n<eventType>" + event_type +
         "</eventType>\n<eventState>active</eventState>\n"
         "<eventDescription>peopleCounting alarm</eventDescription>\n"
         "<channelName>Entrance A</channelName>\n<deviceType>HIK-PC</deviceType>\n"
         "<peopleCounting>\n<statisticalMethods>" +
         method + "</statisticalMethods>\n";
    if (time) x += "<RealTime>\n<time>" + *time + "</time>\n</RealTime>\n";
    x += "<enter>" + enter + "</enter>\n<exit>" + exit +
         "</exit>\n<pass>7</pass>\n<duplicatePeople>2</duplicatePeople>\n"
         "<regionsID>1</regionsID>\n</peopleCounting>\n"
         "<GenderList>\n<Gender><value>male</value><count>" +
         gender_count +
         "</count></Gender>\n<Gender><value>female</value><count>4</count></Gender>\n"
         "</GenderList>\n<AgeGroupList>\n<AgeGroup><value>adult</value><count>6</count>"
         "</AgeGroup>\n</AgeGroupList>\n" +
         extra + "</EventNotificationAlert>\n";
    return x;
  }
};

// Decode returns an Error that converts to false on success, and every element the alert writes
// must land in the matching Event field.
TEST(AlertDecoder, ReadsEveryDocumentedField) {
  AlertDecoder decoder;
  Event e;
  Alert a;
  a.extra =
      "<peopleCounting><TimeRange><startTime>s</startTime><endTime>e</endTime>"
      "</TimeRange></peopleCounting>\n";
  ASSERT_FALSE(decoder.Decode(a.Xml(), &e));
  EXPECT_EQ(e.IpAddress, "192.168.1.64");
  EXPECT_EQ(e.MacAddress, "44:19:b6:6d:24:85");
  EXPECT_EQ(e.ChannelID, 1);
  EXPECT_EQ(e.ChannelName, "Entrance A");
  EXPECT_EQ(e.DateTime, "2024-05-06T10:16:30+08:00");
  EXPECT_EQ(e.ActivePostCount, 1);
  EXPECT_EQ(e.EventType, "PeopleCounting");
  EXPECT_EQ(e.EventState, "active");
  EXPECT_EQ(e.EventDescription, "peopleCounting alarm");
  EXPECT_EQ(e.DeviceType, "HIK-PC");
  const PeopleCounting& p = e.PeopleCounting;
  EXPECT_EQ(p.StatisticalMethods, "realTime");
  EXPECT_EQ(p.RealTime.Time, "2024-05-06T10:16:30+08:00");
  // The second peopleCounting element fills the same record again.
  EXPECT_EQ(p.TimeRange.StartTime, "s");
  EXPECT_EQ(p.TimeRange.EndTime, "e");
  EXPECT_EQ(p.Enter, 125);
  EXPECT_EQ(p.Exit, 101);
  EXPECT_EQ(p.Pass, 7);
  EXPECT_EQ(p.DuplicatePeople, 2);
  EXPECT_EQ(p.RegionsID, 1);
  // List entries keep document order, so index 0 is the male entry with the count 3 from
  // gender_count.
  ASSERT_EQ(e.GenderList.Gender.size(), 2u);
  EXPECT_EQ(e.GenderList.Gender[0].Value, "male");
  EXPECT_EQ(e.GenderList.Gender[0].Count, 3);
  EXPECT_EQ(e.GenderList.Gender[1].Value, "female");
  EXPECT_EQ(e.GenderList.Gender[1].Count, 4);
  ASSERT_EQ(e.AgeGroupList.AgeGroup.size(), 1u);
  EXPECT_EQ(e.AgeGroupList.AgeGroup[0].Value, "adult");
  EXPECT_EQ(e.AgeGroupList.AgeGroup[0].Count, 6);
}

TEST(AlertDecoder, TextAndIntegerRules) {
  AlertDecoder decoder;
  Event e;
  // The root and a child carry namespace prefixes; matching goes by local name only, so
  // a:EventNotificationAlert counts as the root and b:deviceType fills DeviceType.
  const std::string doc =
      "<a:EventNotificationAlert xmlns:a=\"urn:x\" xmlns:b=\"urn:y\">"
      "<b:deviceType> A&amp;B &lt;1&gt; </b:deviceType>"
      "<channelName>x<![CDATA[<y>]]><!-- gone -->z<skipped>no</skipped>!</channelName>"
      "<eventState>   </eventState>"
      "<ipAddress>first</ipAddress><ipAddress>second</ipAddress>"
      "<channelID> -7 </channelID><activePostCount></activePostCount>"
      "<enter>999</enter>"  // not a child of peopleCounting: not read, not checked
      "<regionsID>x</regionsID>"
      "<peopleCounting><enter>\t+12\n</enter><enter>13</enter><exit/>"
      "<RealTime><time>t1</time></RealTime><RealTime><time>t2</time></RealTime>"
      "</peopleCounting>"
      "</a:EventNotificationAlert>";
  ASSERT_FALSE(decoder.Decode(doc, &e));
  EXPECT_EQ(e.DeviceType, " A&B <1> ");  // entities resolved, nothing trimmed
  EXPECT_EQ(e.ChannelName, "x<y>z!");    // text and CDATA joined; comments, children dropped
  // Text that is only blanks stays as it is in a string field, whereas the same text in an integer
  // element is an error (see RejectsMalformedDocuments).
  EXPECT_EQ(e.EventState, "   ");
  // When an element repeats, the last occurrence wins; the same holds for enter and RealTime
  // below.
  EXPECT_EQ(e.IpAddress, "second");
  // Integer text may have whitespace around it and one sign: " -7 " gives -7.
  EXPECT_EQ(e.ChannelID, -7);
  // An empty integer element, written out or as <exit/>, reads as 0.
  EXPECT_EQ(e.ActivePostCount, 0);
  // The first enter inside peopleCounting gives 12 and the second overwrites it with 13; the
  // root-level 999 is never read.
  EXPECT_EQ(e.PeopleCounting.Enter, 13);
  EXPECT_EQ(e.PeopleCounting.Exit, 0);
  EXPECT_EQ(e.PeopleCounting.RealTime.Time, "t2");
  // The root-level regionsID "x" is neither read nor checked, so the field keeps 0; only a
  // regionsID inside peopleCounting is parsed.
  EXPECT_EQ(e.PeopleCounting.RegionsID, 0);
}

// Decoding stops at the root's end tag, so nothing after it is parsed, not even an unterminated
// comment, a stray end tag or a second root.
TEST(AlertDecoder, IgnoresWhatFollowsTheRoot) {
  const char* kTails[] = {"",
                          " trailing text",
                          "<second/>",
                          "</stray>",
                          "<<<",
                          "<!-- open",
                          "<EventNotificationAlert><enter>x"};
  AlertDecoder decoder;
  for (const char* tail : kTails) {
    Event e;
    // The end tag has a blank before its >, which is accepted.
    std::string doc = "<EventNotificationAlert><channelID>5</channelID></EventNotificationAlert >";
    doc += tail;
    Error err = decoder.Decode(doc, &e);
    EXPECT_FALSE(err) << tail << ": " << err.text();
    EXPECT_EQ(e.ChannelID, 5) << tail;
  }
}

TEST(AlertDecoder, RejectsMalformedDocuments) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  // Each built case is the valid default alert with one field changed by the setter.
  auto with = [](auto set) {
    Alert a;
    set(a);
    return a.Xml();
  };
  // Without any root element the error is just EOF; a root under another name fails whatever its
  // prefix, reporting the local name; tag mismatches report a byte offset into the body;
  // 9223372036854775808 is one above the largest signed 64-bit value.
  const Case kCases[] = {
      {"empty body", "", "EOF"},
      {"blanks only", " \n\t", "EOF"},
      {"declaration only", "<?xml version=\"1.0\"?>", "EOF"},
      {"other root", "<foo><enter>1</enter></foo>",
       "expected element type <EventNotificationAlert> but have <foo>"},
      {"namespaced other root", "<x:Alert xmlns:x=\"u\"/>",
       "expected element type <EventNotificationAlert> but have <Alert>"},
      {"latin-1 declaration",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><EventNotificationAlert/>",
       "encoding \"ISO-8859-1\" declared, but only UTF-8 is accepted"},
      {"root never closed", "<EventNotificationAlert><enter>1</enter>",
       "Start-end tags mismatch at byte 39"},
      {"mismatched end tag", "<EventNotificationAlert><a></b></EventNotificationAlert>",
       "Start-end tags mismatch at byte 29"},
      {"fraction in enter", with([](Alert& a) { a.enter = "12.5"; }),
       "<enter> holds \"12.5\", which is not a 64-bit decimal integer"},
      {"beyond 64 bits", with([](Alert& a) { a.exit = "9223372036854775808"; }),
       "<exit> holds \"9223372036854775808\", which is not a 64-bit decimal integer"},
      {"two signs", with([](Alert& a) { a.enter = "+-5"; }),
       "<enter> holds \"+-5\", which is not a 64-bit decimal integer"},
      {"blanks only in an integer", with([](Alert& a) { a.enter = " "; }),
       "<enter> holds \" \", which is not a 64-bit decimal integer"},
      {"unused activePostCount", with([](Alert& a) { a.active_post_count = "one"; }),
       "<activePostCount> holds \"one\", which is not a 64-bit decimal integer"},
      {"unused count in GenderList", with([](Alert& a) { a.gender_count = "3x"; }),
       "<count> holds \"3x\", which is not a 64-bit decimal integer"},
      {"unused regionsID", with([](Alert& a) {
         // An exponent form is refused even in a second peopleCounting element, although its
         // regionsID follows a valid one.
         a.extra = "<peopleCounting><regionsID>1e3</regionsID></peopleCounting>";
       }),
       "<regionsID> holds \"1e3\", which is not a 64-bit decimal integer"},
  };
  AlertDecoder decoder;
  for (const Case& c : kCases) {
    Event e;
    Error err = decoder.Decode(c.body, &e);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.text(), c.error) << c.name;
  }
  // Single-quoted attributes and a lowercase utf-8 are accepted, just as the UTF-8 written by
  // Alert::Xml.
  Event e;
  EXPECT_FALSE(
      decoder.Decode("<?xml version='1.0' encoding='utf-8'?><EventNotificationAlert/>", &e));
}

// vornEventHandle with the process-wide registries: each test uses its own serial numbers.
class EventHandleTest : public ::testing::Test {
 protected:
  // The handler's date checks and day fields read process-wide time state, so every test starts
  // from Shanghai as the local zone and 2024-05-06 as today.
  void SetUp() override {
    ASSERT_FALSE(LoadZone("Asia/Shanghai", &shanghai_));
    SetLocalZone(shanghai_);
    TodayInt = 20240506;
    // TodayTimeStamp is local midnight of that day; TodayInt is the same date as the integer later
    // compared with TimePassengerData.DayInt.
    TodayTimeStamp = FromCivil(2024, 5, 6, 0, 0, 0, shanghai_);
    SetLogSinkForTest([](std::string_view) {});  // the day resets' lines are not checked here
    // PassengerFlowEventChan is shared by the whole process, so leftovers from earlier tests are
    // popped before a test counts queued events.
    Drain();
  }
  void TearDown() override {
    SetLocalZone(shanghai_);
    SetLogSinkForTest(nullptr);
  }

  static std::vector<PassengerFlowEvent> Drain() {
    std::vector<PassengerFlowEvent> out;
    PassengerFlowEvent e;
    while (PassengerFlowEventChan().TryPop(e)) out.push_back(std::move(e));
    return out;
  }
  // DeviceErrorMap keeps the last error text per serial number; nullopt means none was stored.
  static std::optional<std::string> LastError(const std::string& serial) {
    return DeviceErrorMap().Get(serial);
  }

  Zone shanghai_ = nullptr;
};

// Decode errors come back as "xml is err:" plus the decoder text; validation errors name the
// serial, then a newline and a blank, then the whole body.
TEST_F(EventHandleTest, RejectsWithTheDocumentedTexts) {
  struct Case {
    const char* serial;
    std::string body;
    std::string (*want)(const std::string& serial, const std::string& body);
  };
  auto alert = [](auto set) {
    Alert a;
    set(a);
    return a.Xml();
  };
  const std::string bad_root = "<Alert/>";
  const Case kCases[] = {
      {"dec-empty-body", "",
       [](const std::string&, const std::string&) { return std::string("xml is err:EOF"); }},
      {"dec-bad-root", bad_root,
       [](const std::string&, const std::string&) {
         return std::string(
             "xml is err:expected element type <EventNotificationAlert> but have <Alert>");
       }},
      {"dec-z", alert([](Alert& a) { a.date_time = "2024-05-06T10:00:00Z"; }),
       [](const std::string& s, const std::string& b) {
         // A Z suffix is refused with the parser's own message, which quotes the value.
         return s +
                " : event.DateTime Error : 2024-05-06T10:00:00Z parsing time "
                "\"2024-05-06T10:00:00Z\": a zone letter instead of a numeric offset\n " +
                b;
       }},
      {"dec-1970", alert([](Alert& a) { a.date_time = "1970-12-31T23:30:00+08:00"; }),
       [](const std::string& s, const std::string& b) {
         // In the local Shanghai zone this instant is still in 1970, and the handler refuses it
         // with the value alone as reason.
         return s + " : event.DateTime Error : 1970-12-31T23:30:00+08:00 \n " + b;
       }},
      {"dec-method-upper", alert([](Alert& a) { a.method = "REALTIME"; }),
       [](const std::string& s, const std::string& b) {
         // StatisticalMethods is compared exactly against accepted spellings: realTime, RealTime,
         // timeRange and TimeRange pass in other tests, while REALTIME and Realtime fail.
         return s + " : StatisticalMethods Error :REALTIME \n " + b;
       }},
      {"dec-method-mixed", alert([](Alert& a) { a.method = "Realtime"; }),
       [](const std::string& s, const std::string& b) {
         return s + " : StatisticalMethods Error :Realtime \n " + b;
       }},
      {"dec-method-empty", alert([](Alert& a) { a.method = ""; }),
       [](const std::string& s, const std::string& b) {
         return s + " : StatisticalMethods Error : \n " + b;
       }},
      {"dec-no-realtime", alert([](Alert& a) { a.time.reset(); }),
       [](const std::string& s, const std::string& b) {
         // A missing RealTime element leaves the time empty, hence two blanks after the colon.
         return s + " : RealTime.Time:  Error \n " + b;
       }},
      {"dec-realtime-z", alert([](Alert& a) { a.time = "2024-05-06T10:16:30Z"; }),
       [](const std::string& s, const std::string& b) {
         return s + " : RealTime.Time: 2024-05-06T10:16:30Z Error \n " + b;
       }},
      {"dec-realtime-1970", alert([](Alert& a) { a.time = "1970-06-01T00:00:00+08:00"; }),
       [](const std::string& s, const std::string& b) {
         return s + " : RealTime.Time: 1970-06-01T00:00:00+08:00 Error \n " + b;
       }},
  };
  // Every case must return the error, store that same text as the last error and leave the serial
  // unregistered.
  for (const Case& c : kCases) {
    Error err = vornEventHandle(EventProxy{c.body, c.serial});
    std::string want = c.want(c.serial, c.body);
    ASSERT_TRUE(err) << c.serial;
    EXPECT_EQ(err.text(), want) << c.serial;
    EXPECT_EQ(LastError(c.serial), want) << c.serial;
    EXPECT_FALSE(DeviceList().Contains(c.serial)) << c.serial;
  }
  EXPECT_TRUE(Drain().empty());
}

// An empty serial is refused before anything is recorded, so no last error is stored under "".
TEST_F(EventHandleTest, EmptySerialAndOtherEventTypes) {
  Error err = vornEventHandle(EventProxy{Alert().Xml(), ""});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "serialNumber is empty");
  EXPECT_FALSE(LastError(""));

  // Stored as the last error, yet not returned, so the dispatcher neither logs nor traces it.
  Alert a;
  // EventType is compared case-sensitively, so the lowercase spelling is refused.
  a.event_type = "peopleCounting";
  // The empty trace entry stays empty after the call, so this rejection is not traced.
  DeviceXMlMap().Store("dec-type", "");
  EXPECT_FALSE(vornEventHandle(EventProxy{a.Xml(), "dec-type"}));
  EXPECT_EQ(LastError("dec-type"), "EventType Error not is PeopleCounting :peopleCounting");
  EXPECT_EQ(DeviceXMlMap().Get("dec-type"), "");
  EXPECT_FALSE(DeviceList().Contains("dec-type"));
  DeviceXMlMap().Remove("dec-type");
  EXPECT_TRUE(Drain().empty());
}

TEST_F(EventHandleTest, YearTestUsesTheLocalZone) {
  Alert a;
  a.date_time = "1970-12-31T23:30:00-05:00";  // 1971-01-01 12:30 at +08:00, 1970 at -06:00
  a.method = "timeRange";
  // 23:30 at -05:00 is 04:30 UTC on 1971-01-01, 12:30 in Shanghai, so the year passes and the
  // timeRange alert registers the device.
  EXPECT_FALSE(vornEventHandle(EventProxy{a.Xml(), "dec-year-east"}));
  EXPECT_TRUE(DeviceList().Contains("dec-year-east"));

  Zone west = nullptr;
  ASSERT_FALSE(LoadZone("America/Chicago", &west));
  // Chicago is at -06:00 in January 1971, so the same instant is 22:30 on 1970-12-31 locally and
  // the alert is refused.
  SetLocalZone(west);
  Error err = vornEventHandle(EventProxy{a.Xml(), "dec-year-west"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(),
            "dec-year-west : event.DateTime Error : 1970-12-31T23:30:00-05:00 \n " + a.Xml());
  EXPECT_FALSE(DeviceList().Contains("dec-year-west"));
}

TEST_F(EventHandleTest, RealTimeAlertIsTracedAppliedAndQueued) {
  struct Case {
    const char* serial;
    std::optional<std::string> channel;
    int64_t want_channel;
    const char* method = "realTime";
  };
  // Channel "3" stays 3 and "-2" stays -2, while "0" and an absent channelID both become 1; the
  // first case also shows RealTime is accepted.
  const Case kCases[] = {
      {"dec-rt-ch3", "3", 3, "RealTime"},
      {"dec-rt-ch0", "0", 1},
      {"dec-rt-chnone", std::nullopt, 1},
      {"dec-rt-chneg", "-2", -2},
  };
  for (const Case& c : kCases) {
    Alert a;
    a.channel = c.channel;
    a.method = c.method;
    // The milliseconds survive into DataTime; formatting drops the trailing zero, giving .25.
    a.date_time = "2024-05-06T10:16:31.250+08:00";
    a.time = "2024-05-06T02:16:30+00:00";  // 10:16:30 local
    // A trace entry for the serial is stored before the call; the handler then appends the event's
    // JSON to it.
    DeviceXMlMap().Store(c.serial, "");
    ASSERT_FALSE(vornEventHandle(EventProxy{a.Xml(), c.serial})) << c.serial;

    std::vector<PassengerFlowEvent> queued = Drain();
    ASSERT_EQ(queued.size(), 1u) << c.serial;
    const PassengerFlowEvent& e = queued[0];
    EXPECT_EQ(e.Id, 0);
    EXPECT_EQ(e.DeviceNo, c.serial);
    EXPECT_EQ(e.DeviceType, "HIK-PC");
    EXPECT_EQ(e.Channel, c.want_channel) << c.serial;
    EXPECT_EQ(e.EventType, 2);
    EXPECT_EQ(e.Enter, 125);
    EXPECT_EQ(e.Exit, 101);
    EXPECT_EQ(e.DuplicatePeople, 2);
    EXPECT_EQ(e.Pass, 7);
    EXPECT_EQ(FormatRfc3339(e.DataTime), "2024-05-06T10:16:31.25+08:00");
    // StartTime comes from RealTime.time, shown in the local zone, and EndTime equals it.
    EXPECT_EQ(FormatRfc3339(e.StartTime), "2024-05-06T10:16:30+08:00");
    EXPECT_EQ(e.EndTime, e.StartTime);

    // The trace starts with the event's JSON, then the accounting's lines.
    std::string trace = DeviceXMlMap().Get(c.serial).value_or("");
    // rfind with position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(trace.rfind("\n" + EventJson(e) + "\n", 0), 0u) << trace;
    DeviceXMlMap().Remove(c.serial);

    std::optional<DevicePtr> device = DeviceList().Get(c.serial);
    ASSERT_TRUE(device);
    std::lock_guard lock((*device)->mutex());
    EXPECT_EQ((*device)->TimePassengerData.DayInt, 20240506);
    EXPECT_FALSE(LastError(c.serial));
  }
}

// The first timeRange alert creates the device from its dateTime and deviceType with all counters
// zero; a later alert for that serial changes nothing and queues nothing.
TEST_F(EventHandleTest, TimeRangeRegistersOnlyNewDevices) {
  Alert a;
  a.method = "TimeRange";
  a.date_time = "2024-05-06T09:00:00+08:00";
  ASSERT_FALSE(vornEventHandle(EventProxy{a.Xml(), "dec-tr"}));
  std::optional<DevicePtr> device = DeviceList().Get("dec-tr");
  ASSERT_TRUE(device);
  {
    std::lock_guard lock((*device)->mutex());
    EXPECT_EQ(DeviceJson(**device),
              "{\"DeviceNo\":\"dec-tr\",\"DeviceType\":\"HIK-PC\",\"Total\":0,"
              "\"StartTime\":\"2024-05-06T09:00:00+08:00\",\"TimePassengerData\":{"
              "\"IsChange\":0,\"LssEnter\":0,\"LssExit\":0,\"RestEnter\":0,\"RestExit\":0,"
              "\"EvenEnter\":0,\"TotalInCount\":0,\"EvenExit\":0,\"TotalOutCount\":0,"
              "\"EvenDataTime\":0,\"WriteDataTime\":0,\"DayInt\":0,\"TimeData\":null}}");
  }
  a.method = "timeRange";
  a.date_time = "2024-05-06T11:00:00+08:00";
  // The extra deviceType comes after the first, so the decoded alert says Other with a dateTime of
  // 11:00; neither reaches the stored device.
  a.extra = "<deviceType>Other</deviceType>";
  ASSERT_FALSE(vornEventHandle(EventProxy{a.Xml(), "dec-tr"}));
  EXPECT_EQ(DeviceList().Get("dec-tr"), device);
  std::lock_guard lock((*device)->mutex());
  EXPECT_EQ((*device)->DeviceType, "HIK-PC");
  EXPECT_EQ(FormatRfc3339((*device)->StartTime), "2024-05-06T09:00:00+08:00");
  EXPECT_TRUE(Drain().empty());
}

}  // namespace
}  // namespace pf

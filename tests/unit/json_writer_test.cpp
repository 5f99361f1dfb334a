// The JSON writer's escaping rules and its comma bookkeeping across nesting.
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace pf {
namespace {

// Returns the escaped text with its surrounding double quotes, as AppendJsonString writes them.
std::string Quote(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

TEST(AppendJsonStringTest, Escapes) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;  // without the surrounding quotes
  };
  const Case cases[] = {
      {"plain", "ok 123", "ok 123"},
      {"empty", "", ""},
      {"html characters", "<a href=\"x\">&amp;</a>",
       R"(\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e)"},
      {"backslash", "a\\b", R"(a\\b)"},
      {"common controls", "a\nb\rc\td", R"(a\nb\rc\td)"},
      {"other controls", std::string("\x01\x1f\x00", 3), R"(\u0001\u001f\u0000)"},
      {"DEL is not a control for JSON", "\x7f", "\x7f"},
      {"two-byte", "\xc3\xa9", "\xc3\xa9"},
      {"chinese", "\xe5\x8f\x82\xe6\x95\xb0\xe9\x94\x99\xe8\xaf\xaf",
       "\xe5\x8f\x82\xe6\x95\xb0\xe9\x94\x99\xe8\xaf\xaf"},
      {"four-byte", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"line separators", "\xe2\x80\xa8\xe2\x80\xa9", R"(\u2028\u2029)"},
      {"lone continuation byte", "a\x80z", R"(a\ufffdz)"},
      {"invalid lead byte", "\xff", R"(\ufffd)"},
      {"truncated at the end", "\xe5\x8f", R"(\ufffd\ufffd)"},
      {"truncated before ascii",
       "\xe5\x8f"
       "a",
       R"(\ufffd\ufffda)"},
      {"overlong slash", "\xc0\xaf", R"(\ufffd\ufffd)"},
      {"overlong three-byte", "\xe0\x80\xaf", R"(\ufffd\ufffd\ufffd)"},
      {"surrogate half", "\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
      {"valid after invalid", "\xff\xc3\xa9<",
       R"(\ufffd)"
       "\xc3\xa9"
       R"(\u003c)"},
  };
  for (const Case& c : cases) {
    // Each want is wrapped in quotes here because AppendJsonString writes the quotes itself.
    EXPECT_EQ(Quote(c.in), "\"" + c.want + "\"") << c.name;
  }
}

TEST(AppendJsonStringTest, AppendsToExistingText) {
  std::string out = "[";
  AppendJsonString(out, "a");
  // The text is appended after what is already there rather than replacing it.
  EXPECT_EQ(out, "[\"a\"");
}

TEST(JsonWriterTest, NestedValuesGetCommasOnlyBetweenSiblings) {
  std::string out;
  JsonWriter w(out);
  // Commas appear only between siblings, never right after an opening bracket or brace; empty
  // objects and arrays stay empty, and Raw inserts its text verbatim as one value.
  w.BeginObject()
      .Key("DeviceNo")
      .String("SN<1>")
      .Key("Count")
      .Int(-12)
      .Key("Max")
      .Int(9223372036854775807)
      .Key("Hours")
      .BeginArray()
      .Int(1)
      .Null()
      .BeginObject()
      .EndObject()
      .BeginArray()
      .EndArray()
      .EndArray()
      .Key("Inner")
      .BeginObject()
      .Key("a")
      .Int(0)
      .Key("b")
      .Raw("[1,2]")
      .EndObject()
      .Key("Empty")
      .BeginArray()
      .EndArray()
      .EndObject();
  EXPECT_EQ(out, R"({"DeviceNo":"SN\u003c1\u003e","Count":-12,"Max":9223372036854775807,)"
                 R"("Hours":[1,null,{},[]],"Inner":{"a":0,"b":[1,2]},"Empty":[]})");
}

TEST(JsonWriterTest, TopLevelArrayOfObjects) {
  std::string out;
  JsonWriter w(out);
  w.BeginArray();
  for (int i = 0; i < 3; ++i) w.BeginObject().Key("i").Int(i).EndObject();
  w.EndArray();
  EXPECT_EQ(out, R"([{"i":0},{"i":1},{"i":2}])");
}

TEST(JsonWriterTest, TimesAreRfc3339InTheirOwnZone) {
  Zone shanghai = nullptr;
  ASSERT_FALSE(LoadZone("Asia/Shanghai", &shanghai));
  std::string out;
  JsonWriter w(out);
  w.BeginArray()
      .TimeValue(Time{1710043397, 250000000, shanghai})
      .TimeValue(Time{1710043397, 0, nullptr})
      .TimeValue(Time{})
      .EndArray();
  EXPECT_EQ(out,
            R"(["2024-03-10T12:03:17.25+08:00","2024-03-10T04:03:17Z","0001-01-01T00:00:00Z"])");
}

}  // namespace
}  // namespace pf

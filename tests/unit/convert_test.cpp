// Integer texts: what ToInt64 and ParseInt64 accept, and the decimal forms written back.
#include "common/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace pf {
namespace {

TEST(ParseInt64Test, Texts) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* text;
    bool ok;
    int64_t want;
  };
  // Accepted: blanks, tabs, CR and LF around the number, one optional sign, and leading zeros. The
  // full int64 range is accepted, including the minimum. Rejected: a value one past either end,
  // inner blanks, fractions, exponents, hex and non-ASCII digits.
  const Case cases[] = {
      {"20240310", true, 20240310},
      {"0", true, 0},
      {"007", true, 7},
      {" 42 ", true, 42},
      {"\t42\r\n", true, 42},
      {"-5", true, -5},
      {"+5", true, 5},
      {"9223372036854775807", true, kMax},
      {"-9223372036854775808", true, kMin},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"+-1", false, 0},
      {"--1", false, 0},
      {"++1", false, 0},
      {"12a", false, 0},
      {"a12", false, 0},
      {"1 2", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"0x10", false, 0},
      {"\xef\xbc\x91", false, 0},  // full-width digit one
  };
  for (const Case& c : cases) {
    // 77 is a sentinel. ParseInt64 must leave the output untouched whenever it returns false.
    int64_t got = 77;
    EXPECT_EQ(ParseInt64(c.text, &got), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(got, c.ok ? c.want : 77) << '"' << c.text << "\": output written on failure";
    // ToInt64 gives 0 for every rejected text, so its result cannot tell "0" apart from a failure.
    EXPECT_EQ(ToInt64(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(ToStringTest, DecimalForms) {
  struct Case {
    int64_t value;
    const char* want;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {20240310, "20240310"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToString(c.value), c.want);
    std::string out = "n=";
    // AppendInt adds to the existing text rather than replacing it. The round trip below checks
    // that ToInt64 reads back every form ToString writes.
    AppendInt(out, c.value);
    EXPECT_EQ(out, std::string("n=") + c.want);
    EXPECT_EQ(ToInt64(ToString(c.value)), c.value);
  }
}

}  // namespace
}  // namespace pf

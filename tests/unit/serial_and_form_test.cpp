// Where the serial number comes from, and how queries and form bodies decode.
#include <gtest/gtest.h>

#include "core/form.h"
#include "intake/serial_number.h"

namespace pf {
namespace {

// Plain "serialNumber=" values are URL-decoded, and the first non-empty one wins, while an empty
// value gives nothing. The lower-case "%3d" marker form takes the rest of the target verbatim, "&"
// included, and is used when no plain pair gave a value. The upper-case "%3D" form and a
// differently cased key are not recognised.
TEST(FindSerialNumber, Table) {
  struct Case {
    const char* target;
    // nullopt means no serial was found, which is not the same as the empty string that a bare
    // marker gives.
    std::optional<std::string> serial;
  } cases[] = {
      {"/add?serialNumber=ABC", "ABC"},
      {"/add?serialNumber=A%20B", "A B"},
      {"/add?serialNumber=A+B", "A B"},
      {"/add?serialNumber%3dABC", "ABC"},
      {"/add?serialNumber%3dA%20B", "A%20B"},
      {"/add?serialNumber%3DABC", std::nullopt},
      {"/add?serialNumber%3dABC&x=1", "ABC&x=1"},
      {"/add?serialNumber=", std::nullopt},
      {"/add?serialNumber=&serialNumber%3dXY", "XY"},
      {"/add?serialNumber=FIRST&serialNumber=SECOND", "FIRST"},
      {"/add?serialNumber%3d", ""},
      {"/add", std::nullopt},
      {"/add?serialnumber=abc", std::nullopt},
      // A broken escape drops the pair; the marker form still applies afterwards.
      {"/add?serialNumber=%zz", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindSerialNumber(c.target), c.serial) << c.target;
  }
}

TEST(ParseQuery, DecodesAndDropsBrokenPairs) {
  // Key "c" has no "=" and gets an empty value, while "bad=%4" (broken escape) and "e=1;2" are
  // dropped. The duplicate key "a" is kept in order.
  FormValues v = ParseQuery("a=1&b=%41%42&c&d=x+y&bad=%4&e=1;2&a=2");
  FormValues want = {{"a", "1"}, {"b", "AB"}, {"c", ""}, {"d", "x y"}, {"a", "2"}};
  EXPECT_EQ(v, want);
  EXPECT_EQ(FirstValue(v, "a"), "1");
  EXPECT_EQ(FirstValue(v, "zz"), std::nullopt);
}

// A charset parameter doesn't stop url-encoded parsing, and "%25" decodes to "%".
TEST(ParseFormBody, UrlEncodedAndMultipart) {
  EXPECT_EQ(ParseFormBody("application/x-www-form-urlencoded; charset=utf-8", "mac=A%25&del="),
            (FormValues{{"mac", "A%"}, {"del", ""}}));
  std::string multipart =
      "--b1\r\nContent-Disposition: form-data; name=\"mac\"\r\n\r\nM 1\r\n"
      "--b1\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nignored\r\n"
      "--b1\r\nContent-Disposition: form-data; name=\"del\"\r\n\r\nline1\r\nline2\r\n--b1--\r\n";
  // Parts with a filename are skipped, and a value keeps its inner CRLF but loses the CRLF before
  // the next boundary.
  EXPECT_EQ(ParseFormBody("multipart/form-data; boundary=b1", multipart),
            (FormValues{{"mac", "M 1"}, {"del", "line1\r\nline2"}}));
  // A boundary given in quotes is read the same way as the bare one.
  EXPECT_EQ(ParseFormBody("multipart/form-data; boundary=\"b1\"", multipart).size(), 2u);
  EXPECT_TRUE(ParseFormBody("text/plain", "mac=A").empty());
  // Any other content type, or multipart without a boundary, yields no values.
  EXPECT_TRUE(ParseFormBody("multipart/form-data", multipart).empty());
}

}  // namespace
}  // namespace pf

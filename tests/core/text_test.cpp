// Text and JSON helpers: UTF-8 repair, trimming, strict reading of stored JSON.
#include "core/text.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace {

TEST(Text, Utf8Table) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xAC", true, "caf\xC3\xA9 \xF0\x9F\x8E\xAC"},
      {"a\xFF"
       "b",
       false, "a" + R + "b"},
      {"\xC3", false, R},
      {"\xE2\x82", false, R},                      // truncated sequence: one replacement
      {"\xC0\xAF", false, R + R},                  // overlong
      {"\xED\xA0\x80", false, R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gd::is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(gd::utf8_lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Text, TrimUnicode) {
  EXPECT_EQ(gd::trim_unicode(" \t\nv22.11.0\r\n"), "v22.11.0");
  EXPECT_EQ(gd::trim_unicode("\xC2\xA0\xE3\x80\x80 a b \xE2\x80\xA8"), "a b");
  EXPECT_EQ(gd::trim_unicode("   "), "");
  EXPECT_EQ(gd::trim_unicode("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");  // zero width is not white space
}

TEST(Text, Format) {
  EXPECT_EQ(gd::fmt("Could not read {}: {}", "/a", "gone"), "Could not read /a: gone");
  EXPECT_EQ(gd::fmt("{} and {}", "x"), "x and {}");
}

TEST(Text, SameSecret) {
  struct Case {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"", "", true},
      {"0a1b2c", "0a1b2c", true},
      {"0a1b2c", "0a1b2d", false},   // differs in the last byte
      {"0a1b2c", "1a1b2c", false},   // differs in the first byte
      {"0a1b2c", "0a1b2", false},    // a prefix
      {"0a1b2c", "0a1b2c0", false},  // longer
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::same_secret(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(Json, StrictReadingTable) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"a":1})", true},
      {" {\"a\":{\"b\":1,\"c\":2}} \n\t", true},
      {R"({"a":1,"a":2})", false},
      {R"({"a":{"b":1,"b":1}})", false},
      {R"([{"a":1},{"a":1}])", true},  // the same key in two objects is fine
      {"{\"a\":1} x", false},
      {"\xEF\xBB\xBF{\"a\":1}", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::parse_json_strict(c.text).has_value(), c.ok) << c.text;
}

TEST(Json, ReplyKeepsKeyOrderAndRepairsText) {
  gd::Json j = gd::Json::object();
  j["zeta"] = 1;
  j["alpha"] = std::string("a\xFF");
  EXPECT_EQ(gd::dump_compact(j), "{\"zeta\":1,\"alpha\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace

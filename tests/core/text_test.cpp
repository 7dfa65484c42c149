// Text and JSON helpers: UTF-8 repair and walking, trimming, strict reading of stored JSON.
#include "core/text.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <utility>
#include <vector>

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

// The walk over a text's characters: each as its bytes and code point; an ill-formed or
// truncated sequence as its maximal subpart with no code point.
TEST(Text, Utf8CharactersTable) {
  using C = std::pair<std::string, std::int32_t>;
  struct Case {
    std::string in;
    std::vector<C> chars;
  } cases[] = {
      {"", {}},
      {"a\x7F", {{"a", 'a'}, {"\x7F", 0x7F}}},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC",
       {{"\xC3\xA9", 0xE9}, {"\xE2\x82\xAC", 0x20AC}, {"\xF0\x9F\x8E\xAC", 0x1F3AC}}},
      {"\xF4\x8F\xBF\xBF", {{"\xF4\x8F\xBF\xBF", 0x10FFFF}}},
      {std::string("\0", 1), {{std::string("\0", 1), 0}}},
      // Ill-formed: a lone continuation byte, bytes that never start a sequence, an overlong
      // form, a surrogate, past U+10FFFF: each byte on its own.
      {"\x80"
       "a",
       {{"\x80", -1}, {"a", 'a'}}},
      {"\xFF\xFE", {{"\xFF", -1}, {"\xFE", -1}}},
      {"\xC0\xAF", {{"\xC0", -1}, {"\xAF", -1}}},
      {"\xED\xA0\x80", {{"\xED", -1}, {"\xA0", -1}, {"\x80", -1}}},
      {"\xF4\x90\x80\x80", {{"\xF4", -1}, {"\x90", -1}, {"\x80", -1}, {"\x80", -1}}},
      // Truncated: the start of a sequence, at the end or before another character, is one.
      {"\xE2\x82", {{"\xE2\x82", -1}}},
      {"\xF0\x9F\x8E"
       "x",
       {{"\xF0\x9F\x8E", -1}, {"x", 'x'}}},
      {"\xC3 \xE2\x80\x83", {{"\xC3", -1}, {" ", ' '}, {"\xE2\x80\x83", 0x2003}}},
  };
  for (const auto& c : cases) {
    std::vector<C> seen;
    size_t next = 0;
    gd::for_each_utf8_char(c.in, [&](const gd::Utf8Char& ch) {
      EXPECT_EQ(ch.start, next) << c.in;
      next = ch.end;
      seen.emplace_back(std::string(ch.bytes(c.in)), ch.code);
    });
    EXPECT_EQ(next, c.in.size()) << c.in;
    EXPECT_EQ(seen, c.chars) << c.in;
  }
}

// The walk takes every character as ICU's U8_NEXT does, which the walks it replaced used: the
// same code point and the same bytes, for every sequence of two bytes, of three that begin with
// a lead byte of three or four, and for four-byte
// sequences around every lead byte's limits, alone and cut short by a following 'x'.
TEST(Text, Utf8CharactersAsIcuTakesThem) {
  auto check = [](const std::string& text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    bool same = true;
    gd::for_each_utf8_char(text, [&](const gd::Utf8Char& ch) {
      const int32_t start = i;
      UChar32 c = -1;
      U8_NEXT(s, i, length, c);
      same = same && start == static_cast<int32_t>(ch.start) && i == static_cast<int32_t>(ch.end) &&
             (c < 0 ? ch.code == -1 : c == ch.code);
    });
    return same && i == length;
  };
  int failures = 0;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      if (!check(two) || !check(two + "x")) ++failures;
      if (a < 0xE0 || a > 0xF4) continue;
      for (int c = 0; c < 256; ++c) {
        const std::string three = two + static_cast<char>(c);
        if (!check(three) || !check(three + "x")) ++failures;
        if (a < 0xF0 || a > 0xF4 || (c != 0x80 && c != 0xBF && c != 0x7F && c != 0xC0)) continue;
        for (int d : {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF})
          if (!check(three + static_cast<char>(d))) ++failures;
      }
    }
  EXPECT_EQ(failures, 0);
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

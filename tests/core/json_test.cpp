// Reading JSON from outside: nesting beyond the limit is refused with a clear fault, never a
// crash, whichever reader takes the text.
#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

namespace gd {
namespace {

// `depth` arrays or objects nested inside each other around a 1.
std::string nested(int depth, bool objects) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
  text += "1";
  for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(Json, EveryReaderRefusesNestingBeyondTheLimit) {
  struct Case {
    int depth;
    bool objects;
    bool accepted;
  } cases[] = {
      {1, true, true},
      {kJsonDepthLimit, true, true},
      {kJsonDepthLimit, false, true},
      {kJsonDepthLimit + 1, true, false},
      {kJsonDepthLimit + 1, false, false},
      {100000, true, false},
      {100000, false, false},
  };
  for (const auto& c : cases) {
    const std::string text = nested(c.depth, c.objects);
    std::string why, strict_why;
    EXPECT_EQ(parse_json(text, &why).has_value(), c.accepted) << c.depth;
    EXPECT_EQ(parse_json_strict(text, &strict_why).has_value(), c.accepted) << c.depth;
    EXPECT_EQ(parse_json_unordered(text).has_value(), c.accepted) << c.depth;
    if (!c.accepted) {
      EXPECT_EQ(why, "nested deeper than 128 levels");
      // The strict reader also says where: at the first bracket or brace past the limit.
      const int column = (c.objects ? 5 : 1) * kJsonDepthLimit + 1;
      EXPECT_EQ(strict_why,
                "nested deeper than 128 levels at line 1 column " + std::to_string(column));
    }
  }
}

TEST(Json, AMessageKeepsItsOuterFieldsWhenItsPayloadIsTooDeep) {
  const std::string text =
      R"({"id":7,"cmd":"settings_get","args":)" + nested(100000, true) + R"(,"after":true})";
  auto message = parse_json_message(text);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->too_deep);
  EXPECT_EQ(message->value["id"], 7);
  EXPECT_EQ(message->value["cmd"], "settings_get");
  EXPECT_EQ(message->value["after"], true);

  auto shallow = parse_json_message(R"({"id":1,"args":{"a":[1,2]}})");
  ASSERT_TRUE(shallow);
  EXPECT_FALSE(shallow->too_deep);
  EXPECT_EQ(dump_compact(shallow->value), R"({"id":1,"args":{"a":[1,2]}})");

  for (const char* bad : {"", "{", "nonsense", "{\"a\":1} x"})
    EXPECT_FALSE(parse_json_message(bad)) << bad;
}

TEST(Json, AMessageWithAnUnreadableCharacterIsReadWithItReplaced) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string read;  // the value as read, compact; empty when nothing is read
    bool unreadable;
  } cases[] = {
      {R"({"t":"x\ud800y"})", R"({"t":"x)" + fffd + R"(y"})", true},
      {R"({"t":"\udfff"})", R"({"t":")" + fffd + R"("})", true},
      {R"({"t":"\ud800\ud800\udc00"})", R"({"t":")" + fffd + "\xF0\x90\x80\x80\"}", true},
      {R"({"t":"\ud800\u0041"})", R"({"t":")" + fffd + R"(A"})", true},
      {R"({"t":"end\ud800"})", R"({"t":"end)" + fffd + R"("})", true},
      {"{\"t\":\"a\xff\"}", R"({"t":"a)" + fffd + R"("})", true},
      // An escaped backslash before "u" is not an escape of a character.
      {R"({"t":"\\ud800"})", R"({"t":"\\ud800"})", false},
      {R"({"t":"\ud83d\ude00"})", "{\"t\":\"\xF0\x9F\x98\x80\"}", false},
      // Text that is not JSON stays unread whatever its characters.
      {R"({"t":"\ud800)", "", false},
      {"nonsense\xff", "", false},
  };
  for (const auto& c : cases) {
    auto message = parse_json_message(c.text);
    if (c.read.empty()) {
      EXPECT_FALSE(message) << c.text;
      continue;
    }
    ASSERT_TRUE(message) << c.text;
    EXPECT_EQ(dump_compact(message->value), c.read) << c.text;
    EXPECT_EQ(message->unreadable_text, c.unreadable) << c.text;
  }
}

TEST(Json, OtherFaultsKeepTheirOwnDescriptions) {
  std::string why;
  EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})", &why));
  EXPECT_EQ(why, "duplicate field `a` at line 1 column 10");
  EXPECT_TRUE(parse_json(R"({"a":1,"a":2})"));
  EXPECT_FALSE(parse_json("[1,", &why));
  EXPECT_NE(why.find("parse error"), std::string::npos) << why;
}

// The strict reader's answers: what it accepts reads as the JSON library reads it, and every
// fault is named with its place.
TEST(Json, StrictReaderFaultTable) {
  std::string many_keys = "{";
  for (int k = 0; k < 40; ++k)
    many_keys += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
  struct Case {
    std::string text;
    std::string fault;  // empty: accepted
  } cases[] = {
      {"[1,-0,0.5,-2e-3,18446744073709551615,18446744073709551616,-9223372036854775809]", ""},
      {R"({"a":"\u00e9\ud83c\udfac\n\/","b":[true,false,null,{}],"c":")"
       "\xC3\xA9\xF0\x9F\x8E\xAC\"}",
       ""},
      {"1e-400", ""},
      {many_keys + "\"k40\":1}", ""},
      {many_keys + "\"k7\":1}",
       "duplicate field `k7` at line 1 column " + std::to_string(many_keys.size() + 4)},
      // Keys past the first few are found again through their escaped text.
      {many_keys + R"("k2\u0030":1})",
       "duplicate field `k20` at line 1 column " + std::to_string(many_keys.size() + 10)},
      {many_keys + R"("k\t20":1,"k2\/0":2,"k\"\\":3})", ""},
      {R"(["\"\\\/\b\f\n\r\t"])", ""},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"[-1" + std::string(400, '0') + "]", "number out of range at line 1 column 403"},
      {"\"a\xC3\"", "the text is not valid UTF-8"},
      {"\"\xED\xA0\x80\"", "the text is not valid UTF-8"},
      {"\"\xF4\x90\x80\x80\"", "the text is not valid UTF-8"},
      {"[1,\n 2,\n 3 4]", "expected `,` or `]` at line 3 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"[\"\xC3\xA9\xC3\xA9\",x]", "expected value at line 1 column 7"},
      {"{\"a\":[1,2", "EOF while parsing a list at line 1 column 9"},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto tree = parse_json_strict(c.text, &why);
    if (c.fault.empty()) {
      ASSERT_TRUE(tree) << c.text << ": " << why;
      EXPECT_EQ(*tree, Json::parse(c.text)) << c.text;
    } else {
      EXPECT_FALSE(tree) << c.text;
      EXPECT_EQ(why, c.fault) << c.text;
    }
  }
  // Bytes that are not UTF-8 anywhere come first, wherever the first fault of the text is.
  std::string why;
  EXPECT_FALSE(parse_json_strict("[1,,2] \xFF", &why));
  EXPECT_EQ(why, "the text is not valid UTF-8");
}

// The JSON library stops at a NUL byte as at the end of the text: "{...}\0anything" must not
// read as the object before it, in any reader.
TEST(Json, EveryReaderRefusesATextWithANulByte) {
  using namespace std::string_literals;
  for (const std::string& text : {"{\"a\":1}\0garbage"s, "{\"a\":1}\0"s, "[1,\0 2]"s, "\0"s}) {
    std::string why, strict_why;
    EXPECT_FALSE(parse_json(text, &why)) << text.size();
    EXPECT_FALSE(parse_json_strict(text, &strict_why)) << text.size();
    EXPECT_FALSE(parse_json_unordered(text)) << text.size();
    EXPECT_FALSE(parse_json_message(text)) << text.size();
    EXPECT_EQ(why, "invalid character NUL at byte " + std::to_string(text.find('\0') + 1));
    EXPECT_EQ(strict_why, why);
  }
  // Escaped, it is an ordinary character of a string.
  EXPECT_EQ(parse_json_strict(R"({"a":"x\u0000y"})")->at("a"), "x"s + '\0' + "y");
}

}  // namespace
}  // namespace gd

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
      EXPECT_EQ(strict_why, "nested deeper than 128 levels");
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

TEST(Json, OtherFaultsKeepTheirOwnDescriptions) {
  std::string why;
  EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})", &why));
  EXPECT_EQ(why, "duplicate field `a`");
  EXPECT_TRUE(parse_json(R"({"a":1,"a":2})"));
  EXPECT_FALSE(parse_json("[1,", &why));
  EXPECT_NE(why.find("parse error"), std::string::npos) << why;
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

// The start of an agent's output line, cut at the line limit, closed into the JSON it began.
#include "agents/cut_line.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace {

TEST(CutLine, ClosesTheValueTheStartBegan) {
  struct Case {
    const char* start;
    const char* closed;  // nullptr: nothing
  } cases[] = {
      // A string value cut inside ends where it was cut.
      {R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello wor)",
       R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello wor"}]}})"},
      {R"({"item":{"type":"agent_message","text":"abc)",
       R"({"item":{"type":"agent_message","text":"abc"}})"},
      {R"({"a":")", R"({"a":""})"},
      // An escape cut in half is left out; a whole one stays.
      {R"({"a":"x\)", R"({"a":"x"})"},
      {R"({"a":"x\u00)", R"({"a":"x"})"},
      {R"({"a":"x\u00e9)", R"({"a":"x\u00e9"})"},
      {R"({"a":"x\n)", R"({"a":"x\n"})"},
      {R"({"a":"x\\)", R"({"a":"x\\"})"},
      // The first half of a surrogate pair without its second half is left out.
      {R"({"a":"x\ud83d)", R"({"a":"x"})"},
      {R"({"a":"x\ud83d\ude00)", R"({"a":"x\ud83d\ude00"})"},
      {R"({"a":"x\\ud83d)", R"({"a":"x\\ud83d"})"},
      // A key, number or literal cut inside, or a member without its value, is left out.
      {R"({"type":"item.completed","ite)", R"({"type":"item.completed"})"},
      {R"({"a":1,"b":)", R"({"a":1})"},
      {R"({"a":1,"b")", R"({"a":1})"},
      {R"({"a":1,)", R"({"a":1})"},
      {R"({"a":12)", R"({})"},
      {R"([true,fa)", R"([true])"},
      {R"([1,2,)", R"([1,2])"},
      {R"([1, {"b": [2, "c)", R"([1, {"b": [2, "c"]}])"},
      {R"({"a":{"b":1},"c":[)", R"({"a":{"b":1},"c":[]})"},
      {"{", "{}"},
      {" [", " []"},
      // Not the start of one object or array.
      {"", nullptr},
      {R"({"a":1})", nullptr},
      {R"({"a":1} {"b)", nullptr},
      {R"("text)", nullptr},
      {R"(x{"a":")", nullptr},
      {R"({"a" 1)", nullptr},
      {R"({"a":1]})", nullptr},
      {R"({1:)", nullptr},
      {R"({"a":"\uZZ00)", nullptr},
  };
  for (const auto& c : cases) {
    const auto closed = gd::close_cut_json(c.start);
    if (!c.closed) {
      EXPECT_FALSE(closed) << c.start << " -> " << *closed;
      continue;
    }
    ASSERT_TRUE(closed) << c.start;
    EXPECT_EQ(*closed, c.closed) << c.start;
    EXPECT_TRUE(gd::parse_json_unordered(*closed)) << *closed;
  }
}

}  // namespace

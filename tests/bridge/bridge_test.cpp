// The bridge's own behaviour through the real driver: lookup, argument errors, reply forms.
#include <gtest/gtest.h>

#include <sstream>

#include "app/command_table.h"
#include "bridge/dispatcher.h"
#include "shell/headless_shell.h"
#include "support/test_support.h"

using gd::Json;

namespace {

// Each case sends one command with id 1 and compares the whole reply line, so the error wording
// and the key order of the reply are both checked. The cases show that command lookup is exact
// about case and trailing spaces. A type error names the JSON kind it found, and for numbers,
// booleans and strings it also quotes the value.
TEST(Bridge, ErrorTexts) {
  gdtest::PrivateHome home;
  gdtest::DriverSession s(home.env());
  struct Case {
    const char* cmd;
    const char* args;
    const char* reply;  // the whole reply line
  } cases[] = {
      {"Settings_get", "{}", R"({"id":1,"err":"Command Settings_get not found"})"},
      {"settings_get ", "{}", R"({"id":1,"err":"Command settings_get  not found"})"},
      {"agent_cancel", "{}",
       R"({"id":1,"err":"invalid args `projectId` for command `agent_cancel`: command agent_cancel missing required key projectId"})"},
      {"agent_cancel", R"({"projectId":null})",
       R"({"id":1,"err":"invalid args `projectId` for command `agent_cancel`: invalid type: null, expected a string"})"},
      {"agent_cancel", R"({"projectId":5})",
       R"({"id":1,"err":"invalid args `projectId` for command `agent_cancel`: invalid type: integer `5`, expected a string"})"},
      {"render_cancel", R"({"projectId":["a"]})",
       R"({"id":1,"err":"invalid args `projectId` for command `render_cancel`: invalid type: sequence, expected a string"})"},
      {"agent_running", R"({"projectId":{"a":1}})",
       R"({"id":1,"err":"invalid args `projectId` for command `agent_running`: invalid type: map, expected a string"})"},
      {"agent_running", R"({"projectId":true})",
       R"({"id":1,"err":"invalid args `projectId` for command `agent_running`: invalid type: boolean `true`, expected a string"})"},
      {"settings_set", R"({"settings":"codex"})",
       R"({"id":1,"err":"invalid args `settings` for command `settings_set`: invalid type: string \"codex\", expected struct Settings"})"},
      {"settings_set", R"({"settings":1.5})",
       R"({"id":1,"err":"invalid args `settings` for command `settings_set`: invalid type: floating point `1.5`, expected struct Settings"})"},
      {"settings_set", R"({"settings":["codex","","","draft","x"]})",
       R"({"id":1,"err":"invalid args `settings` for command `settings_set`: invalid length 5, expected struct Settings with 4 elements"})"},
      // Keys a command does not name are ignored; a text is taken exactly as sent.
      {"agent_cancel", R"({"projectId":" abc ","locale":"de"})", R"({"id":1,"ok":false})"},
      {"agent_running", R"({"projectId":"abc"})", R"({"id":1,"ok":false})"},
  };
  // One session serves every case in turn and reuses id 1, because each reply is read before the
  // next request is sent.
  for (const auto& c : cases) {
    s.send(1, c.cmd, Json::parse(c.args));
    EXPECT_EQ(s.reply_text(1), c.reply) << c.cmd << " " << c.args;
  }
  // A raw byte body instead of an arguments object is refused with the shell's detail.
  s.send_line(R"({"id":2,"cmd":"agent_cancel","raw":true})");
  EXPECT_EQ(s.reply(2)["err"],
            "invalid args `projectId` for command `agent_cancel`: the command takes JSON "
            "arguments, not a raw body");
  // All the refused calls above must still leave the driver able to finish with 0.
  EXPECT_EQ(s.finish(), 0);
}

TEST(Bridge, OpenPlansUsesTheBaseAddress) {
  gdtest::PrivateHome home;
  auto env = home.env();
  // The base address ends in several slashes, but the expected open_url below has a single slash
  // before dashboard/settings, so the extra slashes are dropped when the path is joined.
  env["GLIMMERDECK_API_URL"] = "http://127.0.0.1:9/base///";
  gdtest::DriverSession s(env);
  s.send(1, "account_open_plans");
  // The command answers with null; the opening itself appears as a separate shell line in the
  // driver's output.
  EXPECT_EQ(s.reply_text(1), R"({"id":1,"ok":null})");
  bool opened = false;
  // Every output line is scanned rather than one fixed position, so the test does not depend on
  // where the open_url line falls among the replies.
  for (const auto& line : s.lines())
    if (line == R"({"shell":"open_url","url":"http://127.0.0.1:9/base/dashboard/settings"})")
      opened = true;
  EXPECT_TRUE(opened);
}

// The decoders of argument kinds that only later commands use, checked on their own.
class RecordingResponder : public gd::Responder {
 public:
  // Writes each outcome into a string the caller owns, as "ok " plus the JSON text or "err " plus
  // the message, so a case compares one string. The pointed-to string must outlive the responder.
  explicit RecordingResponder(std::string* out) : out_(out) {}
  void resolve(std::string json_text) override { *out_ = "ok " + json_text; }
  void reject(std::string message) override { *out_ = "err " + message; }

 private:
  std::string* out_;
};

// Builds the app's dispatcher directly over a headless shell that writes to a string stream, with
// no driver in between. It then adds three test commands, one of each CommandKind shown, to
// exercise the decoders for lists, optionals, channels and state.
TEST(Bridge, ArgumentKinds) {
  std::ostringstream sink;
  gd::HeadlessShell shell(sink);
  gd::Runtime runtime;
  gd::App app(shell, runtime);
  gd::Dispatcher d = gd::app_dispatcher(app);
  // Echoes its decoded arguments and writes null for an absent optional, so a case can tell an
  // empty list from a missing one.
  d.add("lists", gd::CommandKind::inline_command, [](gd::CallArgs& c) -> gd::Result<Json> {
    GD_TRY(paths, c.text_list("paths"));
    GD_TRY(more, c.optional_text_list("more"));
    GD_TRY(url, c.optional_text("url"));
    Json out = Json::object();
    out["paths"] = paths;
    out["more"] = more ? Json(*more) : Json();
    out["url"] = url ? Json(*url) : Json();
    return out;
  });
  // Sends three events on the channel decoded from onEvent; the sink check at the end expects them
  // in order, under the id 4 taken from "__CHANNEL__:4".
  d.add("chan", gd::CommandKind::task, [](gd::CallArgs& c) -> gd::Result<Json> {
    GD_TRY(channel, c.channel("onEvent"));
    for (int i = 0; i < 3; ++i) channel->send(Json{{"type", "tick"}, {"n", i}});
    return nullptr;
  });
  // The expected reply shows that no ProjectStore is managed for this dispatcher, so the state
  // decoder refuses before the body runs.
  d.add("state", gd::CommandKind::wrapper, [](gd::CallArgs& c) -> gd::Result<Json> {
    GD_TRY(store, c.state<gd::ProjectStore>("store"));
    (void)store;
    return nullptr;
  });
  struct Case {
    const char* cmd;
    const char* args;
    const char* expect;
  } cases[] = {
      {"lists", R"({"paths":["a","b"]})", R"(ok {"paths":["a","b"],"more":null,"url":null})"},
      {"lists", R"({"paths":[],"more":null,"url":null})",
       R"(ok {"paths":[],"more":null,"url":null})"},
      {"lists", R"({"paths":["a"],"more":["x"],"url":"https://x"})",
       R"(ok {"paths":["a"],"more":["x"],"url":"https://x"})"},
      {"lists", R"({"paths":null})",
       "err invalid args `paths` for command `lists`: invalid type: null, expected a sequence"},
      {"lists", R"({"paths":"a"})",
       "err invalid args `paths` for command `lists`: invalid type: string \"a\", expected a "
       "sequence"},
      {"lists", R"({"paths":["a",2]})",
       "err invalid args `paths` for command `lists`: invalid type: integer `2`, expected a "
       "string"},
      {"lists", R"({"paths":[],"more":[null]})",
       "err invalid args `more` for command `lists`: invalid type: null, expected a string"},
      {"lists", R"({"paths":[],"url":7})",
       "err invalid args `url` for command `lists`: invalid type: integer `7`, expected a string"},
      // The first failing parameter is the one reported.
      {"lists", R"({"url":7})",
       "err invalid args `paths` for command `lists`: command lists missing required key paths"},
      {"chan", R"({"onEvent":"nope"})",
       "err invalid args `onEvent` for command `chan`: invalid channel reference: expected a text "
       "__CHANNEL__:{id}, found string \"nope\""},
      {"chan", R"({"onEvent":"__CHANNEL__:4"})", "ok null"},
      {"state", "{}", "err state not managed for field `store` on command `state`"},
  };
  for (const auto& c : cases) {
    std::string out;
    gd::BridgeCall call{c.cmd, Json::parse(c.args), std::make_unique<RecordingResponder>(&out)};
    // dispatch returns true for any known command, even when its arguments are refused; the
    // refusal arrives through the responder instead.
    ASSERT_TRUE(d.dispatch(call));
    // Waiting for the runtime to go idle lets the task command finish before its string is
    // compared.
    runtime.wait_idle();
    EXPECT_EQ(out, c.expect) << c.cmd << " " << c.args;
  }
  // Only the one successful chan case writes to the sink, so exactly three event lines appear; the
  // "nope" case sends nothing.
  EXPECT_EQ(sink.str(),
            "{\"channel\":4,\"event\":{\"type\":\"tick\",\"n\":0}}\n"
            "{\"channel\":4,\"event\":{\"type\":\"tick\",\"n\":1}}\n"
            "{\"channel\":4,\"event\":{\"type\":\"tick\",\"n\":2}}\n");
  // dispatch returns false for a name that is not in the table, and no responder is given here.
  gd::BridgeCall unknown{"nothing", Json::object(), nullptr};
  EXPECT_FALSE(d.dispatch(unknown));
}

}  // namespace

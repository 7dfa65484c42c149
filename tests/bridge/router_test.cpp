// The bridge router: the shell's own commands and the grant through the real driver, and the
// checks every message of the window passes (the launch key, the page the top frame shows).
#include "bridge/router.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/command_table.h"
#include "shell/headless_shell.h"
#include "support/test_support.h"

using gd::Json;

namespace {

// `depth` objects nested inside each other.
std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  for (int i = 0; i < depth; ++i) text += "}";
  return text;
}

TEST(Router, ShellCommandsAndTheGrantThroughTheDriver) {
  gdtest::PrivateHome home;
  gdtest::DriverSession s(home.env());
  struct Case {
    const char* cmd;
    const char* args;
    const char* reply;  // the whole reply line
  } cases[] = {
      {"plugin:app|version", "{}", R"({"id":1,"ok":")" GD_VERSION R"("})"},
      {"plugin:app|name", "{}", R"({"id":1,"ok":"Glimmerdeck"})"},
      {"plugin:app|identifier", "{}", R"({"id":1,"ok":"app.glimmerdeck.desktop"})"},
      // Outside the grant: the same refusal as the window's.
      {"plugin:window|close", "{}",
       R"({"id":1,"err":"plugin:window|close is not allowed for the window main"})"},
      {"plugin:window|set_size", "{}",
       R"({"id":1,"err":"plugin:window|set_size is not allowed for the window main"})"},
      {"plugin:webview|create_webview", "{}",
       R"({"id":1,"err":"plugin:webview|create_webview is not allowed for the window main"})"},
      {"plugin:opener|open_path", "{}",
       R"({"id":1,"err":"plugin:opener|open_path is not allowed for the window main"})"},
      {"plugin:deep-link|get_current", "{}",
       R"({"id":1,"err":"plugin:deep-link|get_current is not allowed for the window main"})"},
      {"plugin:App|version", "{}",
       R"({"id":1,"err":"plugin:App|version is not allowed for the window main"})"},
      // Within the grant: the opener's scope, and rows this shell does not provide.
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})",
       R"({"id":1,"err":"Not allowed to open the URL file:///etc/passwd"})"},
      {"plugin:opener|open_url", R"({"url":"https://example.org/docs"})", R"({"id":1,"ok":null})"},
      {"plugin:opener|reveal_item_in_dir", "{}",
       R"({"id":1,"err":"No path was given to reveal."})"},
      {"plugin:menu|new", "{}",
       R"({"id":1,"err":"plugin:menu|new is not available in this shell"})"},
      {"plugin:event|listen", R"({"event":"menu-render"})", R"({"id":1,"ok":null})"},
      // Dialogs answer as if closed without a choice.
      {"__confirm", R"({"message":"Delete?"})", R"({"id":1,"ok":false})"},
      {"plugin:dialog|message", R"({"title":"T","message":"M","buttons":"YesNo"})",
       R"({"id":1,"ok":"No"})"},
      {"plugin:dialog|open", R"({"options":{"multiple":true}})", R"({"id":1,"ok":null})"},
      {"plugin:window|is_maximized", "{}", R"({"id":1,"ok":false})"},
      {"plugin:window|internal_toggle_maximize", "{}", R"({"id":1,"ok":null})"},
      {"plugin:window|is_maximized", "{}", R"({"id":1,"ok":true})"},
      {"plugin:window|title", "{}", R"({"id":1,"ok":"Glimmerdeck"})"},
      // The dispatcher's commands behind the router, and its refusal of unknown names.
      {"agent_running", R"({"projectId":"abc"})", R"({"id":1,"ok":false})"},
      {"plugin", "{}", R"({"id":1,"err":"Command plugin not found"})"},
  };
  for (const auto& c : cases) {
    s.send(1, c.cmd, Json::parse(c.args));
    EXPECT_EQ(s.reply_text(1), c.reply) << c.cmd << " " << c.args;
  }
  bool opened = false, asked = false;
  for (const auto& line : s.lines()) {
    if (line == R"({"shell":"open_url","url":"https://example.org/docs"})") opened = true;
    if (line ==
        R"({"shell":"message","title":"","message":"Delete?","kind":"info","buttons":["Cancel","OK"]})")
      asked = true;
  }
  EXPECT_TRUE(opened);
  EXPECT_TRUE(asked);
  EXPECT_EQ(s.finish(), 0);
}

// The page says which project's composition plays in a preview frame; the shell keeps only an
// id of the project id rule, or none.
TEST(Router, TheLivePreviewTakesOnlyAProjectIdOrNull) {
  gdtest::PrivateHome home;
  gdtest::DriverSession s(home.env());
  const std::string invalid = R"({"id":1,"err":"That project id is not valid."})";
  const std::string too_long = R"({"projectId":")" + std::string(65, 'a') + R"("})";
  struct Case {
    const char* args;
    std::string reply;
    const char* printed;  // the shell's line, or nullptr when it hears nothing
  } cases[] = {
      {R"({"projectId":"0f3a-9B"})", R"({"id":1,"ok":null})",
       R"({"shell":"preview-live","projectId":"0f3a-9B"})"},
      {R"({"projectId":null})", R"({"id":1,"ok":null})",
       R"({"shell":"preview-live","projectId":null})"},
      {R"({"projectId":"../../etc"})", invalid, nullptr},
      {R"({"projectId":"abc&preview=def"})", invalid, nullptr},
      {R"({"projectId":""})", invalid, nullptr},
      {too_long.c_str(), invalid, nullptr},
      {R"({"projectId":12})", invalid, nullptr},
      {"{}", invalid, nullptr},
  };
  for (const auto& c : cases) {
    const std::size_t before = s.lines().size();
    s.send(1, "plugin:preview|live", Json::parse(c.args));
    EXPECT_EQ(s.reply_text(1), c.reply) << c.args;
    std::vector<std::string> printed;
    for (std::size_t i = before; i < s.lines().size(); ++i)
      if (s.lines()[i].find(R"("shell":)") != std::string::npos) printed.push_back(s.lines()[i]);
    EXPECT_EQ(printed, c.printed ? std::vector<std::string>{c.printed} : std::vector<std::string>{})
        << c.args;
  }
  EXPECT_EQ(s.finish(), 0);
}

TEST(Router, AMessageNestedTooDeepIsAnsweredAndTheDriverLivesOn) {
  gdtest::PrivateHome home;
  gdtest::DriverSession s(home.env());
  s.send_line(R"({"id":1,"cmd":"settings_set","args":{"settings":)" + nested(100000) + "}}");
  EXPECT_EQ(
      s.reply_text(1),
      R"({"id":1,"err":"invalid args for command `settings_set`: nested deeper than 128 levels"})");
  s.send_line("[" + nested(100000) + "]");
  auto refused = s.next_line();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->rfind(R"({"driverError":"not a request: [{\"a\":)", 0), 0u)
      << refused->substr(0, 80);
  EXPECT_EQ(s.call(2, "settings_get")["ok"]["agent"], "claude");
  EXPECT_EQ(s.finish(), 0);
}

class RecordingResponder : public gd::Responder {
 public:
  explicit RecordingResponder(std::vector<std::string>* out) : out_(out) {}
  void resolve(std::string json_text) override { out_->push_back("ok " + json_text); }
  void reject(std::string message) override { out_->push_back("err " + message); }

 private:
  std::vector<std::string>* out_;
};

TEST(Router, OnlyTheApplicationsPageWithTheLaunchKeyIsAnswered) {
  std::ostringstream printed;
  gd::HeadlessShell shell(printed);
  gd::Runtime runtime;
  gd::App app(shell, runtime);
  gd::Dispatcher dispatcher = gd::app_dispatcher(app);
  gd::BridgeRouter router(dispatcher, shell, shell,
                          {std::string(64, 'k'), "gdapp://localhost", "main", "Glimmerdeck",
                           GD_VERSION, "app.glimmerdeck.desktop"});
  std::vector<std::string> answers;
  auto responder_for = [&](const Json& id) -> std::shared_ptr<gd::Responder> {
    if (!id.is_number_integer()) return nullptr;
    return std::make_shared<RecordingResponder>(&answers);
  };
  const std::string key = std::string(64, 'k');
  auto version_call = [](const std::string& key_field) {
    return R"({)" + key_field + R"("kind":"call","id":1,"cmd":"plugin:app|version","args":{}})";
  };
  const std::string page = "gdapp://localhost/index.html";
  struct Case {
    std::string text;
    std::string top_frame;
    std::vector<std::string> answers;
  } cases[] = {
      {version_call(R"("key":")" + key + R"(",)"), page, {"ok \"" GD_VERSION "\""}},
      {version_call(""), page, {}},
      {version_call(R"("key":null,)"), page, {}},
      {version_call(R"("key":")" + std::string(64, 'j') + R"(",)"), page, {}},
      {version_call(R"("key":")" + key.substr(1) + R"(",)"), page, {}},
      // The key is right, but the top frame shows a document that is not the application's.
      {version_call(R"("key":")" + key + R"(",)"), "gdpreview://localhost/assets/p/evil.svg", {}},
      {version_call(R"("key":")" + key + R"(",)"), "gdapp://localhost.evil/index.html", {}},
      {version_call(R"("key":")" + key + R"(",)"), "gdapp://localhost", {}},
      {version_call(R"("key":")" + key + R"(",)"), "about:blank", {}},
      {version_call(R"("key":")" + key + R"(",)"), "", {}},
      // A raw body is for the trusted driver only; the window's "raw" is ignored.
      {R"({"key":")" + key + R"(","kind":"call","id":1,"cmd":"__confirm","raw":true})",
       page,
       {"ok false"}},
      // An id the transport cannot answer, and messages that are not JSON objects.
      {R"({"key":")" + key + R"(","kind":"call","id":"x","cmd":"plugin:app|version"})", page, {}},
      {"not json", page, {}},
      {"[1,2]", page, {}},
      {R"({"key":")" + key + R"(","kind":"call","id":1,"cmd":"plugin:app|name","args":)" +
           nested(100000) + "}",
       page,
       {"err invalid args for command `plugin:app|name`: nested deeper than 128 levels"}},
      // Texts the JSON reader refuses for a character alone (half of an emoji pasted into a
      // title, bytes that are not UTF-8) are answered at once; nothing of the call runs.
      {R"({"key":")" + key + R"(","kind":"call","id":1,"cmd":"project_rename","args":)" +
           R"({"id":"x\ud800y","title":"t"}})",
       page,
       {"err " + gd::BridgeRouter::unreadable_text_message()}},
      {R"({"key":")" + key + R"(","kind":"call","id":1,"cmd":"plugin:app|name","args":)" +
           R"({"t":"\udc00"}})",
       page,
       {"err " + gd::BridgeRouter::unreadable_text_message()}},
      {R"({"key":")" + key + R"(","kind":"call","id":1,"cmd":"plugin:app|name","args":)" +
           "{\"t\":\"a\xff\"}}",
       page,
       {"err " + gd::BridgeRouter::unreadable_text_message()}},
      // A whole pair is a character like any other.
      {R"({"key":")" + key + R"(","kind":"call","id":1,"cmd":"plugin:app|name","args":)" +
           R"({"t":"\ud83d\ude00"}})",
       page,
       {"ok \"Glimmerdeck\""}},
      // The key is still checked first: a broken character buys no answer without it.
      {R"({"key":"\ud800","kind":"call","id":1,"cmd":"plugin:app|name"})", page, {}},
  };
  for (const auto& c : cases) {
    answers.clear();
    router.receive(c.text, c.top_frame, responder_for);
    EXPECT_EQ(answers, c.answers) << c.text.substr(0, 120) << " in " << c.top_frame;
  }

  // Alerts show a dialog; links reach the user's programs only for web, mail and phone.
  printed.str("");
  for (const char* url : {"https://example.org/a", "file:///etc/passwd", "javascript:alert(1)"})
    router.receive(R"({"key":")" + key + R"(","kind":"link","url":")" + url + R"("})", page,
                   responder_for);
  router.receive(R"({"key":")" + key + R"(","kind":"alert","message":"Hi"})", page, responder_for);
  EXPECT_EQ(printed.str(),
            "{\"shell\":\"open_url\",\"url\":\"https://example.org/a\"}\n"
            "{\"shell\":\"message\",\"title\":\"\",\"message\":\"Hi\",\"kind\":\"info\","
            "\"buttons\":[\"Ok\"]}\n");
}

}  // namespace

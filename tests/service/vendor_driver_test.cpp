// The vendor commands through the headless bridge driver, a real child process: the account
// commands and account links against a fake vendor, the update and report commands against a
// fake in the place of the built-in address, and account.json under SIGKILL.
#include <gtest/gtest.h>

// Scripted answers name only the members that matter.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <sys/stat.h>

#include <random>
#include <thread>

#include "service/account.h"
#include "service/report.h"
#include "support/fake_vendor.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using gd::Json;

namespace {

// Both keys are 46 characters: "gd_", 39 letters and four closing characters. key_hint keeps the
// first seven and the last four, e.g. gd_AAAA...a1-_ for kKeyA.
const std::string kKeyA = "gd_" + std::string(39, 'A') + "a1-_";
const std::string kKeyB = "gd_" + std::string(39, 'B') + "b2-_";

// Each test in this fixture gets a private home and data folder and two fakes, which reach the
// child driver only through env().
struct DriverWorld : ::testing::Test {
  gdtest::FakeVendor vendor;    // the vendor base address (GLIMMERDECK_API_URL)
  gdtest::FakeVendor built_in;  // in the place of the built-in address
  gdtest::TempDir tmp;
  fs::path home = tmp / "home";
  // The data folder lies under the XDG_DATA_HOME that env() passes on, and the driver keeps
  // account.json there.
  fs::path data = tmp / "xdg" / "app.glimmerdeck.desktop";

  // Every test in the fixture gets these scripted account and key-deletion answers. The bin folder
  // is where tests put agent scripts.
  void SetUp() override {
    fs::create_directories(home / ".local" / "bin");
    vendor.answer(
        "GET", "/api/account",
        {.body =
             R"({"plan":"pro","planName":"Pro","periodEnd":null,"voiceUsd":1.5,"voicePlanUsd":5})"});
    vendor.answer("DELETE", "/api/keys", {.status = 204});
  }
  // The child process cannot see set_built_in_address_for_tests, so it learns the built-in address
  // from GLIMMERDECK_TEST_BUILT_IN_ADDRESS. NVM_DIR points at a folder that is never created.
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"HOME", home.string()},
            {"XDG_DATA_HOME", (tmp / "xdg").string()},
            {"NVM_DIR", (tmp / "no-nvm").string()},
            {"GLIMMERDECK_API_URL", vendor.url()},
            {"GLIMMERDECK_TEST_BUILT_IN_ADDRESS", built_in.url()}};
  }
  // Returns the session's output lines that contain `part`, keeping their order.
  std::vector<std::string> lines_with(const gdtest::DriverSession& s, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& l : s.lines())
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
};

// The commands run in this order: status disconnected, usage refused, connect without a key,
// connect, usage, status, the two links, then disconnect.
TEST_F(DriverWorld, AccountCommands) {
  gdtest::DriverSession s(env());
  const std::string off = R"({"connected":false,"email":null,"keyHint":null})";
  const std::string on = R"({"connected":true,"email":null,"keyHint":"gd_AAAA...a1-_"})";
  s.send(1, "account_status");
  EXPECT_EQ(s.reply_text(1), R"({"id":1,"ok":)" + off + "}");
  s.send(2, "account_usage");
  // Usage is refused before any connection, and no request is sent for it: `seen` below holds only
  // three requests.
  EXPECT_EQ(s.reply_text(2), R"({"id":2,"err":"Connect your Glimmerdeck account first."})");
  s.send(3, "account_connect", Json::object());
  EXPECT_EQ(
      s.reply_text(3),
      R"({"id":3,"err":"invalid args `key` for command `account_connect`: command account_connect missing required key key"})");
  // The key is sent with a leading space and a trailing newline. The hint and the Bearer header in
  // `seen` both show the bare kKeyA, so the key is trimmed.
  s.send(4, "account_connect", {{"key", " " + kKeyA + "\n"}});
  EXPECT_EQ(s.reply_text(4), R"({"id":4,"ok":)" + on + "}");
  s.send(5, "account_usage");
  EXPECT_EQ(
      s.reply_text(5),
      R"({"id":5,"ok":{"plan":"pro","planName":"Pro","periodEnd":null,"voiceUsd":1.5,"voicePlanUsd":5.0}})");
  s.send(6, "account_status");
  EXPECT_EQ(s.reply_text(6), R"({"id":6,"ok":)" + on + "}");
  s.send(7, "account_open_connect");
  EXPECT_EQ(s.reply_text(7), R"({"id":7,"ok":null})");
  s.send(8, "account_open_plans");
  EXPECT_EQ(s.reply_text(8), R"({"id":8,"ok":null})");
  s.send(9, "account_disconnect");
  EXPECT_EQ(s.reply_text(9), R"({"id":9,"ok":)" + off + "}");
  EXPECT_EQ(s.finish(), 0);

  // Both links are formed from GLIMMERDECK_API_URL plus a path, and each is emitted as an open_url
  // shell line.
  EXPECT_EQ(lines_with(s, "open_url"),
            (std::vector<std::string>{
                R"({"shell":"open_url","url":")" + vendor.url() + R"(/connect"})",
                R"({"shell":"open_url","url":")" + vendor.url() + R"(/dashboard/settings"})"}));
  std::vector<std::string> seen;
  for (const auto& r : vendor.requests())
    seen.push_back(r.method + " " + r.path + " " + r.header("authorization").value_or("-"));
  // Exactly two account fetches and one key deletion were made, all carrying kKeyA as the bearer.
  // Status and the link commands send nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /api/account Bearer " + kKeyA,
                                            "GET /api/account Bearer " + kKeyA,
                                            "DELETE /api/keys Bearer " + kKeyA}));
  // Disconnecting also removes the stored account file.
  EXPECT_FALSE(fs::exists(data / "account.json"));
  EXPECT_TRUE(built_in.requests().empty());
}

TEST_F(DriverWorld, ALaunchLinkAnsweredConnectConnectsAndTellsThePage) {
  gdtest::DriverSession s(env(),
                          {"--question-answer", "Connect", "--launch-url",
                           "glimmerdeck://auth?apiKey=" + kKeyA + "&email=%20me%40example.com"});
  s.send(1, "account_status");  // waits behind the start, not behind the connection
  s.reply(1);
  EXPECT_EQ(s.finish(), 0);
  EXPECT_EQ(
      lines_with(s, "question"),
      (std::vector<std::string>{
          R"({"shell":"question","text":"Connect the Glimmerdeck account me@example.com (key gd_AAAA...a1-_)?","answer":"Connect"})"}));
  EXPECT_EQ(
      lines_with(s, "account-changed"),
      (std::vector<std::string>{
          R"({"emit":"account-changed","payload":{"error":null,"status":{"connected":true,"email":"me@example.com","keyHint":"gd_AAAA...a1-_"}}})"}));
  // This test process reads the file the child wrote.
  auto stored = gd::load_stored_account(data / "account.json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->email, "me@example.com");
}

// An account link's e-mail address makes account.json as large as it is long: an account whose
// file the next start would not read (more than 16 kB) is refused before anything is asked of
// the vendor, with a message that says what to do, and the account connected before stays,
// after a restart too. Cases just under, at and just over the limit, and a 20,000-character
// address.
TEST_F(DriverWorld, AnAccountLinkWhoseAddressWouldNotReadBackIsRefused) {
  // frame is the file's size with an empty address, so longest is the longest address whose file
  // is exactly kMaxAccountBytes. Letters, '@' and '.' need no escaping, so each character adds one
  // byte.
  const size_t frame = gd::account_file_text({kKeyA, std::string()}).size();
  const size_t longest = gd::kMaxAccountBytes - frame;
  struct Case {
    size_t email_chars;
    bool kept;
  };
  for (const Case& c : {Case{longest - 1, true}, Case{longest, true}, Case{longest + 1, false},
                        Case{20'000, false}}) {
    SCOPED_TRACE(c.email_chars);
    fs::remove_all(data);
    fs::create_directories(data);
    ASSERT_EQ(gd::write_account_file(data / "account.json", {kKeyB, "before@example.com"}), 0);
    // The request count is taken here to show that a refused link asks nothing of the vendor.
    const size_t requests_before = vendor.requests().size();
    // The address has exactly email_chars characters: email_chars minus 12 'e's, then the
    // 12-character "@example.com". For example, 20,000 gives 19,988 'e's.
    const std::string email = std::string(c.email_chars - 12, 'e') + "@example.com";
    {
      gdtest::DriverSession s(env(), {"--question-answer", "Connect", "--launch-url",
                                      "glimmerdeck://auth?apiKey=" + kKeyA + "&email=" + email});
      s.send(1, "account_status");
      s.reply(1);
      EXPECT_EQ(s.finish(), 0);
      const auto changed = lines_with(s, "account-changed");
      ASSERT_EQ(changed.size(), 1u);
      const Json payload = Json::parse(changed[0])["payload"];
      // A kept link has a null error. A refused one carries kAccountTooLongText, still reports
      // account B, and adds no request.
      if (c.kept) {
        EXPECT_TRUE(payload["error"].is_null()) << payload["error"];
      } else {
        EXPECT_EQ(payload["error"], gd::kAccountTooLongText);
        EXPECT_EQ(payload["status"]["email"], "before@example.com");
        EXPECT_EQ(vendor.requests().size(), requests_before);
      }
    }
    // The file stays within the limit whether the link was kept or refused.
    EXPECT_LE(fs::file_size(data / "account.json"), gd::kMaxAccountBytes);
    // A fresh driver reads the file back: the new account if it was kept, otherwise account B with
    // its key hint.
    gdtest::DriverSession again(env());
    const Json status = again.call(1, "account_status")["ok"];
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["email"], c.kept ? email : "before@example.com");
    EXPECT_EQ(status["keyHint"], gd::key_hint(c.kept ? kKeyA : kKeyB));
    EXPECT_EQ(again.finish(), 0);
  }
}

// The account file's writer itself refuses what its reader would not read back.
TEST(AccountFile, TheWriterRefusesARecordLargerThanTheReaderTakes) {
  // At exactly the limit the writer returns 0 and the reader accepts the file. One byte more gives
  // EFBIG, the file is left unchanged, and no account.json.tmp remains.
  gdtest::TempDir dir;
  const fs::path file = dir / "account.json";
  const size_t frame = gd::account_file_text({kKeyA, std::string()}).size();
  ASSERT_EQ(gd::write_account_file(file, {kKeyA, std::string(gd::kMaxAccountBytes - frame, 'e')}),
            0);
  EXPECT_TRUE(gd::load_stored_account(file));
  const std::string before = gdtest::read_text(file);
  EXPECT_EQ(
      gd::write_account_file(file, {kKeyB, std::string(gd::kMaxAccountBytes - frame + 1, 'e')}),
      EFBIG);
  EXPECT_EQ(gdtest::read_text(file), before);
  EXPECT_FALSE(fs::exists(dir / "account.json.tmp"));
}

// The manifest's http url is passed through unchanged in update_check's reply. update_open,
// however, opens the built-in site for http, null or a missing url, and only the https url as
// given.
TEST_F(DriverWorld, UpdateCommands) {
  built_in.answer("GET", "/releases/latest.json",
                  {.body = R"({"version":"5.0.10","url":"http://example.com/x"})"});
  gdtest::DriverSession s(env());
  s.send(1, "update_check");
  EXPECT_EQ(s.reply_text(1),
            R"({"id":1,"ok":{"current":")" GD_VERSION
            R"(","latest":"5.0.10","available":true,"url":"http://example.com/x"}})");
  s.send(2, "update_open", {{"url", "http://example.com/x"}});
  s.send(3, "update_open", {{"url", "https://example.com/y"}});
  s.send(4, "update_open", {{"url", nullptr}});
  s.send(5, "update_open", Json::object());
  s.send(6, "update_open", {{"url", 5}});
  // Ids 2 to 5 all answer ok null, and each emits one open_url line in send order. Id 6 gets an
  // argument error and emits no line.
  for (int id = 2; id <= 5; ++id)
    EXPECT_EQ(s.reply_text(id), R"({"id":)" + std::to_string(id) + R"(,"ok":null})");
  EXPECT_EQ(
      s.reply(6)["err"],
      "invalid args `url` for command `update_open`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(s.finish(), 0);
  const std::string site = R"({"shell":"open_url","url":")" + built_in.url() + R"("})";
  EXPECT_EQ(lines_with(s, "open_url"),
            (std::vector<std::string>{site, R"({"shell":"open_url","url":"https://example.com/y"})",
                                      site, site}));
  EXPECT_TRUE(vendor.requests().empty()) << "GLIMMERDECK_API_URL plays no part";
}

// The agent scripts print versions. claude's first line is trimmed and its second line dropped,
// and the two results join with a newline under the names "Claude Code" and "ChatGPT". The engine
// version comes from hyperframes' package.json.
TEST_F(DriverWorld, ReportBodyWithTheInstalledAgentsAndEngine) {
  gdtest::write_script(home / ".local" / "bin" / "claude",
                       "#!/bin/sh\necho ' 2.1.3 (Claude Code)'\necho more\n");
  gdtest::write_script(home / ".local" / "bin" / "codex", "#!/bin/sh\necho 'codex-cli 0.50.0'\n");
  fs::create_directories(data / "engine" / "node_modules" / "hyperframes" / "bin");
  gdtest::write_text(data / "engine" / "node_modules" / "hyperframes" / "package.json",
                     R"({"version":"0.8.200"})");
  gdtest::write_text(data / "engine" / "node_modules" / "hyperframes" / "bin" / "hyperframes.mjs",
                     "");
  built_in.answer("POST", "/api/report", {.status = 201});

  gdtest::DriverSession s(env());
  s.send(1, "report_send",
         {{"error", "Render failed: \"x\"\nline 2"},
          {"context", "Save to publish"},
          {"agent", nullptr},
          {"locale", "en-GB"}});
  // This reply is given a 60-second timeout because the installed agents are run before the report
  // is sent.
  EXPECT_EQ(s.reply_text(1, std::chrono::seconds(60)), R"({"id":1,"ok":null})");
  // A non-string error is refused with an argument error, and no second report is sent: the count
  // below stays at 1.
  s.send(2, "report_send", {{"error", 5}});
  EXPECT_EQ(s.reply(2)["err"],
            "invalid args `error` for command `report_send`: invalid type: integer `5`, expected a "
            "string");
  EXPECT_EQ(s.finish(), 0);

  ASSERT_EQ(built_in.requests().size(), 1u);
  // The expected body reads the host's own os-release with the same function, so osVersion appears
  // only when the host has one. The null agent is absent from the body.
  const auto os_version = gd::os_release_version_id("/etc/os-release");
  std::string expected =
      R"({"error":"Render failed: \"x\"\nline 2","context":"Save to publish","appVersion":")" GD_VERSION
      R"(","os":"Linux",)";
  if (os_version) expected += R"("osVersion":)" + gd::dump_compact(Json(*os_version)) + ",";
  expected +=
      R"("arch":")" + std::string(gd::build_arch()) +
      R"(","agentVersions":"Claude Code 2.1.3 (Claude Code)\nChatGPT codex-cli 0.50.0","engine":"0.8.200","locale":"en-GB"})";
  EXPECT_EQ(built_in.requests()[0].body, expected);
  EXPECT_TRUE(vendor.requests().empty()) << "GLIMMERDECK_API_URL plays no part";
}

// codex sleeps for 600 s, yet the report is answered within the 60 s timeout, and agentVersions
// lists only claude's version.
TEST_F(DriverWorld, AHangingAgentDoesNotHoldTheReport) {
  gdtest::write_script(home / ".local" / "bin" / "claude", "#!/bin/sh\necho '2.1.3'\n");
  gdtest::write_script(home / ".local" / "bin" / "codex", "#!/bin/sh\nexec sleep 600\n");
  built_in.answer("POST", "/api/report", {.status = 200});
  gdtest::DriverSession s(env());
  s.send(1, "report_send", {{"error", "e"}});
  EXPECT_EQ(s.reply_text(1, std::chrono::seconds(60)), R"({"id":1,"ok":null})");
  ASSERT_EQ(built_in.requests().size(), 1u);
  auto body = Json::parse(built_in.requests()[0].body);
  EXPECT_EQ(body["agentVersions"], "Claude Code 2.1.3");
}

// Connects alternate between two accounts while the driver is killed at random moments:
// account.json is always one of the two accounts whole, readable by its owner only.
TEST_F(DriverWorld, AccountFileSurvivesSigkill) {
  // The starting file is account A with no email.
  fs::create_directories(data);
  ASSERT_EQ(gd::write_account_file(data / "account.json", {kKeyA, std::nullopt}), 0);
  // The seed differs from run to run, so each run kills at different moments.
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 25; ++round) {
    {
      gdtest::DriverSession s(env());
      for (int i = 0; i < 60; ++i)
        s.send(i, "account_connect", {{"key", (round + i) % 2 ? kKeyB : kKeyA}});
      // Once the first connect has answered the others are writing; kill at some moment then.
      ASSERT_TRUE(s.reply(0).contains("ok"));
      // The wait lasts 0 to 29,999 µs after the first reply, before the session's destructor kills
      // the driver.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    }  // SIGKILL
    auto stored = gd::load_stored_account(data / "account.json");
    ASSERT_TRUE(stored) << "round " << round << ": " << gdtest::read_text(data / "account.json");
    EXPECT_TRUE(stored->apiKey == kKeyA || stored->apiKey == kKeyB);
    struct stat st {};
    ASSERT_EQ(::stat((data / "account.json").c_str(), &st), 0);
    // 0600 means the owner can read and write, and no one else has any access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

}  // namespace

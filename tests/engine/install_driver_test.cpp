// The engine install through the bridge driver with the real npm against a stand-in registry
// on 127.0.0.1: the event sequence, npm's failure tail, and a second install refused as busy.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/engine_support.h"
#include "engine/fake_registry.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

// Gives each test its own HOME, XDG data folder, registry folder and records folder under a
// temporary directory. data is the app's data folder under that XDG_DATA_HOME.
class InstallDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "registry");
    fs::create_directories(tmp / "records");
    data = tmp / "xdg" / "app.glimmerdeck.desktop";
  }

  // Starts the driver with npm pointed at the given registry and its update notices off.
  // FAKE_ENGINE_DIR is set so the fake engine that gets installed records its calls into
  // tmp/records.
  std::unique_ptr<gdtest::DriverSession> start(const std::string& registry) {
    return std::make_unique<gdtest::DriverSession>(
        std::map<std::string, std::optional<std::string>>{
            {"HOME", (tmp / "home").string()},
            {"XDG_DATA_HOME", (tmp / "xdg").string()},
            {"npm_config_registry", registry},
            {"npm_config_update_notifier", "false"},
            {"FAKE_ENGINE_DIR", (tmp / "records").string()}});
  }

  std::vector<std::string> types(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["type"]);
    return out;
  }

  gdtest::TempDir tmp;
  fs::path data;
};

TEST_F(InstallDriver, InstallsThePinnedVersionThenFetchesTheRenderer) {
  enginetest::FakeRegistry registry(tmp / "registry", gd::ENGINE_VERSION);
  auto s = start(registry.url());
  s->send(1, "deps_install_engine", {{"onEvent", "__CHANNEL__:1"}});
  // A generous limit, because a real npm run fetches from the fake registry.
  ASSERT_EQ(s->reply(1, std::chrono::minutes(3)), (Json{{"id", 1}, {"ok", nullptr}}));
  auto events = s->channel_events(1);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(gd::dump_compact(events.front()),
            R"({"type":"step","label":"Installing the video engine"})");
  EXPECT_EQ(gd::dump_compact(events.back()), R"({"type":"done"})");
  // Keeps the index of the last step event after the first. If a third step arrived, the line
  // check below would catch the middle one.
  size_t second = 0;
  for (size_t i = 1; i < events.size(); ++i)
    if (events[i]["type"] == "step") second = i;
  ASSERT_GT(second, 0u);
  EXPECT_EQ(gd::dump_compact(events[second]),
            R"({"type":"step","label":"Downloading the renderer"})");
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    if (i == second) continue;
    EXPECT_EQ(events[i]["type"], "line") << gd::dump_compact(events[i]);
  }
  // The last line before done is what the fake engine prints for browser ensure, which shows that
  // the renderer step ran the installed engine.
  EXPECT_EQ(gd::dump_compact(events[events.size() - 2]), R"({"type":"line","text":"Source: env"})");

  // npm asked for the pinned version and saved it exactly in the engine's own project file.
  EXPECT_NE(registry.requests().find("/hyperframes/-/hyperframes-" +
                                     std::string(gd::ENGINE_VERSION) + ".tgz"),
            std::string::npos);
  // The version must appear verbatim in the package.json prepared under engine_dir(data), not as a
  // range.
  auto manifest = Json::parse(gdtest::read_text(gd::engine_dir(data) / "package.json"));
  EXPECT_EQ(manifest["name"], "glimmerdeck-engine");
  EXPECT_EQ(manifest["dependencies"]["hyperframes"], gd::ENGINE_VERSION);
  // This record exists only if the renderer step ran, and its env shows the engine ran with
  // HYPERFRAMES_SKIP_SKILLS=1.
  auto ensure = Json::parse(gdtest::read_text(tmp / "records" / "call-browser-ensure.json"));
  EXPECT_EQ(ensure["env"]["HYPERFRAMES_SKIP_SKILLS"], "1");

  auto status = s->call(2, "deps_status");
  EXPECT_EQ(status["ok"]["engine"], gd::ENGINE_VERSION);
}

TEST_F(InstallDriver, NpmFailureCarriesItsLastLinesAndSkipsTheRenderer) {
  // The registry offers only 0.8.169, and the test expects npm's install from it to fail.
  enginetest::FakeRegistry registry(tmp / "registry", "0.8.169");
  auto s = start(registry.url());
  s->send(1, "deps_install_engine", {{"onEvent", "__CHANNEL__:1"}});
  // The command itself still answers ok; the failure travels only in the channel's failed event.
  ASSERT_EQ(s->reply(1, std::chrono::minutes(3)), (Json{{"id", 1}, {"ok", nullptr}}));
  auto events = s->channel_events(1);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["label"], "Installing the video engine");
  ASSERT_EQ(events.back()["type"], "failed");
  std::vector<std::string> lines;
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i]["type"], "line");
    lines.push_back(events[i]["text"]);
  }
  // Rebuilds the expected tail: the last eight line events joined by newlines, or all of them if
  // there are fewer. For example, 11 lines give indices 3 to 10.
  const size_t first = lines.size() > 8 ? lines.size() - 8 : 0;
  std::string tail;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    tail += lines[i];
  }
  EXPECT_EQ(events.back()["message"], "Installing the video engine failed:\n" + tail);
  // With no ensure record and no engine in deps_status, the renderer step was skipped and nothing
  // counts as installed.
  EXPECT_FALSE(fs::exists(tmp / "records" / "call-browser-ensure.json"));
  EXPECT_EQ(s->call(2, "deps_status")["ok"]["engine"], nullptr);
}

TEST_F(InstallDriver, SecondInstallWhileOneRunsIsRefusedInItsFailedEvent) {
  const auto gate = tmp / "registry" / "release";
  // The gate holds every tarball answer until the gate file exists, so the first install stays
  // busy inside npm.
  enginetest::FakeRegistry registry(tmp / "registry", gd::ENGINE_VERSION, gate.string());
  auto s = start(registry.url());
  s->send(1, "deps_install_engine", {{"onEvent", "__CHANNEL__:1"}});
  // The first install is inside npm once the tarball is asked for.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // next_line with a 100 ms limit serves as the pause between checks of the request log.
  while (registry.requests().find(".tgz") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "npm never asked for the tarball";
    s->next_line(std::chrono::milliseconds(100));
  }
  // The second call answers ok at once; its refusal appears only as the step and failed events on
  // channel 2.
  EXPECT_EQ(s->call(2, "deps_install_engine", {{"onEvent", "__CHANNEL__:2"}}),
            (Json{{"id", 2}, {"ok", nullptr}}));
  auto refused = s->channel_events(2);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(gd::dump_compact(refused[0]),
            R"({"type":"step","label":"Installing the video engine"})");
  // The busy reason sits in parentheses inside the same could-not-start wording used when a
  // program fails to launch.
  EXPECT_EQ(refused[1]["message"],
            "Installing the video engine could not start. Is Node.js installed? (This project is "
            "already busy. Wait "
            "for it to finish or stop it.)");

  // Creating the gate file releases the held tarball, so the first install can finish with done.
  gdtest::write_text(gate, "go");
  ASSERT_EQ(s->reply(1, std::chrono::minutes(3)), (Json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(gd::dump_compact(s->channel_events(1).back()), R"({"type":"done"})");
}

}  // namespace

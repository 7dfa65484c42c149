// Render runs through the bridge driver with a fake engine at the real engine's place: event
// sequences, messages, busy refusal, cancel in both phases, and the recorded last render.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

#include "core/text.h"
#include "engine/engine.h"
#include "engine/engine_support.h"
#include "engine/fake_engine.h"
#include "engine/render.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

const std::string kId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

class RenderDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "records");
    data = tmp / "xdg" / "app.glimmerdeck.desktop";
    projects = data / "projects";
    project = enginetest::write_project(projects, kId, "My Clip: Take 2!");
    enginetest::write_fake_engine(gd::engine_dir(data), gd::ENGINE_VERSION,
                                  enginetest::kFakeEngineScript);
  }

  std::unique_ptr<gdtest::DriverSession> start(const std::string& mode,
                                               const std::string& replay = "") {
    return std::make_unique<gdtest::DriverSession>(
        std::map<std::string, std::optional<std::string>>{
            {"HOME", (tmp / "home").string()},
            {"XDG_DATA_HOME", (tmp / "xdg").string()},
            {"FAKE_ENGINE_MODE", mode},
            {"FAKE_ENGINE_REPLAY", replay},
            {"FAKE_ENGINE_DIR", (tmp / "records").string()}});
  }

  Json render_args(const std::string& id = kId) {
    return Json{{"projectId", id}, {"onEvent", "__CHANNEL__:1"}};
  }

  // Reads driver lines until `done` holds, or fails the test after a generous wait.
  template <class Pred>
  void wait_until(gdtest::DriverSession& s, Pred done, const char* what) {
    auto deadline = std::chrono::steady_clock::now() + gdtest::scaled(gdtest::kWaitLimit);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out waiting for " << what;
      s.next_line(std::chrono::milliseconds(200));
    }
  }

  bool recorded(const std::string& name) { return fs::exists(tmp / "records" / name); }

  gdtest::TempDir tmp;
  fs::path data, projects, project;
};

TEST_F(RenderDriver, SucceedsRecordsAndHandsOver) {
  gdtest::write_text(
      data / "settings.json",
      R"({"agent":"claude","claudeModel":"","codexModel":"","renderQuality":"draft"})");
  auto s = start("ok");
  EXPECT_EQ(s->call(1, "render_start", render_args()), (Json{{"id", 1}, {"ok", nullptr}}));
  auto events = s->channel_events(1);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(gd::dump_compact(events[0]),
            R"({"type":"progress","stage":"compile","label":"Getting ready","percent":5.0})");
  EXPECT_EQ(gd::dump_compact(events[1]),
            R"({"type":"progress","stage":"capture","label":"Drawing frames","percent":40.0})");
  EXPECT_EQ(events[2]["label"], "Encoding video");
  EXPECT_EQ(events[3]["label"], "Finishing");
  ASSERT_EQ(events[4]["type"], "done");
  const std::string path = events[4]["path"];
  EXPECT_EQ(gd::dump_compact(events[4]), gd::dump_compact(Json{{"type", "done"}, {"path", path}}));
  EXPECT_TRUE(std::regex_match(path, std::regex(std::regex_replace((project / "renders").string(),
                                                                   std::regex("[.\\-]"), "\\$&") +
                                                "/my-clip-take-2-[0-9]{8}-[0-9]{6}\\.mp4")))
      << path;
  EXPECT_EQ(gdtest::read_text(path), "fake mp4");

  // The engine got the render command line, in the project folder, with its environment.
  auto call = Json::parse(gdtest::read_text(tmp / "records" / "call-render.json"));
  EXPECT_EQ(call["args"],
            (Json{"render", project.string(), "-o", path, "-q", "draft", "--format", "mp4"}));
  EXPECT_EQ(call["cwd"], project.string());
  EXPECT_TRUE(call["env"]["PATH"].get<std::string>().starts_with(
      (gd::engine_dir(data) / "node_modules" / ".bin").string() + ":"));
  for (const char* key :
       {"HYPERFRAMES_NO_TELEMETRY", "DO_NOT_TRACK", "NO_COLOR", "HYPERFRAMES_SKIP_SKILLS"})
    EXPECT_EQ(call["env"][key], "1") << key;

  auto meta = enginetest::read_project_json(projects, kId);
  EXPECT_EQ(meta["lastRender"], path);
  EXPECT_GT(meta["updatedAt"].get<std::int64_t>(), 1);

  // Save As copies the last render, replacing a file at the destination.
  fs::create_directories(tmp / "out");
  gdtest::write_text(tmp / "out" / "saved.mp4", "older and longer content");
  EXPECT_EQ(s->call(2, "render_save_as",
                    {{"projectId", kId}, {"destination", (tmp / "out" / "saved.mp4").string()}}),
            (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(gdtest::read_text(tmp / "out" / "saved.mp4"), "fake mp4");
  EXPECT_EQ(s->call(3, "render_save_as",
                    {{"projectId", kId}, {"destination", (tmp / "nowhere" / "x.mp4").string()}}),
            (Json{{"id", 3}, {"err", "Could not save the video: No such file or directory"}}));

  // Show in Folder resolves links before asking the file manager.
  fs::create_symlink(path, tmp / "link.mp4");
  auto linked = meta;
  linked["lastRender"] = (tmp / "link.mp4").string();
  gdtest::write_text(projects / kId / ".glimmerdeck" / "project.json", gd::dump_pretty(linked));
  EXPECT_EQ(s->call(4, "render_reveal", {{"projectId", kId}}), (Json{{"id", 4}, {"ok", nullptr}}));
  bool revealed = false;
  for (const auto& line : s->lines()) {
    auto json = Json::parse(line);
    if (json.contains("shell") && json["shell"] == "reveal_path") {
      EXPECT_EQ(json["path"], path);
      revealed = true;
    }
  }
  EXPECT_TRUE(revealed);

  // Once the file is gone, Save As names the copy failure and reveal gives the bare system text.
  fs::remove(path);
  EXPECT_EQ(s->call(5, "render_save_as",
                    {{"projectId", kId}, {"destination", (tmp / "out" / "b.mp4").string()}}),
            (Json{{"id", 5}, {"err", "Could not save the video: No such file or directory"}}));
  EXPECT_EQ(s->call(6, "render_reveal", {{"projectId", kId}}),
            (Json{{"id", 6}, {"err", "No such file or directory (os error 2)"}}));
}

TEST_F(RenderDriver, NeverRenderedAndBadProjects) {
  auto s = start("ok");
  EXPECT_EQ(
      s->call(1, "render_save_as", {{"projectId", kId}, {"destination", (tmp / "x.mp4").string()}}),
      (Json{{"id", 1}, {"err", "Render the video first."}}));
  EXPECT_EQ(s->call(2, "render_reveal", {{"projectId", kId}}),
            (Json{{"id", 2}, {"err", "Render the video first."}}));
  EXPECT_EQ(s->call(3, "render_reveal", {{"projectId", "zz"}}),
            (Json{{"id", 3}, {"err", "That project id is not valid."}}));
  EXPECT_EQ(s->call(4, "render_save_as", {{"projectId", "abc"}, {"destination", "/tmp/x"}}),
            (Json{{"id", 4}, {"err", "That project no longer exists."}}));
  EXPECT_EQ(s->call(5, "render_save_as", {{"projectId", kId}}),
            (Json{{"id", 5},
                  {"err",
                   "invalid args `destination` for command `render_save_as`: command "
                   "render_save_as missing "
                   "required key destination"}}));
}

TEST_F(RenderDriver, RefusalsBeforeTheEngineRuns) {
  const std::string no_index = "aaaa";
  enginetest::write_project(projects, no_index, "x", false);
  const std::string index_folder = "bbbb";
  fs::create_directories(enginetest::write_project(projects, index_folder, "x", false) /
                         "index.html");
  const std::string damaged = "cccc";
  enginetest::write_project(projects, damaged, "x");
  gdtest::write_text(projects / damaged / ".glimmerdeck" / "project.json", "{");
  const std::string renders_file = "dddd";
  gdtest::write_text(enginetest::write_project(projects, renders_file, "x") / "renders", "a file");
  // A renders folder that is a link to a folder outside the project: the engine never gets a
  // path that leads there.
  const std::string renders_link = "ffff";
  const fs::path outside = projects.parent_path() / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside,
                               enginetest::write_project(projects, renders_link, "x") / "renders");

  auto s = start("ok");
  struct Case {
    std::string id;
    std::string error_prefix;
  } cases[] = {
      {"not-hex!", "That project id is not valid."},
      {"eeee", "That project no longer exists."},
      {no_index, gd::kNothingToRender},
      {index_folder, gd::kNothingToRender},
      {damaged, (projects / damaged / ".glimmerdeck" / "project.json").string() + " is damaged: "},
      {renders_file, "Could not create " + (projects / renders_file / "renders").string() + ": "},
      {renders_link, "Could not create " + (projects / renders_link / "renders").string() +
                         ": a link is in the way, and links inside a project are not followed"},
  };
  int id = 1;
  for (const auto& c : cases) {
    auto reply = s->call(id, "render_start", render_args(c.id));
    ASSERT_TRUE(reply.contains("err")) << c.id << " " << reply.dump();
    EXPECT_TRUE(reply["err"].get<std::string>().starts_with(c.error_prefix)) << reply.dump();
    ++id;
  }
  EXPECT_TRUE(s->channel_events(1).empty());
  EXPECT_FALSE(recorded("call-render.json"));
  EXPECT_TRUE(fs::is_empty(outside));

  auto missing_channel = s->call(50, "render_start", {{"projectId", kId}});
  EXPECT_EQ(missing_channel["err"],
            "invalid args `onEvent` for command `render_start`: command render_start missing "
            "required key onEvent");

  // Without an engine the index check still comes first, then the engine check.
  fs::remove_all(gd::engine_dir(data));
  EXPECT_EQ(s->call(51, "render_start", render_args(no_index))["err"], gd::kNothingToRender);
  EXPECT_EQ(s->call(52, "render_start", render_args())["err"], gd::kEngineNotInstalled);
  // Any installed version is accepted for a render.
  enginetest::write_fake_engine(gd::engine_dir(data), "0.1.0", enginetest::kFakeEngineScript);
  EXPECT_EQ(s->call(53, "render_start", render_args()), (Json{{"id", 53}, {"ok", nullptr}}));
  EXPECT_EQ(s->channel_events(1).back()["type"], "done");
}

TEST_F(RenderDriver, FailuresCarryTheEnginesLastLines) {
  {
    auto s = start("fail");
    EXPECT_EQ(s->call(1, "render_start", render_args()), (Json{{"id", 1}, {"ok", nullptr}}));
    auto events = s->channel_events(1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["type"], "progress");
    EXPECT_EQ(
        gd::dump_compact(events[1]),
        R"({"type":"failed","message":"Error line 5\nError line 6\nError line 7\nError line 8\nError line 9\nError line 10"})");
    // A failed run leaves what the engine wrote at the output path, and records nothing; the
    // engine's temporary folders are gone.
    EXPECT_EQ(enginetest::read_project_json(projects, kId)["lastRender"], nullptr);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(project / "renders"))
      left.push_back(entry.path().filename());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(gdtest::read_text(project / "renders" / left[0]), "half");
  }
  // The failed run's file could share this run's name within the same second.
  fs::remove_all(project / "renders");
  auto s = start("nofile");
  EXPECT_EQ(s->call(1, "render_start", render_args()), (Json{{"id", 1}, {"ok", nullptr}}));
  auto events = s->channel_events(1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(
      gd::dump_compact(events[1]),
      R"({"type":"failed","message":"The video engine ended without making the video.\nRender complete"})");
  EXPECT_EQ(enginetest::read_project_json(projects, kId)["updatedAt"], 1);
}

// The real engine's output of failed renders: a disk that filled up while the encoder wrote,
// and a machine without a browser or a network to fetch one (both captured from its terminal
// display); and, captured from hyperframes 0.8.170 run as the application runs it (its
// environment, output through pipes), a renders folder on a full disk (its check before the
// render) and a machine without FFmpeg. The message leads with the cause and holds no terminal
// escape, log record, encoder setting, banner of the run or line said twice.
TEST_F(RenderDriver, FailureOfTheRealEngineReadsAsItsCause) {
  const fs::path fixtures = fs::path(GD_TEST_SOURCE_DIR) / "engine" / "fixtures";
  const struct {
    const char* fixture;
    const char* message;
  } cases[] = {
      {"render-low-disk.txt",
       "Low disk space\n"
       "Renders produce large temp files. Free disk space before rendering.\n"
       "0.0 GB free at /tmp/capture/proj/renders"},
      {"render-no-ffmpeg.txt",
       "FFmpeg not found\n"
       "FFprobe not found\n"
       "FFprobe is required to probe media assets. It ships with FFmpeg but was not found on "
       "PATH.\n"
       "FFmpeg is required to encode video.\n"
       "sudo apt-get update && sudo apt-get install -y ffmpeg"},
      {"render-disk-full.txt",
       "The disk is full: there is no space left in /tmp/capture/full. Free some space on it, "
       "then try again.\n"
       "Could not write header for output file #0 (incorrect codec parameters ?): No space left "
       "on device\n"
       "Render failed\n"
       "Streaming encode failed: FFmpeg exited with code 1\n"
       "Error initializing output stream 0:0 --\n"
       "Conversion failed!\n"
       "ffmpeg stderr (tail):"},
      {"render-no-browser.txt",
       "Chrome not found\n"
       "- DefaultProvider: getaddrinfo ENOTFOUND storage.googleapis.com\n"
       "Browser not available\n"
       "Failed to install chrome-headless-shell 152.0.7977.30: All providers failed for "
       "chrome-headless-shell 152.0.7977.30:\n"
       "Point hyperframes at an already-installed Chrome/Chromium instead:"},
  };
  for (const auto& c : cases) {
    fs::remove_all(project / "renders");
    auto s = start("replay", (fixtures / c.fixture).string());
    EXPECT_EQ(s->call(1, "render_start", render_args()), (Json{{"id", 1}, {"ok", nullptr}}));
    auto events = s->channel_events(1);
    ASSERT_FALSE(events.empty()) << c.fixture;
    EXPECT_EQ(events.back()["type"], "failed") << c.fixture;
    const std::string message = events.back().value("message", "");
    EXPECT_EQ(message, c.message) << c.fixture;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << c.fixture;
  }
}

// The real engine's output up to a SIGKILL from outside during frame capture (captured from
// hyperframes 0.8.170): the message says the engine was stopped, and how, where the engine's
// own lines said nothing of it; what the engine left in the renders folder is gone.
TEST_F(RenderDriver, AnEngineEndedFromOutsideSaysSo) {
  const fs::path fixture =
      fs::path(GD_TEST_SOURCE_DIR) / "engine" / "fixtures" / "render-killed.txt";
  auto s = start("replay-killed", fixture.string());
  EXPECT_EQ(s->call(1, "render_start", render_args()), (Json{{"id", 1}, {"ok", nullptr}}));
  auto events = s->channel_events(1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["type"], "progress");
  EXPECT_EQ(gd::dump_compact(events.back()),
            gd::dump_compact(Json{{"type", "failed"},
                                  {"message",
                                   "The video engine was stopped before it finished the video.\n"
                                   "Ended by signal 9 (SIGKILL)."}}));
  EXPECT_TRUE(fs::is_empty(project / "renders"));
}

// The real engine's output of a render that finished although the composition's script threw
// (captured from hyperframes 0.8.170: a script that calls a function it never defined, after
// registering its timeline): the finished video comes with the script's error, said once.
TEST_F(RenderDriver, AScriptErrorComesWithTheFinishedVideo) {
  const fs::path fixtures = fs::path(GD_TEST_SOURCE_DIR) / "engine" / "fixtures";
  auto s = start("replay-done", (fixtures / "render-script-error.txt").string());
  EXPECT_EQ(s->call(1, "render_start", render_args()), (Json{{"id", 1}, {"ok", nullptr}}));
  auto events = s->channel_events(1);
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back()["type"], "done") << gd::dump_compact(events.back());
  EXPECT_EQ(events.back()["scriptError"], "undefinedHelper is not defined");
  EXPECT_EQ(enginetest::read_project_json(projects, kId)["lastRender"], events.back()["path"]);

  // A clean run's finished video carries no warning.
  auto clean = start("replay-done", (fixtures / "render-low-disk.txt").string());
  EXPECT_EQ(clean->call(1, "render_start", render_args()), (Json{{"id", 1}, {"ok", nullptr}}));
  events = clean->channel_events(1);
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back()["type"], "done");
  EXPECT_FALSE(events.back().contains("scriptError")) << gd::dump_compact(events.back());
}

// The engine's temporary folders in a project's renders folder go when a render ends, however
// it ends, and those an earlier run left go before the engine starts; nothing else there is
// touched: finished videos, the user's files, names that only look like the engine's, a link,
// a transaction that holds the video it replaces, and a folder whose engine still runs.
TEST_F(RenderDriver, TemporariesGoWhenARenderEndsAndBeforeTheNextStarts) {
  const auto renders = project / "renders";
  const std::string boot = gdtest::read_text("/proc/sys/kernel/random/boot_id");
  const std::string pidns = fs::read_symlink("/proc/self/ns/pid");
  char host_name[256] = {};
  ::gethostname(host_name, sizeof host_name - 1);
  auto owner = [&](long long pid, const std::string& of_boot) {
    return gd::dump_compact(Json{
        {"pid", pid}, {"host", host_name}, {"boot", gd::trim_unicode(of_boot)}, {"pidns", pidns}});
  };
  // A process that has ended and been reaped, for owners that are gone.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const fs::path outside = tmp / "outside";
  fs::create_directories(outside / "kept");

  const std::string uuid = "0b8d5f3e-1c2a-4e6b-9f70-5a4c3b2d1e0f";
  auto seed = [&] {
    fs::remove_all(renders);
    fs::create_directories(renders);
    // Left by earlier runs: gone.
    auto leftover = [&](const std::string& name, const std::optional<std::string>& owner_json) {
      fs::create_directories(renders / name / "captured-frames");
      gdtest::write_text(renders / name / "captured-frames" / "frame-0001.png", "png");
      if (owner_json) gdtest::write_text(renders / name / "owner.json", *owner_json);
    };
    leftover("work-" + uuid + "-a1B2c3", owner(gone, boot));
    leftover(".my-clip-take-2-20250101-000000.hf-transaction-Qw3rTy", owner(gone, boot));
    leftover("work-" + uuid + "-Zz9Yy8", owner(::getpid(), "another-boot"));
    leftover("work-" + uuid + "-n0own3", std::nullopt);
    // Kept.
    gdtest::write_text(renders / "my-clip-take-2-20250101-000000.mp4", "finished video");
    gdtest::write_text(renders / "notes.txt", "mine");
    fs::create_directories(renders / ("work-" + uuid + "-abc12"));
    fs::create_directories(renders / "work-from-before");
    gdtest::write_text(renders / ("work-" + uuid), "a file");
    gdtest::write_text(renders / ".x.hf-transaction-Ab12Cd", "a file, not a folder");
    fs::create_directory_symlink(outside, renders / ("work-" + uuid + "-L1nk00"));
    fs::create_directories(renders / ".my-clip.hf-transaction-B4ckup");
    gdtest::write_text(renders / ".my-clip.hf-transaction-B4ckup" / "owner.json",
                       owner(gone, boot));
    gdtest::write_text(renders / ".my-clip.hf-transaction-B4ckup" / "backup", "the old video");
    fs::create_directories(renders / ("work-" + uuid + "-L1ve00"));
    gdtest::write_text(renders / ("work-" + uuid + "-L1ve00") / "owner.json",
                       owner(::getpid(), boot));
  };
  const std::vector<std::string> kept = {
      ".my-clip.hf-transaction-B4ckup",
      ".x.hf-transaction-Ab12Cd",
      "my-clip-take-2-20250101-000000.mp4",
      "notes.txt",
      "work-" + uuid,
      "work-" + uuid + "-L1nk00",
      "work-" + uuid + "-L1ve00",
      "work-" + uuid + "-abc12",
      "work-from-before",
  };
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(renders))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };

  const fs::path fixtures = fs::path(GD_TEST_SOURCE_DIR) / "engine" / "fixtures";
  const struct {
    const char* mode;
    std::string replay;
    const char* outcome;
  } runs[] = {
      {"ok-litter", "", "done"},
      {"fail", "", "failed"},
      {"replay-killed", (fixtures / "render-killed.txt").string(), "failed"},
      {"hang-lines", "", "cancelled"},
  };
  for (const auto& run : runs) {
    seed();
    auto s = start(run.mode, run.replay);
    s->send(1, "render_start", render_args());
    if (std::string(run.mode) == "hang-lines") {
      wait_until(
          *s, [&] { return !s->channel_events(1).empty(); }, "the first progress event");
      EXPECT_EQ(s->call(2, "render_cancel", {{"projectId", kId}}), (Json{{"id", 2}, {"ok", true}}));
    }
    EXPECT_EQ(s->reply(1, std::chrono::seconds(60)), (Json{{"id", 1}, {"ok", nullptr}}));
    EXPECT_EQ(s->channel_events(1).back()["type"], run.outcome) << run.mode;

    // When the engine started, the earlier runs' leftovers were gone already.
    auto at_start = Json::parse(gdtest::read_text(tmp / "records" / "renders-at-start.json"));
    EXPECT_EQ(at_start.get<std::vector<std::string>>(), kept) << run.mode;
    // Now the ones of this run are gone too; only a finished video, or what a failed run's
    // engine wrote at the output path, was added.
    std::vector<std::string> now = listing();
    std::vector<std::string> added;
    std::set_difference(now.begin(), now.end(), kept.begin(), kept.end(),
                        std::back_inserter(added));
    std::vector<std::string> removed;
    std::set_difference(kept.begin(), kept.end(), now.begin(), now.end(),
                        std::back_inserter(removed));
    EXPECT_TRUE(removed.empty()) << run.mode << ": " << Json(removed).dump();
    const bool leaves_output =
        std::string(run.mode) == "ok-litter" || std::string(run.mode) == "fail";
    ASSERT_EQ(added.size(), leaves_output ? 1u : 0u) << run.mode << ": " << Json(added).dump();
    if (leaves_output) {
      EXPECT_TRUE(added[0].ends_with(".mp4")) << added[0];
    }
    EXPECT_TRUE(fs::exists(outside / "kept"));
    EXPECT_EQ(gdtest::read_text(renders / ".my-clip.hf-transaction-B4ckup" / "backup"),
              "the old video");
  }
}

TEST_F(RenderDriver, CancelInTheLinePhaseEndsEverythingAndRemovesTheFile) {
  fs::create_directories(project / "renders" / "work-from-before");
  auto s = start("hang-lines");
  s->send(1, "render_start", render_args());
  wait_until(
      *s, [&] { return !s->channel_events(1).empty(); }, "the first progress event");

  // A second render of the same project is refused while the first runs.
  EXPECT_EQ(s->call(2, "render_start", {{"projectId", kId}, {"onEvent", "__CHANNEL__:2"}}),
            (Json{{"id", 2},
                  {"err", "This project is already busy. Wait for it to finish or stop it."}}));
  EXPECT_TRUE(s->channel_events(2).empty());

  const pid_t helper = std::stoi(gdtest::read_text(tmp / "records" / "helper.pid"));
  const pid_t browser = std::stoi(gdtest::read_text(tmp / "records" / "browser.pid"));
  const auto renders = project / "renders";
  ASSERT_EQ(std::distance(fs::directory_iterator(renders), fs::directory_iterator()), 4);

  EXPECT_EQ(s->call(3, "render_cancel", {{"projectId", kId}}), (Json{{"id", 3}, {"ok", true}}));
  EXPECT_EQ(s->reply(1), (Json{{"id", 1}, {"ok", nullptr}}));
  auto events = s->channel_events(1);
  EXPECT_EQ(gd::dump_compact(events.back()), R"({"type":"cancelled"})");
  // The output and the engine's temporary folders of this run are gone; older entries stay.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(renders)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"work-from-before"});

  // Everything the engine started ends with it.
  EXPECT_TRUE(gdtest::wait_process_ended(helper));
  EXPECT_TRUE(gdtest::wait_process_ended(browser));
  EXPECT_EQ(s->call(4, "render_cancel", {{"projectId", kId}}), (Json{{"id", 4}, {"ok", false}}));
  EXPECT_EQ(enginetest::read_project_json(projects, kId)["lastRender"], nullptr);
}

TEST_F(RenderDriver, CancelInTheExitPhaseRemovesTheFile) {
  auto s = start("hang-exit");
  s->send(1, "render_start", render_args());
  wait_until(
      *s, [&] { return recorded("streams-closed"); }, "the engine closing its output");
  EXPECT_EQ(s->call(2, "render_cancel", {{"projectId", kId}}), (Json{{"id", 2}, {"ok", true}}));
  EXPECT_EQ(s->reply(1), (Json{{"id", 1}, {"ok", nullptr}}));
  auto events = s->channel_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(gd::dump_compact(events[0]), R"({"type":"cancelled"})");
  EXPECT_TRUE(fs::is_empty(project / "renders"));
}

TEST_F(RenderDriver, RecordFailureAnswersWithoutAFinalEvent) {
  // project.json cannot be replaced when a folder stands where its temporary file goes.
  fs::create_directories(projects / kId / ".glimmerdeck" / "project.json.tmp");
  auto s = start("ok");
  auto reply = s->call(1, "render_start", render_args());
  ASSERT_TRUE(reply.contains("err")) << reply.dump();
  auto events = s->channel_events(1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["type"], "progress");
  // The finished file stays in renders while lastRender keeps its old value.
  EXPECT_EQ(std::distance(fs::directory_iterator(project / "renders"), fs::directory_iterator()),
            1);
  EXPECT_EQ(enginetest::read_project_json(projects, kId)["lastRender"], nullptr);
}

}  // namespace

// The engine install: folder preparation, step sequencing with real child processes standing
// in for npm and the engine, the failure messages, and the busy refusal.
#include "engine/install.h"

#include <gtest/gtest.h>

#include "engine/engine_support.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

// Runs the script directly by path with no arguments; its shebang line chooses the shell.
gd::Command script_command(const fs::path& script) {
  gd::Command command = gd::new_command(script.string());
  return command;
}

// Compact dumps let whole event lists compare as strings, and a mismatch prints readable JSON.
std::vector<std::string> compact(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(gd::dump_compact(e));
  return out;
}

// prepare_engine_folder creates the missing parents data and engine. The byte count of 49 shows
// the file ends without a trailing newline.
TEST(InstallPrepare, FreshFolderGetsTheExactPackageFile) {
  gdtest::TempDir tmp;
  const auto engine = tmp / "data" / "engine";
  ASSERT_TRUE(gd::prepare_engine_folder(engine).ok());
  EXPECT_EQ(gdtest::read_text(engine / "package.json"),
            R"({ "name": "glimmerdeck-engine", "private": true })");
  EXPECT_EQ(fs::file_size(engine / "package.json"), 49u);
}

// An existing package.json keeps its name, formatting and dependencies byte for byte.
TEST(InstallPrepare, ExistingPackageFileIsKept) {
  gdtest::TempDir tmp;
  const auto engine = tmp / "engine";
  fs::create_directories(engine);
  gdtest::write_text(engine / "package.json", "{\"name\":\"mine\",\n \"dependencies\":{}}\n");
  ASSERT_TRUE(gd::prepare_engine_folder(engine).ok());
  EXPECT_EQ(gdtest::read_text(engine / "package.json"),
            "{\"name\":\"mine\",\n \"dependencies\":{}}\n");
}

// Two failures: a file stands where the folder should be created, and the package file cannot be
// written. Each message names the path and then the system's error text.
TEST(InstallPrepare, FailuresNameThePath) {
  gdtest::TempDir tmp;
  gdtest::write_text(tmp / "engine", "a file where the folder goes");
  auto created = gd::prepare_engine_folder(tmp / "engine");
  ASSERT_FALSE(created.ok());
  EXPECT_TRUE(created.error().starts_with("Could not create " + (tmp / "engine").string() + ": "))
      << created.error();

  fs::create_directories(tmp / "engine2");
  // The link points into a folder that does not exist, so writing through it fails with ENOENT.
  fs::create_symlink(tmp / "missing" / "package.json", tmp / "engine2" / "package.json");
  auto written = gd::prepare_engine_folder(tmp / "engine2");
  EXPECT_EQ(written.error(), "Could not write " + (tmp / "engine2" / "package.json").string() +
                                 ": No such file or directory");
}

// Shell scripts stand in for npm and the renderer step, under the real labels. jobs and channel
// receive the run's key and events.
class InstallSteps : public ::testing::Test {
 protected:
  fs::path script(const std::string& name, const std::string& body) {
    auto path = tmp / name;
    gdtest::write_script(path, "#!/bin/sh\n" + body);
    return path;
  }
  std::vector<gd::InstallStep> steps(const fs::path& first, const fs::path& second) {
    return {{gd::kInstallStepLabel, script_command(first)},
            {gd::kDownloadStepLabel, script_command(second)}};
  }

  gdtest::TempDir tmp;
  gd::Jobs jobs;
  enginetest::RecordingChannel channel;
};

// Each step sends its label, then one line event per output line, and done follows the last step.
// The job key is released afterwards.
TEST_F(InstallSteps, BothStepsSucceed) {
  auto npm = script("npm", "echo 'added 71 packages in 6s'\n");
  auto ensure = script("ensure", "echo 'Source: env'\necho '/usr/bin/chromium'\n");
  gd::run_install_steps(jobs, steps(npm, ensure), channel);
  EXPECT_EQ(compact(channel.events()),
            (std::vector<std::string>{R"({"type":"step","label":"Installing the video engine"})",
                                      R"({"type":"line","text":"added 71 packages in 6s"})",
                                      R"({"type":"step","label":"Downloading the renderer"})",
                                      R"({"type":"line","text":"Source: env"})",
                                      R"({"type":"line","text":"/usr/bin/chromium"})",
                                      R"({"type":"done"})"}));
  EXPECT_FALSE(jobs.is_running(gd::kInstallEngineJobKey));
}

// 20 stderr lines, then exit 1, give 1 step, 20 line events and 1 failed event, 22 in all. The
// message holds errors 13 to 20, the last eight lines.
TEST_F(InstallSteps, FailedStepReportsItsLastEightLinesAndStops) {
  auto npm = script(
      "npm", "i=1\nwhile [ $i -le 20 ]; do echo \"npm error $i\" >&2; i=$((i+1)); done\nexit 1\n");
  auto ensure = script("ensure", "touch '" + (tmp / "ensure-ran").string() + "'\n");
  gd::run_install_steps(jobs, steps(npm, ensure), channel);
  auto events = channel.events();
  ASSERT_EQ(events.size(), 22u);
  EXPECT_EQ(events[20]["text"], "npm error 20");
  EXPECT_EQ(
      gd::dump_compact(events[21]),
      R"({"type":"failed","message":"Installing the video engine failed:\nnpm error 13\nnpm error 14\n)"
      R"(npm error 15\nnpm error 16\nnpm error 17\nnpm error 18\nnpm error 19\nnpm error 20"})");
  // The missing marker shows that a failing step stops the run before the next step.
  EXPECT_FALSE(fs::exists(tmp / "ensure-ran"));
}

// The script kills itself with no output, so the tail after the colon is empty. npm's line is not
// carried into the second step's message.
TEST_F(InstallSteps, SilentFailureOfTheSecondStepKeepsItsOwnTail) {
  auto npm = script("npm", "echo 'added 1 package'\n");
  auto ensure = script("ensure", "kill -9 $$\n");
  gd::run_install_steps(jobs, steps(npm, ensure), channel);
  auto events = channel.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(gd::dump_compact(events[3]),
            R"({"type":"failed","message":"Downloading the renderer failed:\n"})");
}

// A path with no program makes the launch fail. The launch error sits in parentheses after the
// Node.js hint, with no line events and no second step.
TEST_F(InstallSteps, ProgramThatCannotStart) {
  auto ensure = script("ensure", "touch '" + (tmp / "ensure-ran").string() + "'\n");
  gd::run_install_steps(jobs, steps(tmp / "no-such-npm", ensure), channel);
  auto events = channel.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["label"], "Installing the video engine");
  EXPECT_EQ(events[1]["type"], "failed");
  const std::string message = events[1]["message"];
  EXPECT_TRUE(
      message.starts_with("Installing the video engine could not start. Is Node.js installed? "
                          "(Could not start the process: "))
      << message;
  EXPECT_TRUE(message.ends_with(")"));
  EXPECT_FALSE(fs::exists(tmp / "ensure-ran"));
}

// While another holder owns the key, only the first step event and a busy failure are sent, and
// neither script runs.
TEST_F(InstallSteps, BusyKeyIsReportedInTheFailedEvent) {
  auto npm = script("npm", "touch '" + (tmp / "npm-ran").string() + "'\n");
  auto held = jobs.try_register(gd::kInstallEngineJobKey);
  ASSERT_TRUE(held);
  gd::run_install_steps(jobs, steps(npm, npm), channel);
  EXPECT_EQ(
      compact(channel.events()),
      (std::vector<std::string>{
          R"({"type":"step","label":"Installing the video engine"})",
          R"x({"type":"failed","message":"Installing the video engine could not start. Is Node.js installed? )x"
          R"x((This project is already busy. Wait for it to finish or stop it.)"})x"}));
  EXPECT_FALSE(fs::exists(tmp / "npm-ran"));
  EXPECT_TRUE(jobs.is_running(gd::kInstallEngineJobKey));  // the running install keeps its key
}

// Here data/engine is a file, so preparation fails. The reply carries the Could not create error
// as err, and no channel event is sent because the steps never began.
TEST(InstallCommand, UnpreparableFolderAnswersWithAnErrorAndNoEvent) {
  gdtest::TempDir tmp;
  const auto data = tmp / "xdg" / "app.glimmerdeck.desktop";
  fs::create_directories(data);
  gdtest::write_text(data / "engine", "not a folder");
  gdtest::DriverSession s(
      {{"HOME", (tmp / "home").string()}, {"XDG_DATA_HOME", (tmp / "xdg").string()}});
  auto reply = s.call(1, "deps_install_engine", {{"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(reply.contains("err")) << reply.dump();
  EXPECT_TRUE(reply["err"].get<std::string>().starts_with("Could not create " +
                                                          (data / "engine").string() + ": "));
  EXPECT_TRUE(s.channel_events(1).empty());
}

}  // namespace

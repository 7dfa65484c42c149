// deps_status through the bridge driver: the machine's real tools, agents placed on the tool
// search path under HOME, and a fake engine whose browser check leaves a record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "engine/deps.h"
#include "engine/engine.h"
#include "engine/engine_support.h"
#include "engine/fake_engine.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

// What a program in the fixed tool folders prints, the way the status reads it.
std::optional<std::string> machine_probe(const std::string& program, const std::string& flag) {
  // Setting PATH before the command applies it to this one command only, so the program is looked
  // up in the fixed folders and never in the test's HOME. Standard error is sent to /dev/null, so
  // only standard output is read.
  std::string command =
      "PATH=/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/local/sbin:/usr/bin:"
      "/usr/sbin:/bin:/sbin " +
      program + " " + flag + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = ::pclose(pipe);
  // pclose gives the wait status, so a program that printed but exited with anything other than 0,
  // or was killed, counts as having no answer.
  if (status != 0) return std::nullopt;
  return gd::first_line(out);
}

// The Node.js version the status shows: the first `node` of 22 or newer in the fixed folders or
// on the inherited PATH (the home folders of these tests hold none), else the first one's.
std::optional<std::string> expected_node() {
  std::string folders =
      "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/local/sbin:/usr/bin:/usr/sbin:"
      "/bin:/sbin";
  if (const char* path = std::getenv("PATH")) folders += std::string(":") + path;
  // The outer optional is empty until some executable node has been probed. The inner one is that
  // first probe's answer, which may itself be nullopt when its version could not be read.
  std::optional<std::optional<std::string>> first;
  size_t start = 0;
  // colon starts at 0 only so the loop is entered. For the last entry, find gives npos and substr
  // takes the rest. For example, "/a:/b" yields "/a", then "/b", and then the loop ends.
  for (size_t colon = 0; colon != std::string::npos; start = colon + 1) {
    colon = folders.find(':', start);
    const std::string folder = folders.substr(start, colon - start);
    // Empty and relative entries are skipped, as are folders with no executable node.
    if (folder.empty() || folder.front() != '/' || ::access((folder + "/node").c_str(), X_OK) != 0)
      continue;
    auto version = machine_probe(folder + "/node", "--version");
    if (gd::node_version_ok(version)) return version;
    if (!first) first = version;
  }
  // This is reached when no node passes node_version_ok. The result is nullopt if no node was
  // found at all.
  return first ? *first : std::nullopt;
}

// The checks below compare against the HOME scripts' answers only when this is false, because
// otherwise a program in these folders also bears that name.
bool in_fixed_folders(const std::string& program) {
  for (const char* dir : {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin",
                          "/usr/local/sbin", "/usr/bin", "/usr/sbin", "/bin", "/sbin"})
    if (fs::exists(fs::path(dir) / program)) return true;
  return false;
}

class DepsDriver : public ::testing::Test {
 protected:
  // The fake claude prints a version with a leading blank, followed by a second line. The fake
  // codex prints a version but exits with 3. data is the folder under XDG_DATA_HOME from which
  // engine_dir locates the engine.
  void SetUp() override {
    fs::create_directories(tmp / "home" / ".local" / "bin");
    fs::create_directories(tmp / "records");
    data = tmp / "xdg" / "app.glimmerdeck.desktop";
    gdtest::write_script(tmp / "home" / ".local" / "bin" / "claude",
                         "#!/bin/sh\necho ' 2.1.3 (Claude Code)'\necho more\n");
    gdtest::write_script(tmp / "home" / ".local" / "bin" / "codex",
                         "#!/bin/sh\necho 'codex-cli 0.171.0'\nexit 3\n");
  }

  // NVM_DIR names a folder that SetUp never creates. FAKE_ENGINE_DIR is the folder where the fake
  // engine leaves its records.
  Json status() {
    gdtest::DriverSession s({{"HOME", (tmp / "home").string()},
                             {"XDG_DATA_HOME", (tmp / "xdg").string()},
                             {"NVM_DIR", (tmp / "no-nvm").string()},
                             {"FAKE_ENGINE_DIR", (tmp / "records").string()}});
    auto reply = s.call(1, "deps_status");
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply["ok"];
  }

  gdtest::TempDir tmp;
  fs::path data;
};

TEST_F(DepsDriver, PinnedEngineWithTheMachinesTools) {
  enginetest::write_fake_engine(gd::engine_dir(data), gd::ENGINE_VERSION,
                                enginetest::kFakeEngineScript);
  auto st = status();
  std::vector<std::string> keys;
  // The keys are collected in the order the reply gives them, so the comparison below also checks
  // their order.
  for (auto& [k, v] : st.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"node", "nodeOk", "npm", "ffmpeg", "engine", "engineExpected",
                                      "chrome", "claude", "codex", "ready", "unanswered"}));
  EXPECT_EQ(st["unanswered"], Json::array());

  // The expected values are probed from the machine in the same way, so the test holds whatever
  // tools are installed.
  auto node = expected_node();
  const bool node_ok = gd::node_version_ok(node);
  EXPECT_EQ(st["node"], node ? Json(*node) : Json(nullptr));
  EXPECT_EQ(st["nodeOk"], node_ok);
  auto ffmpeg = gd::ffmpeg_version_word(machine_probe("ffmpeg", "-version"));
  EXPECT_EQ(st["ffmpeg"], ffmpeg ? Json(*ffmpeg) : Json(nullptr));
  EXPECT_EQ(st["engine"], gd::ENGINE_VERSION);
  EXPECT_EQ(st["engineExpected"], gd::ENGINE_VERSION);
  // The browser check runs only with a usable Node.js, through the engine's own command.
  EXPECT_EQ(st["chrome"], node_ok);
  EXPECT_EQ(fs::exists(tmp / "records" / "call-browser-path.json"), node_ok);
  if (!in_fixed_folders("claude")) {
    EXPECT_EQ(st["claude"], "2.1.3 (Claude Code)");
  }
  if (!in_fixed_folders("codex")) {
    EXPECT_EQ(st["codex"], nullptr);  // it exits with 3
  }
  // codex's null answer does not hold readiness back once claude has answered.
  EXPECT_EQ(st["ready"], node_ok && ffmpeg.has_value() && !st["claude"].is_null());
}

TEST_F(DepsDriver, OtherEngineVersionIsNotReady) {
  // When the engine is at another version, the browser check still runs with a usable Node.js, but
  // the status is never ready.
  enginetest::write_fake_engine(gd::engine_dir(data), "0.9.84", enginetest::kFakeEngineScript);
  auto st = status();
  EXPECT_EQ(st["engine"], "0.9.84");
  EXPECT_EQ(st["chrome"], gd::node_version_ok(expected_node()));
  EXPECT_EQ(st["ready"], false);
}

TEST_F(DepsDriver, NoEngineFolder) {
  auto st = status();
  EXPECT_EQ(st["engine"], nullptr);
  EXPECT_EQ(st["chrome"], false);
  EXPECT_EQ(st["ready"], false);
  EXPECT_FALSE(fs::exists(tmp / "records" / "call-browser-path.json"));
}

}  // namespace

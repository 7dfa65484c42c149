// The Node.js that the engine's children run, through the bridge driver: stand-in `node`
// programs in real folders (an older one first, as Debian's is, and newer ones where nvm and
// ~/.local/bin keep them) and the machine's real ones placed the same way; the setup status, the
// engine install with npm, and a render, each checked by which `node` really ran.
#include <gtest/gtest.h>

#include <cstdio>
#include <system_error>

#include "engine/engine.h"
#include "engine/engine_support.h"
#include "engine/fake_engine.h"
#include "engine/fake_registry.h"
#include "process/tools.h"
#include "support/fake_node.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class NodeDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system folders hold Debian's Node.js 18 and its npm; the inherited PATH holds the
    // machine's tools but no Node.js, so only the stand-ins can be found.
    gdtest::write_fake_node(system_bin(), "v18.20.4");
    gdtest::write_fake_npm(system_bin(), "9.2.0");
    gdtest::link_machine_tools_without_node(tmp / "machine");
    fs::create_directories(tmp / "home");
    fs::create_directories(tmp / "records");
    data = tmp / "xdg" / "app.glimmerdeck.desktop";
  }

  fs::path system_bin() const { return tmp / "system" / "bin"; }
  fs::path nvm_bin(const std::string& version) const {
    return tmp / "home" / ".nvm" / "versions" / "node" / version / "bin";
  }
  fs::path local_bin() const { return tmp / "home" / ".local" / "bin"; }
  fs::path runs_file() const { return tmp / "runs.log"; }

  std::unique_ptr<gdtest::DriverSession> start(
      std::map<std::string, std::optional<std::string>> more = {}) {
    std::map<std::string, std::optional<std::string>> env{
        {"HOME", (tmp / "home").string()},
        {"XDG_DATA_HOME", (tmp / "xdg").string()},
        {"NVM_DIR", std::nullopt},
        {"PATH", (tmp / "machine").string()},
        {"FAKE_ENGINE_DIR", (tmp / "records").string()},
        {gdtest::kNodeRunsVariable, runs_file().string()}};
    for (auto& [k, v] : more) env[k] = v;
    return std::make_unique<gdtest::DriverSession>(
        env, std::vector<std::string>{"--fixed-tool-folders", system_bin().string()});
  }

  // The starts of the stand-ins that ran something (not a version probe).
  std::vector<gdtest::NodeRun> programs_run() const {
    std::vector<gdtest::NodeRun> out;
    for (auto& run : gdtest::node_runs(runs_file()))
      if (run.argument != "--version") out.push_back(run);
    return out;
  }

  static std::string describe(const std::vector<gdtest::NodeRun>& runs) {
    std::string out;
    for (const auto& run : runs) out += run.node + " " + run.argument + "\n";
    return out;
  }

  std::string engine_script() const { return gd::engine_cli_script(gd::engine_dir(data)).string(); }

  gdtest::TempDir tmp;
  fs::path data;
};

// Debian's 18 first, then nvm's 22: the status shows 22 and npm beside it, and the engine's
// browser check runs on it with its folder ahead of the others.
TEST_F(NodeDriver, StatusShowsTheFirstNode22AfterAnOlderOne) {
  gdtest::write_fake_node(nvm_bin("v20.18.1"), "v20.18.1");
  gdtest::write_fake_node(nvm_bin("v22.11.0"), "v22.11.0");
  gdtest::write_fake_npm(nvm_bin("v22.11.0"), "10.9.2");
  enginetest::write_fake_engine(gd::engine_dir(data), gd::ENGINE_VERSION,
                                enginetest::kFakeEngineScript);
  auto s = start();
  auto st = s->call(1, "deps_status")["ok"];
  EXPECT_EQ(st["node"], "v22.11.0");
  EXPECT_EQ(st["nodeOk"], true);
  EXPECT_EQ(st["npm"], "10.9.2");
  EXPECT_EQ(st["chrome"], true);

  // npm's version probe ran nvm's npm on nvm's node, the browser check the engine on it.
  auto runs = programs_run();
  ASSERT_EQ(runs.size(), 2u) << describe(runs);
  EXPECT_EQ(runs[0].node, (nvm_bin("v22.11.0") / "node").string());
  EXPECT_EQ(runs[0].argument, (nvm_bin("v22.11.0") / "npm").string());
  EXPECT_EQ(runs[1].node, (nvm_bin("v22.11.0") / "node").string());
  EXPECT_EQ(runs[1].argument, engine_script());
  auto check = Json::parse(gdtest::read_text(tmp / "records" / "call-browser-path.json"));
  const std::string front = (gd::engine_dir(data) / "node_modules" / ".bin").string() + ":" +
                            nvm_bin("v22.11.0").string() + ":" + system_bin().string() + ":";
  EXPECT_EQ(check["env"]["PATH"].get<std::string>().rfind(front, 0), 0u) << check["env"]["PATH"];
}

// Nothing of 22 or newer: the first one found is shown with the npm the path gives, nothing is
// put in front, and the browser check does not run.
TEST_F(NodeDriver, WithoutNode22TheFirstOneIsShown) {
  gdtest::write_fake_node(nvm_bin("v20.18.1"), "v20.18.1");
  gdtest::write_fake_npm(nvm_bin("v20.18.1"), "10.8.2");
  enginetest::write_fake_engine(gd::engine_dir(data), gd::ENGINE_VERSION,
                                enginetest::kFakeEngineScript);
  auto s = start();
  auto st = s->call(1, "deps_status")["ok"];
  EXPECT_EQ(st["node"], "v18.20.4");
  EXPECT_EQ(st["nodeOk"], false);
  EXPECT_EQ(st["npm"], "9.2.0");
  EXPECT_EQ(st["chrome"], false);
  EXPECT_EQ(st["ready"], false);
  // Only npm's version probe ran, on the first node the path gives.
  auto runs = programs_run();
  ASSERT_EQ(runs.size(), 1u) << describe(runs);
  EXPECT_EQ(runs[0].node, (system_bin() / "node").string());
  EXPECT_EQ(runs[0].argument, (system_bin() / "npm").string());
  EXPECT_FALSE(fs::exists(tmp / "records" / "call-browser-path.json"));
}

// The install runs nvm's npm on nvm's node (the npm a user of nvm has), then the renderer
// download on the same node; Debian's node runs nothing.
TEST_F(NodeDriver, InstallRunsTheNpmBesideTheChosenNode) {
  gdtest::write_fake_node(nvm_bin("v22.11.0"), "v22.11.0");
  gdtest::write_fake_npm(nvm_bin("v22.11.0"), "10.9.2");
  enginetest::FakeRegistry registry(tmp / "registry", gd::ENGINE_VERSION);
  auto s = start({{"npm_config_registry", registry.url()},
                  {"npm_config_update_notifier", "false"},
                  {"npm_config_cache", (tmp / "npm-cache").string()}});
  s->send(1, "deps_install_engine", {{"onEvent", "__CHANNEL__:1"}});
  ASSERT_EQ(s->reply(1, std::chrono::minutes(3)), (Json{{"id", 1}, {"ok", nullptr}}));
  auto events = s->channel_events(1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(gd::dump_compact(events.back()), R"({"type":"done"})");
  EXPECT_EQ(gd::installed_engine_version(gd::engine_dir(data)), gd::ENGINE_VERSION);

  auto runs = programs_run();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].node, (nvm_bin("v22.11.0") / "node").string());
  EXPECT_EQ(runs[0].argument, (nvm_bin("v22.11.0") / "npm").string());
  EXPECT_EQ(runs[1].node, (nvm_bin("v22.11.0") / "node").string());
  EXPECT_EQ(runs[1].argument, engine_script());
  EXPECT_TRUE(fs::exists(tmp / "records" / "call-browser-ensure.json"));
}

// A node of 22 in ~/.local/bin with no npm beside it: the install runs the npm the path gives
// next (Debian's), and that npm runs on the chosen node too, as does a render.
TEST_F(NodeDriver, WithoutNpmBesideItTheNextNpmRunsOnTheChosenNode) {
  gdtest::write_fake_node(local_bin(), "v22.12.0");
  enginetest::FakeRegistry registry(tmp / "registry", gd::ENGINE_VERSION);
  auto s = start({{"npm_config_registry", registry.url()},
                  {"npm_config_update_notifier", "false"},
                  {"npm_config_cache", (tmp / "npm-cache").string()}});
  auto st = s->call(1, "deps_status")["ok"];
  EXPECT_EQ(st["node"], "v22.12.0");
  EXPECT_EQ(st["npm"], "9.2.0");
  s->send(2, "deps_install_engine", {{"onEvent", "__CHANNEL__:2"}});
  ASSERT_EQ(s->reply(2, std::chrono::minutes(3)), (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(gd::dump_compact(s->channel_events(2).back()), R"({"type":"done"})");

  enginetest::write_project(data / "projects", kId, "Clip");
  EXPECT_EQ(s->call(3, "render_start", {{"projectId", kId}, {"onEvent", "__CHANNEL__:3"}}),
            (Json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(s->channel_events(3).back()["type"], "done") << s->channel_events(3).back();

  // npm's version probe, the install's npm, the renderer download and the render.
  auto runs = programs_run();
  ASSERT_EQ(runs.size(), 4u) << describe(runs);
  for (const auto& run : runs) EXPECT_EQ(run.node, (local_bin() / "node").string());
  EXPECT_EQ(runs[0].argument, (system_bin() / "npm").string());
  EXPECT_EQ(runs[1].argument, (system_bin() / "npm").string());
  EXPECT_EQ(runs[2].argument, engine_script());
  EXPECT_EQ(runs[3].argument, engine_script());
  EXPECT_TRUE(fs::exists(tmp / "records" / "call-render.json"));
}

// A real node of the machine's in `folder` under its own name (a hard link, else a copy), so
// that it runs from there: the engine then sees that path as its own.
void place_real_node(const fs::path& real, const fs::path& folder) {
  fs::create_directories(folder);
  std::error_code ec;
  fs::create_hard_link(real, folder / "node", ec);
  if (ec) fs::copy_file(real, folder / "node");
}

// The machine's real programs, not stand-ins: its older node first where Debian keeps its own,
// its Node.js 22 in nvm's folder. The engine's browser check runs on the one in nvm's folder.
TEST_F(NodeDriver, RealNodesInRealFolders) {
  std::optional<fs::path> older, newer;
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const fs::path candidate = fs::path(dir) / "node";
    if (!fs::exists(candidate)) continue;
    const std::string command = candidate.string() + " --version";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buf[64] = {};
    const bool read = pipe && std::fgets(buf, sizeof buf, pipe);
    if (pipe) ::pclose(pipe);
    if (!read) continue;
    auto& slot = gd::node_version_ok(gd::first_line(std::string(buf))) ? newer : older;
    if (!slot) slot = fs::canonical(candidate);
  }
  if (!newer) GTEST_SKIP() << "this machine has no Node.js 22 or newer";
  fs::remove(system_bin() / "node");
  if (older) place_real_node(*older, system_bin());
  const fs::path nvm = nvm_bin("v22.99.0");
  place_real_node(*newer, nvm);

  const fs::path engine = gd::engine_dir(data);
  enginetest::write_fake_engine(
      engine, gd::ENGINE_VERSION,
      "import fs from 'node:fs';\n"
      "fs.writeFileSync(process.env.FAKE_ENGINE_DIR + '/ran-on.json', JSON.stringify({\n"
      "  execPath: process.execPath, version: process.version, args: process.argv.slice(2) }));\n");
  auto s = start();
  auto st = s->call(1, "deps_status")["ok"];
  ASSERT_TRUE(fs::exists(tmp / "records" / "ran-on.json"));
  auto ran = Json::parse(gdtest::read_text(tmp / "records" / "ran-on.json"));
  EXPECT_EQ(ran["execPath"], (nvm / "node").string());
  EXPECT_EQ(ran["args"], (Json{"browser", "path"}));
  EXPECT_EQ(st["node"], ran["version"]);
  EXPECT_EQ(st["nodeOk"], true);
  EXPECT_EQ(st["chrome"], true);
}

// n's documented N_PREFIX: a Node.js 22 installed with it set is found there, ahead of
// Debian's 18 in the system folders' place and of ~/n/bin.
TEST_F(NodeDriver, NodeInNPrefixIsFound) {
  const fs::path prefix = tmp / "home" / ".n";
  gdtest::write_fake_node(prefix / "bin", "v22.1.0");
  gdtest::write_fake_node(tmp / "home" / "n" / "bin", "v22.0.0");
  auto s = start({{"N_PREFIX", prefix.string()}});
  auto st = s->call(1, "deps_status")["ok"];
  EXPECT_EQ(st["node"], "v22.1.0");
  EXPECT_EQ(st["nodeOk"], true);
}

// A Node.js 22 that hangs on its first `--version` (a cold mount, a slow disk) and answers
// after: the first status runs out of the node probe's time limit and shows the older one;
// "Check again" (the next deps_status) asks it again and shows it.
TEST_F(NodeDriver, CheckAgainAsksANodeThatRanOutOfTime) {
  // The first start makes a folder beside the program and hangs; every later one answers.
  gdtest::write_node_script(nvm_bin("v22.5.0"),
                            "mkdir \"$0.asked\" 2>/dev/null && exec sleep 600\necho v22.5.0");
  auto s = start();
  auto first = s->call(1, "deps_status")["ok"];
  EXPECT_EQ(first["node"], "v18.20.4");
  EXPECT_EQ(first["nodeOk"], false);
  ASSERT_TRUE(fs::is_directory(nvm_bin("v22.5.0") / "node.asked"));
  auto again = s->call(2, "deps_status")["ok"];
  EXPECT_EQ(again["node"], "v22.5.0");
  EXPECT_EQ(again["nodeOk"], true);
  std::vector<std::string> probes;
  for (const auto& run : gdtest::node_runs(runs_file()))
    if (run.argument == "--version") probes.push_back(run.node);
  const std::string old_node = (system_bin() / "node").string();
  const std::string new_node = (nvm_bin("v22.5.0") / "node").string();
  EXPECT_EQ(probes, (std::vector<std::string>{old_node, new_node, old_node, new_node}));
}

// Claude Code and Codex installed with npm beside an old node that cannot run them: the setup
// check runs their `#!/usr/bin/env node` scripts on the chosen Node.js 22, as the turns do, so
// it finds them. The check asks each node for its version again (one may have been installed
// or changed since, or one that ran out of time may answer now), while the model list takes the
// check's answers.
TEST_F(NodeDriver, AgentsAreProbedOnTheChosenNode) {
  gdtest::write_script(system_bin() / "node",
                       "#!/bin/sh\nprintf '%s %s\\n' \"$0\" \"$1\" >> \"$FAKE_NODE_RUNS\"\n"
                       "[ \"$1\" = --version ] && { echo v18.20.4; exit 0; }\n"
                       "echo 'SyntaxError: Unexpected token' >&2; exit 1\n");
  gdtest::write_fake_node(nvm_bin("v22.11.0"), "v22.11.0");
  gdtest::write_script(system_bin() / "claude",
                       "#!/usr/bin/env node\nconsole.log('2.1.346 (Claude Code)');\n");
  gdtest::write_script(system_bin() / "codex",
                       "#!/usr/bin/env node\n"
                       "console.log(process.argv[2] === '--version' ? 'codex-cli 0.171.0' :\n"
                       "  JSON.stringify({models: [{slug: 'gpt-5', visibility: 'list'}]}));\n");
  auto s = start();
  auto st = s->call(1, "deps_status")["ok"];
  EXPECT_EQ(st["node"], "v22.11.0");
  EXPECT_EQ(st["claude"], "2.1.346 (Claude Code)");
  EXPECT_EQ(st["codex"], "codex-cli 0.171.0");
  auto version_probes = [&] {
    std::vector<std::string> out;
    for (const auto& run : gdtest::node_runs(runs_file()))
      if (run.argument == "--version") out.push_back(run.node);
    return out;
  };
  const std::string old_node = (system_bin() / "node").string();
  const std::string new_node = (nvm_bin("v22.11.0") / "node").string();
  EXPECT_EQ(version_probes(), (std::vector<std::string>{old_node, new_node}));
  for (const auto& run : programs_run()) EXPECT_EQ(run.node, new_node) << run.argument;

  EXPECT_EQ(s->call(2, "agent_codex_models")["ok"],
            (Json::array({{{"slug", "gpt-5"}, {"displayName", "gpt-5"}}})));
  EXPECT_EQ(version_probes(), (std::vector<std::string>{old_node, new_node}));
  EXPECT_EQ(s->call(3, "deps_status")["ok"]["claude"], "2.1.346 (Claude Code)");
  EXPECT_EQ(version_probes(), (std::vector<std::string>{old_node, new_node, old_node, new_node}));
}

}  // namespace

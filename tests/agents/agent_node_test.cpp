// The agent's PATH leads to the chosen Node.js: the engine's own command line, run by the agent
// through its `hyperframes` link, runs on nvm's 22 and not on the older node found first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agents/agent_world.h"
#include "engine/fake_engine.h"
#include "support/fake_node.h"

namespace {

namespace fs = std::filesystem;
using agenttest::AgentWorld;

TEST(AgentNode, TheEnginesCommandLineRunsOnTheChosenNode) {
  gdtest::TempDir outside;
  const fs::path system_bin = outside / "system-bin";
  const fs::path runs = outside / "runs.log";
  gdtest::write_fake_node(system_bin, "v18.20.4");
  fs::create_directories(outside / "records");
  AgentWorld w({{gdtest::kNodeRunsVariable, runs.string()},
                {"NVM_DIR", std::nullopt},
                {"FAKE_ENGINE_DIR", (outside / "records").string()}},
               std::nullopt, {"--fixed-tool-folders", system_bin.string()});
  const fs::path nvm_bin = w.home() / ".nvm/versions/node/v22.11.0/bin";
  gdtest::write_fake_node(nvm_bin, "v22.11.0");

  // The engine as npm leaves it: the script with its `#!/usr/bin/env node` line, linked from
  // node_modules/.bin.
  const fs::path engine = w.data() / "engine";
  const fs::path script = engine / "node_modules/hyperframes/bin/hyperframes.mjs";
  fs::create_directories(script.parent_path());
  fs::create_directories(engine / "node_modules/.bin");
  gdtest::write_text(script, std::string("#!/usr/bin/env node\n") + enginetest::kFakeEngineScript);
  ::chmod(script.c_str(), 0755);
  fs::create_symlink("../hyperframes/bin/hyperframes.mjs",
                     engine / "node_modules/.bin/hyperframes");

  w.play("hyperframes lint \"$PWD\" >/dev/null 2>&1\n");
  std::string id = w.new_project();
  w.send(id, "make it");

  auto calls = w.calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::string front = (w.data() / "tools").string() + ":" +
                            (engine / "node_modules/.bin").string() + ":" + nvm_bin.string() + ":" +
                            system_bin.string() + ":";
  EXPECT_EQ(calls[0].env.at("PATH").rfind(front, 0), 0u) << calls[0].env.at("PATH");

  std::vector<gdtest::NodeRun> ran;
  for (auto& run : gdtest::node_runs(runs))
    if (run.argument != "--version") ran.push_back(run);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].node, (nvm_bin / "node").string());
  EXPECT_EQ(ran[0].argument, (engine / "node_modules/.bin/hyperframes").string());
  EXPECT_TRUE(fs::exists(outside / "records" / "call-lint.json"));
}

}  // namespace

// Stand-ins for Node.js installs in real folders: a `node` that answers `--version` with a
// version of the test's choosing and runs everything else on the machine's own node, noting
// every start, and an `npm` that runs like npm's own script on whatever `node` its PATH gives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gdtest {

namespace fs = std::filesystem;

// The machine's own node and the folder of its npm package, resolved through symbolic links.
fs::path machine_node();
fs::path machine_npm_package();

// The environment variable naming the file where the stand-ins note their starts.
inline constexpr const char* kNodeRunsVariable = "FAKE_NODE_RUNS";

// Writes `dir/node` (creating `dir`). Its `--version` runs the shell lines `version_answer`;
// any other start runs on the machine's node. Every start first appends the line
// "{its own path} {its first argument}" to the file that FAKE_NODE_RUNS names, when set.
void write_node_script(const fs::path& dir, const std::string& version_answer);

// A stand-in whose `--version` prints `version` and exits with 0.
void write_fake_node(const fs::path& dir, const std::string& version);

// Writes `dir/npm`, a `#!/usr/bin/env node` script like npm's own: `--version` prints
// `version`; anything else is the machine's npm, run on the node that started the script.
void write_fake_npm(const fs::path& dir, const std::string& version);

// One noted start of a stand-in.
struct NodeRun {
  std::string node;      // the stand-in's own path
  std::string argument;  // its first argument ("--version" for a version probe)
};

// The starts noted in `file`, in order; none when it does not exist.
std::vector<NodeRun> node_runs(const fs::path& file);

// A folder of links to every program in /usr/bin but Node.js's own (node, nodejs, npm, npx,
// corepack): a PATH with the machine's tools and without its Node.js.
void link_machine_tools_without_node(const fs::path& dir);

}  // namespace gdtest

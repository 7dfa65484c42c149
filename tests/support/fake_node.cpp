// Stand-ins for Node.js installs: version answers of the test's choosing, the machine's node for
// everything else, and a note of every start.
#include "support/fake_node.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace gdtest {
namespace {

// The resolved path of a program on the machine's own folders.
fs::path machine_program(const std::string& name) {
  // The fixed PATH means the search ignores the caller's PATH, which may hold fakes, and stderr is
  // dropped. Trailing newlines are trimmed, an empty answer throws, and canonical resolves links
  // to the real file.
  const std::string command =
      "PATH=/usr/local/bin:/usr/bin:/bin command -v " + name + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) throw std::runtime_error("no " + name + " on this machine");
  return fs::canonical(out);
}

// Wraps the text in single quotes and turns each quote inside into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string sh_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

fs::path machine_node() { return machine_program("node"); }

// Two levels up from the resolved npm-cli.js: .../npm/bin/npm-cli.js gives .../npm.
fs::path machine_npm_package() {
  // npm's command is bin/npm-cli.js inside its package.
  return machine_program("npm").parent_path().parent_path();
}

// The generated sh script works in three steps. When the variable named by kNodeRunsVariable is
// set, it appends "$0 $1" to the file that variable names. For --version it runs version_answer as
// shell text and exits 0. Otherwise it execs the machine's node with all arguments.
void write_node_script(const fs::path& dir, const std::string& version_answer) {
  fs::create_directories(dir);
  write_script(dir / "node",
               "#!/bin/sh\n"
               "[ -n \"$" +
                   std::string(kNodeRunsVariable) +
                   "\" ] && printf '%s %s\\n' \"$0\" \"$1\" >> \"$" + kNodeRunsVariable +
                   "\"\n"
                   "if [ \"$1\" = --version ]; then\n" +
                   version_answer + "\nexit 0\nfi\nexec " + sh_quote(machine_node().string()) +
                   " \"$@\"\n");
}

void write_fake_node(const fs::path& dir, const std::string& version) {
  write_node_script(dir, "echo " + sh_quote(version));
}

// The fake npm is itself a node script: --version prints the given version, and anything else runs
// the machine npm package's lib/cli.js with the current process.
void write_fake_npm(const fs::path& dir, const std::string& version) {
  fs::create_directories(dir);
  write_script(dir / "npm",
               "#!/usr/bin/env node\n"
               "if (process.argv[2] === '--version') {\n"
               "  console.log('" +
                   version +
                   "');\n"
                   "} else {\n"
                   "  require(" +
                   sh_quote((machine_npm_package() / "lib" / "cli.js").string()) +
                   ")(process);\n"
                   "}\n");
}

// Reads the log that write_node_script appends to. Each line splits at its first space into the
// program and its first argument. A line without a space gets an empty argument, and a missing
// file gives an empty list.
std::vector<NodeRun> node_runs(const fs::path& file) {
  std::vector<NodeRun> runs;
  if (!fs::exists(file)) return runs;
  std::istringstream in(read_text(file));
  std::string line;
  while (std::getline(in, line)) {
    auto space = line.find(' ');
    runs.push_back({line.substr(0, space),
                    space == std::string::npos ? std::string() : line.substr(space + 1)});
  }
  return runs;
}

// Links every /usr/bin entry except the listed node programs, so a PATH of only dir has the
// machine's tools but no node; create_symlink throws if a name already exists in dir.
void link_machine_tools_without_node(const fs::path& dir) {
  fs::create_directories(dir);
  const std::set<std::string> node_programs = {"node", "nodejs", "npm", "npx", "corepack"};
  for (const auto& entry : fs::directory_iterator("/usr/bin")) {
    const std::string name = entry.path().filename().string();
    if (node_programs.count(name)) continue;
    fs::create_symlink(entry.path(), dir / name);
  }
}

}  // namespace gdtest

// The tool search path and the helpers that build and run child processes on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gd {

// Folders searched for tools: fixed system folders, folders under HOME, installed NVM versions
// (newest first), the n folder, then the inherited PATH. Computed afresh at every call.
std::string augmented_path();

#ifdef GD_TEST_HOOKS
// Puts `folders` in place of the fixed system folders at the head of the tool search path. For
// test tools only, called before any other thread starts: the machine's own Node.js in
// /usr/local/bin or /usr/bin would otherwise always be found before a test's own. Only in a
// build with the test hooks (GD_TEST_HOOKS), never in a release.
void set_fixed_tool_folders_for_tests(std::vector<std::string> folders);
#endif

// Sort key of one entry of the NVM versions folder ("v22.11.0" gives {22, 11, 0}).
std::vector<std::uint64_t> nvm_version_key(const std::filesystem::path& entry);

// The next piece of a version text split at '.', as a number: digits with at most one leading
// '+' that fit in 64 bits give their value, anything else gives 0.
std::uint64_t parse_version_part(std::string_view piece);

// A child-process command: program, arguments, working folder and environment changes.
struct Command {
  std::string program;  // a name without '/' is looked up on the command's own PATH
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;  // inherited when absent
  // Environment changes over the inherited environment: a value sets, nothing removes.
  std::map<std::string, std::optional<std::string>> env;

  Command& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  Command& set_env(std::string key, std::string value) {
    env[std::move(key)] = std::move(value);
    return *this;
  }
  Command& remove_env(std::string key) {
    env[std::move(key)] = std::nullopt;
    return *this;
  }
};

// A command for `program` with PATH set to augmented_path() and nothing else changed.
Command new_command(std::string program);

// The environment the child gets: the inherited one with the command's changes applied.
std::vector<std::string> child_environment(const Command& command);

// Resolves the program the way the child's PATH would: a name with '/' is taken as a path;
// otherwise the first executable regular file on `path` (an empty element means `cwd`).
std::optional<std::filesystem::path> find_program(const std::string& program,
                                                  const std::string& path,
                                                  const std::filesystem::path& cwd);

// Runs a short command to its end with both outputs piped and drained together. Yields its
// standard output, decoded as UTF-8 (invalid bytes replaced) and trimmed, when it exits with
// code 0; nothing otherwise. With a limit, a child still running when it passes is killed with
// its process group and the result is nothing.
std::optional<std::string> run_capture(
    const std::string& program, const std::vector<std::string>& args,
    std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The same for a command built by the caller (its own PATH, folder and environment).
std::optional<std::string> run_capture(
    const Command& command, std::optional<std::chrono::milliseconds> limit = std::nullopt);

// What capture_output found: the output as run_capture yields it, and whether the child was
// still running when the limit passed (and was killed with its process group).
struct Capture {
  std::optional<std::string> output;
  bool timed_out = false;
};

// run_capture of a command built by the caller, telling a child that ran out of its limit
// from one that failed.
Capture capture_output(const Command& command,
                       std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace gd

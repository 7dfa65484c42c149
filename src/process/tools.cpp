// Tool detection: the version probes of Node.js, npm, FFmpeg and the agents.
#include "process/tools.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>
#include <future>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "process/proc.h"

namespace gd {
namespace {

// Splits UTF-8 text at runs of Unicode white space.
std::vector<std::string> split_unicode_words(const std::string& text) {
  std::vector<std::string> words;
  std::string current;
  for_each_utf8_char(text, [&](const Utf8Char& c) {
    if (c.code >= 0 && u_isUWhiteSpace(c.code)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(c.bytes(text));
    }
  });
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::future<std::optional<std::string>> probe(const char* program, const char* flag,
                                              std::optional<std::chrono::milliseconds> limit) {
  return std::async(std::launch::async, [program, flag, limit] {
    return run_capture(program, std::vector<std::string>{flag}, limit);
  });
}

}  // namespace

std::optional<std::string> first_line(const std::optional<std::string>& output) {
  if (!output) return std::nullopt;
  std::string_view line = *output;
  if (auto nl = line.find('\n'); nl != std::string_view::npos) line = line.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string trimmed = trim_unicode(line);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool node_version_ok(const std::optional<std::string>& node) {
  if (!node) return false;
  std::string text = trim_unicode(*node);
  std::string_view v = text;
  while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  v = v.substr(0, v.find('.'));
  if (v.empty()) return false;
  std::uint64_t major = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), major);
  // from_chars takes no sign, so only plain digits that fit in 64 bits are a number here.
  if (ec != std::errc() || end != v.data() + v.size()) return false;
  return major >= 22;
}

std::optional<std::string> ffmpeg_version_word(const std::optional<std::string>& line) {
  if (!line) return std::nullopt;
  auto words = split_unicode_words(*line);
  if (words.size() < 3) return *line;
  return words[2];
}

NodeChoice choose_node(const std::string& search_path, std::chrono::milliseconds limit) {
  NodeChoice choice;
  bool found = false;
  std::set<std::filesystem::path> asked;
  std::string_view rest = search_path;
  for (bool more = true; more;) {
    auto colon = rest.find(':');
    std::string_view element = rest.substr(0, colon);
    more = colon != std::string_view::npos;
    if (more) rest.remove_prefix(colon + 1);
    if (element.empty() || element.front() != '/') continue;
    auto program = find_program("node", std::string(element), "/");
    if (!program) continue;
    // /bin and /usr/bin are often one folder: the same file gives the same answer.
    std::error_code ec;
    auto real = std::filesystem::canonical(*program, ec);
    if (!asked.insert(ec ? *program : real).second) continue;
    auto version = first_line(run_capture(program->native(), {"--version"}, limit));
    if (node_version_ok(version)) {
      choice.program = std::move(*program);
      choice.version = std::move(version);
      return choice;
    }
    if (!found) choice.version = std::move(version);
    found = true;
  }
  return choice;
}

std::string with_node_folder(const NodeChoice& choice, const std::string& search_path) {
  if (!choice.program) return search_path;
  return utf8_lossy(choice.program->parent_path().native()) + ":" + search_path;
}

std::string node_search_path() {
  std::string path = augmented_path();
  return with_node_folder(choose_node(path), path);
}

AgentVersions probe_agents(std::optional<std::chrono::milliseconds> limit) {
  auto claude = probe("claude", "--version", limit);
  auto codex = probe("codex", "--version", limit);
  return {claude.get(), codex.get()};
}

ProbeOutputs probe_tools() {
  auto node = std::async(std::launch::async, [] {
    ProbeOutputs out;
    std::string path = augmented_path();
    NodeChoice choice = choose_node(path);
    out.node_path = with_node_folder(choice, path);
    out.node = std::move(choice.version);
    Command npm = new_command("npm");
    npm.arg("--version");
    npm.set_env("PATH", out.node_path);
    out.npm = run_capture(npm);
    return out;
  });
  auto ffmpeg = probe("ffmpeg", "-version", std::nullopt);
  auto agents = std::async(std::launch::async, [] { return probe_agents(); });
  AgentVersions found = agents.get();
  ProbeOutputs out = node.get();
  out.ffmpeg = ffmpeg.get();
  out.claude = std::move(found.claude);
  out.codex = std::move(found.codex);
  return out;
}

}  // namespace gd

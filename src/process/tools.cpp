// Tool detection: the version probes of Node.js, npm, FFmpeg and the agents.
#include "process/tools.h"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "process/proc.h"

namespace gd {
namespace {

// What tells one version of a program's file from another.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file a path leads to (links followed); nothing when there is none.
std::optional<FileStamp> stamp_of(const std::filesystem::path& program) {
  struct stat st;
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto ns = [](const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
  };
  return FileStamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// The answers of the probes run so far, by program, arguments and environment changes, each
// with the stamp of the file that gave it; a probe still running is there with the answer to
// come and the time its limit passes. Entries are few: one per tool and search path.
struct ProbeMemory {
  struct Entry {
    FileStamp stamp;
    std::shared_future<Capture> answer;
    std::uint64_t probe = 0;  // which probe gave the answer
    // When the probe's limit passes; nothing for a probe without one.
    std::optional<std::chrono::steady_clock::time_point> deadline;
  };
  std::mutex mutex;
  std::map<std::string, Entry> entries;
  std::uint64_t probes = 0;

  // Forgets the answer of one probe, unless a later probe has already replaced it.
  void forget(const std::string& key, std::uint64_t probe) {
    std::lock_guard lock(mutex);
    if (auto it = entries.find(key); it != entries.end() && it->second.probe == probe)
      entries.erase(it);
  }
};

ProbeMemory& probe_memory() {
  static ProbeMemory memory;
  return memory;
}

// The search path the child of `command` looks its program up on, as the child process
// resolves it.
std::string command_search_path(const Command& command) {
  if (auto it = command.env.find("PATH"); it != command.env.end())
    return it->second ? *it->second : "/bin:/usr/bin";
  const char* inherited = std::getenv("PATH");
  return inherited ? inherited : "/bin:/usr/bin";
}

// The key of a probe: the program file it runs, its arguments and its environment changes,
// each followed by a NUL (which none of them can hold).
std::string probe_key(const std::filesystem::path& program, const Command& command) {
  std::string key = program.native() + '\0';
  for (const auto& a : command.args) key += a + '\0';
  for (const auto& [name, value] : command.env) key += name + '=' + value.value_or("") + '\0';
  return key;
}

// How long past its limit a probe's answer is waited for by those who share it: the limit ends
// the child, and killing and reaping its group takes moments.
constexpr std::chrono::seconds kKillGrace{2};

bool ready(const std::shared_future<Capture>& answer) {
  return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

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

// A version probe of `program` with one flag on `search_path`, started on a thread of its own.
std::future<Capture> probe(const char* program, const char* flag, const std::string& search_path,
                           std::optional<std::chrono::milliseconds> limit, Remembered remembered) {
  Command command = new_command(program);
  command.arg(flag);
  command.set_env("PATH", search_path);
  return std::async(std::launch::async, [command = std::move(command), limit, remembered] {
    return probe_version(command, limit, remembered);
  });
}

}  // namespace

Capture probe_version(const Command& command, std::optional<std::chrono::milliseconds> limit,
                      Remembered remembered) {
  std::error_code ec;
  std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) here = "/";
  const auto program = find_program(command.program, command_search_path(command), here);
  const auto stamp = program ? stamp_of(*program) : std::nullopt;
  if (!stamp) return capture_output(command, limit);
  const std::string key = probe_key(*program, command);

  ProbeMemory& memory = probe_memory();
  std::promise<Capture> promise;
  std::uint64_t probe = 0;
  for (;;) {
    std::shared_future<Capture> answer;
    std::optional<std::chrono::steady_clock::time_point> until;
    {
      std::lock_guard lock(memory.mutex);
      const auto now = std::chrono::steady_clock::now();
      auto it = memory.entries.find(key);
      // A turn takes an answer given, or the answer to come of a probe still within its limit.
      // A setup check is always asked anew: the user repeats it after installing something, and
      // a probe someone else started may have run for most of its limit already. Nobody waits
      // for a probe past its limit that has not ended: its program is asked anew.
      if (remembered == Remembered::any && it != memory.entries.end() &&
          it->second.stamp == *stamp &&
          (ready(it->second.answer) || !it->second.deadline ||
           now < *it->second.deadline + kKillGrace)) {
        answer = it->second.answer;
        if (it->second.deadline) until = *it->second.deadline + kKillGrace;
      } else {
        // The new answer replaces the remembered one for every later caller.
        probe = ++memory.probes;
        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (limit) deadline = now + *limit;
        memory.entries[key] = {*stamp, promise.get_future().share(), probe, deadline};
        break;
      }
    }
    if (!until || answer.wait_until(*until) == std::future_status::ready) return answer.get();
  }

  Capture found;
  try {
    found = capture_output(command, limit);
  } catch (...) {
    memory.forget(key, probe);
    promise.set_value({});
    throw;
  }
  // A file changed while it was asked may have given the old version's answer, or the new one's:
  // it is asked again next time.
  if (stamp_of(*program) != stamp) memory.forget(key, probe);
  promise.set_value(found);
  return found;
}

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

NodeChoice choose_node(const std::string& search_path, std::chrono::milliseconds limit,
                       Remembered remembered) {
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
    Command command = new_command(program->native());
    command.arg("--version");
    Capture answer = probe_version(command, limit, remembered);
    auto version = first_line(answer.output);
    if (node_version_ok(version)) {
      choice.program = std::move(*program);
      choice.version = std::move(version);
      choice.unanswered = false;
      return choice;
    }
    if (answer.timed_out) choice.unanswered = true;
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

AgentVersions probe_agents(const std::string& node_path,
                           std::optional<std::chrono::milliseconds> limit, Remembered remembered) {
  auto claude = probe("claude", "--version", node_path, limit, remembered);
  auto codex = probe("codex", "--version", node_path, limit, remembered);
  Capture c = claude.get(), x = codex.get();
  AgentVersions found{std::move(c.output), std::move(x.output)};
  if (c.timed_out) found.unanswered.push_back("claude");
  if (x.timed_out) found.unanswered.push_back("codex");
  return found;
}

AgentVersions probe_agents(std::optional<std::chrono::milliseconds> limit) {
  return probe_agents(node_search_path(), limit, Remembered::any);
}

std::chrono::milliseconds check_limit(std::chrono::milliseconds usual) {
#ifdef GD_TEST_HOOKS
  // The tests of programs that never answer set a short limit.
  const char* hooks = std::getenv("GLIMMERDECK_TEST_HOOKS");
  const char* limit = std::getenv("GLIMMERDECK_TEST_PROBE_LIMIT_MS");
  if (hooks && std::string_view(hooks) == "1" && limit && *limit) {
    const long long ms = std::strtoll(limit, nullptr, 10);
    if (ms > 0) return std::chrono::milliseconds(ms);
  }
#endif
  return usual;
}

ProbeOutputs probe_tools() {
  const std::string path = augmented_path();
  const auto limit = check_limit(kProbeLimit);
  auto ffmpeg = probe("ffmpeg", "-version", path, limit, Remembered::none);
  ProbeOutputs out;
  NodeChoice choice = choose_node(path, limit, Remembered::none);
  out.node_path = with_node_folder(choice, path);
  out.node = std::move(choice.version);
  // npm and the agents run on the chosen Node.js, as the engine install and the turns run them.
  auto agents = std::async(std::launch::async, [node_path = out.node_path, limit] {
    return probe_agents(node_path, limit, Remembered::none);
  });
  Capture npm = probe("npm", "--version", out.node_path, limit, Remembered::none).get();
  AgentVersions found = agents.get();
  Capture ffmpeg_answer = ffmpeg.get();
  out.npm = std::move(npm.output);
  out.ffmpeg = std::move(ffmpeg_answer.output);
  out.claude = std::move(found.claude);
  out.codex = std::move(found.codex);
  if (choice.unanswered) out.unanswered.push_back("node");
  if (npm.timed_out) out.unanswered.push_back("npm");
  if (ffmpeg_answer.timed_out) out.unanswered.push_back("ffmpeg");
  out.unanswered.insert(out.unanswered.end(), found.unanswered.begin(), found.unanswered.end());
  return out;
}

}  // namespace gd

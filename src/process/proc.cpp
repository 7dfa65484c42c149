// The tool search path and the helpers that build and run child processes on it.
#include "process/proc.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "core/text.h"
#include "process/child_process.h"
#include "process/own_environment.h"

extern char** environ;

namespace gd {
namespace {

// An environment variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Joins two path texts, adding '/' only when the left one is not empty and does not end
// with one.
std::string join_path(const std::string& left, const std::string& right) {
  if (left.empty() || left.back() == '/') return left + right;
  return left + "/" + right;
}

// The entries of a folder (without "." and ".."), in the order the system lists them.
// Nothing when the folder cannot be opened; unreadable entries are skipped.
std::optional<std::vector<std::string>> list_folder(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// The last normal component of a path text: "." components and trailing '/' are skipped;
// ".." or no component at all gives nothing.
std::optional<std::string_view> last_component(std::string_view path) {
  while (!path.empty()) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == ".") {
      // A leading "." alone has nothing before it.
      if (slash == std::string_view::npos) return std::nullopt;
      path = path.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "..") return std::nullopt;
    return last;
  }
  return std::nullopt;
}

#ifdef GD_TEST_HOOKS
// The fixed folders that test tools put in place of the system's; set before threads start.
// Only a build with the test hooks has them: a release searches the system's folders always.
std::optional<std::vector<std::string>> fixed_folders_for_tests;
#endif

bool is_executable_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

#ifdef GD_TEST_HOOKS
void set_fixed_tool_folders_for_tests(std::vector<std::string> folders) {
  fixed_folders_for_tests = std::move(folders);
}
#endif

std::uint64_t parse_version_part(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : piece)
    if (c < '0' || c > '9') return 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

std::vector<std::uint64_t> nvm_version_key(const std::filesystem::path& entry) {
  std::string name;
  if (auto last = last_component(entry.native()); last && is_valid_utf8(*last))
    name = std::string(*last);
  std::string_view rest = name;
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  std::vector<std::uint64_t> key;
  for (;;) {
    auto dot = rest.find('.');
    key.push_back(parse_version_part(rest.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return key;
}

std::string augmented_path() {
  std::optional<std::string> inherited = env_text("PATH");
  std::string home = env_text("HOME").value_or("");

  std::vector<std::string> parts = {
      "/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin", "/usr/local/sbin",
      "/usr/bin",          "/usr/sbin",          "/bin",           "/sbin",
  };
#ifdef GD_TEST_HOOKS
  if (fixed_folders_for_tests) parts = *fixed_folders_for_tests;
#endif
  parts.push_back(home + "/.local/bin");
  parts.push_back(home + "/.volta/bin");
  parts.push_back(home + "/.npm-global/bin");

  std::string nvm_dir = env_text("NVM_DIR").value_or(home + "/.nvm");
  std::string versions = join_path(join_path(nvm_dir, "versions"), "node");
  if (auto names = list_folder(versions)) {
    struct Version {
      std::string path;
      std::vector<std::uint64_t> key;
    };
    std::vector<Version> found;
    for (auto& name : *names) {
      std::string path = join_path(versions, name);
      auto key = nvm_version_key(path);
      found.push_back({std::move(path), std::move(key)});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Version& a, const Version& b) { return a.key < b.key; });
    for (auto it = found.rbegin(); it != found.rend(); ++it)
      parts.push_back(utf8_lossy(join_path(it->path, "bin")));
  }

  // n installs into N_PREFIX when it is set (its documented setting), else into /usr/local.
  if (auto n_prefix = env_text("N_PREFIX"); n_prefix && !n_prefix->empty())
    parts.push_back(join_path(*n_prefix, "bin"));
  parts.push_back(home + "/n/bin");
  if (inherited && !inherited->empty()) parts.push_back(*inherited);

  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += ':';
    joined += parts[i];
  }
  return joined;
}

Command new_command(std::string program) {
  Command command;
  command.program = std::move(program);
  command.set_env("PATH", augmented_path());
  return command;
}

std::vector<std::string> child_environment(const Command& command) {
  // A variable this process set for its libraries' helper processes goes back to its value
  // from before.
  const auto& own = inherited_values();
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    if (command.env.count(name) || own.count(name)) continue;  // replaced or removed below
    env.emplace_back(entry);
  }
  for (const auto& [name, value] : own)
    if (value && !command.env.count(name)) env.push_back(name + "=" + *value);
  for (const auto& [name, value] : command.env)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

std::optional<std::filesystem::path> find_program(const std::string& program,
                                                  const std::string& path,
                                                  const std::filesystem::path& cwd) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return std::filesystem::path(program);
  std::string_view rest = path;
  for (;;) {
    auto colon = rest.find(':');
    std::string_view element = rest.substr(0, colon);
    // An empty element names the working folder, as do relative ones below it: the child
    // resolves them there.
    std::filesystem::path folder = element.empty() ? cwd : cwd / std::string(element);
    std::filesystem::path candidate = folder / program;
    if (is_executable_file(candidate.native())) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::string> run_capture(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::optional<std::chrono::milliseconds> limit) {
  Command command = new_command(program);
  for (const auto& a : args) command.arg(a);
  return run_capture(command, limit);
}

std::optional<std::string> run_capture(const Command& command,
                                       std::optional<std::chrono::milliseconds> limit) {
  return capture_output(command, limit).output;
}

Capture capture_output(const Command& command, std::optional<std::chrono::milliseconds> limit) {
  SpawnOptions options;
  options.input = SpawnOptions::Input::inherit;
  options.pipe_output = true;
  // With a limit the child leads its own group, so that the kill reaches what it started.
  options.own_process_group = limit.has_value();
  auto started = ChildProcess::spawn(command, options);
  if (!started) return {};
  ChildProcess& child = **started;

  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (limit) deadline = std::chrono::steady_clock::now() + *limit;
  // Milliseconds left before the limit (-1: no limit), or nothing when it has passed.
  auto time_left = [&]() -> std::optional<int> {
    if (!deadline) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    return static_cast<int>(std::min<long long>(left.count(), 1 << 30));
  };

  std::string output;
  char buffer[8192];
  UniqueFd* pipes[2] = {&child.stdout_pipe(), &child.stderr_pipe()};
  while (pipes[0]->valid() || pipes[1]->valid()) {
    auto left = time_left();
    if (!left) return {std::nullopt, true};  // the child (and its group) is killed on return
    pollfd fds[2];
    for (int i = 0; i < 2; ++i) fds[i] = {pipes[i]->get(), POLLIN, 0};
    int r = ::poll(fds, 2, *left);
    if (r < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return {};
      }
      if (n == 0) {
        pipes[i]->reset();
        continue;
      }
      if (i == 0) output.append(buffer, static_cast<size_t>(n));
    }
  }

  if (deadline) {
    // Both outputs are closed; the child may still run. Wait for it within the limit.
    int fd = child.exit_fd();
    while (!child.has_exited()) {
      auto left = time_left();
      if (!left) return {std::nullopt, true};
      if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, *left) < 0 && errno != EINTR) return {};
      } else {
        ::usleep(static_cast<useconds_t>(std::min(*left, 10) * 1000));
      }
    }
  }
  auto status = child.wait();
  if (!status || *status != 0) return {};
  return {trim_unicode(utf8_lossy(output)), false};
}

}  // namespace gd

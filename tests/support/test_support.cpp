// Shared test helpers: temporary folders, environment guards, small files, and a session
// with the headless bridge driver as a real child process.
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/files.h"

// The test process's own environment, the base of the driver's.
extern char** environ;

namespace gdtest {

// Read once and kept. The variable must parse entirely as a number above 0 and below 1000: "2.5"
// gives 2.5, while "2x", "0" or an empty value give 1.
double time_scale() {
  static const double scale = [] {
    const char* text = std::getenv("GD_TEST_TIME_SCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    return end && *end == '\0' && value > 0 && value < 1000 ? value : 1.0;
  }();
  return scale;
}

// The product is truncated: 150 ms at scale 0.5 gives 75 ms, and 1 ms at 0.3 gives 0.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      static_cast<double>(limit.count()) * time_scale()));
}

// done() is checked before the deadline on every round, every 10 ms, so a condition already true
// succeeds even with a zero limit.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A zombie (state Z) counts as ended though not yet reaped. For "12 (a) b) Z …" rfind takes the
// last ')' so the state is read correctly.
bool process_ended(int pid) {
  // A process that ends while its file is read fails the read (ESRCH): it has ended.
  std::string text;
  if (gd::read_file("/proc/" + std::to_string(pid) + "/stat", text) != 0) return true;
  // The state follows the command's name in parentheses, which may itself hold one.
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

bool wait_process_ended(int pid, std::chrono::milliseconds limit) {
  return wait_until([pid] { return process_ended(pid); }, limit);
}

// canonical() resolves any links in the temporary path, so paths built from path_ match the
// resolved paths that code under test may report.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "gdtest-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(pattern);
}

// Errors are ignored so that the destructor never throws.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Saves the old value, or its absence, then sets or unsets the variable; the destructor restores
// exactly that. Guards of the same name must end in reverse order of creation.
EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

EnvGuard::~EnvGuard() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

// Letters, digits and "-_.~" stay as they are; every other byte becomes % and two upper-case hex
// digits: "a b/" gives "a%20b%2F". The unsigned char keeps isalnum defined and c >> 4 within 0–15
// for bytes above 127.
std::string percent_encode(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Writes in binary and replaces any old content; throws if opening or writing failed.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("could not write " + path.string());
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Mode 0755 makes the script executable by anyone.
void write_script(const fs::path& path, const std::string& text) {
  write_text(path, text);
  fs::permissions(path, fs::perms(0755));
}

void make_fifo(const fs::path& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

// Maps each path relative to folder to its content, "-> target" for links (checked first, so links
// are not followed), "<dir>" or "<other>". Two snapshots are equal only when names, kinds, file
// contents and link targets all are.
std::map<std::string, std::string> tree_snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
    const auto rel = fs::relative(it->path(), folder).string();
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel] = "<dir>";
    else if (it->is_regular_file())
      out[rel] = read_text(it->path());
    else
      out[rel] = "<other>";
  }
  return out;
}

// The child's environment is the test's own with the overrides applied: a value sets a name,
// nullopt removes it.
DriverSession::DriverSession(std::map<std::string, std::optional<std::string>> env,
                             std::vector<std::string> args, std::optional<fs::path> stderr_file) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (auto& [k, v] : env) {
    if (v)
      merged[k] = *v;
    else
      merged.erase(k);
  }
  std::vector<std::string> env_strings;
  for (auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  // envp and argv point into env_strings and argv_strings, which must outlive the posix_spawn
  // call.
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{GD_BRIDGE_DRIVER};
  for (auto& a : args) argv_strings.push_back(a);
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps the pipes out of the child except for the copies dup2 places on 0 and 1, which
  // do not inherit the flag.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // stderr, when asked for, goes to a new or emptied file; otherwise the driver shares the test's
  // stderr.
  if (stderr_file)
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn does not search PATH, so GD_BRIDGE_DRIVER must be a path to the program.
  int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) throw std::runtime_error("could not start the bridge driver");
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
}

// A session not finished is killed outright and reaped, so no driver outlives its test.
DriverSession::~DriverSession() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (in_fd_ >= 0) ::close(in_fd_);
  if (out_fd_ >= 0) ::close(out_fd_);
}

// Loops over partial writes and retries on EINTR; any other error throws.
void DriverSession::send_line(const std::string& line) {
  std::string text = line + "\n";
  const char* p = text.data();
  size_t left = text.size();
  while (left) {
    ssize_t n = ::write(in_fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("could not write to the bridge driver");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// One request per line: an object with id, cmd and args.
void DriverSession::send(int id, const std::string& cmd, const gd::Json& args) {
  gd::Json request = gd::Json::object();
  request["id"] = id;
  request["cmd"] = cmd;
  request["args"] = args;
  send_line(request.dump());
}

std::optional<std::string> DriverSession::next_line(std::chrono::milliseconds limit) {
  return read_line(std::chrono::steady_clock::now() + scaled(limit));
}

// Each complete line is also kept in lines_ for channel_events(). Time-out, poll failure, end of
// file and read errors give nullopt, and a partial line stays in buffer_ for the next call.
std::optional<std::string> DriverSession::read_line(
    std::chrono::steady_clock::time_point deadline) {
  // The part of the buffer already searched for an end of line is not searched again, so a
  // line of many megabytes arriving in small reads costs time in proportion to its length.
  size_t searched = 0;
  for (;;) {
    if (auto nl = buffer_.find('\n', searched); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      lines_.push_back(line);
      return line;
    }
    searched = buffer_.size();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    // An interrupted poll retries with the remaining time computed again.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buf[65536];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

// Lines for other calls are skipped but still recorded. The comma in the opening keeps id 7 from
// matching a reply to call 70.
std::string DriverSession::reply_text(int id, std::chrono::milliseconds limit) {
  // The driver writes every reply as {"id":n,"ok":…} or {"id":n,"err":…} on a line of its own;
  // telling it by its opening spares parsing every line, some of which hold megabytes.
  const std::string opening = "{\"id\":" + std::to_string(id) + ",";
  const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
  for (;;) {
    auto line = read_line(deadline);
    if (!line)
      throw std::runtime_error("no reply for call " + std::to_string(id) + " within " +
                               std::to_string(scaled(limit).count() / 1000) + " s");
    if (line->rfind(opening, 0) == 0) return *line;
  }
}

gd::Json DriverSession::reply(int id, std::chrono::milliseconds limit) {
  return *gd::parse_json(reply_text(id, limit));
}

gd::Json DriverSession::call(int id, const std::string& cmd, const gd::Json& args) {
  send(id, cmd, args);
  return reply(id, call_limit_);
}

// VmHWM is read while the driver still runs, and peak_kib stays -1 without it: "VmHWM:   1234 kB"
// gives 1234. Closing stdin tells the driver to end, and output is drained until a read ends, so
// it never blocks on a full pipe. Then it is reaped and pid_ cleared so that the destructor does
// not kill it. The raw wait status is returned.
int DriverSession::finish(long* peak_kib) {
  // The high-water mark of the driver's own memory, read while it runs: the peak the system
  // reports at the end (ru_maxrss) would also count the test's memory, which the child shared
  // until it started the driver's program.
  if (peak_kib) {
    *peak_kib = -1;
    std::string text;
    if (gd::read_file("/proc/" + std::to_string(pid_) + "/status", text) == 0) {
      std::istringstream status(text);
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) *peak_kib = std::stol(line.substr(6));
    }
  }
  if (in_fd_ >= 0) {
    ::close(in_fd_);
    in_fd_ = -1;
  }
  while (next_line(kWaitLimit)) {
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

// Looks only at lines read so far. A line matching the opening is parsed and its channel checked
// again before its event is kept, in order of arrival.
std::vector<gd::Json> DriverSession::channel_events(int channel) const {
  std::vector<gd::Json> events;
  // Channel events print as {"channel":n,"event":…}: only those lines are parsed.
  const std::string opening = "{\"channel\":" + std::to_string(channel) + ",";
  for (const auto& line : lines_) {
    if (line.rfind(opening, 0) != 0) continue;
    auto json = gd::parse_json(line);
    if (json && json->is_object() && json->contains("channel") && (*json)["channel"] == channel)
      events.push_back((*json)["event"]);
  }
  return events;
}

}  // namespace gdtest

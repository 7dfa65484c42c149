// Shared test helpers: temporary folders, environment guards, small files, and a session
// with the headless bridge driver as a real child process.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace gdtest {

namespace fs = std::filesystem;

// Whether this build runs under AddressSanitizer or ThreadSanitizer, where code runs several
// times slower and memory figures say nothing of the code.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Every time limit of the tests is a guard against a hang, never a measurement: generous, and
// stretched by GD_TEST_TIME_SCALE (a positive number, 1 when unset or unreadable), the one
// setting that also scales the node harness's limits and the build's test timeouts.
double time_scale();
// `limit` stretched by the time scale.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit);

// How long a wait for something that comes within moments on a quiet machine may take before
// the test calls it a hang (before scaling).
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::minutes(2);

// Asks `done` every few milliseconds until it answers true (returns true) or the scaled limit
// passes (returns false). For an event that has no notice of its own, such as a process that
// ends or a file that appears.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);

// Whether a process has ended: no such process, or only its zombie.
bool process_ended(int pid);
// Waits until the process has ended (a killed process goes on running until the system has
// delivered its signal, which on a busy machine takes a moment); true when it has.
bool wait_process_ended(int pid, std::chrono::milliseconds limit = kWaitLimit);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A private home for the bridge driver: HOME is a fresh temporary folder and XDG_DATA_HOME the
// folder "xdg" inside it, so the application's data folder lies within.
class PrivateHome {
 public:
  const fs::path& path() const { return home_.path(); }
  fs::path operator/(const std::string& name) const { return home_ / name; }
  // The application's data folder, and its projects folder.
  fs::path data() const { return home_.path() / "xdg" / "app.glimmerdeck.desktop"; }
  fs::path root() const { return data() / "projects"; }
  // HOME and XDG_DATA_HOME, for a DriverSession.
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"HOME", home_.path().string()}, {"XDG_DATA_HOME", (home_.path() / "xdg").string()}};
  }

 private:
  TempDir home_;
};

// Sets (or with nothing, unsets) an environment variable for one scope.
class EnvGuard {
 public:
  EnvGuard(std::string name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Percent-encodes every byte but ASCII letters, digits and "-_.~".
std::string percent_encode(const std::string& text);

void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);
// Writes an executable script (mode 0755).
void write_script(const fs::path& path, const std::string& text);

// Makes a FIFO at the path.
void make_fifo(const fs::path& path);

// Everything below a folder, links not followed: relative path to the file's content, "<dir>"
// for a folder, "-> {target}" for a link, "<other>" for a FIFO and the like.
std::map<std::string, std::string> tree_snapshot(const fs::path& folder);

// The headless bridge driver run as a child process with the given environment changes
// (a value sets, nothing removes) over the test's own environment.
class DriverSession {
 public:
  // Standard error goes to `stderr_file` when one is given, else to the test's own.
  explicit DriverSession(std::map<std::string, std::optional<std::string>> env,
                         std::vector<std::string> args = {},
                         std::optional<fs::path> stderr_file = std::nullopt);
  ~DriverSession();
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  // Sends {"id": id, "cmd": cmd, "args": args}.
  void send(int id, const std::string& cmd, const gd::Json& args = gd::Json::object());
  void send_line(const std::string& line);

  // Every limit below is scaled by time_scale() and only guards against a hang: a reply that
  // takes longer is a failure ("no reply for call N").

  // The next output line, or nothing when none came within the limit or the driver ended.
  std::optional<std::string> next_line(std::chrono::milliseconds limit = kWaitLimit);

  // Reads lines until the reply for `id` arrives; every line read is kept in lines().
  // Returns the reply line's JSON ({"id":…,"ok":…} or {"id":…,"err":…}).
  gd::Json reply(int id, std::chrono::milliseconds limit = kWaitLimit);
  // The raw text of the reply line for `id`.
  std::string reply_text(int id, std::chrono::milliseconds limit = kWaitLimit);

  // Convenience: send and wait for the reply, for as long as set_call_limit allows.
  gd::Json call(int id, const std::string& cmd, const gd::Json& args = gd::Json::object());
  // How long call() waits for a reply (kWaitLimit unless set): a test that moves files of tens
  // of megabytes through the driver gives it longer, as a sanitizer build needs many times the
  // time.
  void set_call_limit(std::chrono::milliseconds limit) { call_limit_ = limit; }

  // Closes the driver's input and waits for it to end; returns its exit status. `peak_kib`,
  // when given, gets the most memory the driver ever held (its peak resident set, in KiB).
  int finish(long* peak_kib = nullptr);

  int pid() const { return pid_; }

  const std::vector<std::string>& lines() const { return lines_; }
  // Lines read so far that are events of channel `channel`, in order.
  std::vector<gd::Json> channel_events(int channel) const;

 private:
  // The next output line, or nothing at the deadline or when the driver ended.
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);

  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  std::vector<std::string> lines_;
  std::chrono::milliseconds call_limit_ = kWaitLimit;
};

}  // namespace gdtest

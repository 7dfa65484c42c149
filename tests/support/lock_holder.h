// A process caught holding a flock() lock file: the tests stop it (SIGSTOP) there, as a
// terminal's Ctrl+Z, a debugger or a stalled network home would, and let it go on later.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/json.h"

namespace gdtest {

namespace fs = std::filesystem;

// Whether process `pid` holds a flock() lock of `mode` ("READ" for shared, "WRITE" for
// exclusive) on the file at `path`, as the system lists it in /proc/locks (waiters are not
// holders).
bool holds_flock(int pid, const fs::path& path, const std::string& mode);

// Whether the process is stopped by a signal: every one of its threads (their state is T).
bool process_stopped(int pid);

// Stops `pid` with SIGSTOP at a moment when it holds a flock() lock of `mode` on `path`: it
// watches /proc/locks, stops the process as soon as the lock shows, and lets it go on again
// when the lock was gone by the time the stop took hold. True when the process is stopped
// holding the lock; false (the process running) when the limit, scaled, passed first.
bool stop_while_holding(int pid, const fs::path& path, const std::string& mode,
                        std::chrono::milliseconds limit);

class DriverSession;

// The replies for the calls `ids` sent to a driver, in whatever order they come (calls that run
// as tasks answer in the order they end), each by its id; throws when one has not come within
// the limit, scaled.
std::map<int, gd::Json> replies(DriverSession& driver, const std::set<int>& ids,
                                std::chrono::milliseconds limit);

// Sends SIGCONT to a process when it goes out of scope (unless resumed before), so that a
// failed test never leaves one stopped.
class ResumeAtEnd {
 public:
  explicit ResumeAtEnd(int pid) : pid_(pid) {}
  ~ResumeAtEnd() { resume(); }
  ResumeAtEnd(const ResumeAtEnd&) = delete;
  ResumeAtEnd& operator=(const ResumeAtEnd&) = delete;
  void resume();

 private:
  int pid_;
};

}  // namespace gdtest

// A process caught holding a flock() lock file, read from /proc/locks.
#include "support/lock_holder.h"

#include <signal.h>
#include <sys/stat.h>

#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/files.h"
#include "support/test_support.h"

namespace gdtest {

// False when the file cannot be stat'ed or /proc/locks cannot be read. A line matches when its
// words give FLOCK, the mode and the pid in fields 1, 3 and 4, and field 5 ends with ":inode". A
// waiter's extra "->" word shifts the fields, so its line fails the FLOCK check.
bool holds_flock(int pid, const fs::path& path, const std::string& mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::string text;
  if (gd::read_file("/proc/locks", text) != 0) return false;
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; a waiter's line has "->" after the
  // number.
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 6 || w[1] != "FLOCK" || w[3] != mode || w[4] != std::to_string(pid)) continue;
    // Requiring more than ":inode" makes sure a device part comes before the colon.
    if (w[5].size() > inode.size() && w[5].ends_with(inode)) return true;
  }
  return false;
}

// True only when each thread listed under /proc/pid/task reads state T. An unreadable stat or
// another state gives false, and so does a process with no task folder (ec set) or no threads.
bool process_stopped(int pid) {
  // Every thread: a stop reaches the threads one by one, and a thread still running may yet
  // let go of a lock.
  std::error_code ec;
  int threads = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string text;
    if (gd::read_file(it->path() / "stat", text) != 0) return false;
    // The state follows the command's name in parentheses, which may itself hold one.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'T')
      return false;
    ++threads;
  }
  return !ec && threads > 0;
}

// Polls every 100 µs. On seeing the lock it sends SIGSTOP and waits up to 10 s (scaled) for every
// thread to stop, then checks again, since the lock may have been let go between the read and the
// stop. If the lock is gone it resumes the process and keeps trying until the deadline.
bool stop_while_holding(int pid, const fs::path& path, const std::string& mode,
                        std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!holds_flock(pid, path, mode)) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    ::kill(pid, SIGSTOP);
    if (!wait_until([&] { return process_stopped(pid); }, std::chrono::seconds(10))) {
      ::kill(pid, SIGCONT);
      return false;
    }
    if (holds_flock(pid, path, mode)) return true;
    ::kill(pid, SIGCONT);
  }
  return false;
}

// Reads lines in 200 ms polls; lines that are not objects with an integer id among ids are
// skipped. A repeated id keeps its last reply. Lines read here are still recorded for
// channel_events().
std::map<int, gd::Json> replies(DriverSession& driver, const std::set<int>& ids,
                                std::chrono::milliseconds limit) {
  std::map<int, gd::Json> found;
  const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
  while (found.size() < ids.size()) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("replies still missing: " +
                               std::to_string(ids.size() - found.size()));
    auto line = driver.next_line(std::chrono::milliseconds(200));
    if (!line) continue;
    auto json = gd::parse_json(*line);
    if (json && json->is_object() && json->contains("id") && (*json)["id"].is_number_integer() &&
        ids.count((*json)["id"].get<int>()))
      found[(*json)["id"].get<int>()] = *json;
  }
  return found;
}

// pid_ becomes -1 so that the destructor does not signal again, and a pid not above zero is never
// passed to kill, where it would address process groups.
void ResumeAtEnd::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
  pid_ = -1;
}

}  // namespace gdtest

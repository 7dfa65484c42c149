// Helpers for the runner tests: background jobs, collected lines, checks that processes are gone.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "process/jobs.h"
#include "process/proc.h"
#include "support/test_support.h"

namespace runnertest {

using namespace std::chrono_literals;

// Generous limit for anything the tests wait for (scaled by the tests' time scale); waits end
// as soon as the thing happens.
inline const auto kPatience = gdtest::scaled(std::chrono::minutes(2));

// The application ignores SIGPIPE; so does every runner test. The tests also adopt orphaned
// grandchildren of their jobs, so that they can reap them and see them gone. Each test file
// calls this once from a static initializer.
inline bool setup_test_process() {
  ::signal(SIGPIPE, SIG_IGN);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  return true;
}

struct Line {
  std::string text;
  bool from_stderr;
  bool operator==(const Line&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << (l.from_stderr ? "err:" : "out:") << testing::PrintToString(l.text);
}

// A job run by run_job on a thread of its own, with the lines it delivered.
class BackgroundJob {
 public:
  BackgroundJob(gd::Jobs& jobs, std::string key, gd::Command command,
                std::optional<std::string> input = std::nullopt)
      : jobs_(jobs), key_(std::move(key)) {
    result_ = std::async(std::launch::async, [this, &jobs, command = std::move(command),
                                              input = std::move(input)]() mutable {
      return gd::run_job(jobs, key_, command, std::move(input),
                         [this](const std::string& text, bool from_stderr) {
                           std::lock_guard lock(mutex_);
                           lines_.push_back({text, from_stderr});
                           cv_.notify_all();
                         });
    });
  }

  // A test that stops early does not wait for a child that would run on: its job is cancelled.
  ~BackgroundJob() {
    if (result_.valid() && !finished()) gd::cancel_job(jobs_, key_);
  }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Waits until some line satisfies `pred`; returns it (or fails the test).
  std::string wait_line(const std::function<bool(const Line&)>& pred) {
    std::unique_lock lock(mutex_);
    std::string found;
    bool ok = cv_.wait_for(lock, kPatience, [&] {
      for (const auto& l : lines_)
        if (pred(l)) {
          found = l.text;
          return true;
        }
      return false;
    });
    EXPECT_TRUE(ok) << "no such line arrived";
    return found;
  }
  // The first line, once one came.
  std::string first_line() {
    return wait_line([](const Line&) { return true; });
  }

  bool finished(std::chrono::milliseconds within = 0ms) {
    return result_.wait_for(within) == std::future_status::ready;
  }

  gd::Result<gd::JobOutcome> result() {
    EXPECT_EQ(result_.wait_for(kPatience), std::future_status::ready) << "job did not end";
    return result_.get();
  }

  std::vector<Line> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  gd::Jobs& jobs_;
  std::string key_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Line> lines_;
  std::future<gd::Result<gd::JobOutcome>> result_;
};

// A command that runs a shell script, found on the tool search path.
inline gd::Command shell(const std::string& script) {
  gd::Command c = gd::new_command("sh");
  c.arg("-c").arg(script);
  return c;
}

// Waits until `cond` holds; false when it never did within the patience.
inline bool eventually(const std::function<bool()>& cond) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return cond();
}

// True once the process has ended and no longer exists: our own children and adopted
// orphans are reaped here, then kill(pid, 0) must report ESRCH.
inline bool gone(pid_t pid) {
  return eventually([pid] {
    int status;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return false;
    return ::kill(pid, 0) == -1 && errno == ESRCH;
  });
}

// The state letter of a process in /proc ('Z' for a zombie), or '?' when it is not there.
inline char process_state(pid_t pid) {
  // A process that ends while its file is read fails the read (ESRCH): it is not there.
  std::string stat;
  if (gd::read_file("/proc/" + std::to_string(pid) + "/stat", stat) != 0) return '?';
  auto paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return '?';
  return stat[paren + 2];
}

// The numbers of a line such as "12 34 56".
inline std::vector<pid_t> pids_of(const std::string& text) {
  std::vector<pid_t> pids;
  std::istringstream in(text);
  long pid;
  while (in >> pid) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

}  // namespace runnertest

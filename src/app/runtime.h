// The asynchronous run time on which task commands and job helpers run.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace gd {

// Each task runs on a thread of its own: task commands wait on child processes and the
// network, and a fixed pool of threads would let a few long waits starve the rest.
class Runtime {
 public:
  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` detached and returns at once. Safe to call from any thread.
  void spawn(std::function<void()> task);

  // Blocks until no task is running (used by tests and the headless driver).
  void wait_idle();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace gd

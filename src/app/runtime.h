// The asynchronous run time on which task commands and job helpers run.
#pragma once

#include <functional>
#include <memory>

namespace gd {

// Each task runs on a thread of its own: task commands wait on child processes and the
// network, and a fixed pool of threads would let a few long waits starve the rest.
class Runtime {
 public:
  Runtime();
  // Waits for the threads whose task is over to end; those whose task still runs (the
  // application quit during a render or a turn) are left to end with the process.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` on a thread of its own and returns at once. Safe to call from any thread.
  void spawn(std::function<void()> task);

  // Blocks until no task is running and the thread of every finished task has ended, its
  // thread-local state released (a TLS library's per-thread state among it), so that a program
  // may end right after (used by tests and the headless driver).
  void wait_idle();

 private:
  struct State;
  // Shared with every task's thread, which still reports to it after the run time is gone.
  std::shared_ptr<State> state_;
};

}  // namespace gd

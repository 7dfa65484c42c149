// A thin POSIX layer for starting, signalling and reaping child processes with piped streams.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/unique_fd.h"
#include "process/proc.h"

namespace gd {

struct SpawnOptions {
  enum class Input { inherit, null_device, pipe };
  Input input = Input::inherit;
  bool pipe_output = false;  // standard output and standard error each through a pipe
  // The child leads a new process group of its own, so that it can be ended together with
  // everything it started.
  bool own_process_group = false;
};

// A started child process. Dropping one that has not been reaped kills it (with its process
// group when it has one) and reaps it, so no child outlives its owner by accident.
class ChildProcess {
 public:
  // Starts the command. The program is resolved on the child's own PATH. The error is the
  // operating system's text ("No such file or directory").
  static Result<std::unique_ptr<ChildProcess>> spawn(const Command& command,
                                                     const SpawnOptions& options);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The parent's ends of the pipes (invalid when not piped); callers may take or close them.
  UniqueFd& stdin_pipe() { return stdin_; }
  UniqueFd& stdout_pipe() { return stdout_; }
  UniqueFd& stderr_pipe() { return stderr_; }

  // A descriptor that becomes readable when the child has exited (a pidfd), or -1 when the
  // kernel offers none. The child is not reaped by it.
  int exit_fd();

  // Whether the child has ended (without reaping it).
  bool has_exited();

  // Reaps the child: its wait status, or the operating system's error text.
  Result<int> wait();

  // Sends a signal to the child's process group (or to the child alone when it has none).
  // Does nothing once the child has been reaped: its id may belong to someone else by then.
  void signal(int sig);

  // Ends the child and its process group: SIGTERM, up to `grace` for the child to end, then
  // SIGKILL, then reaps it. Errors are ignored.
  void terminate(std::chrono::milliseconds grace);

  // Kills the child (and its group) with SIGKILL and reaps it, unless it was reaped already.
  void kill_and_reap();

 private:
  ChildProcess() = default;

  pid_t pid_ = -1;
  bool own_group_ = false;
  bool reaped_ = false;
  UniqueFd stdin_, stdout_, stderr_;
  UniqueFd pidfd_;
  bool pidfd_tried_ = false;
};

}  // namespace gd

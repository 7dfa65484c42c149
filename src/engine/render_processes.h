// The processes a render's engine started, found through /proc, so a stopped render can end
// the ones that outlive the engine (its browsers run in sessions of their own, out of reach of
// the engine's process group).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "process/jobs.h"

namespace gd {

// A process by id and start time, so a reused id is never taken for it.
struct ProcessRef {
  pid_t pid = 0;
  unsigned long long start = 0;
  auto operator<=>(const ProcessRef&) const = default;
};

// Every process below `root` by parent links, as /proc shows them now.
std::set<ProcessRef> process_descendants(pid_t root);

// The running child of `parent` that has `arg` as one of its command-line arguments.
std::optional<ProcessRef> child_with_argument(pid_t parent, const std::string& arg);

// Whether the process still runs (a finished one waiting to be reaped does not).
bool process_running(const ProcessRef& process);

// Ends the processes: SIGTERM, up to `grace` for them to go, then SIGKILL for the rest.
void end_processes(const std::set<ProcessRef>& processes, std::chrono::milliseconds grace);

// Watches one render job: while it runs, and the moment its key leaves the registry (a cancel,
// or the runner's own removal at the end), it records the engine's descendants, while the
// engine still holds them as its children.
class RenderProcessWatch {
 public:
  RenderProcessWatch(Jobs& jobs, std::string key, std::string engine_argument);
  ~RenderProcessWatch();
  RenderProcessWatch(const RenderProcessWatch&) = delete;
  RenderProcessWatch& operator=(const RenderProcessWatch&) = delete;

  // Stops watching and returns what was recorded.
  std::set<ProcessRef> stop();

 private:
  void run();

  Jobs& jobs_;
  std::string key_;
  std::string engine_argument_;
  std::atomic<bool> stopping_{false};
  std::set<ProcessRef> seen_;
  std::thread thread_;
};

}  // namespace gd

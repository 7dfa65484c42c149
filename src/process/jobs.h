// The registry of running jobs and the runner every long child process goes through.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "process/proc.h"

namespace gd {

inline constexpr const char* kBusyMessage =
    "This project is already busy. Wait for it to finish or stop it.";

// A one-shot cancel signal: fired at most once; the runner waits on it with poll().
class CancelSignal;

class Jobs {
 public:
  Jobs();
  ~Jobs();
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Removes the key's entry and fires its signal. True when there was an entry and its
  // runner was still listening.
  bool cancel(const std::string& key);

  // Whether the key has an entry.
  bool is_running(const std::string& key) const;

  // Registers a new job under `key`: its generation and signal, or nothing when in use.
  struct Registration {
    std::uint64_t generation;
    std::shared_ptr<CancelSignal> signal;
  };
  std::optional<Registration> try_register(const std::string& key);

  // Removes the key's entry only if it still belongs to `generation`.
  void unregister(const std::string& key, std::uint64_t generation);

 private:
  struct Entry {
    std::uint64_t generation;
    std::shared_ptr<CancelSignal> signal;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::uint64_t next_generation_ = 1;
};

inline bool cancel_job(Jobs& jobs, const std::string& key) { return jobs.cancel(key); }
inline bool is_job_running(const Jobs& jobs, const std::string& key) {
  return jobs.is_running(key);
}

inline std::string agent_job_key(std::string_view project_id) {
  return "agent:" + std::string(project_id);
}
inline std::string render_job_key(std::string_view project_id) {
  return "render:" + std::string(project_id);
}
inline constexpr const char* kInstallEngineJobKey = "install:engine";

// timed_out: the job's watchdog ended it.
enum class JobOutcome { succeeded, failed, cancelled, timed_out };

// Called once per output line, in the runner's own thread: the line's text (valid UTF-8, line
// ending removed) and whether it came from standard error.
using LineHandler = std::function<void(const std::string& line, bool from_stderr)>;

// Bounds what one output line can take in memory. A line longer than `max_bytes` goes to
// `on_cut` in place of the line handler, as its first bytes (at most max_bytes, never ending
// inside a UTF-8 character); the rest of it, up to its line end, is read and dropped. With
// max_bytes 0 lines have no length limit.
struct LineLimit {
  std::size_t max_bytes = 0;
  LineHandler on_cut;
};

// Asked by the runner, in its own thread, after every output line and whenever its last
// answer has run out: how much longer the job may go on. Zero or less ends the job.
using Watchdog = std::function<std::chrono::milliseconds()>;

// A job's place in the registry under its key, held from before its child starts (a job may
// have work to do first) until it ends; a cancel in that time fires its signal. Dropping the
// ticket gives the place up; only its own entry: after a cancel a newer job may hold the key.
class JobTicket {
 public:
  // The key's place, or nothing when another job holds it.
  static std::optional<JobTicket> take(Jobs& jobs, std::string key);
  ~JobTicket();
  JobTicket(JobTicket&& other) noexcept;
  JobTicket& operator=(JobTicket&&) = delete;
  JobTicket(const JobTicket&) = delete;
  JobTicket& operator=(const JobTicket&) = delete;

  const std::string& key() const { return key_; }
  // Whether the job was cancelled since the ticket was taken.
  bool cancelled() const;
  CancelSignal& signal() { return *registration_.signal; }

 private:
  JobTicket(Jobs& jobs, std::string key, Jobs::Registration registration);
  Jobs* jobs_;
  std::string key_;
  Jobs::Registration registration_;
};

// Runs one job: registers the key (busy text when in use), starts the child in its own
// process group (standard input: the input bytes through a pipe, or /dev/null), reads both
// outputs line by line, and waits for the exit or the cancel signal. A cancel, or a watchdog
// that says the time is up, ends the whole process group: SIGTERM, a short grace period, then
// SIGKILL. The key is removed (only this job's registration) before the result is returned.
// When the child ended by itself (succeeded or failed), `wait_status`, if given, receives its
// wait status (how it ended: its exit code, or the signal that ended it). `line_limit` bounds
// the lines, as said there.
// Errors: kBusyMessage, "Could not start the process: {}", "The process failed: {}".
Result<JobOutcome> run_job(Jobs& jobs, const std::string& key, const Command& command,
                           std::optional<std::string> input, const LineHandler& on_line,
                           const Watchdog& watchdog = {}, int* wait_status = nullptr,
                           const LineLimit& line_limit = {});

// Runs one job under a ticket already taken: as above, except that a job cancelled before its
// child would start ends as cancelled without starting it.
Result<JobOutcome> run_job(JobTicket& ticket, const Command& command,
                           std::optional<std::string> input, const LineHandler& on_line,
                           const Watchdog& watchdog = {}, int* wait_status = nullptr,
                           const LineLimit& line_limit = {});

}  // namespace gd

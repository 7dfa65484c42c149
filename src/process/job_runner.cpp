// The job runner: starts a job's child, reads its output line by line, and ends it on cancel.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>

#include "core/text.h"
#include "process/cancel_signal.h"
#include "process/child_process.h"
#include "process/jobs.h"

namespace gd {
namespace {

// How long a cancelled child gets to end after SIGTERM before its group is killed.
constexpr std::chrono::milliseconds kCancelGrace{3000};
// Output is read through buffers of this size.
constexpr size_t kReadSize = 8192;

// Writes the input to the child's standard input on a thread of its own, so that a child
// that writes much before it reads cannot deadlock the runner. Write errors (a child that
// closed its input) end the writing quietly. Dropping the writer stops it and waits for it.
class StdinWriter {
 public:
  StdinWriter(UniqueFd pipe, std::string bytes)
      : pipe_(std::move(pipe)), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    int flags = ::fcntl(pipe_.get(), F_GETFL);
    if (flags >= 0 && stop_.valid()) ::fcntl(pipe_.get(), F_SETFL, flags | O_NONBLOCK);
    thread_ = std::thread([this, bytes = std::move(bytes)] { run(bytes); });
  }
  ~StdinWriter() {
    if (stop_.valid()) {
      std::uint64_t one = 1;
      ssize_t ignored = ::write(stop_.get(), &one, sizeof one);
      (void)ignored;
    }
    thread_.join();
  }
  StdinWriter(const StdinWriter&) = delete;
  StdinWriter& operator=(const StdinWriter&) = delete;

 private:
  void run(const std::string& bytes) {
    // A write to a closed pipe must fail with EPIPE here, never end the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(pipe_.get(), bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd fds[2] = {{pipe_.get(), POLLOUT, 0}, {stop_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) break;
        continue;
      }
      break;
    }
    pipe_.reset();  // the child sees the end of its input
  }

  UniqueFd pipe_;
  UniqueFd stop_;
  std::thread thread_;
};

// One output stream being split into lines.
struct OutputStream {
  UniqueFd* pipe;
  bool from_stderr;
  std::string pending;    // bytes after the last complete line
  size_t scanned = 0;     // bytes of `pending` known to hold no '\n'
  bool dropping = false;  // inside a line that was handed over cut: read to its end, unkept
};

enum class Phase { ended, cancelled, timed_out };

// The poll() time-out the watchdog allows: -1 (none) without one, 0 once it says the time is up.
int watchdog_wait(const Watchdog& watchdog) {
  if (!watchdog) return -1;
  const auto left = watchdog().count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, INT_MAX));
}

// Hands one line to the client, repaired to valid UTF-8 when the child wrote other bytes; a
// line over the limit as its start, to the limit's handler.
void deliver(std::string_view bytes, bool from_stderr, const LineHandler& on_line,
             const LineLimit& limit) {
  const bool cut = limit.max_bytes > 0 && bytes.size() > limit.max_bytes;
  if (cut) bytes = utf8_prefix(bytes, limit.max_bytes);
  std::string line = is_valid_utf8(bytes) ? std::string(bytes) : utf8_lossy(bytes);
  (cut && limit.on_cut ? limit.on_cut : on_line)(line, from_stderr);
}

// Delivers every complete line in the stream's pending bytes; at the end of the stream also
// the last line without '\n'. A line still without its end that is already over the limit is
// handed over cut, and the stream drops what follows of it. Stops (cancelled) as soon as the
// cancel signal has fired.
Phase deliver_lines(OutputStream& s, bool at_end, CancelSignal& signal, const LineHandler& on_line,
                    const LineLimit& limit) {
  size_t start = 0;
  Phase phase = Phase::ended;
  for (;;) {
    const char* base = s.pending.data();
    size_t from = std::max(start, s.scanned);
    const void* nl =
        from < s.pending.size() ? std::memchr(base + from, '\n', s.pending.size() - from) : nullptr;
    if (!nl) break;
    size_t end = static_cast<size_t>(static_cast<const char*>(nl) - base);
    size_t next = end + 1;
    if (end > start && base[end - 1] == '\r') --end;
    if (signal.fired()) {
      phase = Phase::cancelled;
      break;
    }
    deliver(std::string_view(s.pending).substr(start, end - start), s.from_stderr, on_line, limit);
    start = next;
  }
  const bool over = limit.max_bytes > 0 && s.pending.size() - start > limit.max_bytes;
  if (phase == Phase::ended && (at_end || over) && start < s.pending.size()) {
    if (signal.fired()) return Phase::cancelled;
    deliver(std::string_view(s.pending).substr(start), s.from_stderr, on_line, limit);
    start = s.pending.size();
    s.dropping = !at_end;
  }
  s.pending.erase(0, start);
  s.scanned = s.pending.size();
  return phase;
}

// The line phase: reads both outputs until both have ended, or until the cancel signal.
// When both are ready a cancel is honoured first.
Phase read_output(ChildProcess& child, CancelSignal& signal, const LineHandler& on_line,
                  const Watchdog& watchdog, const LineLimit& limit) {
  OutputStream streams[2] = {{&child.stdout_pipe(), false, {}, 0, false},
                             {&child.stderr_pipe(), true, {}, 0, false}};
  char buffer[kReadSize];
  while (streams[0].pipe->valid() || streams[1].pipe->valid()) {
    const int wait = watchdog_wait(watchdog);
    if (wait == 0) return Phase::timed_out;
    pollfd fds[3] = {{signal.fd(), POLLIN, 0},
                     {streams[0].pipe->get(), POLLIN, 0},
                     {streams[1].pipe->get(), POLLIN, 0}};
    if (::poll(fds, 3, wait) < 0) {
      if (errno == EINTR) continue;
      // Without poll nothing more can be read; the exit phase still waits for the child.
      return Phase::ended;
    }
    if (signal.fired()) return Phase::cancelled;
    for (int i = 0; i < 2; ++i) {
      OutputStream& s = streams[i];
      if (fds[i + 1].fd < 0 || !(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(s.pipe->get(), buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // End of the stream delivers its last line; a read error just stops the stream.
        if (n == 0 && deliver_lines(s, true, signal, on_line, limit) == Phase::cancelled)
          return Phase::cancelled;
        s.pipe->reset();
        continue;
      }
      std::string_view chunk(buffer, static_cast<size_t>(n));
      if (s.dropping) {
        // The rest of a line handed over cut is read and not kept, up to its end.
        const void* nl = std::memchr(chunk.data(), '\n', chunk.size());
        if (!nl) continue;
        chunk.remove_prefix(static_cast<size_t>(static_cast<const char*>(nl) - chunk.data()) + 1);
        s.dropping = false;
      }
      s.pending.append(chunk);
      if (deliver_lines(s, false, signal, on_line, limit) == Phase::cancelled)
        return Phase::cancelled;
    }
  }
  return Phase::ended;
}

// The exit phase: waits for the child's exit, the cancel signal or the watchdog (a cancel
// first when both are ready). Nothing when cancelled or timed out (`phase` says which); else
// the wait status or the error text.
std::optional<Result<int>> wait_for_exit(ChildProcess& child, CancelSignal& signal,
                                         const Watchdog& watchdog, Phase& phase) {
  int exit_fd = child.exit_fd();
  for (;;) {
    int wait = watchdog_wait(watchdog);
    if (wait == 0) {
      phase = Phase::timed_out;
      return std::nullopt;
    }
    // Without a pidfd the exit is looked for every few milliseconds.
    if (exit_fd < 0) wait = wait < 0 ? 10 : std::min(wait, 10);
    pollfd fds[2] = {{signal.fd(), POLLIN, 0}, {exit_fd, POLLIN, 0}};
    int r = ::poll(fds, 2, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Result<int>(fail(os_error_text(errno)));
    }
    if (signal.fired()) {
      phase = Phase::cancelled;
      return std::nullopt;
    }
    if (exit_fd >= 0 ? (fds[1].revents != 0) : child.has_exited()) break;
  }
  return child.wait();
}

}  // namespace

JobTicket::JobTicket(Jobs& jobs, std::string key, Jobs::Registration registration)
    : jobs_(&jobs), key_(std::move(key)), registration_(std::move(registration)) {}

JobTicket::JobTicket(JobTicket&& other) noexcept
    : jobs_(std::exchange(other.jobs_, nullptr)),
      key_(std::move(other.key_)),
      registration_(std::move(other.registration_)) {}

JobTicket::~JobTicket() {
  if (!jobs_) return;
  jobs_->unregister(key_, registration_.generation);
  registration_.signal->stop_listening();
}

std::optional<JobTicket> JobTicket::take(Jobs& jobs, std::string key) {
  auto registration = jobs.try_register(key);
  if (!registration) return std::nullopt;
  return JobTicket(jobs, std::move(key), std::move(*registration));
}

bool JobTicket::cancelled() const { return registration_.signal->fired(); }

Result<JobOutcome> run_job(Jobs& jobs, const std::string& key, const Command& command,
                           std::optional<std::string> input, const LineHandler& on_line,
                           const Watchdog& watchdog, int* wait_status,
                           const LineLimit& line_limit) {
  auto ticket = JobTicket::take(jobs, key);
  if (!ticket) return fail(kBusyMessage);
  return run_job(*ticket, command, std::move(input), on_line, watchdog, wait_status, line_limit);
}

Result<JobOutcome> run_job(JobTicket& ticket, const Command& command,
                           std::optional<std::string> input, const LineHandler& on_line,
                           const Watchdog& watchdog, int* wait_status,
                           const LineLimit& line_limit) {
  if (ticket.cancelled()) return JobOutcome::cancelled;
  CancelSignal& signal = ticket.signal();

  SpawnOptions options;
  options.input = input ? SpawnOptions::Input::pipe : SpawnOptions::Input::null_device;
  options.pipe_output = true;
  options.own_process_group = true;
  auto started = ChildProcess::spawn(command, options);
  if (!started) return fail(fmt("Could not start the process: {}", started.error()));
  // Dropped on every way out of here: a child still running is killed with its group.
  std::unique_ptr<ChildProcess> child = std::move(*started);

  std::optional<StdinWriter> writer;
  if (input && child->stdin_pipe().valid())
    writer.emplace(std::move(child->stdin_pipe()), std::move(*input));

  Phase phase = read_output(*child, signal, on_line, watchdog, line_limit);
  if (phase == Phase::ended) {
    auto exit = wait_for_exit(*child, signal, watchdog, phase);
    if (exit) {
      if (!*exit) return fail(fmt("The process failed: {}", exit->error()));
      if (wait_status) *wait_status = **exit;
      return **exit == 0 ? JobOutcome::succeeded : JobOutcome::failed;
    }
  }
  child->terminate(kCancelGrace);
  return phase == Phase::timed_out ? JobOutcome::timed_out : JobOutcome::cancelled;
}

}  // namespace gd

// A thin POSIX layer for starting, signalling and reaping child processes with piped streams.
//
// posix_spawn with file actions keeps the start cheap and free of fork-in-threads pitfalls;
// every descriptor we make is close-on-exec, so one job's pipes never leak into another job's
// child. The program is resolved here on the child's own PATH because posix_spawnp searches
// the parent's.
#include "process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/text.h"

namespace gd {
namespace {

// The search path execvp falls back to when PATH is unset.
constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";

// The PATH the child will see: the command's own value, none when it removes it, else the
// inherited one.
std::string child_search_path(const Command& command) {
  if (auto it = command.env.find("PATH"); it != command.env.end())
    return it->second ? *it->second : kDefaultSearchPath;
  const char* inherited = std::getenv("PATH");
  return inherited ? inherited : kDefaultSearchPath;
}

// The child's working folder as an absolute path (relative ones are taken from ours).
std::filesystem::path child_working_folder(const Command& command) {
  std::error_code ec;
  std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) here = "/";
  if (!command.cwd) return here;
  if (command.cwd->is_absolute()) return *command.cwd;
  return here / *command.cwd;
}

// Owns the spawn attribute objects for one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return 0;
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const Command& command,
                                                          const SpawnOptions& options) {
  std::filesystem::path cwd = child_working_folder(command);
  auto program = find_program(command.program, child_search_path(command), cwd);
  if (!program) return fail(os_error_text(ENOENT));

  std::unique_ptr<ChildProcess> child(new ChildProcess());
  UniqueFd in_read, out_write, err_write;
  if (options.input == SpawnOptions::Input::pipe) {
    if (int e = make_pipe(in_read, child->stdin_)) return fail(os_error_text(e));
  }
  if (options.pipe_output) {
    if (int e = make_pipe(child->stdout_, out_write)) return fail(os_error_text(e));
    if (int e = make_pipe(child->stderr_, err_write)) return fail(os_error_text(e));
  }

  SpawnSetup setup;
  int rc = 0;
  auto check = [&rc](int r) {
    if (rc == 0 && r != 0) rc = r;
  };
  if (options.input == SpawnOptions::Input::pipe)
    check(posix_spawn_file_actions_adddup2(&setup.actions, in_read.get(), 0));
  else if (options.input == SpawnOptions::Input::null_device)
    check(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0));
  if (options.pipe_output) {
    check(posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1));
    check(posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2));
  }
  if (command.cwd) check(posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str()));

  // The application ignores SIGPIPE; its children get the default action back, and no
  // signal mask of the starting thread is passed on.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  check(posix_spawnattr_setsigdefault(&setup.attr, &defaults));
  check(posix_spawnattr_setsigmask(&setup.attr, &mask));
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    check(posix_spawnattr_setpgroup(&setup.attr, 0));
  }
  check(posix_spawnattr_setflags(&setup.attr, flags));
  if (rc != 0) return fail(os_error_text(rc));

  std::vector<std::string> env = child_environment(command);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_texts;
  arg_texts.reserve(command.args.size() + 1);
  arg_texts.push_back(command.program);
  for (const auto& a : command.args) arg_texts.push_back(a);
  std::vector<char*> argv;
  argv.reserve(arg_texts.size() + 1);
  for (auto& a : arg_texts) argv.push_back(a.data());
  argv.push_back(nullptr);

  // glibc's posix_spawn waits until the child has called exec (or failed to), so a failed
  // exec or chdir comes back here as the error number.
  pid_t pid = -1;
  rc = ::posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));
  child->pid_ = pid;
  child->own_group_ = options.own_process_group;
  return child;
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

int ChildProcess::exit_fd() {
  if (!pidfd_tried_ && !reaped_) {
    pidfd_tried_ = true;
    // Called through syscall(): Debian 12's <sys/pidfd.h> lacks C++ linkage. A pidfd is
    // close-on-exec by definition.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (fd >= 0) pidfd_.reset(fd);
  }
  return pidfd_.get();
}

bool ChildProcess::has_exited() {
  if (reaped_) return true;
  siginfo_t info{};
  for (;;) {
    int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0) return info.si_pid != 0;
    if (errno != EINTR) return true;  // not our child any more
  }
}

Result<int> ChildProcess::wait() {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    int e = r < 0 ? errno : ECHILD;
    reaped_ = true;  // whatever happened, the id is no longer ours to signal
    pidfd_.reset();
    return fail(os_error_text(e));
  }
  reaped_ = true;
  pidfd_.reset();
  return status;
}

void ChildProcess::signal(int sig) {
  // Until the child is reaped its id (and so its group id) cannot be reused.
  if (reaped_ || pid_ <= 0) return;
  ::kill(own_group_ ? -pid_ : pid_, sig);
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
  if (reaped_ || pid_ <= 0) return;
  signal(SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + grace;
  int fd = exit_fd();
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      break;  // exited, timed out, or poll failed
    }
    if (has_exited()) break;
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
  }
  // Also ends whatever the child left behind in its group.
  signal(SIGKILL);
  (void)wait();
}

void ChildProcess::kill_and_reap() {
  if (reaped_ || pid_ <= 0) return;
  signal(SIGKILL);
  (void)wait();
}

}  // namespace gd

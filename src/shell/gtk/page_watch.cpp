// The page watch: the web process runs the page and every composition's frame on one thread, so
// a composition that never ends its work (an endless loop), or that leaves the page only short
// gaps between long stretches of work, holds the whole window. The watch reads the web process's
// main thread's times from /proc, which does not wake the page; only while that thread works
// does it ask the page for a trivial answer. When none comes while the thread keeps spending
// processor time, or when nearly all of the thread's work over several seconds is done while an
// answer waits, the process is ended and the page is loaded again with the reason, and the page
// holds that project's preview until the user plays it again or its files change. A web process
// past its memory limit is ended the same way, with that reason, when it stays past the limit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shell/gtk/gtk_shell.h"

namespace gd {
namespace {

using namespace std::chrono_literals;

// The tick while the main thread rests, and while it works or an answer waits: short enough
// then to catch the short gaps between a page's stretches of work.
constexpr auto kRestPeriod = 1s;
constexpr auto kBusyPeriod = 250ms;
// A tick that comes late (the application itself was busy or stopped) counts as at most this
// much time without an answer, so that only time the shell was free to see counts.
constexpr auto kLongestTick = 2s;
// The share of a tick that the main thread spends on the processor or waiting for it above
// which the page is asked for an answer: below it, the thread has no work of its own that could
// keep it from answering, and asking would only wake it.
constexpr double kActiveShare = 0.1;

// The endless rule. After this long without an answer the main thread is watched; processor
// time spent since then, with no answer, that makes the page stuck in work of its own. A busy
// machine gives the process less time, so this takes longer there, but never counts a process
// that only waits: for the processor, or for another process (a page waiting on WebKit's
// network process answers late, and is left to finish its wait).
constexpr auto kWatchAfter = 1s;
constexpr double kSpinSeconds = 3.0;

// The busy rule, for a page that answers, but only in short gaps between long stretches of
// work. A tick is busy when the main thread spent at least this share of it on the processor or
// waiting for it; a tick below it ends the stretch.
constexpr double kBusyShare = 0.5;
// An answer is slow once the thread has spent, since the question, this long on the processor
// or waiting for it and this much processor time: a frame of heavy drawing or a long task of
// the page's own fits in it. Processor time spent while a slow answer waits is slow work.
constexpr double kGraceDemand = 0.75;
constexpr double kGraceCpu = 0.25;
// The page is ended when the latest busy stretch holds at least this much processor time, and
// at least this share of it was slow work. In processor time, so that a busy machine, which
// gives the thread less, only makes this take longer; and more than the endless rule's longest
// stretch, so that a few seconds of work at a load is left to finish.
constexpr double kBusyCpu = 5.0;
constexpr double kSlowShare = 0.6;

// A page past its memory limit is given time for WebKit's next look at its memory (every five
// seconds under the small limits that ordinary use comes near), which collects its garbage and
// frees its caches (see create_web_context): the moment a project opens, the composition that
// goes and the one that comes are both in memory, and what the one that goes leaves is freed
// only by the collector. The page is ended when it is still past the limit this long after, or at
// once when it is past the limit by this share, so that a composition that keeps taking memory
// gets no time to take the computer's last.
constexpr auto kMemoryGrace = 6s;
constexpr double kMemoryCeiling = 1.25;

// WebKit's names its web processes so ("WebKitWebProcess", cut to the kernel's 15 characters).
constexpr const char* kWebProcessName = "WebKitWebProces";

// A small /proc file's text (empty when it cannot be read).
std::string read_small(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 64 * 1024) break;
  }
  close(fd);
  return text;
}

struct ProcStat {
  pid_t ppid = 0;
  std::string name;
  double cpu_seconds = 0;  // user and system time
};

// /proc/{path}/stat as the kernel writes it: "pid (name) state ppid ... utime stime ...".
std::optional<ProcStat> read_stat(const std::string& path) {
  const std::string text = read_small(path);
  const auto open_at = text.find('(');
  const auto close_at = text.rfind(')');
  if (open_at == std::string::npos || close_at == std::string::npos || close_at < open_at)
    return std::nullopt;
  ProcStat stat;
  stat.name = text.substr(open_at + 1, close_at - open_at - 1);
  // Fields after the name, counted from 3 (state) as proc(5) numbers them.
  const char* p = text.c_str() + close_at + 1;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15; ++n) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char* end = nullptr;
    if (n == 4) stat.ppid = static_cast<pid_t>(std::strtol(p, &end, 10));
    if (n == 14) utime = std::strtoull(p, &end, 10);
    if (n == 15) stime = std::strtoull(p, &end, 10);
    while (*p && *p != ' ') ++p;
  }
  static const long ticks = sysconf(_SC_CLK_TCK);
  stat.cpu_seconds =
      static_cast<double>(utime + stime) / static_cast<double>(ticks > 0 ? ticks : 100);
  return stat;
}

// The web processes below this one, through any launcher in between. Reads every process's
// stat, which takes tens of milliseconds with thousands of processes: run off the interface
// thread.
std::vector<int> find_web_processes() {
  std::map<pid_t, ProcStat> all;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      if (auto stat = read_stat(std::string("/proc/") + entry->d_name + "/stat"))
        all.emplace(static_cast<pid_t>(pid), std::move(*stat));
    }
    closedir(dir);
  }
  const pid_t self = getpid();
  std::vector<int> found;
  for (const auto& [pid, stat] : all) {
    if (stat.name != kWebProcessName) continue;
    pid_t up = stat.ppid;
    for (int depth = 0; up > 1 && depth < 16; ++depth) {
      if (up == self) {
        found.push_back(pid);
        break;
      }
      auto parent = all.find(up);
      up = parent == all.end() ? 0 : parent->second.ppid;
    }
  }
  return found;
}

// A process's main thread: seconds on the processor, and seconds on it or waiting for it (the
// time it had work to do, whatever the machine's load); nothing once the process has gone.
std::optional<std::pair<double, double>> main_thread_times(pid_t pid) {
  const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
  auto stat = read_stat(task + "/stat");
  if (!stat || stat->name != kWebProcessName) return std::nullopt;
  // "on-processor-ns waiting-ns slices", where the kernel keeps scheduler figures.
  const std::string sched = read_small(task + "/schedstat");
  unsigned long long run = 0, wait = 0;
  if (std::sscanf(sched.c_str(), "%llu %llu", &run, &wait) == 2)
    return std::pair{static_cast<double>(run) / 1e9, static_cast<double>(run + wait) / 1e9};
  return std::pair{stat->cpu_seconds, stat->cpu_seconds};
}

// The memory a process holds of its own, in megabytes: its anonymous pages (the JavaScript
// heaps, decoded images, the documents), in RAM or swapped out, and its shared memory (the
// buffers it draws into for the window). Mapped files, the libraries above all, are left out:
// they are the same pages in every process that maps them and can be read back from the disk.
// 0 once it has gone.
unsigned long long owned_mb(pid_t pid) {
  const std::string text = read_small("/proc/" + std::to_string(pid) + "/status");
  unsigned long long kb = 0;
  for (const std::string_view key : {"RssAnon:", "RssShmem:", "VmSwap:"}) {
    const auto at = text.find(key);
    if (at != std::string::npos) kb += std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
  }
  return kb / 1024;
}

struct PingData {
  GtkShell* shell;
  std::uint64_t id;
};

}  // namespace

unsigned web_memory_limit_mb() {
#ifdef GD_TEST_HOOKS
  // The tests of a page that runs out of memory set a small limit.
  const char* hooks = std::getenv("GLIMMERDECK_TEST_HOOKS");
  const char* limit = std::getenv("GLIMMERDECK_TEST_WEB_MEMORY_MB");
  if (hooks && std::strcmp(hooks, "1") == 0 && limit && *limit) {
    const long mb = std::strtol(limit, nullptr, 10);
    if (mb > 0) return static_cast<unsigned>(mb);
  }
#endif
  // Half of the computer's memory, between 1 and 4 GB: the page with its previews owns a few
  // hundred megabytes, and WebKit starts freeing its caches at a third of the limit.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  long long mb = pages > 0 && page_size > 0
                     ? static_cast<long long>(pages) * page_size / (1024 * 1024) / 2
                     : 4096;
  return static_cast<unsigned>(std::clamp<long long>(mb, 1024, 4096));
}

void GtkShell::start_page_watch() {
  watch_ = PageWatch{};
  watch_.last_tick = std::chrono::steady_clock::now();
  watch_.memory_limit_mb = web_memory_limit_mb();
  schedule_page_watch(false);
}

void GtkShell::schedule_page_watch(bool soon) {
  const auto period = soon ? std::chrono::milliseconds(kBusyPeriod)
                           : std::chrono::duration_cast<std::chrono::milliseconds>(kRestPeriod);
  g_timeout_add(
      static_cast<guint>(period.count()),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkShell*>(data);
        if (self->view_) self->on_page_watch_tick();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::look_for_web_processes() {
  if (watch_.looking) return;
  watch_.looking = true;
  watch_.looked_generation = page_generation();
  watch_.look = std::jthread([this] {
    std::vector<int> found = find_web_processes();
    post_to_ui([this, found = std::move(found)]() mutable {
      watch_.looking = false;
      if (found != watch_.pids) {
        watch_.pids = std::move(found);
        watch_.memory_past.reset();
        // Other processes: their times start again from the next reading.
        watch_.times.reset();
        watch_.watched = false;
        end_busy_stretch();
      }
    });
  });
}

void GtkShell::send_page_ping() {
  const std::uint64_t id = ++watch_.ping;
  watch_.waiting = true;
  watch_.unanswered = {};
  watch_.watched = false;
  if (watch_.times) std::tie(watch_.ping_cpu, watch_.ping_demand) = *watch_.times;
  // Any answer counts, an error too: the process read the request and replied.
  webkit_web_view_evaluate_javascript(
      view_, "0", -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PingData> ping(static_cast<PingData*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(value);
        if (error) g_error_free(error);
        ping->shell->on_page_answered(ping->id);
      },
      new PingData{this, id});
}

void GtkShell::on_page_answered(std::uint64_t ping) {
  if (ping == watch_.ping) watch_.waiting = false;
}

void GtkShell::on_page_watch_tick() {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - watch_.last_tick).count();
  const auto elapsed =
      std::min<std::chrono::steady_clock::duration>(now - watch_.last_tick, kLongestTick);
  watch_.last_tick = now;
  if (watch_.ending != WatchEnding::none || page_given_up_) {
    schedule_page_watch(false);
    return;
  }

  // The web processes, looked for again when none is known, when a new document committed or
  // a process ended (the page's generation moved on), and when one has gone.
  std::optional<std::pair<double, double>> times;
  bool gone = watch_.pids.empty();
  for (pid_t pid : watch_.pids) {
    if (auto t = main_thread_times(pid)) {
      if (!times) times.emplace(0.0, 0.0);
      times->first += t->first;
      times->second += t->second;
    } else {
      gone = true;
    }
  }
  if (gone || watch_.looked_generation != page_generation()) look_for_web_processes();
  if (!times) {
    watch_.times.reset();
    schedule_page_watch(watch_.waiting);
    return;
  }
  const auto previous = watch_.times;
  watch_.times = times;
  if (!previous) {
    schedule_page_watch(true);
    return;
  }
  const double cpu = std::max(0.0, times->first - previous->first);
  const double demand = std::max(0.0, times->second - previous->second);

  // WebKit ends a page past its memory limit itself, but looks only every few seconds (a look
  // reads every mapping of the process); the process's own memory is cheap to read every second.
  if (now - watch_.memory_read >= kRestPeriod) {
    watch_.memory_read = now;
    unsigned long long owned = 0;
    for (pid_t pid : watch_.pids) owned = std::max(owned, owned_mb(pid));
    if (owned <= watch_.memory_limit_mb) {
      watch_.memory_past.reset();
    } else if (!watch_.memory_past) {
      watch_.memory_past = now;
    }
    const bool runaway =
        static_cast<double>(owned) > kMemoryCeiling * static_cast<double>(watch_.memory_limit_mb);
    if (watch_.memory_past && (runaway || now - *watch_.memory_past >= kMemoryGrace)) {
      end_web_process(WatchEnding::memory);
      return;
    }
  }

  // The busy rule: the latest stretch of busy ticks, as far back as its last kBusyCpu seconds of
  // processor time; a tick in which the thread mostly rested ends it.
  if (demand >= kBusyShare * seconds) {
    double slow = 0;
    if (watch_.waiting && times->second - watch_.ping_demand >= kGraceDemand)
      slow = std::clamp(times->first - watch_.ping_cpu - kGraceCpu, 0.0, cpu);
    watch_.busy.emplace_back(slow, cpu);
    watch_.stretch_cpu += cpu;
    watch_.stretch_slow += slow;
    double total = 0, total_slow = 0;
    for (const auto& [s, c] : watch_.busy) total_slow += s, total += c;
    while (watch_.busy.size() > 1 && total - watch_.busy.front().second >= kBusyCpu) {
      total -= watch_.busy.front().second;
      total_slow -= watch_.busy.front().first;
      watch_.busy.pop_front();
    }
    if (total >= kBusyCpu && total_slow >= kSlowShare * total) {
      end_web_process(WatchEnding::unresponsive);
      return;
    }
  } else {
    end_busy_stretch();
  }

  if (!watch_.waiting) {
    // A thread that spent next to no time has no work of its own that could hold an answer.
    const bool active = demand >= kActiveShare * seconds;
    if (active) send_page_ping();
    schedule_page_watch(active);
    return;
  }

  // The endless rule.
  watch_.unanswered += elapsed;
  if (watch_.unanswered >= kWatchAfter) {
    if (!watch_.watched) {
      watch_.baseline = times->first;
      watch_.watched = true;
    } else if (times->first - watch_.baseline >= kSpinSeconds) {
      end_web_process(WatchEnding::unresponsive);
      return;
    }
  }
  schedule_page_watch(true);
}

void GtkShell::end_busy_stretch() {
  // Test builds: a stretch of a second or more of work, or with slow answers, that the page
  // came through.
  if (watch_.stretch_cpu >= 1.0 || watch_.stretch_slow > 0) {
    char line[96];
    std::snprintf(line, sizeof line, "page-busy-stretch cpu=%.1f slow=%.1f", watch_.stretch_cpu,
                  watch_.stretch_slow);
    test_log(line);
  }
  watch_.busy.clear();
  watch_.stretch_cpu = 0;
  watch_.stretch_slow = 0;
}

void GtkShell::end_web_process(WatchEnding why) {
  watch_.ending = why;
  watch_.memory_past.reset();
  end_busy_stretch();
  test_log(why == WatchEnding::memory ? "page-memory" : "page-unresponsive");
  webkit_web_view_terminate_web_process(view_);
  schedule_page_watch(false);
}

}  // namespace gd

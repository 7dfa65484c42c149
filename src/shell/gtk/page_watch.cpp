// The page watch: the web process runs the page and every composition's frame on one thread, so
// a composition that never ends its work (an endless loop) holds the whole window. Every second
// the shell asks the page for a trivial answer; when none comes while the web process's main
// thread keeps spending processor time, the process is ended and the page is loaded again with
// the reason, and the page holds that project's preview until the user plays it again or its
// files change. A web process past its memory limit is ended the same way, with that reason.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.h"

namespace gd {
namespace {

using namespace std::chrono_literals;

constexpr auto kWatchPeriod = 1s;
// A tick that comes late (the application itself was busy or stopped) counts as at most this
// much time without an answer, so that only time the shell was free to see counts.
constexpr auto kLongestTick = 2s;
// After this long without an answer the web process's main thread is watched.
constexpr auto kWatchAfter = 1s;
// Main-thread processor time spent since then, with no answer, that makes the page stuck in
// work of its own. A busy machine gives the process less time, so this takes longer there, but
// never counts a process that only waits: for the processor, or for another process (a page
// waiting on WebKit's network process answers late, and is left to finish its wait).
constexpr double kSpinSeconds = 3.0;
// The web processes are looked for again after this many ticks.
constexpr int kLookEvery = 10;

// WebKit's names its web processes so ("WebKitWebProcess", cut to the kernel's 15 characters).
constexpr const char* kWebProcessName = "WebKitWebProces";

struct ProcStat {
  pid_t ppid = 0;
  std::string name;
  double cpu_seconds = 0;  // user and system time
};

// /proc/{path}/stat as the kernel writes it: "pid (name) state ppid ... utime stime ...".
std::optional<ProcStat> read_stat(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcStat stat;
  stat.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  // Fields after the name, counted from 3 (state) as proc(5) numbers them.
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n == 4) stat.ppid = static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
    if (n == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (n == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  static const long ticks = sysconf(_SC_CLK_TCK);
  stat.cpu_seconds =
      static_cast<double>(utime + stime) / static_cast<double>(ticks > 0 ? ticks : 100);
  return stat;
}

// The web processes below this one, through any launcher in between.
std::vector<pid_t> find_web_processes() {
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
  std::vector<pid_t> found;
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

// The processor time of a process's main thread, in seconds; nothing once it has gone.
std::optional<double> main_thread_seconds(pid_t pid) {
  const std::string path =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat";
  auto stat = read_stat(path);
  if (!stat || stat->name != kWebProcessName) return std::nullopt;
  return stat->cpu_seconds;
}

// The memory a process holds in RAM, in megabytes (0 once it has gone).
unsigned long long resident_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  unsigned long long size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  static const long page = sysconf(_SC_PAGESIZE);
  return resident * static_cast<unsigned long long>(page > 0 ? page : 4096) / (1024 * 1024);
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
  // Half of the computer's memory, between 1 and 4 GB: the page with its previews uses a few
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
  g_timeout_add_seconds(
      std::chrono::duration_cast<std::chrono::seconds>(kWatchPeriod).count(),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkShell*>(data);
        if (!self->view_) return G_SOURCE_REMOVE;
        self->on_page_watch_tick();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void GtkShell::send_page_ping() {
  const std::uint64_t id = ++watch_.ping;
  watch_.waiting = true;
  watch_.unanswered = {};
  watch_.baseline.clear();
  watch_.watched = false;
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
  const auto elapsed =
      std::min<std::chrono::steady_clock::duration>(now - watch_.last_tick, kLongestTick);
  watch_.last_tick = now;
  if (watch_.ending != WatchEnding::none || page_given_up_) return;

  // The web processes, looked for again when one has gone and every few seconds (WebKit may
  // start another); between looks, reading their figures costs a few small reads.
  const bool gone = std::any_of(watch_.pids.begin(), watch_.pids.end(),
                                [](pid_t pid) { return !main_thread_seconds(pid); });
  if (watch_.pids.empty() || gone || ++watch_.ticks_since_look >= kLookEvery) {
    watch_.pids = find_web_processes();
    watch_.ticks_since_look = 0;
  }

  // WebKit ends a page past its memory limit itself, but looks only now and then (a look reads
  // every mapping of the process, which costs); the resident size is cheap to read every second.
  for (pid_t pid : watch_.pids) {
    if (resident_mb(pid) <= watch_.memory_limit_mb) continue;
    end_web_process(WatchEnding::memory);
    return;
  }

  if (!watch_.waiting) {
    send_page_ping();
    return;
  }
  watch_.unanswered += elapsed;
  if (watch_.unanswered < kWatchAfter) return;
  if (!watch_.watched) {
    watch_.baseline.clear();
    for (pid_t pid : watch_.pids)
      if (auto seconds = main_thread_seconds(pid)) watch_.baseline.emplace(pid, *seconds);
    watch_.watched = true;
    return;
  }
  double spin = 0;
  for (const auto& [pid, before] : watch_.baseline)
    if (auto seconds = main_thread_seconds(pid)) spin = std::max(spin, *seconds - before);
  if (spin < kSpinSeconds) return;
  end_web_process(WatchEnding::unresponsive);
}

void GtkShell::end_web_process(WatchEnding why) {
  watch_.ending = why;
  test_log(why == WatchEnding::memory ? "page-memory" : "page-unresponsive");
  webkit_web_view_terminate_web_process(view_);
}

}  // namespace gd

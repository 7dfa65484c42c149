// The processes a render's engine started, found through /proc, so a stopped render can end
// the ones that outlive the engine (its browsers run in sessions of their own, out of reach of
// the engine's process group).
#include "engine/render_processes.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "core/files.h"

namespace gd {
namespace {

struct ProcStat {
  pid_t parent = 0;
  unsigned long long start = 0;
  char state = '?';
};

// The fields of /proc/{pid}/stat this needs: state, parent, start time.
std::optional<ProcStat> read_stat(pid_t pid) {
  std::string text;
  if (read_file("/proc/" + std::to_string(pid) + "/stat", text) != 0) return std::nullopt;
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  // After the name: state (field 3), parent (4), ..., start time (22).
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(text).substr(close + 2);
  while (!rest.empty() && fields.size() < 20) {
    auto space = rest.find(' ');
    fields.push_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  ProcStat stat;
  stat.state = fields[0][0];
  try {
    stat.parent = static_cast<pid_t>(std::stol(std::string(fields[1])));
    stat.start = std::stoull(std::string(fields[19]));
  } catch (...) {
    return std::nullopt;
  }
  return stat;
}

std::map<pid_t, ProcStat> all_processes() {
  std::map<pid_t, ProcStat> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    if (auto stat = read_stat(pid)) out.emplace(pid, *stat);
  }
  return out;
}

}  // namespace

std::set<ProcessRef> process_descendants(pid_t root) {
  auto table = all_processes();
  std::set<ProcessRef> out;
  for (const auto& [pid, stat] : table) {
    // Walk up the parent links; the table's size bounds the walk even if links loop.
    pid_t p = stat.parent;
    for (size_t steps = 0; p > 1 && steps < table.size(); ++steps) {
      if (p == root) {
        out.insert({pid, stat.start});
        break;
      }
      auto up = table.find(p);
      if (up == table.end()) break;
      p = up->second.parent;
    }
  }
  return out;
}

std::optional<ProcessRef> child_with_argument(pid_t parent, const std::string& arg) {
  for (const auto& [pid, stat] : all_processes()) {
    if (stat.parent != parent) continue;
    std::string cmdline;
    if (read_file("/proc/" + std::to_string(pid) + "/cmdline", cmdline) != 0) continue;
    size_t pos = 0;
    while (pos < cmdline.size()) {
      size_t end = cmdline.find('\0', pos);
      if (end == std::string::npos) end = cmdline.size();
      if (cmdline.compare(pos, end - pos, arg) == 0) return ProcessRef{pid, stat.start};
      pos = end + 1;
    }
  }
  return std::nullopt;
}

bool process_running(const ProcessRef& process) {
  auto stat = read_stat(process.pid);
  return stat && stat->start == process.start && stat->state != 'Z' && stat->state != 'X';
}

void end_processes(const std::set<ProcessRef>& processes, std::chrono::milliseconds grace) {
  auto signal_running = [&](int sig) {
    bool any = false;
    for (const auto& p : processes) {
      if (!process_running(p)) continue;
      ::kill(p.pid, sig);
      any = true;
    }
    return any;
  };
  if (!signal_running(SIGTERM)) return;
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    bool any = false;
    for (const auto& p : processes) any = any || process_running(p);
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  signal_running(SIGKILL);
}

RenderProcessWatch::RenderProcessWatch(Jobs& jobs, std::string key, std::string engine_argument)
    : jobs_(jobs), key_(std::move(key)), engine_argument_(std::move(engine_argument)) {
  thread_ = std::thread([this] { run(); });
}

RenderProcessWatch::~RenderProcessWatch() { stop(); }

std::set<ProcessRef> RenderProcessWatch::stop() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
  return seen_;
}

void RenderProcessWatch::run() {
  // Wait for the job to be registered and its engine to start; record what the engine starts,
  // often enough to catch its browsers, and once more the moment the key goes away (the
  // engine may end at once on SIGTERM, leaving them to their own).
  bool registered = false;
  std::optional<ProcessRef> engine;
  auto record = [&] {
    if (!engine || !process_running(*engine)) return;
    auto below = process_descendants(engine->pid);
    seen_.insert(below.begin(), below.end());
  };
  unsigned engine_ticks = 0;
  while (!stopping_.load()) {
    const bool running = jobs_.is_running(key_);
    if (running) registered = true;
    if (registered && !engine) engine = child_with_argument(::getpid(), engine_argument_);
    if (registered && !running) {
      record();
      return;
    }
    // Closely while the engine starts, then every 100 ms: a scan reads every process's status.
    if (engine && (engine_ticks < 50 || engine_ticks % 5 == 0)) record();
    if (engine) ++engine_ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace gd

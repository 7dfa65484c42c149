// Render runs: the output name, the engine's render command, progress lines to events, and the
// outcome recorded as the project's last render.
#include "engine/render.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <system_error>

#include "core/beneath.h"
#include "core/files.h"
#include "core/text.h"
#include "engine/engine.h"
#include "engine/render_processes.h"
#include "projects/job_end.h"
#include "projects/projects.h"

namespace gd {
namespace {

constexpr std::string_view kProgressPrefix = "@hf-progress ";
// How long the engine's leftover browsers get to end after SIGTERM before they are killed.
constexpr std::chrono::milliseconds kBrowserGrace{2000};

bool keeps_case_and_stays(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The names the engine gives its temporary folders beside the output: a work folder per job
// and a transaction per output file, each made by mkdtemp (six letters or digits at the end).
const std::regex kEngineWorkFolder("work-[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}-[A-Za-z0-9]{6}");
const std::regex kEngineTransaction("\\..+\\.hf-transaction-[A-Za-z0-9]{6}");

// Held while a project's renders folder is cleared of temporary folders before its engine
// starts, and while the start's clean-up looks at one: a render that starts meanwhile waits for
// the clean-up of its project instead of being refused, and the clean-up never takes what a
// starting engine has just made.
std::mutex& temporaries_mutex() {
  static std::mutex mutex;
  return mutex;
}

// A short line of a file of the system, or nothing.
std::string system_line(const char* path) {
  std::string text;
  if (read_file(path, text, 4096) != 0) return {};
  return trim_unicode(text);
}

// Whether the engine that owns a temporary folder (open at `folder_fd`) may still run: its
// "owner.json" names a process that runs now, of this boot and process-id namespace, or one
// the folder cannot tell about (another computer's, another namespace's). A folder without a
// readable owner, or whose owner is gone or ran before the last boot of this computer, is
// left over.
bool owner_may_run(int folder_fd) {
  UniqueFd owner_fd;
  std::string text;
  if (open_beneath(folder_fd, "owner.json", O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0, owner_fd) != 0 ||
      read_open_file(owner_fd.get(), text, 4096) != 0)
    return false;
  const auto owner = parse_json(text);
  if (!owner || !owner->is_object()) return false;
  const auto pid = owner->find("pid");
  if (pid == owner->end() || !pid->is_number_integer() || pid->get<long long>() <= 0 ||
      pid->get<long long>() > INT_MAX)
    return false;
  auto field = [&](const char* key) {
    const auto it = owner->find(key);
    return it != owner->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || field("host") != host) return true;
  if (field("boot") != system_line("/proc/sys/kernel/random/boot_id")) return false;
  std::error_code ec;
  const auto pidns = std::filesystem::read_symlink("/proc/self/ns/pid", ec);
  if (ec || field("pidns") != pidns.native()) return true;
  return ::kill(static_cast<pid_t>(pid->get<long long>()), 0) == 0 || errno == EPERM;
}

}  // namespace

void remove_engine_temporaries(int renders_fd) {
  const std::filesystem::path held = "/proc/self/fd/" + std::to_string(renders_fd);
  for (const auto& name : folder_entry_names(renders_fd)) {
    if (!std::regex_match(name, kEngineWorkFolder) && !std::regex_match(name, kEngineTransaction))
      continue;
    // Only a folder of its own (opened without following a link), no video it is replacing,
    // and no engine that may still write into it.
    UniqueFd folder;
    if (open_beneath(renders_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, folder) != 0)
      continue;
    struct stat backup {};
    if (::fstatat(folder.get(), "backup", &backup, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (owner_may_run(folder.get())) continue;
    std::error_code ignored;
    std::filesystem::remove_all(held / name, ignored);
  }
}

void remove_render_leftovers(ProjectStore& store, const Jobs& jobs) {
  std::error_code ec;
  std::filesystem::directory_iterator it(store.root(), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    auto project = open_project(store, it->path().filename().native());
    if (!project) continue;
    BeneathFolder folder;
    UniqueFd renders;
    if (folder.open(project->folder) != 0 || folder.folder("renders", false, renders) != 0)
      continue;
    std::lock_guard hold(temporaries_mutex());
    // A render under way holds its project until it has tidied up after itself.
    if (is_job_running(jobs, render_job_key(project->id))) continue;
    remove_engine_temporaries(renders.get());
  }
}

std::string title_slug(std::string_view title) {
  // Map every character, then join the non-empty pieces between '-' with single '-'.
  std::string mapped;
  for_each_utf8_char(title, [&](const Utf8Char& ch) {
    const UChar32 c = ch.code;
    if (c >= 'A' && c <= 'Z') {
      mapped += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      mapped += static_cast<char>(c);
    } else if (c > 0x7F && keeps_case_and_stays(c)) {
      mapped.append(ch.bytes(title));
    } else {
      mapped += '-';
    }
  });
  std::string joined;
  size_t pos = 0;
  while (pos <= mapped.size()) {
    size_t next = mapped.find('-', pos);
    if (next == std::string::npos) next = mapped.size();
    if (next > pos) {
      if (!joined.empty()) joined += '-';
      joined.append(mapped, pos, next - pos);
    }
    pos = next + 1;
  }
  // Keep the first 48 characters (scalar values, not bytes).
  const auto* j = reinterpret_cast<const uint8_t*>(joined.data());
  int32_t jlen = static_cast<int32_t>(joined.size());
  int32_t cut = 0;
  for (int count = 0; count < 48 && cut < jlen; ++count) U8_FWD_1(j, cut, jlen);
  joined.resize(static_cast<size_t>(cut));
  if (joined.empty()) return "video";
  return joined;
}

std::string render_stamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return std::string(buf, n);
}

std::string render_file_name(std::string_view slug, std::string_view stamp) {
  return fmt("{}-{}.mp4", slug, stamp);
}

std::string render_quality(std::string_view setting) {
  if (setting == "delivery") return "delivery";
  if (setting == "draft") return "draft";
  return "looks";
}

std::vector<std::string> render_args(const std::filesystem::path& project,
                                     const std::filesystem::path& output,
                                     std::string_view setting) {
  return {"render", lossy_path_text(project), "-o",       lossy_path_text(output),
          "-q",     render_quality(setting),  "--format", "mp4"};
}

std::string stage_label(std::string_view code) {
  if (code == "setup" || code == "probe" || code == "compile") return "Getting ready";
  if (code == "capture" || code == "frames") return "Drawing frames";
  if (code == "encode") return "Encoding video";
  if (code == "assemble") return "Finishing";
  return "Rendering";
}

Json render_progress_event(const std::string& stage, double percent) {
  return Json{
      {"type", "progress"}, {"stage", stage}, {"label", stage_label(stage)}, {"percent", percent}};
}
Json render_done_event(const std::string& path, const std::vector<std::string>& script_errors) {
  Json event{{"type", "done"}, {"path", path}};
  if (!script_errors.empty()) {
    std::string text;
    for (const auto& error : script_errors) text += (text.empty() ? "" : "\n") + error;
    event["scriptError"] = text;
  }
  return event;
}
Json render_failed_event(const std::string& message) {
  return Json{{"type", "failed"}, {"message", message}};
}
Json render_cancelled_event() { return Json{{"type", "cancelled"}}; }
Json render_saving_event() { return Json{{"type", "saving"}}; }

std::optional<RenderProgress> parse_progress_line(std::string_view line) {
  std::string trimmed = trim_unicode(line);
  if (trimmed.size() < kProgressPrefix.size() ||
      trimmed.compare(0, kProgressPrefix.size(), kProgressPrefix) != 0)
    return std::nullopt;
  auto value = parse_json(std::string_view(trimmed).substr(kProgressPrefix.size()));
  if (!value || !value->is_object()) return std::nullopt;
  auto code = value->find("code");
  auto pct = value->find("pct");
  if (code == value->end() || !code->is_string()) return std::nullopt;
  if (pct == value->end() || !pct->is_number()) return std::nullopt;
  double percent = pct->get<double>();
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return RenderProgress{code->get<std::string>(), percent};
}

std::optional<Json> RenderOutput::handle_line(const std::string& line) {
  if (auto progress = parse_progress_line(line))
    return render_progress_event(progress->code, progress->percent);
  if (auto error = script_error_of_line(line);
      error && script_errors_.size() < kScriptErrorLimit &&
      std::find(script_errors_.begin(), script_errors_.end(), *error) == script_errors_.end())
    script_errors_.push_back(std::move(*error));
  ring_.push_back(line);
  if (ring_.size() > kRingLimit) ring_.pop_front();
  return std::nullopt;
}

std::string RenderOutput::failure_message() const { return render_failure_message(ring_); }

std::string RenderOutput::failure_message(int wait_status) const {
  return render_failure_message(ring_, wait_status);
}

std::filesystem::path render_output_path(const std::filesystem::path& project,
                                         std::string_view title, std::time_t when) {
  return project / "renders" / render_file_name(title_slug(title), render_stamp(when));
}

Result<void> run_render(Jobs& jobs, const ProjectHandle& project, const Command& command,
                        const std::filesystem::path& output, Channel& channel) {
  const auto renders = output.parent_path();
  // The project is this run's until its temporary folders are gone, so a next run's never
  // are taken for them.
  auto ticket = JobTicket::take(jobs, render_job_key(project.id));
  if (!ticket) return fail(kBusyMessage);
  // The renders folder opened beneath the project: what is removed from it is never reached
  // through a link put in its place.
  BeneathFolder project_folder;
  UniqueFd renders_fd;
  const bool renders_open = project_folder.open(renders.parent_path()) == 0 &&
                            project_folder.folder(renders.filename(), false, renders_fd) == 0;
  // What an earlier run left when the application or the engine was ended before it could
  // tidy up.
  if (renders_open) {
    std::lock_guard hold(temporaries_mutex());
    remove_engine_temporaries(renders_fd.get());
  }

  RenderOutput lines;
  int wait_status = 0;
  // The engine is the runner's child that was given this output path.
  RenderProcessWatch watch(jobs, render_job_key(project.id), lossy_path_text(output));
  auto result = run_job(
      *ticket, command, std::nullopt,
      [&](const std::string& line, bool) {
        if (auto event = lines.handle_line(line)) channel.send(*event);
      },
      {}, &wait_status);
  const auto engine_processes = watch.stop();
  GD_TRY(outcome, std::move(result));

  std::error_code ec;
  if (outcome == JobOutcome::cancelled) {
    // The runner has ended the engine's process group. Its browsers run in sessions of their
    // own and outlive it when it had no time to close them; they end here. What is left at the
    // output path is an unfinished video.
    end_processes(engine_processes, kBrowserGrace);
    if (renders_open) {
      ::unlinkat(renders_fd.get(), output.filename().c_str(), 0);
      remove_engine_temporaries(renders_fd.get());
    }
    ticket.reset();
    channel.send(render_cancelled_event());
    return {};
  }
  // The engine removes its temporary folders itself when it ends on its own; what it could not
  // (a crash, a kill from outside) goes before the project is free again.
  if (renders_open) remove_engine_temporaries(renders_fd.get());
  // The video is the engine's regular file, not a link someone put there.
  if (outcome == JobOutcome::succeeded &&
      std::filesystem::is_regular_file(std::filesystem::symlink_status(output, ec))) {
    const std::string path = lossy_path_text(output);
    // The video is there: its record is never given up for want of the projects' lock. While
    // another process keeps it, the project stays busy (Stop frees it) and the page hears that
    // the render is saving.
    JobEnd end;
    end.last_render = path;
    auto recorded = save_job_end(project, end, [&] { channel.send(render_saving_event()); });
    ticket.reset();
    GD_CHECK(std::move(recorded));
    channel.send(render_done_event(path, lines.script_errors()));
    return {};
  }
  ticket.reset();
  channel.send(render_failed_event(lines.failure_message(wait_status)));
  return {};
}

Result<void> render_start(ProjectStore& store, const SettingsStore& settings, Jobs& jobs,
                          const std::filesystem::path& data_folder, const std::string& project_id,
                          Channel& channel) {
  GD_TRY(project, open_project(store, project_id));
  const auto& folder = project.folder;

  std::error_code ec;
  if (!std::filesystem::is_regular_file(folder / "index.html", ec)) return fail(kNothingToRender);

  const auto engine = engine_dir(data_folder);
  if (!installed_engine_version(engine)) return fail(kEngineNotInstalled);

  GD_TRY(meta, read_project_meta(folder));

  const std::string quality = snapshot_settings(settings).renderQuality;

  // The engine writes into the renders folder: it must be a folder of the project, not a link
  // that leads elsewhere.
  const auto renders = folder / "renders";
  BeneathFolder project_folder;
  UniqueFd renders_fd;
  int err = project_folder.open(folder);
  if (err == 0) err = project_folder.folder("renders", true, renders_fd);
  if (err != 0)
    return fail(fmt("Could not create {}: {}", path_text(renders), beneath_error_text(err)));

  const auto output = render_output_path(folder, meta.title, std::time(nullptr));
  Command command = engine_command(engine, render_args(folder, output, quality));
  command.cwd = folder;
  return run_render(jobs, project, command, output, channel);
}

}  // namespace gd

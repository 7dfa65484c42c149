// Render runs: the output name, the engine's render command, progress lines to events, and the
// outcome recorded as the project's last render.
#pragma once

#include <ctime>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "engine/render_message.h"
#include "host/shell.h"
#include "process/jobs.h"
#include "process/proc.h"
#include "projects/project_store.h"
#include "projects/projects.h"
#include "settings/settings.h"

namespace gd {

inline constexpr const char* kNothingToRender =
    "There is nothing to render yet. Describe a video first.";
inline constexpr const char* kEngineNotInstalled =
    "The video engine is not installed. Open Setup to install it.";

// The title as a file-name piece: ASCII letters lower-cased, letters and numbers of any script
// kept, everything else a single '-', cut to 48 characters; "video" when nothing is left.
std::string title_slug(std::string_view title);

// The local date and time as "%Y%m%d-%H%M%S".
std::string render_stamp(std::time_t when);

// "{slug}-{stamp}.mp4".
std::string render_file_name(std::string_view slug, std::string_view stamp);

// The engine's -q value: "delivery" and "draft" pass through, anything else is "looks".
std::string render_quality(std::string_view render_quality_setting);

// render, the project folder, -o, the output path, -q, the quality, --format, mp4.
std::vector<std::string> render_args(const std::filesystem::path& project,
                                     const std::filesystem::path& output,
                                     std::string_view render_quality_setting);

// The label the page shows for an engine stage code (exact, case-sensitive match).
std::string stage_label(std::string_view code);

// Render events as the page reads them. A finished render whose composition's script threw
// while frames were drawn carries those errors, one per line, as "scriptError".
Json render_progress_event(const std::string& stage, double percent);
Json render_done_event(const std::string& path, const std::vector<std::string>& script_errors = {});
Json render_failed_event(const std::string& message);
Json render_cancelled_event();
// The video is finished and waits for another window to let go of the projects to be recorded.
Json render_saving_event();

// One accepted progress line: the stage code and the percent clamped to 0..100.
struct RenderProgress {
  std::string code;
  double percent = 0;
};

// A progress line after trimming: "@hf-progress " and a JSON object with a string "code" and
// a number "pct". Anything else gives nothing.
std::optional<RenderProgress> parse_progress_line(std::string_view line);

// The engine's output as one run sees it: progress lines become events, every other line is
// kept (at most the last 400) for the failure message, and the errors the composition's script
// threw (the first three different ones) for the finished video's warning.
class RenderOutput {
 public:
  static constexpr size_t kRingLimit = 400;
  static constexpr size_t kScriptErrorLimit = 3;

  // The progress event for the line, or nothing when the line went into the ring.
  std::optional<Json> handle_line(const std::string& line);

  // render_failure_message of the kept lines.
  std::string failure_message() const;

  // render_failure_message of the kept lines, for an engine that ended with `wait_status`.
  std::string failure_message(int wait_status) const;

  const std::deque<std::string>& ring() const { return ring_; }
  const std::vector<std::string>& script_errors() const { return script_errors_; }

 private:
  std::deque<std::string> ring_;
  std::vector<std::string> script_errors_;
};

// Removes the engine's temporary folders from a project's renders folder (open at `renders_fd`):
// its work folders ("work-{job uuid}-{6 letters}") and its output transactions
// ("{.output name}.hf-transaction-{6 letters}"), only real folders with exactly those names,
// never one that holds a video it is replacing ("backup") or whose engine may still run (its
// "owner.json" names a running process of this boot). Anything else is left alone.
void remove_engine_temporaries(int renders_fd);

// remove_engine_temporaries in the renders folder of every project (a folder of the root named
// by a valid id), for what runs that ended with the application left there. A project whose
// render is under way is left to it; a render that starts while its project is looked at waits
// for that, then starts. Nothing but those temporary folders is removed.
void remove_render_leftovers(ProjectStore& store, const Jobs& jobs);

// The last render file of a project: the folder it goes into and its path.
std::filesystem::path render_output_path(const std::filesystem::path& project,
                                         std::string_view title, std::time_t when);

// Runs a built render command as the job "render:{id}" and reports its outcome: "cancelled"
// (the output file removed), "done" (recorded as the project's last render) or "failed". The
// engine's temporary folders in the output's folder are removed before the engine starts and
// after it ends, while the job still holds the project.
// Errors: the runner's texts, or set_last_render's.
Result<void> run_render(Jobs& jobs, const ProjectHandle& project, const Command& command,
                        const std::filesystem::path& output, Channel& channel);

// The whole command: looks the project up once, checks it and the engine, names the output,
// runs the engine.
Result<void> render_start(ProjectStore& store, const SettingsStore& settings, Jobs& jobs,
                          const std::filesystem::path& data_folder, const std::string& project_id,
                          Channel& channel);

// Copies the project's last render to `destination` (replacing a file there).
Result<void> render_save_as(const ProjectStore& store, const std::string& project_id,
                            const std::string& destination);

// Shows the project's last render, links resolved, selected in the file manager.
Result<void> render_reveal(const ProjectStore& store, const std::string& project_id, Shell& shell);

}  // namespace gd

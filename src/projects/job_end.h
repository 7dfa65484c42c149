// What an agent turn or a render saves into its project when it ends: the agent's session, its
// reply and notice, the finished video's record. It is never given up for want of the projects'
// lock: while another holder keeps the lock (a second window stopped in a terminal or a
// debugger), the end waits in a file of its own in the project's .glimmerdeck folder, and is
// saved from there as soon as anyone can take the lock: the job itself, the project's next turn
// or render, or the next start of the application when this one closed first.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "projects/chat.h"
#include "projects/projects.h"

namespace gd {

struct JobEnd {
  // The agent's session to resume, set when `sets_session` (null clears an old one).
  bool sets_session = false;
  std::optional<std::string> session;
  // Chat entries added in this order (an entry whose id the chat holds replaces it).
  std::vector<ChatEntry> entries;
  // The finished video, recorded as the project's lastRender.
  std::optional<std::string> last_render;
};

// Told to the user, in the chat, when an end was saved by someone else than the job that made
// it: the application closed before it could save, or the user stopped waiting for it.
inline constexpr const char* kLateReplyText =
    "This reply was saved later than the turn ended: another Glimmerdeck window kept your "
    "projects busy at the time.";
inline constexpr const char* kLateRenderText =
    "Your last video was finished while another Glimmerdeck window kept your projects busy. It "
    "is in the project's renders folder and is now recorded as the last render.";

// Saves `end` into the project under the store's work hold, after the ends kept earlier.
// When the hold is not free at once, the end is first kept on disk, and the hold is asked for
// again and again, a bounded wait at a time, for as long as it takes; `on_wait` is called once
// when the wait has lasted a moment, so the page can say that the job is saving. Failures:
// what saving the project's files answers ("That project no longer exists.", a full chat, a
// disk error, an unusable lock file); never kProjectsBusy.
Result<void> save_job_end(const ProjectHandle& project, const JobEnd& end,
                          const std::function<void()>& on_wait = {});

// Saves the ends kept in the project (by a job still waiting, or one whose application closed)
// under the store's work hold, waiting for it as a command does; nothing when none is kept.
// Done before a turn records its user message, so the chat keeps the order things happened in.
Result<void> save_kept_job_ends(const ProjectHandle& project);

// At start: saves the ends kept in every project whose application closed before it could (a
// job that still waits, in another application, keeps its end locked and is left to save it).
// A project whose hold is not had in time keeps them for a later start or its next job.
void save_left_job_ends(ProjectStore& store);

}  // namespace gd

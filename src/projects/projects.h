// Projects on disk: the id rule, the folder layout, project.json and the store operations.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_lock.h"
#include "core/json.h"
#include "core/result.h"
#include "projects/project_store.h"

namespace gd {

struct ProjectMeta {
  std::string id;
  std::string title;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  std::string agent;
  std::optional<std::string> sessionId;
  std::optional<std::string> lastRender;
};

// The record with its keys in order; absent texts as null.
Json project_meta_to_json(const ProjectMeta& meta);

// Milliseconds since the Unix epoch.
std::int64_t now_millis();

// A random version-4 UUID in lower-case hyphenated form, from the system's secure random source.
std::string new_uuid_v4();

// A title as stored: Unicode white space removed at both ends, then its first 120 characters
// (Unicode scalar values, not bytes).
std::string clean_title(std::string_view title);

// The exact bytes of project.json: two-space pretty JSON without a final newline.
std::string project_meta_file_text(const ProjectMeta& meta);

// Whether a text has the form of a project id: 1 to 64 bytes of hexadecimal digits and '-'.
bool is_project_id(std::string_view id);

// The project folder for an id: 1 to 64 bytes of hexadecimal digits and '-' ("That project id
// is not valid."), naming an existing folder under the root, links followed ("That project no
// longer exists.").
Result<std::filesystem::path> project_dir(const ProjectStore& store, std::string_view id);

// A project looked up once by its id: the store, the id and the folder, shared by the steps of
// one operation (an agent turn) so that none of them looks the project up again.
struct ProjectHandle {
  ProjectStore* store = nullptr;
  std::string id;
  std::filesystem::path folder;
};

// The project with this id; project_dir's checks and messages.
Result<ProjectHandle> open_project(ProjectStore& store, std::string_view id);

// "That project no longer exists." when the folder has gone since the project was looked up
// (a project deleted while its agent works).
Result<void> project_still_there(const ProjectHandle& project);

// Where a project keeps its record, from the project folder.
inline constexpr const char* kProjectMetaFile = ".glimmerdeck/project.json";
// A project.json larger than this is refused unread, and never written. The application's own
// records stay within a few kilobytes (titles are cut to 120 characters); the margin lets a
// record that an earlier build let grow (a whole first prompt as its title) load again.
inline constexpr std::uint64_t kMaxProjectMetaBytes = 16'000'000;

// project.json inside the project's .glimmerdeck folder (the file itself is not checked).
Result<std::filesystem::path> project_meta_path(const ProjectStore& store, std::string_view id);

// Reads the project folder's project.json strictly, beneath the folder with no link followed:
// "Could not read {}: {}" (also for a link, a FIFO or a file over 16 MB) or "{} is damaged: {}".
Result<ProjectMeta> read_project_meta(const std::filesystem::path& project);

// Replaces the project folder's project.json through project.json.tmp, flushed, then renamed,
// beneath the folder with no link followed: "Could not save {}: {}" (also for a record larger
// than the read limit, before anything is written). Takes no lock: callers hold the store's
// work hold (ProjectStore::hold_for_work) over their read-modify-write.
Result<void> write_project_meta(const std::filesystem::path& project, const ProjectMeta& meta);

// Reads the project.json of the project with this id; project_dir's messages pass through.
Result<ProjectMeta> load_project_meta(const ProjectStore& store, std::string_view id);

// Reads, changes and writes a project's project.json under the store's work hold, setting
// updatedAt to now after `change`; returns the record as written. The hold's failures
// (kProjectsBusy, the unusable lock file) change nothing.
Result<ProjectMeta> update_project_meta(ProjectStore& store, std::string_view id,
                                        const std::function<void(ProjectMeta&)>& change);
// The same for a project already looked up: "That project no longer exists." when its folder
// has gone since. Waits for the hold at most `wait`.
Result<ProjectMeta> update_project_meta(const ProjectHandle& project,
                                        const std::function<void(ProjectMeta&)>& change,
                                        std::chrono::milliseconds wait = kLockFileWaitLimit);

// Creates a project folder with its files, under the store's work hold; nothing is made when
// the hold cannot be had (kProjectsBusy, the unusable lock file).
Result<ProjectMeta> create_project(ProjectStore& store, const std::string& title,
                                   const std::string& agent);

// Every readable project, newest first (stable for equal times). Never fails.
std::vector<ProjectMeta> list_projects(const ProjectStore& store);

// Records the last rendered video and bumps updatedAt, under the store's work hold.
Result<ProjectMeta> set_last_render(ProjectStore& store, std::string_view id,
                                    const std::string& path);
// The same for a project already looked up: "That project no longer exists." when its folder
// has gone since. Waits for the hold at most `wait`.
Result<ProjectMeta> set_last_render(const ProjectHandle& project, const std::string& path,
                                    std::chrono::milliseconds wait = kLockFileWaitLimit);

// Removes what saves of project.json and chat.json that never finished (the application was
// ended during one) left in each project's .glimmerdeck folder: regular files under those
// saves' exact temporary names, nothing else. Each folder where one is found is cleaned under
// the store's clean-up hold, taken only when it is free at once (no save under way in this
// process or another); a folder whose hold is not free is left for a later start.
void remove_interrupted_saves(ProjectStore& store);

// Removes the project folders that a creation cut short left holding nothing of anyone's:
// create_project makes the folder, then its .glimmerdeck folder, then writes hyperframes.json,
// CLAUDE.md, AGENTS.md and gsap.min.js, then project.json. So a folder named as the store names
// projects (a version-4 UUID in lower case), without project.json, that holds nothing but those
// files, each a regular file holding the application's own text whole or a beginning of it
// (a write cut short), and at most an empty .glimmerdeck folder, is such a leftover. A folder
// with anything else in it (another file, a file whose bytes differ, a link or a FIFO in place
// of a file, anything inside .glimmerdeck) stays as it is, unlisted. No link is followed,
// files are read only as far as the application's text goes, and folders are removed only
// while empty. Each folder is examined under the store's clean-up hold, so that a creation
// under way, in this process or another, is left alone; a folder whose hold is not free at
// once is left for a later start.
void remove_interrupted_creations(ProjectStore& store);

// Removes the project folder ("Could not delete the project: {}"), holding the store's lock
// file shared so that no start's clean-up, in this process or another, works in it meanwhile;
// the hold's failures (kProjectsBusy, the unusable lock file) remove nothing.
Result<void> delete_project(const ProjectStore& store, std::string_view id);

}  // namespace gd

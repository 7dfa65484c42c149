// The ends of agent turns and renders: saved under the projects' lock, kept on disk while
// another holder keeps it.
#include "projects/job_end.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/beneath.h"
#include "core/file_lock.h"
#include "core/files.h"
#include "core/json.h"
#include "projects/stored_json.h"

namespace gd {
namespace fs = std::filesystem;

namespace {

// A kept end: "ended-{milliseconds, 13 digits}-{uuid}.json" in the project's .glimmerdeck
// folder, so that the names sort in the order the ends were kept.
constexpr std::string_view kKeptPrefix = "ended-";
constexpr std::string_view kKeptSuffix = ".json";
constexpr std::size_t kKeptNameSize = 6 + 13 + 1 + 36 + 5;
// What a kept end may take: a turn's reply and notice are cut to far less.
constexpr std::uint64_t kKeptEndBytes = 16'000'000;

// How long the first wait for the hold lasts before the page is told that the job is saving.
constexpr std::chrono::milliseconds kQuietWait{1000};

bool is_kept_name(std::string_view name) {
  return name.size() == kKeptNameSize && name.substr(0, kKeptPrefix.size()) == kKeptPrefix &&
         name.substr(name.size() - kKeptSuffix.size()) == kKeptSuffix;
}

fs::path kept_path(const std::string& name) { return fs::path(".glimmerdeck") / name; }

// Opens a kept end beneath the project, no link followed; -1 when it cannot be.
UniqueFd open_kept(const fs::path& project, const std::string& name) {
  BeneathFolder folder;
  UniqueFd file;
  if (folder.open(project) != 0 ||
      open_beneath(folder.fd(), kept_path(name), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0,
                   file) != 0)
    return UniqueFd();
  return file;
}

// Whether the job that kept the end still waits to save it: it holds its file locked meanwhile.
bool job_waits(const fs::path& project, const std::string& name) {
  const UniqueFd file = open_kept(project, name);
  return file.valid() && lock_open_file(file.get(), LOCK_EX | LOCK_NB) == EWOULDBLOCK;
}

// The names of the ends kept in the project, oldest first; with `left_only`, only those whose
// job no longer waits (its application closed).
std::vector<std::string> kept_names(const fs::path& project, bool left_only = false) {
  BeneathFolder folder;
  UniqueFd meta_folder;
  if (folder.open(project) != 0 || folder.folder(".glimmerdeck", false, meta_folder) != 0)
    return {};
  std::vector<std::string> names;
  for (auto& name : folder_entry_names(meta_folder.get()))
    if (is_kept_name(name) && !(left_only && job_waits(project, name)))
      names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> text_of(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::vector<std::string>> texts_of(const Json& object, const char* key) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end()) return out;
  if (!it->is_array()) return std::nullopt;
  for (const auto& item : *it) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<ChatEntry> entry_of(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  ChatEntry entry;
  auto id = text_of(value, "id");
  auto kind = text_of(value, "kind");
  auto text = text_of(value, "text");
  auto activity = texts_of(value, "activity");
  auto attachments = texts_of(value, "attachments");
  auto at = value.find("at");
  if (!id || !kind || !text || !activity || !attachments || at == value.end() ||
      !at->is_number_integer())
    return std::nullopt;
  entry.id = std::move(*id);
  entry.kind = std::move(*kind);
  entry.text = std::move(*text);
  entry.activity = std::move(*activity);
  entry.attachments = std::move(*attachments);
  entry.at = at->get<std::int64_t>();
  return entry;
}

// A kept end and the notice that tells of it when someone else saves it.
struct KeptEnd {
  JobEnd end;
  ChatEntry late;
};

std::string kept_text(const JobEnd& end, const ChatEntry& late) {
  Json out = Json::object();
  if (end.sets_session) out["sessionId"] = end.session ? Json(*end.session) : Json(nullptr);
  out["entries"] = chat_to_json(end.entries);
  if (end.last_render) out["lastRender"] = *end.last_render;
  out["late"] = chat_entry_to_json(late);
  return dump_pretty(out);
}

// A kept end as it was written; nothing when the file is not one (it is then left alone).
std::optional<KeptEnd> read_kept(const fs::path& project, const std::string& name) {
  auto text = read_stored_file(project, kept_path(name), kKeptEndBytes);
  if (!text) return std::nullopt;
  auto value = parse_json_strict(*text);
  if (!value || !value->is_object()) return std::nullopt;
  KeptEnd kept;
  if (auto it = value->find("sessionId"); it != value->end()) {
    if (!it->is_null() && !it->is_string()) return std::nullopt;
    kept.end.sets_session = true;
    if (it->is_string()) kept.end.session = it->get<std::string>();
  }
  auto entries = value->find("entries");
  if (entries == value->end() || !entries->is_array()) return std::nullopt;
  for (const auto& item : *entries) {
    auto entry = entry_of(item);
    if (!entry) return std::nullopt;
    kept.end.entries.push_back(std::move(*entry));
  }
  if (value->contains("lastRender")) {
    kept.end.last_render = text_of(*value, "lastRender");
    if (!kept.end.last_render) return std::nullopt;
  }
  auto late = value->find("late");
  if (late == value->end()) return std::nullopt;
  auto notice = entry_of(*late);
  if (!notice) return std::nullopt;
  kept.late = std::move(*notice);
  return kept;
}

// Writes the end beside the project's records and locks it for as long as `lock` is held, so
// that a start of the application in the meantime leaves it to this job; its name, or nothing
// when it could not be written (the job then saves it from memory once it has the hold).
std::optional<std::string> keep(const fs::path& project, const JobEnd& end, UniqueFd& lock) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%013lld", static_cast<long long>(now_millis()));
  const std::string name =
      std::string(kKeptPrefix) + stamp + "-" + new_uuid_v4() + std::string(kKeptSuffix);
  ChatEntry late = new_chat_entry("notice", end.last_render ? kLateRenderText : kLateReplyText);
  if (!write_stored_file(project, kept_path(name), kept_text(end, late), kKeptEndBytes))
    return std::nullopt;
  lock = open_kept(project, name);
  if (lock.valid()) (void)lock_open_file(lock.get(), LOCK_EX | LOCK_NB);
  return name;
}

void put_entry(std::vector<ChatEntry>& chat, const ChatEntry& entry) {
  for (auto& existing : chat) {
    if (existing.id == entry.id) {
      existing = entry;
      return;
    }
  }
  chat.push_back(entry);
}

// Under the work hold: saves the ends kept in the project (with `left_only`, those whose job no
// longer waits), oldest first, each with its notice unless it is `own` (the caller's own, whose
// page saw it), then `fresh` when given; removes the kept files once both records are written.
// A kept file that cannot be read stays as it is.
Result<void> save_under_hold(const ProjectHandle& project, const std::optional<std::string>& own,
                             const JobEnd* fresh, bool left_only = false) {
  GD_CHECK(project_still_there(project));
  std::vector<std::pair<std::string, KeptEnd>> kept;
  for (const auto& name : kept_names(project.folder, left_only))
    if (auto end = read_kept(project.folder, name)) kept.emplace_back(name, std::move(*end));
  if (kept.empty() && !fresh) return {};

  GD_TRY(meta, read_project_meta(project.folder));
  GD_TRY(chat, load_chat(project));
  bool chat_changed = false;
  const auto apply = [&](const JobEnd& end) {
    if (end.sets_session) meta.sessionId = end.session;
    if (end.last_render) meta.lastRender = end.last_render;
    for (const auto& entry : end.entries) put_entry(chat, entry);
    chat_changed = chat_changed || !end.entries.empty();
  };
  for (auto& [name, end] : kept) {
    apply(end.end);
    if (name != own) {
      end.late.at = now_millis();
      put_entry(chat, end.late);
      chat_changed = true;
    }
  }
  if (fresh) apply(*fresh);
  meta.updatedAt = now_millis();
  GD_CHECK(write_project_meta(project.folder, meta));
  if (chat_changed) {
    const std::string text = chat_file_text(chat);
    if (text.size() > kMaxChatBytes) return fail(kChatFullText);
    GD_CHECK(write_stored_file(project.folder, kChatFile, text, kMaxChatBytes));
  }

  BeneathFolder folder;
  UniqueFd meta_folder;
  if (folder.open(project.folder) == 0 && folder.folder(".glimmerdeck", false, meta_folder) == 0)
    for (const auto& [name, end] : kept) ::unlinkat(meta_folder.get(), name.c_str(), 0);
  return {};
}

}  // namespace

Result<void> save_job_end(const ProjectHandle& project, const JobEnd& end,
                          const std::function<void()>& on_wait) {
  if (auto hold = project.store->hold_for_work(std::chrono::milliseconds(0)))
    return save_under_hold(project, std::nullopt, &end);
  else if (hold.error() != kProjectsBusy)
    return fail(hold.error());
  // Kept on disk before any wait: the application may close while it waits.
  UniqueFd own_lock;
  const auto own = keep(project.folder, end, own_lock);
  // There is no point at which the end is given up: each wait is bounded, and the wait as a
  // whole lasts until the lock is had. The page lets the user stop watching it meanwhile.
  std::chrono::milliseconds wait = kQuietWait;
  bool told = false;
  for (;;) {
    if (auto hold = project.store->hold_for_work(wait))
      return save_under_hold(project, own, own ? nullptr : &end);
    else if (hold.error() != kProjectsBusy)
      return fail(hold.error());
    if (!told && on_wait) on_wait();
    told = true;
    wait = kLockFileWaitLimit;
  }
}

Result<void> save_kept_job_ends(const ProjectHandle& project) {
  if (kept_names(project.folder).empty()) return {};
  auto hold = project.store->hold_for_work();
  if (!hold) return fail(hold.error());
  return save_under_hold(project, std::nullopt, nullptr);
}

void save_left_job_ends(ProjectStore& store) {
  std::error_code ec;
  fs::directory_iterator it(store.root(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto project = open_project(store, it->path().filename().native());
    if (!project || kept_names(project->folder, true).empty()) continue;
    if (auto hold = store.hold_for_work())
      (void)save_under_hold(*project, std::nullopt, nullptr, true);
  }
}

}  // namespace gd

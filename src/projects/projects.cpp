// Projects on disk: the id rule, project.json, creation, listing, the last render and deletion.
#include "projects/projects.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <random>

#include "core/beneath.h"
#include "core/files.h"
#include "core/text.h"
#include "projects/chat.h"
#include "projects/instruction_files.h"
#include "projects/stored_json.h"
#include "projects/templates.h"

namespace gd {
namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalidId = "That project id is not valid.";
constexpr const char* kMissingProject = "That project no longer exists.";
constexpr size_t kMaxTitleChars = 120;

bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Whether a name is one new_uuid_v4 makes: 36 lower-case characters, hyphenated 8-4-4-4-12,
// version 4 and the RFC 4122 variant. Only the store names folders this way.
bool is_store_made_id(std::string_view name) {
  if (name.size() != 36) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return name[14] == '4' && std::string_view("89ab").find(name[19]) != std::string_view::npos;
}

// The files create_project writes into a new project folder before its project.json, in the
// order it writes them, with their texts. The start's clean-up knows a creation cut short by
// them.
struct CreationFile {
  std::string_view name;
  std::string_view text;
};
std::array<CreationFile, 4> creation_files() {
  return {{{kHyperframesProjectName, hyperframes_project_file()},
           {kClaudeInstructionsName, authoring_guide()},
           {kAgentsInstructionsName, authoring_guide()},
           {kGsapFileName, gsap_library()}}};
}

// Whether `name` in the folder open at `dir` is a regular file (no link, no FIFO: nothing that
// can block) whose bytes are `text` or a beginning of it, as a write cut short leaves it.
// Reads no more than the text's size. `seen` gets the file's identity.
bool holds_beginning_of(int dir, const std::string& name, std::string_view text,
                        struct stat& seen) {
  if (::fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
      static_cast<std::uint64_t>(seen.st_size) > text.size())
    return false;
  UniqueFd file(
      ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  std::string bytes;
  if (!file.valid() || read_open_file(file.get(), bytes, text.size()) != 0) return false;
  if (::fstat(file.get(), &seen) != 0) return false;
  return text.substr(0, bytes.size()) == bytes;
}

// Whether `name` in the folder open at `dir` is still the file `seen` (not replaced since).
bool still_the_file(int dir, const std::string& name, const struct stat& seen) {
  struct stat now {};
  return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == seen.st_dev && now.st_ino == seen.st_ino;
}

// Removes one project folder (named `name` in the root open at `root_fd`) that a creation cut
// short: only when it holds nothing but what create_project writes before project.json: its
// files, each whole or a beginning of its text, and an empty .glimmerdeck folder (each may be
// missing). Any other entry, a file whose bytes differ, a link or anything else in place of
// one of them, or anything inside .glimmerdeck keeps the folder as it is. No link is followed,
// and folders are only ever removed empty (rmdir), so a file that appears meanwhile keeps them.
void remove_when_unmade(int root_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(root_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
    return;
  UniqueFd folder(::openat(root_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return;
  const auto made = creation_files();
  const auto entries = folder_entry_names(folder.get(), made.size() + 2);
  if (entries.size() > made.size() + 1) return;
  std::vector<std::pair<std::string, struct stat>> files;
  bool hidden = false;
  for (const auto& entry : entries) {
    if (entry == ".glimmerdeck") {
      struct stat hidden_st {};
      if (::fstatat(folder.get(), entry.c_str(), &hidden_st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(hidden_st.st_mode))
        return;
      hidden = true;
      continue;
    }
    const auto file = std::find_if(made.begin(), made.end(),
                                   [&](const CreationFile& f) { return f.name == entry; });
    struct stat seen {};
    if (file == made.end() || !holds_beginning_of(folder.get(), entry, file->text, seen)) return;
    files.emplace_back(entry, seen);
  }
  // .glimmerdeck first: its rmdir is the test that it is empty, and fails when it is not.
  if (hidden && ::unlinkat(folder.get(), ".glimmerdeck", AT_REMOVEDIR) != 0) return;
  for (const auto& [file, seen] : files)
    if (!still_the_file(folder.get(), file, seen) || ::unlinkat(folder.get(), file.c_str(), 0) != 0)
      return;
  ::unlinkat(root_fd, name.c_str(), AT_REMOVEDIR);
}

void fill_random(unsigned char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::getrandom(buf + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == size) return;
  // The system call is missing or refused: the random device serves instead.
  std::random_device device;
  for (; got < size; ++got) buf[got] = static_cast<unsigned char>(device());
}

Result<ProjectMeta> meta_from_stored(JsonReader& reader) {
  if (reader.next_kind() != JsonItem::Kind::object)
    return json_invalid_type(reader.take(), "struct ProjectMeta");
  ProjectMeta meta;
  bool has_id = false, has_title = false, has_created = false, has_updated = false,
       has_agent = false;
  std::string key;
  reader.enter();
  while (reader.next_member(key)) {
    if (key == "id") {
      GD_TRY(v, json_string(reader.take()));
      meta.id = std::move(v);
      has_id = true;
    } else if (key == "title") {
      GD_TRY(v, json_string(reader.take()));
      meta.title = std::move(v);
      has_title = true;
    } else if (key == "createdAt") {
      GD_TRY(v, json_i64(reader.take()));
      meta.createdAt = v;
      has_created = true;
    } else if (key == "updatedAt") {
      GD_TRY(v, json_i64(reader.take()));
      meta.updatedAt = v;
      has_updated = true;
    } else if (key == "agent") {
      GD_TRY(v, json_string(reader.take()));
      meta.agent = std::move(v);
      has_agent = true;
    } else if (key == "sessionId") {
      GD_TRY(v, json_optional_string(reader.take()));
      meta.sessionId = std::move(v);
    } else if (key == "lastRender") {
      GD_TRY(v, json_optional_string(reader.take()));
      meta.lastRender = std::move(v);
    } else {
      reader.take();
    }
  }
  const TextPlace end = reader.place();
  if (!has_id) return json_missing_field("id", end);
  if (!has_title) return json_missing_field("title", end);
  if (!has_created) return json_missing_field("createdAt", end);
  if (!has_updated) return json_missing_field("updatedAt", end);
  if (!has_agent) return json_missing_field("agent", end);
  return meta;
}

}  // namespace

Json project_meta_to_json(const ProjectMeta& meta) {
  Json j = Json::object();
  j["id"] = meta.id;
  j["title"] = meta.title;
  j["createdAt"] = meta.createdAt;
  j["updatedAt"] = meta.updatedAt;
  j["agent"] = meta.agent;
  j["sessionId"] = meta.sessionId ? Json(*meta.sessionId) : Json(nullptr);
  j["lastRender"] = meta.lastRender ? Json(*meta.lastRender) : Json(nullptr);
  return j;
}

std::string project_meta_file_text(const ProjectMeta& meta) {
  return dump_pretty(project_meta_to_json(meta));
}

std::int64_t now_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string new_uuid_v4() {
  unsigned char b[16];
  fill_random(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[b[i] >> 4]);
    out.push_back(digits[b[i] & 0x0F]);
  }
  return out;
}

std::string clean_title(std::string_view title) {
  std::string trimmed = trim_unicode(title);
  size_t chars = 0;
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) continue;
    if (chars == kMaxTitleChars) {
      trimmed.resize(i);
      break;
    }
    ++chars;
  }
  return trimmed;
}

bool is_project_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), is_id_char);
}

Result<fs::path> project_dir(const ProjectStore& store, std::string_view id) {
  if (!is_project_id(id)) return fail(kInvalidId);
  fs::path folder = store.root() / std::string(id);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(kMissingProject);
  return folder;
}

Result<ProjectHandle> open_project(ProjectStore& store, std::string_view id) {
  GD_TRY(folder, project_dir(store, id));
  return ProjectHandle{&store, std::string(id), std::move(folder)};
}

Result<void> project_still_there(const ProjectHandle& project) {
  struct stat st;
  if (::stat(project.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(kMissingProject);
  return {};
}

Result<fs::path> project_meta_path(const ProjectStore& store, std::string_view id) {
  GD_TRY(folder, project_dir(store, id));
  return folder / kProjectMetaFile;
}

Result<ProjectMeta> read_project_meta(const fs::path& project) {
  return read_stored_json<ProjectMeta>(project, kProjectMetaFile, kMaxProjectMetaBytes,
                                       meta_from_stored);
}

Result<void> write_project_meta(const fs::path& project, const ProjectMeta& meta) {
  return write_stored_file(project, kProjectMetaFile, project_meta_file_text(meta),
                           kMaxProjectMetaBytes);
}

Result<ProjectMeta> create_project(ProjectStore& store, const std::string& title,
                                   const std::string& agent) {
  const std::string id = new_uuid_v4();
  const fs::path folder = store.root() / id;
  std::error_code ignored;  // a root that cannot be made shows in the next step
  fs::create_directories(store.root(), ignored);
  // Held from the folder's making to its last file: a start's clean-up, in this process or
  // another, leaves the folder alone meanwhile and later finds a whole project. Nothing is
  // made when the hold cannot be had.
  const auto hold = store.hold_for_work();
  if (!hold) return fail(hold.error());
  if (::mkdir(folder.c_str(), 0777) != 0)
    return fail("Could not create the project: " + os_error_text(errno));
  BeneathFolder project;
  UniqueFd hidden;
  int e = project.open(folder);
  if (e == 0) e = project.folder(".glimmerdeck", true, hidden);
  if (e != 0) return fail("Could not create the project: " + beneath_error_text(e));
  for (const auto& [name, text] : creation_files()) {
    if (int e = project.write_in_place(std::string(name), text))
      return fail("Could not create the project: " + beneath_error_text(e));
  }
  ProjectMeta meta;
  meta.id = id;
  meta.title = clean_title(title);
  meta.createdAt = meta.updatedAt = now_millis();
  meta.agent = agent;
  GD_CHECK(write_project_meta(folder, meta));
  GD_CHECK(write_chat(folder, {}));
  return meta;
}

std::vector<ProjectMeta> list_projects(const ProjectStore& store) {
  std::vector<ProjectMeta> projects;
  std::error_code ec;
  fs::directory_iterator it(store.root(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto meta = read_project_meta(it->path());
    if (meta) projects.push_back(std::move(*meta));
  }
  std::stable_sort(
      projects.begin(), projects.end(),
      [](const ProjectMeta& a, const ProjectMeta& b) { return a.updatedAt > b.updatedAt; });
  return projects;
}

void remove_interrupted_saves(ProjectStore& store) {
  std::error_code ec;
  fs::directory_iterator it(store.root(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (!it->is_directory(ignored)) continue;
    auto left = [&](const char* file) {
      struct stat st {};
      const fs::path temp = it->path() / temporary_sibling(file);
      return ::lstat(temp.c_str(), &st) == 0;
    };
    if (!left(kProjectMetaFile) && !left(kChatFile)) continue;
    // A save under way, in this process or another, holds the lock file shared until its
    // temporary file has been renamed. When the store's locks are not free at once, the
    // folder is left for a later start: a start never waits on them.
    const auto hold = store.try_hold_for_clean_up();
    if (!hold) continue;
    for (const char* file : {kProjectMetaFile, kChatFile})
      remove_temporary_sibling(it->path(), file);
  }
}

void remove_interrupted_creations(ProjectStore& store) {
  const UniqueFd root(::open(store.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return;
  for (const auto& name : folder_entry_names(root.get())) {
    if (!is_store_made_id(name)) continue;
    // A folder that has its project.json is a project: passed over without waiting.
    struct stat meta {};
    if (::fstatat(root.get(), (name + "/" + kProjectMetaFile).c_str(), &meta,
                  AT_SYMLINK_NOFOLLOW) == 0)
      continue;
    // Every creation, in this process or another, holds the lock file shared from its
    // folder's making to its last file: under it held exclusively, a creation under way is
    // never taken for one that was cut short. When the store's locks are not free at once,
    // the folder is left for a later start.
    const auto hold = store.try_hold_for_clean_up();
    if (!hold) continue;
    remove_when_unmade(root.get(), name);
  }
}

Result<ProjectMeta> load_project_meta(const ProjectStore& store, std::string_view id) {
  GD_TRY(folder, project_dir(store, id));
  return read_project_meta(folder);
}

Result<ProjectMeta> update_project_meta(ProjectStore& store, std::string_view id,
                                        const std::function<void(ProjectMeta&)>& change) {
  GD_TRY(project, open_project(store, id));
  return update_project_meta(project, change);
}

Result<ProjectMeta> update_project_meta(const ProjectHandle& project,
                                        const std::function<void(ProjectMeta&)>& change,
                                        std::chrono::milliseconds wait) {
  const auto hold = project.store->hold_for_work(wait);
  if (!hold) return fail(hold.error());
  GD_CHECK(project_still_there(project));
  GD_TRY(meta, read_project_meta(project.folder));
  change(meta);
  meta.updatedAt = now_millis();
  GD_CHECK(write_project_meta(project.folder, meta));
  return std::move(meta);
}

Result<ProjectMeta> set_last_render(ProjectStore& store, std::string_view id,
                                    const std::string& path) {
  GD_TRY(project, open_project(store, id));
  return set_last_render(project, path);
}

Result<ProjectMeta> set_last_render(const ProjectHandle& project, const std::string& path,
                                    std::chrono::milliseconds wait) {
  return update_project_meta(
      project, [&](ProjectMeta& meta) { meta.lastRender = path; }, wait);
}

Result<void> delete_project(const ProjectStore& store, std::string_view id) {
  GD_TRY(folder, project_dir(store, id));
  const auto hold = store.hold_against_clean_up();
  if (!hold) return fail(hold.error());
  // remove_all examines entries without following links: a project folder that is itself a
  // link loses only the link, and links inside it are removed, never their targets.
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) return fail("Could not delete the project: " + os_error_text(ec.value()));
  return {};
}

}  // namespace gd

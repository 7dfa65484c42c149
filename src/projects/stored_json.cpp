// The project store's JSON files: reading beneath the project folder, and durable writes
// within the files' read limits.
#include "projects/stored_json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/beneath.h"
#include "core/files.h"

namespace gd {
namespace {

// The path as it appears in messages: any invalid UTF-8 shown as U+FFFD.
std::string shown(const std::filesystem::path& path) { return utf8_lossy(path.string()); }

}  // namespace

// replace_extension swaps only the last extension, so "project.json" becomes "project.json.tmp"
// and "chat.json" becomes "chat.json.tmp"; a name without an extension gets ".json.tmp" added.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp.replace_extension("json.tmp");
  return temp;
}

Result<std::string> read_stored_file(const std::filesystem::path& project,
                                     const std::filesystem::path& relative, std::uint64_t limit,
                                     bool* missing) {
  std::string text;
  BeneathFolder folder;
  int e = folder.open(project);
  if (e == 0) e = folder.read(relative, text, limit);
  // ENOTDIR counts as missing too, so a plain file standing where a folder on the way should be
  // reads as "no such file". A project folder that cannot be found at all is also reported this
  // way.
  if (missing) *missing = e == ENOENT || e == ENOTDIR;
  // When no `missing` pointer is given, a missing file falls through to the error below instead of
  // giving an empty text.
  if (missing && *missing) return std::string();
  if (e != 0)
    return fail(
        fmt("Could not read {}: {}", shown(project / relative), beneath_error_text(e, limit)));
  return text;
}

Result<void> write_stored_file(const std::filesystem::path& project,
                               const std::filesystem::path& relative, std::string_view text,
                               std::uint64_t limit) {
  // This check comes before the folder is opened, so an oversized record leaves the existing file
  // alone and creates no temporary sibling.
  if (text.size() > limit)
    return fail(
        fmt("Could not save {}: it would be larger than {}, more than the application "
            "reads back",
            shown(project / relative), byte_size_text(limit)));
  BeneathFolder folder;
  int e = folder.open(project);
  if (e == 0)
    e = folder.write_durably(relative, temporary_sibling(relative.filename()).native(), text);
  if (e != 0) {
    // This runs after every failure, including a failed open of the project folder; in that case
    // the removal simply returns having done nothing.
    remove_temporary_sibling(project, relative);
    return fail(fmt("Could not save {}: {}", shown(project / relative), beneath_error_text(e)));
  }
  return {};
}

void remove_temporary_sibling(const std::filesystem::path& project,
                              const std::filesystem::path& relative) {
  BeneathFolder folder;
  UniqueFd parent;
  if (folder.open(project) != 0) return;
  int dir = folder.fd();
  // A relative path with folders is resolved step by step through BeneathFolder, so that no part
  // of the way to the temporary sibling escapes the project folder.
  if (relative.has_parent_path()) {
    if (folder.folder(relative.parent_path(), false, parent) != 0) return;
    dir = parent.get();
  }
  const std::string temp = temporary_sibling(relative.filename()).native();
  struct stat st;
  // AT_SYMLINK_NOFOLLOW makes a link under the temporary name report itself as a link, not a
  // regular file, so it is left in place. Only a regular file is unlinked, and any unlink error is
  // ignored.
  if (::fstatat(dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    ::unlinkat(dir, temp.c_str(), 0);
}

}  // namespace gd

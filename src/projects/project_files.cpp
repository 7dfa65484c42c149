// The walk that gathers a project's composition text files.
#include "projects/project_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/text.h"
#include "projects/projects.h"

namespace gd {
namespace {

bool is_skipped_folder(std::string_view name) {
  return name == ".git" || name == "renders" || name == ".glimmerdeck" || name == ".hyperframes" ||
         name == "node_modules";
}

// The text after the name's last '.', where a name whose only '.' is its first character has
// no extension; a candidate when that text, ASCII lower-cased, is js, css or html.
bool is_composition_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "js" || ext == "css" || ext == "html";
}

// Reads a regular file of at most kMaxProjectFileBytes. The file is opened without following a
// link and without blocking (a FIFO swapped in after the listing cannot hang the caller), and
// the type and size are checked on the opened file, so what is read is what was checked.
bool read_small_regular_file(int dir_fd, const char* name, std::string& out) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProjectFileBytes) {
    ::close(fd);
    return false;
  }
  // Read straight into the text, one byte more than checked so that growth shows.
  const size_t expected = static_cast<size_t>(st.st_size);
  out.resize(expected + 1);
  size_t got = 0;
  bool ok = true;
  for (;;) {
    if (got == out.size()) {
      // A file that grew past the limit since it was checked is left out too.
      if (static_cast<std::int64_t>(got) > kMaxProjectFileBytes) {
        ok = false;
        break;
      }
      out.resize(std::min<size_t>(out.size() * 2, kMaxProjectFileBytes + 1));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  ::close(fd);
  return ok;
}

// Walks the folder open at `fd` (taken over and closed) at `depth`; `prefix` is its relative
// path with a trailing '/', empty for the project folder.
void walk(int fd, const std::string& prefix, int depth, ProjectFiles& files) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  const int dir_fd = ::dirfd(dir);
  std::string text;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A name that is not UTF-8 cannot be named from a composition's own (UTF-8) text, and its
    // text form would replace the bad bytes with U+FFFD, so two such names, or one and a name
    // that really holds U+FFFD, would become one key and the listing would keep whichever the
    // folder happened to list last. Every such entry is left out, as a file whose content is
    // not UTF-8 is.
    if (!is_valid_utf8(name)) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = static_cast<unsigned char>(IFTODT(st.st_mode));
    }
    if (type == DT_DIR) {
      if (is_skipped_folder(name) || depth + 1 > kMaxProjectFileDepth) continue;
      int sub = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walk(sub, prefix + name + "/", depth + 1, files);
      continue;
    }
    // Links, FIFOs, sockets and devices named like scripts are never opened.
    if (type != DT_REG || !is_composition_name(name)) continue;
    if (!read_small_regular_file(dir_fd, name, text) || !is_valid_utf8(text)) continue;
    files.insert_or_assign(prefix + name, std::move(text));
    text = std::string();
  }
  ::closedir(dir);
}

}  // namespace

ProjectFiles walk_project_files(const std::filesystem::path& folder) {
  ProjectFiles files;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk(fd, "", 0, files);
  return files;
}

Result<ProjectFiles> list_project_files(const ProjectStore& store, std::string_view project_id) {
  GD_TRY(folder, project_dir(store, project_id));
  return walk_project_files(folder);
}

Json project_files_to_json(ProjectFiles files) {
  Json object = Json::object();
  for (auto& [path, text] : files) object[path] = std::move(text);
  return object;
}

}  // namespace gd

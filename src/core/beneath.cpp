// Resolution beneath a folder without links: openat2 where the kernel has it, else by hand.
#include "core/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace gd {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The names of a relative path, or EXDEV for one that is absolute, empty, or holds "." or "..".
int split_names(const std::filesystem::path& relative, std::vector<std::string>& names) {
  if (relative.empty() || relative.is_absolute()) return EXDEV;
  for (const auto& part : relative) {
    const std::string& name = part.native();
    if (name.empty()) continue;  // a trailing '/'
    if (name == "." || name == "..") return EXDEV;
    names.push_back(name);
  }
  return names.empty() ? EXDEV : 0;
}

// Whether the kernel offers openat2: asked once, with a harmless open of the folder itself.
bool have_openat2() {
  static const bool present = [] {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
    if (fd >= 0) {
      ::close(static_cast<int>(fd));
      return true;
    }
    // Missing, or refused by a system-call filter: the checks are done by hand instead.
    return errno != ENOSYS && errno != EPERM;
  }();
  return present;
}

// An open that refused a link as its last component says ELOOP; with O_DIRECTORY some
// kernels say ENOTDIR instead, so the entry is looked at to tell the two apart.
int last_component_error(int dir_fd, const std::string& name, int err) {
  if (err != ENOTDIR) return err;
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return ELOOP;
  return err;
}

}  // namespace

int open_beneath_by_hand(int root_fd, const std::filesystem::path& relative, int flags, mode_t mode,
                         UniqueFd& out) {
  std::vector<std::string> names;
  if (int e = split_names(relative, names)) return e;
  UniqueFd current;
  int dir = root_fd;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    int fd = ::openat(dir, names[i].c_str(), kFolderFlags | O_NOFOLLOW);
    if (fd < 0) return last_component_error(dir, names[i], errno);
    current.reset(fd);
    dir = current.get();
  }
  int fd = ::openat(dir, names.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return last_component_error(dir, names.back(), errno);
  out.reset(fd);
  return 0;
}

int open_beneath(int root_fd, const std::filesystem::path& relative, int flags, mode_t mode,
                 UniqueFd& out) {
  if (!have_openat2()) return open_beneath_by_hand(root_fd, relative, flags, mode, out);
  std::vector<std::string> names;
  if (int e = split_names(relative, names)) return e;
  open_how how{};
  // RESOLVE_NO_SYMLINKS refuses a link as the last component too (ELOOP); O_NOFOLLOW would
  // make some opens say ENOTDIR instead.
  how.flags = static_cast<std::uint64_t>((flags & ~O_NOFOLLOW) | O_CLOEXEC);
  // openat2 refuses a mode without O_CREAT or O_TMPFILE.
  how.mode = ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) {
      out.reset(static_cast<int>(fd));
      return 0;
    }
    // EAGAIN: a rename elsewhere raced the lookup; it is safe to ask again.
    if (errno == EINTR || errno == EAGAIN) continue;
    return errno;
  }
}

int make_folder_beneath(int root_fd, const std::filesystem::path& relative, UniqueFd& out) {
  std::vector<std::string> names;
  if (int e = split_names(relative, names)) return e;
  std::filesystem::path walked;
  for (const auto& name : names) {
    walked /= name;
    UniqueFd parent;
    int parent_fd = root_fd;
    if (walked.has_parent_path()) {
      if (int e = open_beneath(root_fd, walked.parent_path(), kFolderFlags, 0, parent)) return e;
      parent_fd = parent.get();
    }
    if (::mkdirat(parent_fd, name.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return open_beneath(root_fd, relative, kFolderFlags, 0, out);
}

int BeneathFolder::open(const std::filesystem::path& folder) {
  path_ = folder;
  int fd = ::open(folder.c_str(), kFolderFlags);
  if (fd < 0) return errno;
  fd_.reset(fd);
  return 0;
}

int BeneathFolder::read(const std::filesystem::path& relative, std::string& out,
                        std::uint64_t limit) const {
  UniqueFd fd;
  if (int e = open_beneath(fd_.get(), relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, fd)) return e;
  return read_open_file(fd.get(), out, limit);
}

int BeneathFolder::write_in_place(const std::filesystem::path& relative,
                                  std::string_view bytes) const {
  UniqueFd fd;
  if (int e =
          open_beneath(fd_.get(), relative, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666, fd))
    return e == ENXIO ? kNotRegularFile : e;
  int e = write_open_file(fd.get(), bytes);
  if (::close(fd.release()) != 0 && e == 0) e = errno;
  return e;
}

int BeneathFolder::write_durably(const std::filesystem::path& relative,
                                 const std::string& temp_name, std::string_view bytes) const {
  std::vector<std::string> names;
  if (int e = split_names(relative, names)) return e;
  UniqueFd parent;
  int dir = fd_.get();
  if (names.size() > 1) {
    std::filesystem::path folder;
    for (size_t i = 0; i + 1 < names.size(); ++i) folder /= names[i];
    if (int e = open_beneath(fd_.get(), folder, kFolderFlags, 0, parent)) return e;
    dir = parent.get();
  }
  return write_file_durably_at(dir, names.back(), temp_name, bytes);
}

int BeneathFolder::folder(const std::filesystem::path& relative, bool create, UniqueFd& out) const {
  if (create) return make_folder_beneath(fd_.get(), relative, out);
  return open_beneath(fd_.get(), relative, kFolderFlags, 0, out);
}

std::string beneath_error_text(int err, std::uint64_t limit) {
  if (err == ELOOP) return "a link is in the way, and links inside a project are not followed";
  if (err == EXDEV) return "the path leads outside the project";
  return file_error_text(err, limit);
}

}  // namespace gd

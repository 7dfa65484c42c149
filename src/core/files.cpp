// File helpers that report the operating system's error number instead of throwing.
#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/text.h"
#include "core/unique_fd.h"

namespace gd {
namespace {

// The kind of file open at `fd`: 0 for a regular file, else EISDIR, kNotRegularFile or errno.
int regular_file_check(int fd, struct stat& st) {
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
}

// Opening for writing without blocking: a FIFO without a reader (and a socket) answers ENXIO.
int writing_open_error(int err) { return err == ENXIO ? kNotRegularFile : err; }

}  // namespace

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

std::string byte_size_text(std::uint64_t bytes) {
  if (bytes >= 1'000'000 && bytes % 1'000'000 == 0)
    return std::to_string(bytes / 1'000'000) + " MB";
  if (bytes >= 1'000 && bytes % 1'000 == 0) return std::to_string(bytes / 1'000) + " kB";
  return std::to_string(bytes) + " bytes";
}

namespace {

constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

std::string file_error_text(int err, std::uint64_t limit) {
  if (err == kNotRegularFile) return "the file is not a regular file";
  if (err == kFileTooLarge) return "the file is larger than " + byte_size_text(limit);
  return os_error_text(err);
}

int read_open_file(int fd, std::string& out, std::uint64_t limit) {
  out.clear();
  struct stat st;
  if (int e = regular_file_check(fd, st)) return e;
  if (static_cast<std::uint64_t>(st.st_size) > limit) return kFileTooLarge;
  // Read straight into the text, one byte more than the size so that growth shows; files of
  // the kernel's own (size 0) grow the text as they are read, never past the limit.
  std::string text;
  text.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (got > limit) return kFileTooLarge;
      text.resize(static_cast<size_t>(
          std::min<std::uint64_t>(std::max<std::uint64_t>(text.size() * 2, 4096), limit + 1)));
    }
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > limit) return kFileTooLarge;
  text.resize(got);
  out = std::move(text);
  return 0;
}

int read_file(const fs::path& path, std::string& out, std::uint64_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  return read_open_file(fd.get(), out, limit);
}

int check_regular_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  struct stat st;
  return regular_file_check(fd.get(), st);
}

int write_open_file(int fd, std::string_view bytes) {
  struct stat st;
  if (int e = regular_file_check(fd, st)) return e;
  if (::ftruncate(fd, 0) != 0) return errno;
  return write_all(fd, bytes);
}

int write_file_in_place(const fs::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), kWriteFlags, 0666));
  if (!fd.valid()) return writing_open_error(errno);
  int e = write_open_file(fd.get(), bytes);
  if (::close(fd.release()) != 0 && e == 0) e = errno;
  return e;
}

int write_file_durably_at(int dir_fd, const std::string& name, const std::string& temp,
                          std::string_view bytes) {
  UniqueFd fd(::openat(dir_fd, temp.c_str(), kWriteFlags | O_NOFOLLOW, 0666));
  if (!fd.valid()) return writing_open_error(errno);
  int e = write_open_file(fd.get(), bytes);
  if (e == 0 && ::fsync(fd.get()) != 0) e = errno;
  if (::close(fd.release()) != 0 && e == 0) e = errno;
  if (e != 0) return e;
  if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) return errno;
  // The new file is in place; a failed flush of the folder only weakens durability, and
  // reporting it would tell the caller that a save which took effect had failed.
  ::fsync(dir_fd);
  return 0;
}

int write_file_durably(const fs::path& path, const fs::path& temp, std::string_view bytes) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return errno;
  return write_file_durably_at(dir_fd.get(), path.filename().native(), temp.filename().native(),
                               bytes);
}

std::string path_text(const fs::path& path) { return path.string(); }

std::vector<std::string> folder_entry_names(int fd, size_t limit) {
  std::vector<std::string> names;
  const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  while (names.size() < limit) {
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace gd

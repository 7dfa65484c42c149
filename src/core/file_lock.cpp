// Lock files: flock() with the file systems that have none, and waits with a limit.
#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/files.h"
#include "core/text.h"

namespace gd {

int lock_open_file(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    // Some network and user-space file systems have no flock(): the work goes on unlocked, as
    // it would without the locks.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return 0;
    return errno;
  }
  return 0;
}

bool pause_before_next_try(int tries, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  if (now >= deadline) return false;
  // 1, 2, 4, 8, 16 ms, then 25 ms a try: a holder doing its few milliseconds of file work is
  // followed closely, one that stays costs little.
  const milliseconds step = std::min(milliseconds(1 << std::min(tries, 5)), milliseconds(25));
  std::this_thread::sleep_for(std::min<steady_clock::duration>(step, deadline - now));
  return true;
}

int lock_open_file_until(int fd, int operation, std::chrono::steady_clock::time_point deadline) {
  for (int tries = 0;; ++tries) {
    const int err = lock_open_file(fd, operation | LOCK_NB);
    if (err != EWOULDBLOCK || !pause_before_next_try(tries, deadline)) return err;
  }
}

std::string lock_file_unusable_text(const std::filesystem::path& path, int error) {
  switch (error) {
    case EROFS:
      return "Glimmerdeck's data folder is on a read-only disk, so nothing was changed. Make the "
             "disk writable, then try again.";
    case ENOSPC:
      return "The disk that holds Glimmerdeck's data folder is full, so nothing was changed. Free "
             "some space on it, then try again.";
    case EDQUOT:
      return "You have used up your disk quota, so nothing was changed in Glimmerdeck's data "
             "folder. Free some space, then try again.";
    case EMFILE:
      return "Glimmerdeck has too many files open, so nothing was changed. Wait for its agent "
             "turns and renders to finish, or restart Glimmerdeck, then try again.";
    case ENFILE:
      return "The computer has too many files open, so nothing was changed. Close some programs, "
             "then try again.";
    // What stands at the name, or the way to it, is not a file this user may write.
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ETXTBSY:
      return fmt(
          "The lock file {} in Glimmerdeck's data folder cannot be opened, so nothing was "
          "changed. Move away what stands at that name, or make it yours to write, then try "
          "again.",
          path_text(path.filename()));
    default:
      return fmt(
          "The lock file {} in Glimmerdeck's data folder cannot be opened, so nothing was "
          "changed: {}.",
          path_text(path.filename()), os_error_text(error));
  }
}

Result<UniqueFd> open_lock_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(lock_file_unusable_text(path, errno));
  return fd;
}

Result<UniqueFd> take_lock_file(const std::filesystem::path& path, int operation, bool* busy) {
  if (busy) *busy = false;
  GD_TRY(fd, open_lock_file(path));
  if (int err = lock_open_file(fd.get(), operation); err != 0) {
    if (err == EWOULDBLOCK && busy) *busy = true;
    return fail(fmt("Could not lock {}: {}", path_text(path), os_error_text(err)));
  }
  return std::move(fd);
}

Result<UniqueFd> take_lock_file_until(const std::filesystem::path& path, int operation,
                                      std::chrono::steady_clock::time_point deadline,
                                      const std::string& busy_text, bool* busy) {
  if (busy) *busy = false;
  GD_TRY(fd, open_lock_file(path));
  const int err = lock_open_file_until(fd.get(), operation, deadline);
  if (err == EWOULDBLOCK) {
    if (busy) *busy = true;
    return fail(busy_text);
  }
  if (err != 0) return fail(fmt("Could not lock {}: {}", path_text(path), os_error_text(err)));
  return std::move(fd);
}

}  // namespace gd

// Lock files: flock() with the file systems that have none.
#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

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

Result<UniqueFd> take_lock_file(const std::filesystem::path& path, int operation, bool* busy) {
  if (busy) *busy = false;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid())
    return fail(fmt("Could not create {}: {}", path_text(path), os_error_text(errno)));
  if (int err = lock_open_file(fd.get(), operation); err != 0) {
    if (err == EWOULDBLOCK && busy) *busy = true;
    return fail(fmt("Could not lock {}: {}", path_text(path), os_error_text(err)));
  }
  return fd;
}

}  // namespace gd

// Lock files: flock() locks that stand between processes on one data folder as well as between
// threads of one process. The projects and the sound-effects library take them.
#pragma once

#include <filesystem>
#include <optional>

#include "core/result.h"
#include "core/unique_fd.h"

namespace gd {

// Opens (creating it when missing, never through a link) the lock file at `path` and takes
// `operation` on it (flock's LOCK_SH or LOCK_EX, with LOCK_NB or not); the lock goes with the
// descriptor. On a file system without such locks the descriptor comes back unlocked, so that
// the work goes on as it would without them. Failures: "Could not create {path}: {error}" or
// "Could not lock {path}: {error}", the latter with `busy` set when LOCK_NB was asked and
// another holder has the lock.
Result<UniqueFd> take_lock_file(const std::filesystem::path& path, int operation,
                                bool* busy = nullptr);

// Takes `operation` on an open file as take_lock_file does. Returns 0, EWOULDBLOCK when
// LOCK_NB was asked and another holder has it, or another errno value. A file system without
// such locks counts as 0.
int lock_open_file(int fd, int operation);

}  // namespace gd

// Lock files: flock() locks that stand between processes on one data folder as well as between
// threads of one process. The projects and the sound-effects library take them.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/unique_fd.h"

namespace gd {

// How long a command, or an agent turn or a render before its child runs, waits for a lock file
// that another holder has before it gives up with a sentence. The end of a turn or a render never
// gives up: what the job did is kept in a file of its own and saved as soon as the lock is free
// (projects/job_end.h). The holders keep their locks for file work of a few milliseconds, so
// only a holder that has stopped (a process halted in a terminal or a debugger, a data folder on
// a network that stalls) makes anyone wait this long.
inline constexpr std::chrono::milliseconds kLockFileWaitLimit{10'000};

// Opens (creating it when missing, never through a link) the lock file at `path`. Failure:
// lock_file_unusable_text(path, the open's errno).
Result<UniqueFd> open_lock_file(const std::filesystem::path& path);

// The refusal when a lock file cannot be opened: nothing is done without the lock, since the
// other processes on the data folder would then go unguarded. Says what is wrong as the user
// can act on it, by `error` (an errno value): a read-only disk, a full disk, a used-up quota,
// too many open files; a folder, a link or a file of another user at the name (naming the file
// by its name in the data folder); else the file's name and the system's own words.
std::string lock_file_unusable_text(const std::filesystem::path& path, int error);

// Opens the lock file at `path` as open_lock_file does and takes `operation` on it (flock's
// LOCK_SH or LOCK_EX, with LOCK_NB or not); the lock goes with the descriptor. Waits without a
// limit unless LOCK_NB is asked: callers that may wait use take_lock_file_until. On a file
// system without such locks the descriptor comes back unlocked, so that the work goes on as it
// would without them. Failures: open_lock_file's, or "Could not lock {path}: {error}" with
// `busy` set when LOCK_NB was asked and another holder has the lock.
Result<UniqueFd> take_lock_file(const std::filesystem::path& path, int operation,
                                bool* busy = nullptr);

// Takes `operation` (LOCK_SH or LOCK_EX) on the lock file at `path`, trying again now and then
// until `deadline` (one try when it has passed), so that a holder that never lets go costs a
// bounded wait. Failures: open_lock_file's; `busy_text` (with `busy` set) when another holder
// still had it at the deadline; "Could not lock {path}: {error}" for another failure.
Result<UniqueFd> take_lock_file_until(const std::filesystem::path& path, int operation,
                                      std::chrono::steady_clock::time_point deadline,
                                      const std::string& busy_text, bool* busy = nullptr);

// Takes `operation` on an open file as take_lock_file does. Returns 0, EWOULDBLOCK when
// LOCK_NB was asked and another holder has it, or another errno value. A file system without
// such locks counts as 0.
int lock_open_file(int fd, int operation);

// Takes `operation` (LOCK_SH or LOCK_EX) on an open file, trying again now and then until
// `deadline` (one try when it has passed). Returns as lock_open_file does with LOCK_NB.
int lock_open_file_until(int fd, int operation, std::chrono::steady_clock::time_point deadline);

// Sleeps before the next try of a lock another holder has: a little longer at each try
// (`tries` so far), never past `deadline`. False when the deadline has passed.
bool pause_before_next_try(int tries, std::chrono::steady_clock::time_point deadline);

}  // namespace gd

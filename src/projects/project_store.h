// The holder of the projects root folder and the locks over project file work.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/file_lock.h"
#include "core/result.h"
#include "core/unique_fd.h"

namespace gd {

// The answer of project work that another holder of the store's locks kept waiting longer than
// kLockFileWaitLimit: nothing was done.
inline constexpr const char* kProjectsBusy =
    "Another Glimmerdeck window is busy with your projects and did not finish in time, so "
    "nothing was changed. Try again in a moment.";

// The store's locks as one holder has them: the store's mutex, and a flock() lock on the
// store's lock file.
struct ProjectStoreHold {
  std::unique_lock<std::mutex> mutex;
  UniqueFd lock_file;
};

class ProjectStore {
 public:
  // The lock file lies beside the root, in the data folder, so that the projects folder holds
  // only projects.
  explicit ProjectStore(std::filesystem::path root)
      : root_(std::move(root)), lock_file_(root_.parent_path() / "projects.lock") {}

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& lock_file() const { return lock_file_; }

  // Held over the creation of a project's files and over every read-modify-write of a
  // project's project.json and chat.json: the mutex (one such step at a time in this process)
  // and the lock file shared, so that the creations and saves of several processes on one data
  // folder go on side by side while a start's clean-up in any of them stays out. Waits at most
  // `limit` for them, and never holds the mutex while it waits for the lock file, so that a
  // holder of the file in another process never keeps this process's other work waiting on
  // the mutex. Failures: kProjectsBusy when the limit passed, lock_file_unusable_text when the
  // lock file cannot be opened (nothing is done unguarded), or the lock's own failure.
  Result<ProjectStoreHold> hold_for_work(std::chrono::milliseconds limit = kLockFileWaitLimit);

  // Held by a start's clean-up over one project folder: the mutex and the lock file
  // exclusively, taken only when both are free at once, so that no creation or save, in any
  // process, is under way meanwhile. Nothing when either is held or the file cannot be
  // opened: the clean-up then leaves the folder to a later start, and never waits.
  std::optional<ProjectStoreHold> try_hold_for_clean_up();

  // The lock file shared, without the mutex: held over the removal of a project, so that no
  // start's clean-up takes a folder whose files are going for a creation cut short and removes
  // entries under the removal's feet. Waits at most `limit`; failures as hold_for_work's.
  Result<UniqueFd> hold_against_clean_up(
      std::chrono::milliseconds limit = kLockFileWaitLimit) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path lock_file_;
  // Taken by trying it until a deadline (it is held only over short file work), not with a
  // timed wait: ThreadSanitizer does not follow the timed lock std::timed_mutex makes, and
  // reports the end of every hold as the unlock of a mutex nobody held.
  std::mutex mutex_;
};

}  // namespace gd

// The holder of the projects root folder and the locks over project file work.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "core/unique_fd.h"

namespace gd {

// The store's locks as one holder has them: the store's mutex, and a flock() lock on the
// store's lock file (an invalid descriptor when that file could not be opened).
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
  // folder go on side by side while a start's clean-up in any of them waits for them. When the
  // lock file cannot be opened, the mutex alone: no process can then take the file for a
  // clean-up either.
  ProjectStoreHold hold_for_work();

  // Held by a start's clean-up over one project folder: the mutex and the lock file
  // exclusively, waiting for the creations and saves under way in every process. Nothing when
  // the lock file cannot be taken; the clean-up then leaves the folder alone.
  std::optional<ProjectStoreHold> hold_for_clean_up();

  // The lock file shared, without the mutex: held over the removal of a project, so that no
  // start's clean-up takes a folder whose files are going for a creation cut short and removes
  // entries under the removal's feet. An invalid descriptor when the file cannot be opened.
  UniqueFd hold_against_clean_up() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path lock_file_;
  std::mutex mutex_;
};

}  // namespace gd

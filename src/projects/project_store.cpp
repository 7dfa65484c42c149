// The project store's locks: its mutex and, between processes, its lock file.
#include "projects/project_store.h"

#include <sys/file.h>

#include "core/file_lock.h"

namespace gd {

ProjectStoreHold ProjectStore::hold_for_work() {
  ProjectStoreHold hold{std::unique_lock(mutex_), UniqueFd()};
  if (auto file = take_lock_file(lock_file_, LOCK_SH)) hold.lock_file = std::move(*file);
  return hold;
}

std::optional<ProjectStoreHold> ProjectStore::hold_for_clean_up() {
  ProjectStoreHold hold{std::unique_lock(mutex_), UniqueFd()};
  auto file = take_lock_file(lock_file_, LOCK_EX);
  if (!file) return std::nullopt;
  hold.lock_file = std::move(*file);
  return hold;
}

UniqueFd ProjectStore::hold_against_clean_up() const {
  auto file = take_lock_file(lock_file_, LOCK_SH);
  return file ? std::move(*file) : UniqueFd();
}

}  // namespace gd

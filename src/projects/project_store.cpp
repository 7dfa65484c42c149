// The project store's locks: its mutex and, between processes, its lock file.
#include "projects/project_store.h"

#include <sys/file.h>

#include <cerrno>

#include "core/files.h"
#include "core/text.h"

namespace gd {

Result<ProjectStoreHold> ProjectStore::hold_for_work(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  GD_TRY(file, open_lock_file(lock_file_));
  for (int tries = 0;; ++tries) {
    // The mutex is held only over file work, never over a wait for the lock file, so this
    // wait is short; it has the same limit all the same.
    std::unique_lock mutex(mutex_, std::try_to_lock);
    if (!mutex.owns_lock()) {
      if (!pause_before_next_try(tries, deadline)) return fail(kProjectsBusy);
      continue;
    }
    const int err = lock_open_file(file.get(), LOCK_SH | LOCK_NB);
    if (err == 0) return ProjectStoreHold{std::move(mutex), std::move(file)};
    if (err != EWOULDBLOCK)
      return fail(fmt("Could not lock {}: {}", path_text(lock_file_), os_error_text(err)));
    mutex.unlock();
    if (!pause_before_next_try(tries, deadline)) return fail(kProjectsBusy);
  }
}

std::optional<ProjectStoreHold> ProjectStore::try_hold_for_clean_up() {
  std::unique_lock mutex(mutex_, std::try_to_lock);
  if (!mutex.owns_lock()) return std::nullopt;
  auto file = open_lock_file(lock_file_);
  if (!file || lock_open_file(file->get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return ProjectStoreHold{std::move(mutex), std::move(*file)};
}

Result<UniqueFd> ProjectStore::hold_against_clean_up(std::chrono::milliseconds limit) const {
  return take_lock_file_until(lock_file_, LOCK_SH, std::chrono::steady_clock::now() + limit,
                              kProjectsBusy);
}

}  // namespace gd

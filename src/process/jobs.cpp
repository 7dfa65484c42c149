// The registry of running jobs: one entry per key, each with its cancel signal.
#include "process/jobs.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "process/cancel_signal.h"

namespace gd {

// The eventfd starts at zero, so fd() stays unreadable until fire() writes to it.
CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal() {
  if (fd_ >= 0) ::close(fd_);
}

bool CancelSignal::fire() {
  // exchange lets only the first call write and report listening; every later call returns false.
  if (fired_.exchange(true)) return false;
  std::uint64_t one = 1;
  ssize_t ignored = ::write(fd_, &one, sizeof one);
  (void)ignored;  // an eventfd write of 1 cannot fail short of a counter overflow
  return listening_.load();
}

Jobs::Jobs() = default;
Jobs::~Jobs() = default;

// The entry is erased under the lock before firing, so the key can be registered again at once
// while the old runner winds down.
bool Jobs::cancel(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  auto signal = std::move(it->second.signal);
  entries_.erase(it);
  return signal->fire();
}

bool Jobs::is_running(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return entries_.count(key) != 0;
}

// Each registration gets a fresh generation, which tells a newer job under the same key from an
// older one.
std::optional<Jobs::Registration> Jobs::try_register(const std::string& key) {
  auto signal = std::make_shared<CancelSignal>();
  std::lock_guard lock(mutex_);
  if (entries_.count(key)) return std::nullopt;
  std::uint64_t generation = next_generation_++;
  entries_.emplace(key, Entry{generation, signal});
  return Registration{generation, std::move(signal)};
}

// A matching generation is required, so an old ticket that ends after a cancel and re-register
// leaves the newer entry alone.
void Jobs::unregister(const std::string& key, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end() && it->second.generation == generation) entries_.erase(it);
}

}  // namespace gd

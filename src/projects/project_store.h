// The holder of the projects root folder and the lock over every project file update.
#pragma once

#include <filesystem>
#include <mutex>

namespace gd {

class ProjectStore {
 public:
  explicit ProjectStore(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }

  // Serialises the creation of project files and every read-modify-write of a project's
  // project.json and chat.json.
  std::mutex& lock() { return mutex_; }

 private:
  std::filesystem::path root_;
  std::mutex mutex_;
};

}  // namespace gd

// Helpers shared by the project tests: a store on a temporary root and small file-system
// fixtures.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "projects/project_store.h"
#include "projects/projects.h"
#include "support/test_support.h"

namespace gdtest {

// A project store on a fresh temporary root.
class TempStore {
 public:
  TempStore() : store_(dir_.path() / "projects") { fs::create_directories(store_.root()); }
  gd::ProjectStore& store() { return store_; }
  const fs::path& root() const { return store_.root(); }

  // Creates a project through the store, failing the test's assumptions loudly.
  gd::ProjectMeta create(const std::string& title = "New video",
                         const std::string& agent = "claude") {
    auto meta = gd::create_project(store_, title, agent);
    if (!meta) throw std::runtime_error(meta.error());
    return *meta;
  }
  fs::path folder(const gd::ProjectMeta& meta) const { return root() / meta.id; }
  fs::path meta_file(const gd::ProjectMeta& meta) const {
    return folder(meta) / ".glimmerdeck" / "project.json";
  }
  fs::path chat_file(const gd::ProjectMeta& meta) const {
    return folder(meta) / ".glimmerdeck" / "chat.json";
  }

 private:
  TempDir dir_;
  gd::ProjectStore store_;
};

// True for a version-4 UUID in lower-case hyphenated 8-4-4-4-12 form with the RFC 4122 variant.
inline bool is_uuid_v4(const std::string& id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return id[14] == '4' && (id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
}

}  // namespace gdtest

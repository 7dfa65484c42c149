// Where a path really leads, and whether that stays inside a folder.
#include "core/paths.h"

#include <cstdlib>
#include <memory>

namespace gd {

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

bool is_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    // A trailing separator shows as one empty last component: it asks for nothing more.
    if (f->empty() && std::next(f) == folder.end()) break;
    if (p == path.end() || *f != *p) return false;
  }
  return p != path.end() && !p->empty();
}

std::optional<std::filesystem::path> real_path_inside(const std::filesystem::path& folder,
                                                      const std::filesystem::path& path) {
  auto root = real_path(folder);
  if (!root) return std::nullopt;
  auto file = real_path(path);
  if (!file || !is_inside(*root, *file)) return std::nullopt;
  return file;
}

}  // namespace gd

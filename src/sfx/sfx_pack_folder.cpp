// The two commands that act on the pack folder as a whole: delete it, and show it.
#include "sfx/sfx_pack_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/files.h"
#include "core/text.h"
#include "sfx/sfx_manifest.h"

namespace gd {

Result<void> sfx_remove(const std::filesystem::path& data_dir) {
  const auto folder = pack_dir(data_dir);
  struct stat target {};
  if (::stat(folder.c_str(), &target) != 0) return {};  // missing, or a link to nothing
  struct stat entry {};
  std::error_code ec;
  if (::lstat(folder.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    std::filesystem::remove(folder, ec);  // the link only, never what it points to
  } else if (!S_ISDIR(target.st_mode)) {
    ec = std::error_code(ENOTDIR, std::generic_category());
  } else {
    std::filesystem::remove_all(folder, ec);
  }
  if (ec) return fail(fmt("Could not delete {}: {}", path_text(folder), os_error_text(ec.value())));
  return {};
}

Result<void> sfx_reveal(const std::filesystem::path& data_dir, Shell& shell) {
  const auto folder = pack_dir(data_dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return shell.open_path(folder);
}

}  // namespace gd

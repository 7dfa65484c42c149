// Where a path really leads, and whether that stays inside a folder: the one check every
// reader of a folder's files (the asset protocol, the preview, attachments) makes.
#pragma once

#include <filesystem>
#include <optional>

namespace gd {

// The path with every symbolic link, "." and ".." resolved (realpath); nothing when some part
// does not exist or cannot be read, with errno saying why.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// Whether `path` lies strictly below `folder`, compared by whole components ("/data-evil" is
// not inside "/data", and a folder is not inside itself). Both should be real paths.
bool is_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

// The real path of `path` when it lies strictly inside the real path of `folder`; nothing when
// either cannot be resolved or it leads anywhere else.
std::optional<std::filesystem::path> real_path_inside(const std::filesystem::path& folder,
                                                      const std::filesystem::path& path);

}  // namespace gd

// The two commands that act on the pack folder as a whole: delete it, and show it.
#pragma once

#include <filesystem>

#include "core/result.h"
#include "host/shell.h"

namespace gd {

// sfx_remove: deletes the data folder's `sfx` with everything in it when it exists (a link to a
// folder: only the link); "Could not delete {path}: {error}" on failure. The custom folder and
// the download's flags are not touched.
Result<void> sfx_remove(const std::filesystem::path& data_dir);

// sfx_reveal: creates the data folder's `sfx` with any missing parents and opens it in the file
// manager. Failures: the operating system's text alone, or the opener's.
Result<void> sfx_reveal(const std::filesystem::path& data_dir, Shell& shell);

}  // namespace gd

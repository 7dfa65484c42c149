// File helpers that report the operating system's error number instead of throwing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gd {

namespace fs = std::filesystem;

// Reads the whole file into `out`. Returns 0 or an errno value.
int read_file(const fs::path& path, std::string& out);

// Creates or truncates the file (mode 0666 before the umask) and writes all bytes, in place.
// Returns 0 or an errno value.
int write_file_in_place(const fs::path& path, std::string_view bytes);

// Writes the bytes to `temp` (a sibling of `path`), flushes them to disk, renames `temp` over
// `path` and flushes the folder, so a crash leaves either the old or the new file whole.
// Returns 0 or an errno value; after a failure the temporary file is left where it is.
int write_file_durably(const fs::path& path, const fs::path& temp, std::string_view bytes);

// "Could not read {path}: {error}"-style helpers need the path as the user sees it.
std::string path_text(const fs::path& path);

}  // namespace gd

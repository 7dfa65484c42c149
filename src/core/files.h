// File helpers that report the operating system's error number instead of throwing. Every
// reader opens without blocking and reads only regular files, so a FIFO or a device put where
// a file is expected cannot hang the application.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gd {

namespace fs = std::filesystem;

// Reasons of the application's own, beside the errno values the helpers return.
inline constexpr int kNotRegularFile = -1;  // a FIFO, socket or device stands at the path
inline constexpr int kFileTooLarge = -2;    // the file is larger than the reader's limit

// What a reader holds at most unless its caller allows more: the application's own files are
// small, and a file that is not is refused before it is read.
inline constexpr std::uint64_t kDefaultReadLimit = 1'000'000;

// A size in words: "16 MB", "64 kB" for whole megabytes and kilobytes, else "{n} bytes".
std::string byte_size_text(std::uint64_t bytes);

// The reason as a user reads it after "Could not read {path}: ": the system's text for an
// errno value ("No such file or directory"), "the file is not a regular file", or "the file
// is larger than {limit}" with the limit in kB or MB.
std::string file_error_text(int err, std::uint64_t limit = kDefaultReadLimit);

// Reads the whole file into `out`, at most `limit` bytes. The file is opened without blocking
// (links followed) and its type and size are checked on the opened descriptor: a folder gives
// EISDIR, anything else that is not a regular file kNotRegularFile, a larger file
// kFileTooLarge before anything is read. Returns 0, an errno value or one of those reasons.
int read_file(const fs::path& path, std::string& out, std::uint64_t limit = kDefaultReadLimit);

// Writes all of `bytes` to the descriptor, going on after an interrupted or partial write.
// Returns 0 or the errno value of the write that failed.
int write_all(int fd, std::string_view bytes);

// Whether the path names a regular file (links followed), looked at without blocking: 0, or
// EISDIR, kNotRegularFile or an errno value.
int check_regular_file(const fs::path& path);

// The same checks and reading for a file already open for reading.
int read_open_file(int fd, std::string& out, std::uint64_t limit);

// Creates or truncates the file (mode 0666 before the umask) and writes all bytes, in place.
// Opening never blocks; anything but a regular file at the path is left alone
// (kNotRegularFile, or EISDIR for a folder). Returns 0 or an error as above.
int write_file_in_place(const fs::path& path, std::string_view bytes);

// Truncates the file open for writing and writes all bytes, after checking that it is a
// regular file. Returns 0 or an error as above.
int write_open_file(int fd, std::string_view bytes);

// Writes the bytes to `temp` (a sibling of `path`), flushes them to disk, renames `temp` over
// `path` and flushes the folder, so a crash leaves either the old or the new file whole.
// The temporary file is never reached through a link. Returns 0 or an error as above; after a
// failure the temporary file is left where it is.
int write_file_durably(const fs::path& path, const fs::path& temp, std::string_view bytes);

// The same in the folder open at `dir_fd`: `name` and `temp` are names in that folder.
int write_file_durably_at(int dir_fd, const std::string& name, const std::string& temp,
                          std::string_view bytes);

// "Could not read {path}: {error}"-style helpers need the path as the user sees it.
std::string path_text(const fs::path& path);

// The names in a folder open at `fd` ("." and ".." left out), read through a descriptor of
// their own so that `fd` keeps its place; at most `limit` of them. Nothing when the folder
// cannot be read.
std::vector<std::string> folder_entry_names(int fd, size_t limit = SIZE_MAX);

}  // namespace gd

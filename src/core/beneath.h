// Files inside a folder that other programs write to (a project folder, where an agent works):
// every path is resolved beneath the folder without following any link, so a link planted
// inside can never make the application write, or read, anything outside it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/unique_fd.h"

namespace gd {

// Opens `relative` (a path of plain names: no root, no "." or "..") beneath the folder open
// at `root_fd`, with openat's `flags` and `mode`. No component may be a link: a link anywhere
// on the way gives ELOOP, a path that would leave the folder EXDEV. Uses the kernel's openat2
// with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or the same checks a component at a time where
// the kernel lacks it. Returns 0 with `out` holding the descriptor, or an errno value.
int open_beneath(int root_fd, const std::filesystem::path& relative, int flags, mode_t mode,
                 UniqueFd& out);

// The component-at-a-time form of open_beneath, used where openat2 is missing.
int open_beneath_by_hand(int root_fd, const std::filesystem::path& relative, int flags, mode_t mode,
                         UniqueFd& out);

// Opens the folder `relative` beneath `root_fd`, creating it and the folders above it that are
// missing. Nothing is created through a link. Returns 0 or an errno value (ENOTDIR when a
// file stands where a folder should be).
int make_folder_beneath(int root_fd, const std::filesystem::path& relative, UniqueFd& out);

// A folder whose contents are resolved beneath it: opened once (links on the way to it are
// followed; it is the trusted root), then every path inside goes through open_beneath.
class BeneathFolder {
 public:
  // Opens the folder; 0 or an errno value.
  int open(const std::filesystem::path& folder);

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

  // Reads a regular file: the checks and results of read_file, with links refused (ELOOP).
  int read(const std::filesystem::path& relative, std::string& out,
           std::uint64_t limit = kDefaultReadLimit) const;

  // Writes a regular file in place (created when missing): write_file_in_place's rules, with
  // links refused (ELOOP).
  int write_in_place(const std::filesystem::path& relative, std::string_view bytes) const;

  // Replaces `relative` through the sibling named `temp_name` (flushed, renamed, folder
  // flushed), the folder holding them resolved beneath this one: write_file_durably's rules.
  int write_durably(const std::filesystem::path& relative, const std::string& temp_name,
                    std::string_view bytes) const;

  // Opens (creating when asked) a folder inside; 0 or an errno value.
  int folder(const std::filesystem::path& relative, bool create, UniqueFd& out) const;

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
};

// The reason after "Could not …: ", as file_error_text gives it, with the refusals of this
// file in words: ELOOP "a link is in the way, and links inside a project are not followed",
// EXDEV "the path leads outside the project".
std::string beneath_error_text(int err, std::uint64_t limit = kDefaultReadLimit);

}  // namespace gd

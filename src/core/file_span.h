// An open file and the byte span of it that an answer sends, read when the answer goes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace gd {

// The descriptor is closed with the last copy. Send through the descriptor: it is the file
// that passed the caller's checks, whatever happens at its path afterwards.
class FileSpan {
 public:
  FileSpan(int fd, std::filesystem::path path, std::uint64_t offset, std::uint64_t length);
  ~FileSpan();
  FileSpan(const FileSpan&) = delete;
  FileSpan& operator=(const FileSpan&) = delete;

  int fd() const { return fd_; }
  // The file's path as it was opened, for the record.
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t length() const { return length_; }

  // Reads up to `size` bytes at `at` (counted from the span's start) into `buffer`. Returns
  // the count read, 0 at the span's end or when the file has become shorter, -1 on an error.
  long read_at(std::uint64_t at, char* buffer, std::size_t size) const;

  // Narrows the span to `length` bytes from `offset` of the file (before the span is shared).
  void set_span(std::uint64_t offset, std::uint64_t length) {
    offset_ = offset;
    length_ = length;
  }

  // The whole span in memory (for tests and small bodies).
  std::string read_all() const;

 private:
  int fd_;
  std::filesystem::path path_;
  std::uint64_t offset_;
  std::uint64_t length_;
};

// Opens a regular file for sending without blocking on a FIFO and without following a final
// symbolic link; nothing when it cannot be opened or is not a regular file. `size` gets its size.
std::shared_ptr<FileSpan> open_regular_file(const std::filesystem::path& path, std::uint64_t* size);

}  // namespace gd

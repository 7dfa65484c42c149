// An open file and the byte span of it that an answer sends, read when the answer goes out.
#include "core/file_span.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace gd {

// Takes ownership of `fd`. The destructor closes it, which is why copying is deleted and a span is
// passed around through shared_ptr.
FileSpan::FileSpan(int fd, std::filesystem::path path, std::uint64_t offset, std::uint64_t length)
    : fd_(fd), path_(std::move(path)), offset_(offset), length_(length) {}

FileSpan::~FileSpan() {
  if (fd_ >= 0) ::close(fd_);
}

long FileSpan::read_at(std::uint64_t at, char* buffer, std::size_t size) const {
  if (at >= length_) return 0;
  std::uint64_t left = length_ - at;
  // Clamps the request to what is left of the span. For example, with length 100, at 90 and size
  // 64, only 10 bytes are asked for.
  if (size > left) size = static_cast<std::size_t>(left);
  for (;;) {
    // pread leaves the descriptor's own position alone, so readers sharing the span do not disturb
    // each other.
    ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset_ + at));
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

std::string FileSpan::read_all() const {
  std::string out;
  char buf[65536];
  for (std::uint64_t at = 0;;) {
    long n = read_at(at, buf, sizeof buf);
    // Stops at the span's end, at a file that became shorter, or on an error, keeping what was
    // already read.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return out;
}

std::shared_ptr<FileSpan> open_regular_file(const std::filesystem::path& path,
                                            std::uint64_t* size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The type is checked on the opened descriptor, so the file checked is the file sent.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  *size = static_cast<std::uint64_t>(st.st_size);
  return std::make_shared<FileSpan>(fd, path, 0, *size);
}

}  // namespace gd

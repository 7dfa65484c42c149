// The smallest HTTP server that serves one file over loopback: the baseline of the media route.
// Each connection has its own thread and is kept alive; a GET is answered 200 with the whole
// file, or 206 with the one byte range "Range: bytes=a-b" names, the body sent by sendfile(2)
// straight from the file. Nothing else of HTTP is understood.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace gdbench {

class SendfileServer {
 public:
  explicit SendfileServer(std::string path) : path_(std::move(path)) {}
  ~SendfileServer() { stop(); }

  // Listens on 127.0.0.1 at a free port; false when it cannot.
  bool start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return false;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::thread([this, fd] { serve(fd); }).detach();
      }
    });
    return true;
  }

  void stop() {
    if (listener_ < 0) return;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    listener_ = -1;
    if (acceptor_.joinable()) acceptor_.join();
  }

  int port() const { return port_; }

 private:
  void serve(int fd) {
    int file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(file, &st);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::string pending;
    char buffer[8192];
    for (;;) {
      std::size_t end;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(file);
          ::close(fd);
          return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string head = pending.substr(0, end);
      pending.erase(0, end + 4);
      std::uint64_t first = 0, last = size - 1;
      bool ranged = false;
      if (auto at = head.find("Range: bytes="); at != std::string::npos) {
        char* rest = nullptr;
        first = std::strtoull(head.c_str() + at + 13, &rest, 10);
        last = std::strtoull(rest + 1, nullptr, 10);
        ranged = true;
      }
      const std::uint64_t length = last - first + 1;
      std::string answer = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
      answer += "Content-Type: video/mp4\r\nContent-Length: " + std::to_string(length) + "\r\n";
      if (ranged)
        answer += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                  "/" + std::to_string(size) + "\r\n";
      answer += "\r\n";
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_MORE);
      off_t offset = static_cast<off_t>(first);
      for (std::uint64_t sent = 0; sent < length;) {
        ssize_t n = ::sendfile(fd, file, &offset, length - sent);
        if (n <= 0) break;
        sent += static_cast<std::uint64_t>(n);
      }
    }
  }

  std::string path_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
};

}  // namespace gdbench

// A small HTTP/1.1 server for GET and HEAD on a loopback address: one epoll loop reads request
// heads and sends bodies (files with sendfile), a few workers run the handlers.
#include "http/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace gd {
namespace {

using Clock = std::chrono::steady_clock;

// Accepts only a visible ASCII character that is not one of the listed separators, so a space, a
// tab, DEL, any control byte and any byte above 0x7E all fail.
bool is_token_char(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b <= 0x20 || b >= 0x7F) return false;
  return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

// Visible characters, spaces and tabs, and bytes above ASCII (taken as they are).
bool is_field_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

// Strips only spaces and tabs from both ends; CR and LF stay in place.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits `list` at every comma and compares each trimmed element with same_header_name, so
// "keep-alive, close" yields "keep-alive" and then "close". The `<=` bound lets the element after
// a final comma be examined too; the loop ends once `start` passes the end.
bool contains_token(std::string_view list, std::string_view token) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    if (same_header_name(trim_ows(list.substr(start, comma - start)), token)) return true;
    start = comma + 1;
  }
  return false;
}

// The end of a request head in `in` (the index after its empty line), or npos.
size_t head_end(const std::string& in) {
  // Looks at each LF and accepts an immediately following LF or CR LF as the empty line. For "GET
  // / HTTP/1.1\r\n\r\n" the first LF is at index 15 and indices 16 and 17 hold CR LF, so it
  // returns 18, the whole string.
  for (size_t i = in.find('\n'); i != std::string::npos; i = in.find('\n', i + 1)) {
    if (i + 1 < in.size() && in[i + 1] == '\n') return i + 2;
    if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') return i + 3;
  }
  return std::string::npos;
}

}  // namespace

// A linear search that returns the first match, so of two headers with the same name only the
// earlier one is seen.
const std::string* RequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_header_name(key, name)) return &value;
  return nullptr;
}

std::optional<RequestHead> parse_request_head(std::string_view text) {
  std::vector<std::string_view> lines;
  // Splits at LF, drops one trailing CR from each line and stops at the first empty line, so
  // anything after the head is ignored.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    lines.push_back(line);
  }
  if (lines.empty()) return std::nullopt;

  RequestHead head;
  std::string_view request_line = lines[0];
  // The target lies between the first and the last space; with only one space both are the same
  // and the line is refused. For "GET /a HTTP/1.1", sp1 is 3, sp2 is 6 and the target is "/a".
  size_t sp1 = request_line.find(' ');
  size_t sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  std::string_view method = request_line.substr(0, sp1);
  std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = request_line.substr(sp2 + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), is_token_char))
    return std::nullopt;
  if (target.empty() || !std::all_of(target.begin(), target.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b > 0x20 && b != 0x7F;
      }))
    return std::nullopt;
  // Only these two versions are accepted; any other version, "HTTP/2" included, fails the whole
  // head.
  if (version == "HTTP/1.1")
    head.minor_version = 1;
  else if (version == "HTTP/1.0")
    head.minor_version = 0;
  else
    return std::nullopt;
  head.method = method;
  head.target = target;

  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    size_t colon = line.find(':');
    // A line with no colon, or with an empty name, fails the whole head.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    // A name that is not a token also refuses folded lines, which begin with white space.
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return std::nullopt;
    // Spaces and tabs around the value are dropped; duplicate names are kept in arrival order.
    std::string_view value = trim_ows(line.substr(colon + 1));
    if (!is_field_text(value)) return std::nullopt;
    head.headers.emplace_back(std::string(name), std::string(value));
  }
  return head;
}

struct HttpServer::Loop {
  // One accepted socket, keyed in `connections` by its fd; `id` tells it apart from a later
  // connection that reuses the same fd number. It moves from reading to handling to sending, and
  // back to reading when kept alive. `in` holds received bytes not yet consumed, `out_at` counts
  // what of `out` is sent, and `file_at` counts what of the file span is sent.
  struct Connection {
    std::uint64_t id = 0;
    int fd = -1;
    enum class State { reading, handling, sending } state = State::reading;
    std::string in;
    bool head_started = false;
    Clock::time_point deadline;
    std::string out;
    size_t out_at = 0;
    std::shared_ptr<FileSpan> file;
    std::uint64_t file_at = 0;
    bool close_after = false;
  };
  // A parsed request handed to a worker; `id` and `fd` find the connection again when the answer
  // comes back.
  struct Job {
    std::uint64_t id;
    int fd;
    RequestHead head;
  };
  // A worker's answer on its way back to the loop thread through `done`.
  struct Done {
    std::uint64_t id;
    int fd;
    bool head_only;
    HttpResponse response;
  };

  // References into the owning HttpServer; stop() joins every thread before the Loop is destroyed.
  const HttpHandler& handler;
  const HttpServerLimits& limits;
  int listen_fd = -1;
  int epoll_fd = -1;
  int wake_fd = -1;
  std::thread thread;
  std::vector<std::thread> workers;
  std::unordered_map<int, Connection> connections;
  std::uint64_t next_id = 1;
  // Set while accepting is paused for lack of descriptors; close_connection and close_overdue end
  // the pause.
  std::optional<Clock::time_point> accept_paused_until;

  // Guards jobs, done and stopping, which the loop thread and the workers share; `connections` is
  // touched only by the loop thread.
  std::mutex mutex;
  std::condition_variable jobs_ready;
  std::deque<Job> jobs;
  std::deque<Done> done;
  bool stopping = false;

  Loop(const HttpHandler& h, const HttpServerLimits& l) : handler(h), limits(l) {}

  // Closes every remaining connection and whichever of the three loop descriptors were opened.
  ~Loop() {
    for (auto& [fd, c] : connections) ::close(fd);
    for (int fd : {listen_fd, epoll_fd, wake_fd})
      if (fd >= 0) ::close(fd);
  }

  // Interest is level-triggered (no EPOLLET), so unread data or free send space is reported again
  // on every wait. An interest of 0 keeps the fd registered, and then only errors and hang-ups are
  // reported.
  void watch(int fd, std::uint32_t events, int op) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_fd, op, fd, &ev);
  }

  // Erases the Connection, so a caller must not touch its reference afterwards; that is why
  // callers return right after this call. Freeing a descriptor also ends an accept pause at once.
  void close_connection(int fd) {
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    connections.erase(fd);
    if (accept_paused_until) resume_accepting();
  }

  void resume_accepting() {
    accept_paused_until.reset();
    watch(listen_fd, EPOLLIN, EPOLL_CTL_MOD);
  }

  // Accepts until the backlog is empty (EAGAIN) or an error occurs. Because epoll is
  // level-triggered, running out of descriptors needs a pause; otherwise the still-readable listen
  // socket would wake the loop again at once.
  void accept_all() {
    for (;;) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: leave the rest waiting in the backlog for a moment.
          accept_paused_until = Clock::now() + std::chrono::milliseconds(100);
          // Interest 0 silences the listen socket until resume_accepting restores EPOLLIN.
          watch(listen_fd, 0, EPOLL_CTL_MOD);
        }
        return;
      }
      // Over the limit the new socket is closed at once, so the client sees its connection end
      // without an answer.
      if (connections.size() >= limits.max_connections) {
        ::close(fd);
        continue;
      }
      // TCP_NODELAY keeps Nagle's algorithm from holding back a small answer head.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Connection& c = connections[fd];
      c.id = next_id++;
      c.fd = fd;
      // A fresh connection starts under the idle timeout; its first received byte switches it to
      // the head timeout.
      c.deadline = Clock::now() + limits.idle_timeout;
      watch(fd, EPOLLIN, EPOLL_CTL_ADD);
    }
  }

  // Answers without a handler and closes after the answer.
  void refuse(Connection& c, int status, const char* text) {
    // Set before start_answer so the answer carries "Connection: close" and finish_answer closes
    // the socket.
    c.close_after = true;
    start_answer(c, false, text_response(status, text));
  }

  void read_from(Connection& c) {
    char buffer[16 * 1024];
    for (;;) {
      // Drains the socket until EAGAIN, since one wake can bring more than one buffer's worth; a
      // return of 0 means the peer closed its side.
      ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (!c.head_started) {
          c.head_started = true;
          c.deadline = Clock::now() + limits.head_timeout;
        }
        c.in.append(buffer, static_cast<size_t>(n));
        // Stops reading once more than max_head_bytes plus one buffer is held; take_request then
        // either finds a whole head in time or refuses with 431, and unread bytes stay in the
        // socket.
        if (c.in.size() > limits.max_head_bytes + sizeof buffer) break;
        continue;
      }
      if (n == 0) return close_connection(c.fd);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return close_connection(c.fd);
    }
    take_request(c);
  }

  // Starts the request whose head `c.in` holds, if it holds a whole one.
  void take_request(Connection& c) {
    size_t end = head_end(c.in);
    // Empty lines before a request line are allowed and passed over.
    while (end != std::string::npos && (c.in.rfind("\r\n", 0) == 0 || c.in.rfind("\n", 0) == 0)) {
      c.in.erase(0, c.in[0] == '\r' ? 2 : 1);
      end = head_end(c.in);
    }
    // An incomplete head waits for more bytes unless the buffer is already over the limit. A whole
    // head that ends past max_head_bytes is refused the same way, because `in` is then over the
    // limit too.
    if (end == std::string::npos || end > limits.max_head_bytes) {
      if (c.in.size() > limits.max_head_bytes) refuse(c, 431, "The request head is too large.");
      return;
    }
    // Only the head is parsed; bytes after `end` stay in `in` as the start of a pipelined request.
    auto head = parse_request_head(std::string_view(c.in).substr(0, end));
    c.in.erase(0, end);
    if (!head) return refuse(c, 400, "Bad request");

    // A body is never read: a request that brings one ends its connection after the answer.
    const std::string* length = head->header("Content-Length");
    // "Content-Length: 0" counts as no body; any other Content-Length, or any Transfer-Encoding,
    // counts as a body whose bytes the server does not skip.
    const bool has_body =
        (length && *length != "0") || head->header("Transfer-Encoding") != nullptr;
    const std::string* connection = head->header("Connection");
    // HTTP/1.1 keeps the connection unless Connection lists "close"; HTTP/1.0 closes unless it
    // lists "keep-alive". Methods other than GET and HEAD also close after the answer.
    const bool keep_alive = head->minor_version == 1
                                ? !(connection && contains_token(*connection, "close"))
                                : (connection && contains_token(*connection, "keep-alive"));
    c.close_after = has_body || !keep_alive || (head->method != "GET" && head->method != "HEAD");
    c.state = Connection::State::handling;
    // Interest 0 while the handler runs: no further bytes are read, so a pipelined request waits
    // in the socket, and only errors or hang-ups are reported.
    watch(c.fd, 0, EPOLL_CTL_MOD);
    {
      std::lock_guard lock(mutex);
      jobs.push_back(Job{c.id, c.fd, std::move(*head)});
    }
    jobs_ready.notify_one();
  }

  void start_answer(Connection& c, bool head_only, HttpResponse response) {
    // Content-Length gives the full body length even for HEAD, where no body bytes follow.
    const std::uint64_t length = response.body_length();
    const char* reason = http_status_reason(response.status);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      (reason ? reason : "Unknown") + "\r\n";
    // The handler's own framing headers are dropped and written here instead, so Content-Length
    // matches the body and Connection matches close_after.
    for (const auto& [name, value] : response.headers) {
      if (same_header_name(name, "Content-Length") || same_header_name(name, "Connection") ||
          same_header_name(name, "Transfer-Encoding") || same_header_name(name, "Keep-Alive"))
        continue;
      out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + std::to_string(length) + "\r\n";
    if (c.close_after) out += "Connection: close\r\n";
    out += "\r\n";
    // An in-memory body goes into `out` right after the head; a file body is sent afterwards with
    // sendfile, and `body` is then not used.
    if (!head_only && !response.file) out += response.body;
    c.out = std::move(out);
    c.out_at = 0;
    // HEAD answers and empty bodies keep no file, so send_to finishes once the head is out.
    c.file = head_only || length == 0 ? nullptr : std::move(response.file);
    c.file_at = 0;
    c.state = Connection::State::sending;
    c.deadline = Clock::now() + limits.send_timeout;
    send_to(c);
  }

  // Sends the head and any in-memory body first, then the file span. Every step that makes
  // progress renews the deadline, so send_timeout measures a stall rather than the whole transfer.
  // On EAGAIN it waits for EPOLLOUT, and run() calls it again to continue from out_at and file_at.
  void send_to(Connection& c) {
    while (c.out_at < c.out.size()) {
      ssize_t n = ::send(c.fd, c.out.data() + c.out_at, c.out.size() - c.out_at,
                         MSG_NOSIGNAL | (c.file ? MSG_MORE : 0));
      if (n > 0) {
        c.out_at += static_cast<size_t>(n);
        c.deadline = Clock::now() + limits.send_timeout;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return wait_writable(c);
      return close_connection(c.fd);
    }
    while (c.file && c.file_at < c.file->length()) {
      // sendfile is given an explicit offset, the span's start plus what is already sent, so the
      // file descriptor's own position is left alone. Each call is capped at 1 GiB (1u << 30).
      off_t offset = static_cast<off_t>(c.file->offset() + c.file_at);
      const std::uint64_t left = c.file->length() - c.file_at;
      ssize_t n = ::sendfile(c.fd, c.file->fd(), &offset,
                             static_cast<size_t>(std::min<std::uint64_t>(left, 1u << 30)));
      if (n > 0) {
        c.file_at += static_cast<std::uint64_t>(n);
        c.deadline = Clock::now() + limits.send_timeout;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return wait_writable(c);
      // The file became shorter than its answer promised, or the client went away.
      return close_connection(c.fd);
    }
    finish_answer(c);
  }

  void wait_writable(Connection& c) { watch(c.fd, EPOLLOUT, EPOLL_CTL_MOD); }

  void finish_answer(Connection& c) {
    if (c.close_after) {
      // No more is read: the client learns the end from the closed connection.
      ::shutdown(c.fd, SHUT_WR);
      return close_connection(c.fd);
    }
    c.out.clear();
    c.file.reset();
    c.state = Connection::State::reading;
    // Bytes left in `in` are a pipelined request that was already read, and epoll will not report
    // them again. So take_request runs at once, under the head timeout.
    c.head_started = !c.in.empty();
    c.deadline = Clock::now() + (c.head_started ? limits.head_timeout : limits.idle_timeout);
    watch(c.fd, EPOLLIN, EPOLL_CTL_MOD);
    if (!c.in.empty()) take_request(c);
  }

  // Swaps the whole queue out under the lock, so answers start without holding the mutex while
  // workers add more.
  void take_done() {
    std::deque<Done> finished;
    {
      std::lock_guard lock(mutex);
      finished.swap(done);
    }
    for (auto& d : finished) {
      // The id check matters because a closed fd number can be reused by a new connection before
      // the answer arrives.
      auto it = connections.find(d.fd);
      if (it == connections.end() || it->second.id != d.id) continue;  // closed meanwhile
      start_answer(it->second, d.head_only, std::move(d.response));
    }
  }

  // Connections waiting for their handler have no deadline, since a handler may take any time. The
  // fds are collected first because close_connection erases from the map being walked.
  void close_overdue() {
    const auto now = Clock::now();
    std::vector<int> overdue;
    for (const auto& [fd, c] : connections)
      if (c.state != Connection::State::handling && now > c.deadline) overdue.push_back(fd);
    for (int fd : overdue) close_connection(fd);
    if (accept_paused_until && now > *accept_paused_until) resume_accepting();
  }

  void run() {
    epoll_event events[256];
    for (;;) {
      // The 250 ms timeout lets close_overdue and the end of an accept pause run even when no
      // socket is active.
      int n = ::epoll_wait(epoll_fd, events, 256, 250);
      // An epoll error other than EINTR ends the loop thread.
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        // The eventfd only wakes the loop, and reading it resets its counter; the answers
        // themselves are collected by take_done below.
        if (fd == wake_fd) {
          std::uint64_t count;
          [[maybe_unused]] ssize_t r = ::read(wake_fd, &count, sizeof count);
          continue;
        }
        if (fd == listen_fd) {
          accept_all();
          continue;
        }
        auto it = connections.find(fd);
        if (it == connections.end()) continue;
        Connection& c = it->second;
        // Errors are reported whatever the interest; a connection waiting for its handler has
        // no other chance to notice them.
        if (c.state == Connection::State::handling && (events[i].events & (EPOLLERR | EPOLLHUP)))
          close_connection(fd);
        else if (c.state == Connection::State::reading)
          read_from(c);
        else if (c.state == Connection::State::sending)
          send_to(c);
      }
      {
        std::lock_guard lock(mutex);
        // stopping is checked once per pass, after the batch of events; stop() writes the eventfd
        // so this check is reached promptly.
        if (stopping) break;
      }
      take_done();
      close_overdue();
    }
  }

  // Each worker takes one job at a time; once stopping is set, queued jobs are dropped without an
  // answer.
  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        jobs_ready.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (stopping) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      Done d{job.id, job.fd, job.head.method == "HEAD", {}};
      try {
        // The handler runs outside the lock, so workers run handlers in parallel; an exception
        // becomes a 500 answer.
        d.response = handler(job.head);
      } catch (const std::exception&) {
        d.response = text_response(500, "Internal server error");
      }
      {
        std::lock_guard lock(mutex);
        done.push_back(std::move(d));
      }
      std::uint64_t one = 1;
      // One write on the eventfd wakes epoll_wait so that take_done runs.
      [[maybe_unused]] ssize_t w = ::write(wake_fd, &one, sizeof one);
    }
  }
};

HttpServer::HttpServer(HttpHandler handler, HttpServerLimits limits)
    : handler_(std::move(handler)), limits_(limits) {}

HttpServer::~HttpServer() { stop(); }

// Port 0 lets the system choose, and getsockname reads the chosen port back. On any failure the
// local unique_ptr destroys the Loop, which closes what was opened, and no thread has started yet.
bool HttpServer::start(const std::string& address) {
  auto loop = std::make_unique<Loop>(handler_, limits_);
  loop->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (loop->listen_fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return false;
  if (::bind(loop->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  // A burst of connections waits in a backlog as long as the system allows.
  if (::listen(loop->listen_fd, SOMAXCONN) != 0) return false;
  socklen_t len = sizeof addr;
  if (::getsockname(loop->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  loop->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  loop->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (loop->epoll_fd < 0 || loop->wake_fd < 0) return false;
  loop->watch(loop->listen_fd, EPOLLIN, EPOLL_CTL_ADD);
  loop->watch(loop->wake_fd, EPOLLIN, EPOLL_CTL_ADD);
  port_ = ntohs(addr.sin_port);
  // The threads hold a raw pointer while ownership passes to loop_; stop() joins them before the
  // Loop is freed.
  Loop* l = loop.get();
  // At least one worker runs even when limits.workers is 0 or negative.
  for (int i = 0; i < std::max(1, limits_.workers); ++i)
    l->workers.emplace_back([l] { l->work(); });
  l->thread = std::thread([l] { l->run(); });
  loop_ = std::move(loop);
  return true;
}

// Does nothing before start or a second time, since loop_ is then empty. The order is: set
// stopping, wake the waiting workers, wake the loop through the eventfd, join the loop, join the
// workers (a worker inside a handler is waited for), then destroy the Loop, which closes every
// connection.
void HttpServer::stop() {
  if (!loop_) return;
  {
    std::lock_guard lock(loop_->mutex);
    loop_->stopping = true;
  }
  loop_->jobs_ready.notify_all();
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(loop_->wake_fd, &one, sizeof one);
  if (loop_->thread.joinable()) loop_->thread.join();
  for (auto& worker : loop_->workers) worker.join();
  loop_.reset();
  port_ = 0;
}

}  // namespace gd

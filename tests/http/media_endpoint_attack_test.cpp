// The loopback media endpoint attacked from outside with raw sockets: bodies it never reads,
// clients that stall, malformed heads and ranges, bursts of connections, and long files on
// kept-alive connections.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/preview_protocol.h"
#include "http/http_server.h"
#include "http/media_endpoint.h"
#include "projects/projects.h"
#include "support/test_support.h"

namespace gd {
namespace {

using namespace std::chrono_literals;

// One client socket to the endpoint; every read waits at most `limit`.
class RawClient {
 public:
  explicit RawClient(int port, std::chrono::milliseconds limit = 10s) : limit_(limit) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // The descriptor is closed only when socket() gave one.
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  // Loops because send may write only part of the text. MSG_NOSIGNAL turns a write to a closed
  // peer into a false return instead of a SIGPIPE that would end the test process.
  bool send_text(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
      ssize_t n = ::send(fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads until `done` says the bytes so far are enough, the peer closes, or the limit passes.
  template <class Done>
  bool read_until(Done done) {
    // One deadline covers the whole call, not each recv. Each poll waits only for the time that is
    // left.
    const auto end = std::chrono::steady_clock::now() + limit_;
    while (!done(buffer_)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      // When time runs out or poll fails, the call returns false without marking the connection
      // closed.
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // A zero or failed recv counts as the peer closing. The result then depends only on whether
      // the bytes already buffered satisfy done.
      if (n <= 0) {
        closed_ = true;
        return done(buffer_);
      }
      // buffer_ keeps every byte across calls, so the bytes of a pipelined second answer wait
      // there for the next call.
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  struct Answer {
    int status = 0;
    std::string head;
    std::string body;
    // Finds "\r\nName: " with the exact case and one space, so the status line never matches and a
    // missing header gives "". The +4 skips the CRLF, colon and space: in "\r\nContent-Length:
    // 10\r\n", at lands on '1'.
    std::string header(const std::string& name) const {
      auto at = head.find("\r\n" + name + ": ");
      if (at == std::string::npos) return "";
      at += name.size() + 4;
      return head.substr(at, head.find("\r\n", at) - at);
    }
  };

  // The next whole answer (its body as long as Content-Length says, none for HEAD).
  std::optional<Answer> answer(bool head_request = false) {
    // head_end is set inside the lambda as it scans, and it is the offset of the blank line.
    size_t head_end = 0;
    if (!read_until([&](const std::string& b) {
          return (head_end = b.find("\r\n\r\n")) != std::string::npos;
        }))
      return std::nullopt;
    Answer a;
    // The head keeps the CRLF of its last header line, so header() can find where that value ends.
    a.head = buffer_.substr(0, head_end + 2);
    // Characters 9 to 11 of "HTTP/1.1 200 OK" are the status digits.
    a.status = std::atoi(a.head.substr(9, 3).c_str());
    // The leading "0" makes a missing Content-Length parse as 0 instead of making stoull throw. A
    // HEAD answer has no body whatever its length says.
    size_t length = head_request ? 0 : std::stoull("0" + a.header("Content-Length"));
    // The whole answer is the head, the 4-byte blank line and the body.
    const size_t total = head_end + 4 + length;
    if (!read_until([&](const std::string& b) { return b.size() >= total; })) return std::nullopt;
    a.body = buffer_.substr(head_end + 4, length);
    // Only this answer's bytes are dropped, so pipelined answers that follow stay in order.
    buffer_.erase(0, total);
    return a;
  }

  // Whether the peer closes the connection within the limit.
  bool closed_by_peer() {
    // Bytes read while waiting go into buffer_. The result is false if the limit passes while the
    // connection is still open.
    read_until([&](const std::string&) { return closed_; });
    return closed_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::chrono::milliseconds limit_;
  std::string buffer_;
};

// Reads this process's resident size in KiB from the VmRSS line; atol skips the spaces after the
// label. It gives 0 if the line is not found.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// An endpoint with the preview route over a real project, as the application wires it.
struct Endpoint {
  // Members are built in declaration order, so tmp exists before store uses its path, and grants
  // before token. media comes last, after the store and grants its route reads, and it is
  // destroyed before them.
  gdtest::TempDir tmp;
  ProjectStore store{tmp / "projects"};
  std::string id;
  std::string clip;  // the clip's bytes
  PreviewGrants grants;
  std::string token;  // the project's in the preview's addresses
  MediaEndpoint media;

  explicit Endpoint(HttpServerLimits limits = {}, std::size_t clip_size = 500) {
    std::filesystem::create_directories(store.root());
    auto meta = create_project(store, "Clip", "claude");
    EXPECT_TRUE(meta) << meta.error();
    id = meta->id;
    // The token stands for the project id in every asset path, and serve_preview_request checks it
    // against grants.
    token = grants.token_for(id);
    clip.resize(clip_size);
    for (std::size_t i = 0; i < clip_size; ++i) clip[i] = static_cast<char>('a' + (i * 7) % 26);
    gdtest::write_text(store.root() / id / "clip.mp4", clip);
    // The route captures this, so it always reads this object's store and grants.
    media.add_route("preview", [this](const HttpRequest& r) {
      return serve_preview_request(store, grants, r, nullptr);
    });
    EXPECT_TRUE(media.start(limits));
  }
  // Strips the origin from the route's base URL, leaving the path that goes on the request line.
  std::string target(const std::string& file = "clip.mp4") const {
    return media.route_base("preview").substr(media.origin().size()) + "/assets/" + token + "/" +
           file;
  }
  // The Host header names the endpoint's own port. Each line in extra must end in CRLF, since the
  // final CRLF only closes the head.
  std::string get(const std::string& file = "clip.mp4", const std::string& extra = "") const {
    return "GET " + target(file) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(media.port()) +
           "\r\n" + extra + "\r\n";
  }
};

// Announces 1 GiB and keeps pushing 1 MiB non-blocking writes for up to 10 s. The loop stops on
// hang-up or on any send error other than EAGAIN.
TEST(MediaEndpointAttack, AHugeBodyIsNeverRead) {
  Endpoint e;
  const long before = resident_kib();
  RawClient attacker(e.media.port());
  ASSERT_TRUE(attacker.connected());
  // No secret, no Host header, a gigabyte announced and as much sent as the socket takes.
  ASSERT_TRUE(attacker.send_text("POST /upload HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n"));
  std::string chunk(1 << 20, 'x');
  std::size_t sent = 0;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (sent < (std::size_t(1) << 30) && std::chrono::steady_clock::now() < end) {
    pollfd p{attacker.fd(), POLLOUT, 0};
    // The 500 ms poll keeps the loop checking its deadline while the socket cannot take more.
    if (::poll(&p, 1, 500) <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) break;
    ssize_t n = ::send(attacker.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN) break;  // the endpoint answered and closed
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  // 256 << 20 is 256 MiB, a quarter of what was announced.
  EXPECT_LT(sent, std::size_t(256) << 20) << "the endpoint kept taking the body";
  // resident_kib counts KiB, so 64 * 1024 is a 64 MiB bound on growth.
  EXPECT_LT(resident_kib() - before, 64 * 1024) << "memory grew with the body";
  // A normal request is answered as before.
  RawClient client(e.media.port());
  ASSERT_TRUE(client.send_text(e.get()));
  auto a = client.answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, e.clip);
}

// With a 2 s head limit, sixteen connections send header lines every 200 ms but never the blank
// line that ends a head.
TEST(MediaEndpointAttack, SlowClientsStallNobody) {
  HttpServerLimits limits;
  limits.head_timeout = 2s;
  Endpoint e(limits);
  // Sixteen clients that each send one header line at a time and never finish.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 16; ++i) {
    // Their 20 s read limit leaves closed_by_peer time to see the 2 s head limit act.
    slow.push_back(std::make_unique<RawClient>(e.media.port(), 20s));
    ASSERT_TRUE(slow.back()->send_text("GET " + e.target() + " HTTP/1.1\r\n"));
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int round = 0; !stop; ++round) {
      for (auto& c : slow) c->send_text("X-Slow-" + std::to_string(round) + ": 1\r\n");
      std::this_thread::sleep_for(200ms);
    }
  });
  // Meanwhile normal requests are answered, each within the client's read limit.
  for (int i = 0; i < 20; ++i) {
    RawClient client(e.media.port(), 5s);
    ASSERT_TRUE(client.send_text(e.get()));
    auto a = client.answer();
    ASSERT_TRUE(a) << "request " << i << " was not answered";
    EXPECT_EQ(a->status, 200);
  }
  // The slow clients are let go once their head has taken too long.
  for (auto& c : slow) EXPECT_TRUE(c->closed_by_peer());
  // The trickle thread keeps writing until here. Sends to sockets already closed just return
  // false, and MSG_NOSIGNAL keeps them from raising SIGPIPE.
  stop = true;
  trickle.join();
}

// The preview reads Range the lenient way. On 500 bytes, "abc-100" is the last 100 (400-499),
// "500-" is the whole file rather than 416, and a list keeps only its first range. from and to
// give the body slice each answer must carry.
TEST(MediaEndpointAttack, MalformedRangesGetThePreviewsOwnAnswers) {
  Endpoint e;
  struct Case {
    const char* range;
    int status;
    const char* content_range;
    std::size_t from, to;
  } cases[] = {
      {"bytes=5-2", 200, "", 0, 500},
      {"bytes=0 - 9", 200, "", 0, 500},
      {"bytes=abc-100", 206, "bytes 400-499/500", 400, 500},
      {"bytes=10-abc", 206, "bytes 10-499/500", 10, 500},
      {"bytes=500-", 200, "", 0, 500},
      {"bytes=0-1,5-9", 206, "bytes 0-1/500", 0, 2},
  };
  // All cases share one connection, so each answer must end exactly where its Content-Length says.
  RawClient client(e.media.port());
  for (const auto& c : cases) {
    ASSERT_TRUE(client.send_text(e.get("clip.mp4", std::string("Range: ") + c.range + "\r\n")));
    auto a = client.answer();
    ASSERT_TRUE(a) << c.range;
    EXPECT_EQ(a->status, c.status) << c.range;
    EXPECT_EQ(a->header("Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(a->body, e.clip.substr(c.from, c.to - c.from)) << c.range;
    // The handler's own answer, through the same route without the network.
    HttpRequest direct{"GET", "", "/assets/" + e.token + "/clip.mp4", {{"Range", c.range}}};
    // The same request sent straight to the handler must give the status that came over the
    // network.
    EXPECT_EQ(serve_preview_request(e.store, e.grants, direct, nullptr).status, a->status)
        << c.range;
  }
}

// Each connection holds a descriptor at both ends in this one process, so 500 of them need over
// 1000. The soft limit is raised to 2048 when the hard limit allows it.
TEST(MediaEndpointAttack, ABurstOfFiveHundredConnectionsIsAnsweredInFull) {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2048 && files.rlim_max >= 2048) {
    files.rlim_cur = 2048;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  Endpoint e;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 500; ++i) clients.push_back(std::make_unique<RawClient>(e.media.port()));
  // Every client connects and sends before any answer is read, so the endpoint holds all 500 at
  // once.
  for (auto& c : clients) ASSERT_TRUE(c->connected() && c->send_text(e.get()));
  int answered = 0;
  for (auto& c : clients) {
    auto a = c->answer();
    if (a && a->status == 200 && a->body == e.clip) ++answered;
  }
  EXPECT_EQ(answered, 500);
}

TEST(MediaEndpointAttack, LongFilesAndRangesOnOneKeptAliveConnection) {
  // 8 << 20 makes an 8 MiB clip, read below as eight 1 MiB ranges.
  Endpoint e({}, 8 << 20);
  RawClient client(e.media.port(), 30s);
  // The media element's pattern: 1 MiB ranges one after another on one connection.
  for (std::size_t at = 0; at < e.clip.size(); at += 1 << 20) {
    // Range ends are inclusive: at 0 this is "bytes=0-1048575", exactly 1 MiB.
    const std::string range =
        "bytes=" + std::to_string(at) + "-" + std::to_string(at + (1 << 20) - 1);
    ASSERT_TRUE(client.send_text(e.get("clip.mp4", "Range: " + range + "\r\n")));
    auto a = client.answer();
    ASSERT_TRUE(a) << range;
    EXPECT_EQ(a->status, 206);
    EXPECT_TRUE(a->body == e.clip.substr(at, 1 << 20)) << range;
  }
  // Two requests in one write, then a HEAD, then the whole file.
  ASSERT_TRUE(client.send_text(e.get("clip.mp4", "Range: bytes=0-3\r\n") +
                               e.get("clip.mp4", "Range: bytes=4-7\r\n")));
  EXPECT_EQ(client.answer()->body, e.clip.substr(0, 4));
  EXPECT_EQ(client.answer()->body, e.clip.substr(4, 4));
  std::string head = e.get();
  // Swaps the 3-character "GET" for "HEAD".
  head.replace(0, 3, "HEAD");
  ASSERT_TRUE(client.send_text(head));
  // The HEAD answer carries the full file length but no body, so no body is read.
  auto h = client.answer(true);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->header("Content-Length"), std::to_string(e.clip.size()));
  // After the whole file is sent, "Connection: close" must make the endpoint end the connection.
  ASSERT_TRUE(client.send_text(e.get("clip.mp4", "Connection: close\r\n")));
  auto whole = client.answer();
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->body == e.clip);
  EXPECT_TRUE(client.closed_by_peer());
}

// Each case is sent on a fresh connection and expects its own status. 431 is for a 20000-byte
// header line, and 403 is for a request with no Host.
TEST(MediaEndpointAttack, MalformedHeadsAreRefused) {
  Endpoint e;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(e.media.port()) + "\r\n";
  struct Case {
    std::string what, request;
    int status;
  } cases[] = {
      {"not HTTP", "GARBAGE\r\n\r\n", 400},
      {"another version", "GET " + e.target() + " HTTP/2.0\r\n" + host + "\r\n", 400},
      {"a line without a colon", "GET " + e.target() + " HTTP/1.1\r\n" + host + "Broken\r\n\r\n",
       400},
      {"a folded line", "GET " + e.target() + " HTTP/1.1\r\n" + host + " folded: x\r\n\r\n", 400},
      {"a head too large",
       "GET " + e.target() + " HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'b') +
           "\r\n\r\n",
       431},
      {"no Host", "GET " + e.target() + " HTTP/1.1\r\n\r\n", 403},
      {"a POST with the secret",
       "POST " + e.target() + " HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc", 405},
  };
  for (const auto& c : cases) {
    RawClient client(e.media.port());
    ASSERT_TRUE(client.send_text(c.request)) << c.what;
    auto a = client.answer();
    ASSERT_TRUE(a) << c.what;
    EXPECT_EQ(a->status, c.status) << c.what;
    // A head it cannot read, or a request that brings a body, ends the connection.
    if (c.status != 403) {
      EXPECT_TRUE(client.closed_by_peer()) << c.what;
    }
  }
}

// The head reader accepts bare LF line ends and a head without its final blank line. It refuses a
// request line without a version, a double space, a method with "(", a header with no colon or an
// empty name, a control byte, and a line folded with a leading tab.
TEST(MediaEndpointAttack, RequestHeadReaderTable) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"GET /a HTTP/1.0\n\n", true},
      {"HEAD /a?b=c HTTP/1.1\r\nA:  spaced value \t\r\n", true},
      {"GET /a HTTP/1.1", true},
      {"", false},
      {"GET /a\r\n", false},
      {"GET  /a HTTP/1.1\r\n", false},
      {"G(T /a HTTP/1.1\r\n", false},
      {"GET /a HTTP/1.1\r\nNo colon\r\n", false},
      {"GET /a HTTP/1.1\r\n: empty name\r\n", false},
      {"GET /a HTTP/1.1\r\nA: b\x01\r\n", false},
      {"GET /a HTTP/1.1\r\n\tfolded\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_request_head(c.text).has_value(), c.ok) << c.text;
  // Values lose their surrounding spaces and tabs, and header lookup ignores case ("a" finds "A").
  auto head = parse_request_head("HEAD /a?b=c HTTP/1.1\r\nA:  spaced value \t\r\nB: 2\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "HEAD");
  EXPECT_EQ(head->target, "/a?b=c");
  EXPECT_EQ(*head->header("a"), "spaced value");
  EXPECT_EQ(*head->header("B"), "2");
}

}  // namespace
}  // namespace gd

// A small HTTP/1.1 server for GET and HEAD on a loopback address, built for serving media to
// the web view next to a hostile neighbour: one event loop reads every request head and sends
// every body (files with sendfile, never through user space), so a slow or stalled client costs
// a socket and nothing else; request bodies are never read; a few workers run the handlers,
// which may wait for the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_message.h"

namespace gd {

// A request line and its headers, as read from the socket.
struct RequestHead {
  std::string method;
  std::string target;     // as sent: the path with any query
  int minor_version = 1;  // HTTP/1.{minor_version}
  HttpHeaders headers;

  const std::string* header(std::string_view name) const;
};

// Reads a request head: the request line, then header lines, each ending in CRLF (or a bare
// LF), up to the empty line (which `text` may omit). Nothing when it is not a well-formed head:
// an unknown version, a header name that is not a token, a folded line, a control character.
std::optional<RequestHead> parse_request_head(std::string_view text);

struct HttpServerLimits {
  std::size_t max_head_bytes = 16 * 1024;
  // A request head must arrive whole within this time of its first byte.
  std::chrono::milliseconds head_timeout{10'000};
  // A kept-alive connection with no request in it is closed after this time.
  std::chrono::milliseconds idle_timeout{30'000};
  // A connection whose client takes nothing of an answer for this time is closed.
  std::chrono::milliseconds send_timeout{30'000};
  std::size_t max_connections = 4096;
  int workers = 8;
};

// Runs on a worker thread; the answer's body is sent by the event loop.
using HttpHandler = std::function<HttpResponse(const RequestHead&)>;

class HttpServer {
 public:
  explicit HttpServer(HttpHandler handler, HttpServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `address` (an IPv4 address) at a port the system chooses and starts serving.
  // False when it cannot listen.
  bool start(const std::string& address);
  // Stops serving and closes every connection; waits for the threads.
  void stop();

  int port() const { return port_; }

 private:
  struct Loop;
  HttpHandler handler_;
  HttpServerLimits limits_;
  std::unique_ptr<Loop> loop_;
  int port_ = 0;
};

}  // namespace gd

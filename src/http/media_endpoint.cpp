// The loopback media endpoint: WebKitGTK plays no <video>/<audio> from a custom scheme, so
// media are also served over HTTP on 127.0.0.1, answered by the same handlers as the schemes.
#include "http/media_endpoint.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "core/text.h"

namespace gd {

// getrandom may return fewer bytes than asked, so it loops until all 32 are filled; EINTR is
// retried and any other failure throws. Each byte becomes two hex digits, high nibble first, so
// 0xa5 gives "a5".
std::string random_secret_hex() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes for the media endpoint's secret");
    }
    got += static_cast<size_t>(n);
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

MediaEndpoint::MediaEndpoint() = default;

MediaEndpoint::~MediaEndpoint() { stop(); }

void MediaEndpoint::add_route(const std::string& name, RouteHandler handler) {
  // Adding a name again replaces its handler and draws a new secret, so addresses from an earlier
  // route_base stop matching.
  routes_[name] = Route{random_secret_hex(), std::move(handler)};
}

std::string MediaEndpoint::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string MediaEndpoint::route_base(const std::string& route) const {
  auto it = routes_.find(route);
  // Empty for an unknown route, or before start has set a port.
  if (it == routes_.end() || port_ == 0) return "";
  return origin() + "/" + it->second.secret + "/" + route;
}

HttpResponse MediaEndpoint::answer(const std::string& method, const std::string& target,
                                   const std::string* host, HttpHeaders headers) const {
  if (method != "GET" && method != "HEAD") return text_response(405, "Method not allowed");
  // A page of another site could reach 127.0.0.1 through a name that resolves to it; the Host
  // header tells those requests apart.
  if (!host || *host != "127.0.0.1:" + std::to_string(port_))
    return text_response(403, "Forbidden");
  // The target is read as /{secret}/{route}{rest} after the query is dropped:
  // "/s/asset/a/b.mp4?t=1" gives secret "s", route "asset" and path "/a/b.mp4", while "/s/asset"
  // gives path "/".
  std::string_view path(target);
  if (auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  if (path.empty() || path.front() != '/') return text_response(404, "Not found");
  path.remove_prefix(1);
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return text_response(404, "Not found");
  std::string_view secret = path.substr(0, slash);
  path.remove_prefix(slash + 1);
  auto next = path.find('/');
  std::string route(path.substr(0, next));
  auto it = routes_.find(route);
  // A wrong secret gets the same 404 as an unknown route.
  if (it == routes_.end() || !same_secret(it->second.secret, secret))
    return text_response(404, "Not found");
  HttpRequest request;
  request.method = method;
  request.path = next == std::string_view::npos ? "/" : std::string(path.substr(next));
  // The uri keeps the query that `path` dropped.
  request.uri = origin() + target;
  request.headers = std::move(headers);
  return it->second.handler(request);
}

bool MediaEndpoint::start(HttpServerLimits limits) {
  server_ = std::make_unique<HttpServer>(
      [this](const RequestHead& head) {
        return answer(head.method, head.target, head.header("Host"), head.headers);
      },
      limits);
  if (!server_->start("127.0.0.1")) {
    server_.reset();
    return false;
  }
  port_ = server_->port();
  return true;
}

void MediaEndpoint::stop() {
  // Only stops the server; port_ keeps its last value.
  if (server_) server_->stop();
}

}  // namespace gd

// The loopback media endpoint: WebKitGTK plays no <video>/<audio> from a custom scheme, so
// media are also served over HTTP on 127.0.0.1, answered by the same handlers as the schemes.
#include "http/media_endpoint.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <httplib.h>

#include <stdexcept>

namespace gd {
namespace {

bool same_secret(const std::string& a, std::string_view b) {
  // Compares every byte whatever the first difference, so timing tells nothing.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

struct MediaEndpoint::Server {
  httplib::Server http;
};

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
  routes_[name] = Route{random_secret_hex(), std::move(handler)};
}

std::string MediaEndpoint::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string MediaEndpoint::route_base(const std::string& route) const {
  auto it = routes_.find(route);
  if (it == routes_.end() || port_ == 0) return "";
  return origin() + "/" + it->second.secret + "/" + route;
}

SchemeResponse MediaEndpoint::answer(const std::string& method, const std::string& target,
                                     const std::string* host,
                                     std::vector<std::pair<std::string, std::string>> headers) const {
  if (method != "GET" && method != "HEAD") return text_response(405, "Method not allowed");
  // A page of another site could reach 127.0.0.1 through a name that resolves to it; the Host
  // header tells those requests apart.
  if (!host || *host != "127.0.0.1:" + std::to_string(port_)) return text_response(403, "Forbidden");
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
  if (it == routes_.end() || !same_secret(it->second.secret, secret))
    return text_response(404, "Not found");
  SchemeRequest request;
  request.method = method;
  request.path = next == std::string_view::npos ? "/" : std::string(path.substr(next));
  request.uri = origin() + target;
  request.headers = std::move(headers);
  return it->second.handler(request);
}

bool MediaEndpoint::start() {
  server_ = std::make_unique<Server>();
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    // The handlers answer ranges themselves; keep the library from cutting the body again.
    const_cast<httplib::Request&>(req).ranges.clear();
    std::vector<std::pair<std::string, std::string>> headers(req.headers.begin(),
                                                             req.headers.end());
    std::string host = req.get_header_value("Host");
    auto r = answer(req.method, req.target, req.has_header("Host") ? &host : nullptr,
                    std::move(headers));
    res.status = r.status;
    std::string content_type = "application/octet-stream";
    for (const auto& [name, value] : r.headers) {
      if (name == "Content-Type") {
        content_type = value;
      } else if (name != "Content-Length") {
        res.set_header(name.c_str(), value);
      }
    }
    if (r.file) {
      std::shared_ptr<FileSpan> file = r.file;
      res.set_content_provider(
          file->length(), content_type.c_str(),
          [file](size_t offset, size_t length, httplib::DataSink& sink) {
            std::string buf(std::min<size_t>(length, 256 * 1024), '\0');
            long n = file->read_at(offset, buf.data(), buf.size());
            if (n <= 0) return false;
            sink.write(buf.data(), static_cast<size_t>(n));
            return true;
          });
    } else {
      res.set_content(r.body, content_type.c_str());
    }
  };
  auto& http = server_->http;
  http.Get(".*", handle);
  http.Post(".*", handle);
  http.Put(".*", handle);
  http.Patch(".*", handle);
  http.Delete(".*", handle);
  http.Options(".*", handle);
  port_ = http.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    port_ = 0;
    return false;
  }
  thread_ = std::thread([this] { server_->http.listen_after_bind(); });
  return true;
}

void MediaEndpoint::stop() {
  if (server_) server_->http.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace gd

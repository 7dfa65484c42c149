// The loopback media endpoint: WebKitGTK plays no <video>/<audio> from a custom scheme, so
// media are also served over HTTP on 127.0.0.1, answered by the same handlers as the schemes.
// Every address starts with the route's random per-launch secret; only GET and HEAD are
// answered, and only when the Host header names the endpoint itself.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/http_message.h"
#include "http/http_server.h"

namespace gd {

// Answers one request of a route; runs on one of the endpoint's workers.
using RouteHandler = std::function<HttpResponse(const HttpRequest&)>;

class MediaEndpoint {
 public:
  MediaEndpoint();
  ~MediaEndpoint();
  MediaEndpoint(const MediaEndpoint&) = delete;
  MediaEndpoint& operator=(const MediaEndpoint&) = delete;

  // Adds a route ("app", "asset", "preview") before start(); each gets its own secret.
  void add_route(const std::string& name, RouteHandler handler);

  // Listens on 127.0.0.1 at a free port chosen by the system. False when it cannot listen.
  bool start(HttpServerLimits limits = {});
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string origin() const;
  // "http://127.0.0.1:{port}/{secret}/{route}", the base every address of the route extends.
  std::string route_base(const std::string& route) const;

  // The checks and the routing, without the network: the answer to one request with its
  // method, raw target (path and query) and Host header.
  HttpResponse answer(const std::string& method, const std::string& target, const std::string* host,
                      HttpHeaders headers) const;

 private:
  struct Route {
    std::string secret;
    RouteHandler handler;
  };
  std::map<std::string, Route> routes_;
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
};

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string random_secret_hex();

}  // namespace gd

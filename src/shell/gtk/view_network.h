// The web view's network: only the application's own loopback listener and the vendor's
// sound-effect previews; every other address goes to a proxy that refuses every connection.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

namespace gd {

// The hosts the web view reaches directly, each as "host:port": the listener at 127.0.0.1 and
// `listener_port`, and `vendor_host` at 443 (the page plays the vendor's clip previews from it).
std::vector<std::string> direct_hosts(int listener_port, const std::string& vendor_host);

// The proxy that refuses every connection, as "http://127.0.0.1:PORT". The port is a socket
// bound on 127.0.0.1 that never listens, made on the first call and kept for the life of the
// process, so no other program can take its place; when it cannot be made, the listener at
// `listener_port`, which answers nothing but its own addresses.
std::string refusing_proxy(int listener_port);

// Sends every address of `manager` other than the direct hosts to a proxy on loopback that
// refuses every connection, so that nothing a page or a composition asks for (a connection
// hint, a preload, a prefetch) connects anywhere else. A proxy for every scheme also takes the
// name lookups of those requests, which the refusing proxy never makes; WebKit's prefetch of a
// name alone (rel="dns-prefetch") is stopped by `NetworkProcessStart` below.
void confine_network(WebKitWebsiteDataManager* manager, int listener_port,
                     const std::string& vendor_host);

// The folder of the proxy resolver module for WebKit's network process: "gio-modules" beside
// the program (a build), else "../lib/glimmerdeck/gio-modules" from it (an installation).
// Empty when neither holds the module.
std::string proxy_module_folder(const std::string& program_folder);

// While it lives, WebKit's network process starts with the proxy resolver module as the
// default resolver, naming `proxy` for every address. WebKit prefetches no name
// (rel="dns-prefetch") while its default resolver names a proxy, and that default is the one
// thing of the network process no API reaches. The variables go into this process's environment
// only for that moment: made on the main thread around the making of the web context and view,
// which starts the network process, and taken out again, so that no other child (the agent, the
// engine, a browser opened for a link) runs with them. Does nothing when the module is not found.
class NetworkProcessStart {
 public:
  explicit NetworkProcessStart(const std::string& proxy);
  ~NetworkProcessStart();
  NetworkProcessStart(const NetworkProcessStart&) = delete;
  NetworkProcessStart& operator=(const NetworkProcessStart&) = delete;

 private:
  std::vector<std::optional<std::string>> saved_;
};

}  // namespace gd

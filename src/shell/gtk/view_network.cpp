// The web view's network: only the application's own loopback listener and the vendor's
// sound-effect previews; every other address goes to a proxy that refuses every connection.
#include "shell/gtk/view_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace gd {
namespace {

// A TCP port on 127.0.0.1 that refuses every connection: bound, so that no other program can
// listen there, and never listening. The descriptor stays open until the process ends. 0 when
// no such port can be had.
int refusing_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace

std::vector<std::string> direct_hosts(int listener_port, const std::string& vendor_host) {
  std::vector<std::string> hosts{"127.0.0.1:" + std::to_string(listener_port)};
  if (!vendor_host.empty()) hosts.push_back(vendor_host + ":443");
  return hosts;
}

void confine_network(WebKitWebsiteDataManager* manager, int listener_port,
                     const std::string& vendor_host) {
  int proxy_port = refusing_port();
  if (proxy_port == 0) {
    std::fprintf(stderr,
                 "Glimmerdeck: no refusing port on 127.0.0.1; the web view's other addresses go "
                 "to the media listener, which answers only its own\n");
    proxy_port = listener_port;
  }
  const std::string proxy = "http://127.0.0.1:" + std::to_string(proxy_port);
  const std::vector<std::string> hosts = direct_hosts(listener_port, vendor_host);
  std::vector<const char*> ignore;
  for (const auto& host : hosts) ignore.push_back(host.c_str());
  ignore.push_back(nullptr);
  const std::unique_ptr<WebKitNetworkProxySettings, decltype(&webkit_network_proxy_settings_free)>
      settings(webkit_network_proxy_settings_new(proxy.c_str(), ignore.data()),
               &webkit_network_proxy_settings_free);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings.get());
}

}  // namespace gd

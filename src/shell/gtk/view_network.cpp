// The web view's network: only the application's own loopback listener and the vendor's
// sound-effect previews; every other address goes to a proxy that refuses every connection.
#include "shell/gtk/view_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "process/own_environment.h"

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

// The refusing port of this process, made on the first call and kept; 0 when there is none.
int shared_refusing_port() {
  static const int port = refusing_port();
  return port;
}

constexpr const char* kModuleFile = "libglimmerdeck-refusing-proxy.so";

std::string program_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.parent_path().string();
}

}  // namespace

std::string proxy_module_folder(const std::string& program_folder) {
  if (program_folder.empty()) return {};
  const std::filesystem::path here(program_folder);
  for (const auto& folder :
       {here / "gio-modules", here / ".." / "lib" / "glimmerdeck" / "gio-modules"}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / kModuleFile, error))
      return folder.lexically_normal().string();
  }
  return {};
}

std::string refusing_proxy(int listener_port) {
  const int port = shared_refusing_port();
  if (port == 0) {
    std::fprintf(stderr,
                 "Glimmerdeck: no refusing port on 127.0.0.1; the web view's other addresses go "
                 "to the media listener, which answers only its own\n");
    return "http://127.0.0.1:" + std::to_string(listener_port);
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

void choose_webkit_proxy_resolver() {
  const std::string folder = proxy_module_folder(program_folder());
  if (folder.empty()) {
    std::fprintf(stderr,
                 "Glimmerdeck: the proxy resolver module (%s) is not installed; the preview's "
                 "dns-prefetch hints may look names up\n",
                 kModuleFile);
    return;
  }
  // GIO reads its module folders once, when it first loads its modules: loaded now, this
  // process's own GIO goes without the module.
  g_vfs_get_default();
  // The user's own module folders stay on the list. Without a refusing port the module names
  // port 0, where nothing listens either.
  const char* user_modules = std::getenv("GIO_EXTRA_MODULES");
  const int port = shared_refusing_port();
  set_own_variable("GIO_EXTRA_MODULES",
                   user_modules && *user_modules ? folder + ":" + user_modules : folder);
  set_own_variable("GIO_USE_PROXY_RESOLVER", "glimmerdeck-refusing");
  set_own_variable("GLIMMERDECK_REFUSING_PROXY", "http://127.0.0.1:" + std::to_string(port));
}

GAppLaunchContext* user_launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& [name, value] : inherited_values()) {
    if (value)
      g_app_launch_context_setenv(context, name.c_str(), value->c_str());
    else
      g_app_launch_context_unsetenv(context, name.c_str());
  }
  return context;
}

std::vector<std::string> direct_hosts(int listener_port, const std::string& vendor_host) {
  std::vector<std::string> hosts{"127.0.0.1:" + std::to_string(listener_port)};
  if (!vendor_host.empty()) hosts.push_back(vendor_host + ":443");
  return hosts;
}

void confine_network(WebKitWebsiteDataManager* manager, int listener_port,
                     const std::string& vendor_host) {
  const std::string proxy = refusing_proxy(listener_port);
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

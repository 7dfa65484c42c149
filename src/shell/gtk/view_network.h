// The web view's network: only the application's own loopback listener and the vendor's
// sound-effect previews; every other address goes to a proxy that refuses every connection.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace gd {

// The hosts the web view reaches directly, each as "host:port": the listener at 127.0.0.1 and
// `listener_port`, and `vendor_host` at 443 (the page plays the vendor's clip previews from it).
std::vector<std::string> direct_hosts(int listener_port, const std::string& vendor_host);

// Sends every address of `manager` other than the direct hosts to a proxy on loopback that
// refuses every connection, so that nothing a page or a composition asks for (a connection
// hint, a preload, a prefetch) connects anywhere else. A proxy for every scheme also takes the
// name lookups of those requests, which the refusing proxy never makes; WebKit's prefetch of a
// name alone (rel="dns-prefetch") still looks the name up, which no setting stops. The refusing
// port is a socket bound on 127.0.0.1 that never listens, kept for the life of the process, so
// no other program can take its place; when it cannot be made, the listener itself is the
// proxy, which answers nothing but its own addresses.
void confine_network(WebKitWebsiteDataManager* manager, int listener_port,
                     const std::string& vendor_host);

}  // namespace gd

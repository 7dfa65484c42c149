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

// The proxy that refuses every connection, as "http://127.0.0.1:PORT". The port is a socket
// bound on 127.0.0.1 that never listens, made on the first call and kept for the life of the
// process, so no other program can take its place; when it cannot be made, the listener at
// `listener_port`, which answers nothing but its own addresses.
std::string refusing_proxy(int listener_port);

// Sends every address of `manager` other than the direct hosts to a proxy on loopback that
// refuses every connection, so that nothing a page or a composition asks for (a connection
// hint, a preload, a prefetch) connects anywhere else. A proxy for every scheme also takes the
// name lookups of those requests, which the refusing proxy never makes; WebKit's prefetch of a
// name alone (rel="dns-prefetch") is stopped by `choose_webkit_proxy_resolver` below.
void confine_network(WebKitWebsiteDataManager* manager, int listener_port,
                     const std::string& vendor_host);

// The folder of the proxy resolver module for WebKit's network process: "gio-modules" beside
// the program (a build), else "../lib/glimmerdeck/gio-modules" from it (an installation).
// Empty when neither holds the module.
std::string proxy_module_folder(const std::string& program_folder);

// Makes the proxy resolver module the default resolver of every process WebKit starts from
// this one, for the whole life of the application, naming the refusing proxy for every address.
// WebKit prefetches no name (rel="dns-prefetch") while its network process's default resolver
// names a proxy, and that default is the one thing of the network process no API reaches.
// WebKit starts a network process whenever it needs one, again after one has crashed or been
// killed, with this process's environment of that moment; so the variables that choose the
// module are set here once and stay set. WebKit's web processes take the same environment and
// load the module too; they make no connection of their own. The application's own children
// get the user's values of the variables back (`set_own_variable`, and `user_launch_context`
// for what the desktop opens). This process's own GIO loads its modules first, from the user's
// module folders, so the module is not among its resolvers; but GIO reads
// GIO_USE_PROXY_RESOLVER only when something first asks for the default resolver, after it is
// set here. Nothing in this process asks (its own connections go through its HTTP client, the
// web view's through WebKit's network process); something that did would get a warning that
// the named resolver is missing and the highest-priority resolver the desktop supports, not
// one the user named in that variable. The default resolver is not taken before the variables
// are set because making one starts threads (GLib's worker, the resolver's own), and the
// variables are set while the process has one thread: called first thing in the program. Does
// nothing when the module is not found.
void choose_webkit_proxy_resolver();

// A launch context for opening an address or a file with the user's programs, which gives them
// the user's environment: without the variables set for WebKit's processes.
GAppLaunchContext* user_launch_context();

}  // namespace gd

// deps_status and deps_install_engine: what tools exist, and installing the video engine.
#pragma once

namespace gd {

class Dispatcher;

// Adds the commands to the dispatcher; the application's command table calls it.
void register_deps_commands(Dispatcher& d);

}  // namespace gd

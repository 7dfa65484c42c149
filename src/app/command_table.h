// The application's command table: every domain's bridge commands, registered at the top.
#pragma once

namespace gd {

class Dispatcher;

// Registers every built command of the application.
void register_all_commands(Dispatcher& d);

}  // namespace gd

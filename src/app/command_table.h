// The application's command table: the dispatcher over the application's managed state, and
// every domain's bridge commands, registered at the top.
#pragma once

#include "app/app.h"
#include "bridge/dispatcher.h"

namespace gd {

// A dispatcher whose commands reach the application, its stores, jobs and account as managed
// state, run task commands on the application's run time and resolve channels through its
// shell. Registers no command.
Dispatcher app_dispatcher(App& app);

// Registers every built command of the application.
void register_all_commands(Dispatcher& d);

}  // namespace gd

// The project commands: list, create, load, files, rename, set agent, delete and reveal.
#pragma once

namespace gd {

class Dispatcher;

// Adds the commands to the dispatcher; the application's command table calls it.
void register_project_commands(Dispatcher& d);

}  // namespace gd

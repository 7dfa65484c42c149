// settings_get and settings_set.
#pragma once

namespace gd {

class Dispatcher;

// Adds the commands to the dispatcher; the application's command table calls it.
void register_settings_commands(Dispatcher& d);

}  // namespace gd

// The sound-effects library: pack download, status, custom sounds.
#pragma once

namespace gd {

class Dispatcher;

// Adds the commands to the dispatcher; the application's command table calls it.
void register_sfx_commands(Dispatcher& d);

}  // namespace gd

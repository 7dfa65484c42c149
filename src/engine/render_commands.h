// render_start, render_save_as and render_reveal: making the video and handing it over.
#pragma once

namespace gd {

class Dispatcher;

// Adds the commands to the dispatcher; the application's command table calls it.
void register_render_commands(Dispatcher& d);

}  // namespace gd

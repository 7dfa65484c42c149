// agent_cancel, agent_running and render_cancel: the page's reach into the job registry.
#pragma once

namespace gd {

class Dispatcher;

// Adds the commands to the dispatcher; the application's command table calls it.
void register_job_commands(Dispatcher& d);

}  // namespace gd

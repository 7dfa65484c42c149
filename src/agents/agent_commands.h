// agent_send and agent_codex_models: the page's agent turns and the Codex model list.
#pragma once

namespace gd {

class Dispatcher;

// Adds the commands to the dispatcher; the application's command table calls it.
void register_agent_commands(Dispatcher& d);

}  // namespace gd

// templates_list and project_from_template: the built-in templates and copying one into a new
// project.
#pragma once

namespace gd {

class Dispatcher;

// Adds the commands to the dispatcher; the application's command table calls it.
void register_template_commands(Dispatcher& d);

}  // namespace gd

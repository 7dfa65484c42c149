// Registration of each area's bridge commands with the dispatcher.
#pragma once

namespace gd {

class Dispatcher;

void register_settings_commands(Dispatcher& d);
void register_job_commands(Dispatcher& d);
void register_vendor_page_commands(Dispatcher& d);
void register_vendor_service_commands(Dispatcher& d);
void register_deps_commands(Dispatcher& d);
void register_render_commands(Dispatcher& d);
void register_project_commands(Dispatcher& d);
void register_template_commands(Dispatcher& d);
void register_agent_commands(Dispatcher& d);
void register_sfx_commands(Dispatcher& d);

}  // namespace gd

// The application's command table: every area adds its commands here.
#include "app/command_table.h"
#include "bridge/dispatcher.h"

namespace gd {

void register_all_commands(Dispatcher& d) {
  register_settings_commands(d);
  register_job_commands(d);
  register_vendor_page_commands(d);
  register_vendor_service_commands(d);
  register_deps_commands(d);
  register_render_commands(d);
  register_project_commands(d);
  register_template_commands(d);
  register_agent_commands(d);
  register_sfx_commands(d);
}

}  // namespace gd

// The application's command table: every area adds its commands here.
#include "app/command_table.h"

#include "agents/agent_commands.h"
#include "bridge/dispatcher.h"
#include "engine/deps_commands.h"
#include "engine/render_commands.h"
#include "process/job_commands.h"
#include "projects/project_commands.h"
#include "projects/template_commands.h"
#include "settings/settings_commands.h"
#include "sfx/sfx_commands.h"
#include "vendor/vendor_commands.h"
#include "vendor/vendor_page_commands.h"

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

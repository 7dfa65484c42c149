// The application's command table: every area adds its commands here.
#include "app/command_table.h"

#include "app/commands/commands.h"

namespace gd {

Dispatcher app_dispatcher(App& app) {
  // Each getter runs when a command asks for its state, so a command sees whatever the unique_ptr
  // holds at that moment, null before setup_app has made it.
  ManagedState state;
  state.manage<App>([&app] { return &app; });
  state.manage<ProjectStore>([&app] { return app.projects.get(); });
  state.manage<SettingsStore>([&app] { return app.settings.get(); });
  state.manage<Jobs>([&app] { return app.jobs.get(); });
  state.manage<AccountService>([&app] { return app.account.get(); });
  // Task commands are handed to the run time's spawn, and channel references in a call's arguments
  // are resolved by the shell.
  return Dispatcher(
      std::move(state), [&app](std::function<void()> task) { app.runtime.spawn(std::move(task)); },
      [&app](const Json& value) { return app.shell.channel_from_ref(value); });
}

// A domain's commands are reachable only once its register call is listed here.
void register_all_commands(Dispatcher& d) {
  register_settings_commands(d);
  register_job_commands(d);
  register_vendor_page_commands(d);
  register_vendor_service_commands(d);
  register_deps_commands(d);
  register_render_commands(d);
  register_project_commands(d);
  register_preview_commands(d);
  register_template_commands(d);
  register_agent_commands(d);
  register_sfx_commands(d);
}

}  // namespace gd

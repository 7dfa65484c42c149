// The bridge commands of every domain, registered by the application's command table. Each
// adapter decodes a call's arguments and managed state and hands them to its domain.
#pragma once

#include "app/app.h"
#include "bridge/dispatcher.h"

namespace gd {

// The application a command runs in; always managed.
inline App& app_of(CallArgs& c) { return *c.managed<App>(); }

// settings_get and settings_set.
void register_settings_commands(Dispatcher& d);
// agent_cancel, agent_running and render_cancel: the page's reach into the job registry;
// jobs_attach: a page that starts follows the turns and renders already under way.
void register_job_commands(Dispatcher& d);
// account_open_plans: the vendor's plans page in the user's browser.
void register_vendor_page_commands(Dispatcher& d);
// The vendor account, the update check and problem reports.
void register_vendor_service_commands(Dispatcher& d);
// deps_status and deps_install_engine: what tools exist, and installing the video engine.
void register_deps_commands(Dispatcher& d);
// render_start, render_save_as and render_reveal: making the video and handing it over.
void register_render_commands(Dispatcher& d);
// The project commands: list, create, load, files, rename, set agent, delete and reveal.
void register_project_commands(Dispatcher& d);
// preview_assets_base: the address of a project's files for its own preview.
void register_preview_commands(Dispatcher& d);
// templates_list and project_from_template: the built-in templates and a new project from one.
void register_template_commands(Dispatcher& d);
// agent_send and agent_codex_models: the page's agent turns and the Codex model list.
void register_agent_commands(Dispatcher& d);
// The sound-effects library: pack download, status, custom sounds.
void register_sfx_commands(Dispatcher& d);

}  // namespace gd

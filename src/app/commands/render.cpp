// render_start, render_save_as and render_reveal: making the video and handing it over.
#include "engine/render.h"

#include "app/commands/commands.h"

namespace gd {

void register_render_commands(Dispatcher& d) {
  d.add("render_start", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(settings, c.state<SettingsStore>("settings"));
    GD_TRY(jobs, c.state<Jobs>("jobs"));
    GD_TRY(project_id, c.text("projectId"));
    GD_TRY(channel, c.channel("onEvent"));
    // As with agent turns, the render is tracked first so that a page loading again can attach to
    // it.
    auto live = app_of(c).live_jobs.track(LiveJobKind::render, project_id, channel);
    auto done =
        render_start(*store, *settings, *jobs, app_of(c).data_dir, project_id, *live->channel());
    // The render's end is recorded, with its error text if any, before the error is returned
    // through GD_CHECK.
    live->end(done ? std::nullopt : std::optional<std::string>(done.error()));
    GD_CHECK(std::move(done));
    return nullptr;
  });
  // Unlike render_start, save-as and reveal take no job registry or channel and answer only null
  // or the error.
  d.add("render_save_as", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(project_id, c.text("projectId"));
    GD_TRY(destination, c.text("destination"));
    GD_CHECK(render_save_as(*store, project_id, destination));
    return nullptr;
  });
  d.add("render_reveal", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(project_id, c.text("projectId"));
    // The shell is passed so that render_reveal can show the file in the system's file browser.
    GD_CHECK(render_reveal(*store, project_id, app_of(c).shell));
    return nullptr;
  });
}

}  // namespace gd

// render_start, render_save_as and render_reveal: making the video and handing it over.
#include "engine/render_commands.h"

#include "app/app.h"
#include "bridge/dispatcher.h"
#include "engine/render.h"

namespace gd {

// Each lambda reads its named arguments, calls the matching function from render.h, and answers
// null on success or passes that function's error on unchanged.
void register_render_commands(Dispatcher& d) {
  // A task, unlike the two wrappers below: progress, done, failed and cancelled events reach the
  // page through the "onEvent" channel, not this null reply.
  d.add("render_start", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.project_store("store"));
    GD_TRY(settings, c.settings_store("settings"));
    GD_TRY(jobs, c.jobs("jobs"));
    GD_TRY(project_id, c.text("projectId"));
    GD_TRY(channel, c.channel("onEvent"));
    // The data folder comes from the application, not the call.
    auto rendered = render_start(*store, *settings, *jobs, c.app().data_dir, project_id, *channel);
    if (!rendered) return std::move(rendered).take_error();
    return nullptr;
  });
  d.add("render_save_as", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.project_store("store"));
    GD_TRY(project_id, c.text("projectId"));
    GD_TRY(destination, c.text("destination"));
    auto saved = render_save_as(*store, project_id, destination);
    if (!saved) return std::move(saved).take_error();
    return nullptr;
  });
  d.add("render_reveal", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.project_store("store"));
    GD_TRY(project_id, c.text("projectId"));
    // Success only means the request was made; the file manager reports nothing back.
    auto revealed = render_reveal(*store, project_id, c.app().shell);
    if (!revealed) return std::move(revealed).take_error();
    return nullptr;
  });
}

}  // namespace gd

// preview_assets_base: the address under which a project's files reach its own preview.
#include "app/commands/commands.h"
#include "engine/preview_protocol.h"
#include "projects/projects.h"

namespace gd {

void register_preview_commands(Dispatcher& d) {
  // The loopback preview route when the shell serves one (the web view plays no video or audio
  // from a custom scheme), else the preview scheme itself.
  d.add("preview_assets_base", CommandKind::inline_command, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(id, c.text("id"));
    GD_CHECK(project_dir(*store, id));
    App& app = app_of(c);
    const std::string route = app.preview_media_base.empty()
                                  ? std::string(kPreviewScheme) + "://localhost"
                                  : app.preview_media_base;
    return preview_assets_base(app.preview_grants, route, id);
  });
}

}  // namespace gd

// The template commands: the gallery's list and a new project from a template.
#include "projects/templates.h"

#include "app/commands/commands.h"
#include "settings/settings.h"

namespace gd {

void register_template_commands(Dispatcher& d) {
  d.add("templates_list", CommandKind::wrapper,
        [](CallArgs&) -> Result<Json> { return templates_list_json(builtin_templates()); });

  d.add("project_from_template", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(settings, c.state<SettingsStore>("settings"));
    GD_TRY(id, c.text("templateId"));
    const Settings current = settings->snapshot();
    GD_TRY(meta, project_from_template(*store, builtin_templates(), id, current.agent));
    return project_meta_to_json(meta);
  });
}

}  // namespace gd

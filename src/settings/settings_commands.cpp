// settings_get and settings_set.
#include "settings/settings_commands.h"

#include "bridge/dispatcher.h"

namespace gd {

void register_settings_commands(Dispatcher& d) {
  d.add("settings_get", CommandKind::inline_command, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.settings_store("store"));
    return settings_to_json(store->snapshot());
  });
  // The reply is the saved record after sanitizing, which may differ from what was asked; a failed
  // read of either argument, or a failed save, returns its error.
  d.add("settings_set", CommandKind::inline_command, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.settings_store("store"));
    GD_TRY(requested, c.settings("settings"));
    GD_TRY(saved, store->save(requested));
    return settings_to_json(saved);
  });
}

}  // namespace gd

// settings_get and settings_set.
#include "app/commands/commands.h"

namespace gd {

void register_settings_commands(Dispatcher& d) {
  d.add("settings_get", CommandKind::inline_command, [](CallArgs& c) -> Result<Json> {
    // The settings store is requested here under the name "store".
    GD_TRY(store, c.state<SettingsStore>("store"));
    return settings_to_json(store->snapshot());
  });
  d.add("settings_set", CommandKind::inline_command, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<SettingsStore>("store"));
    GD_TRY(requested, c.decode<Settings>("settings", settings_from_json));
    // Settings holding a NUL character are refused before anything is saved.
    GD_CHECK(check_no_nul(requested));
    // The reply is built from what save returns, not from the request.
    GD_TRY(saved, store->save(requested));
    return settings_to_json(saved);
  });
}

}  // namespace gd

// deps_status and deps_install_engine: what tools exist, and installing the video engine.
#include "engine/deps.h"

#include "app/commands/commands.h"
#include "engine/engine.h"
#include "engine/install.h"

namespace gd {

void register_deps_commands(Dispatcher& d) {
  d.add("deps_status", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    return deps_status_to_json(probe_deps(engine_dir(app_of(c).data_dir)));
  });
  d.add("deps_install_engine", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(jobs, c.state<Jobs>("jobs"));
    GD_TRY(channel, c.channel("onEvent"));
    GD_CHECK(deps_install_engine(*jobs, engine_dir(app_of(c).data_dir), *channel));
    return nullptr;
  });
}

}  // namespace gd

// sfx_status, sfx_download, sfx_cancel, sfx_remove, sfx_reveal, sfx_add_custom and
// sfx_remove_custom: the page's reach into the sound-effects library.
#include "app/commands/commands.h"
#include "app/setup.h"
#include "sfx/sfx_custom.h"
#include "sfx/sfx_download.h"
#include "sfx/sfx_pack_folder.h"
#include "sfx/sfx_status.h"

namespace gd {

void register_sfx_commands(Dispatcher& d) {
  d.add_text("sfx_status", CommandKind::task,
             [](CallArgs&) -> Result<std::string> { return sfx_status_text(data_dir()); });
  d.add("sfx_download", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(jobs, c.state<Jobs>("jobs"));
    GD_TRY(channel, c.channel("onEvent"));
    sfx_download(*jobs, data_dir(), *channel);
    return nullptr;
  });
  d.add("sfx_cancel", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_TRY(jobs, c.state<Jobs>("jobs"));
    sfx_cancel(*jobs);
    return nullptr;
  });
  d.add("sfx_remove", CommandKind::wrapper, [](CallArgs&) -> Result<Json> {
    GD_CHECK(sfx_remove(data_dir()));
    return nullptr;
  });
  d.add("sfx_reveal", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_CHECK(sfx_reveal(data_dir(), app_of(c).shell));
    return nullptr;
  });
  d.add("sfx_add_custom", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(paths, c.text_list("paths"));
    GD_TRY(added, sfx_add_custom(data_dir(), paths));
    return Json(added);
  });
  // Like an import, a removal takes the lock file of the list, which another process may hold:
  // it runs on the run time so that the window never waits for it.
  d.add("sfx_remove_custom", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(id, c.text("id"));
    GD_CHECK(sfx_remove_custom(data_dir(), id));
    return nullptr;
  });
}

}  // namespace gd

// agent_send and agent_codex_models: the page's agent turns and the Codex model list.
#include "agents/agent_turn.h"
#include "agents/codex_models.h"
#include "app/commands/commands.h"

namespace gd {

void register_agent_commands(Dispatcher& d) {
  d.add("agent_send", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(jobs, c.state<Jobs>("jobs"));
    GD_TRY(project_id, c.text("projectId"));
    GD_TRY(prompt, c.text("prompt"));
    GD_TRY(attachments, c.optional_text_list("attachments"));
    GD_TRY(channel, c.channel("onEvent"));
    GD_TRY(settings, c.state<SettingsStore>("settings"));
    GD_TRY(account, c.state<AccountService>("account"));
    // The turn is tracked before it starts so that a page loading again can follow it through
    // jobs_attach; its events go out through the tracked channel, not the caller's.
    auto live = app_of(c).live_jobs.track(LiveJobKind::agent, project_id, channel);
    auto done =
        agent_send(*store, *jobs, *settings, *account, app_of(c).data_dir, project_id, prompt,
                   attachments.value_or(std::vector<std::string>{}), live->channel());
    // end runs whether the turn succeeded or failed, with the error text when there is one, and
    // before GD_CHECK returns that error to the caller.
    live->end(done ? std::nullopt : std::optional<std::string>(done.error()));
    GD_CHECK(std::move(done));
    return nullptr;
  });
  // The Codex model list needs no arguments and no managed state.
  d.add("agent_codex_models", CommandKind::task,
        [](CallArgs&) -> Result<Json> { return agent_codex_models(); });
}

}  // namespace gd

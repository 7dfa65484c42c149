// agent_cancel, agent_running and render_cancel: the page's reach into the job registry;
// jobs_attach: a page that starts follows the turns and renders already under way.
#include "process/jobs.h"

#include "app/commands/commands.h"

namespace gd {

void register_job_commands(Dispatcher& d) {
  d.add("agent_cancel", CommandKind::inline_command, [](CallArgs& c) -> Result<Json> {
    GD_TRY(jobs, c.state<Jobs>("jobs"));
    GD_TRY(project_id, c.text("projectId"));
    return cancel_job(*jobs, agent_job_key(project_id));
  });
  d.add("agent_running", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_TRY(jobs, c.state<Jobs>("jobs"));
    GD_TRY(project_id, c.text("projectId"));
    return is_job_running(*jobs, agent_job_key(project_id));
  });
  d.add("render_cancel", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_TRY(jobs, c.state<Jobs>("jobs"));
    GD_TRY(project_id, c.text("projectId"));
    return cancel_job(*jobs, render_job_key(project_id));
  });
  // Answers once the jobs it follows have ended: the page drops a call's channel when the call
  // is answered.
  d.add("jobs_attach", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(channel, c.channel("onEvent"));
    app_of(c).live_jobs.attach(channel);
    app_of(c).live_jobs.wait_until_released(channel);
    return nullptr;
  });
}

}  // namespace gd

// One attempt of an agent turn: runs the agent as a job and reads its outcome.
#include "agents/agent_run.h"

#include "core/text.h"

namespace gd {

Result<JobOutcome> run_agent_process(Jobs& jobs, const std::string& key, const Command& command,
                                     const std::string& prompt, AgentRunRecord& record) {
  return run_job(jobs, key, command, prompt, [&record](const std::string& line, bool from_stderr) {
    handle_agent_output_line(record, line, from_stderr);
  });
}

AttemptOutcome attempt_outcome(const Result<JobOutcome>& result, const AgentRunRecord& record,
                               AgentKind kind) {
  if (!result)
    return {fmt("{} is not installed or could not start. Open Setup to check it.",
                agent_display_name(kind)),
            false};
  switch (*result) {
    case JobOutcome::succeeded:
      return {record.error, false};
    case JobOutcome::failed:
      return {record.error ? record.error
                           : std::optional<std::string>(
                                 agent_failure_text(record.stderr_tail, agent_display_name(kind))),
              false};
    case JobOutcome::cancelled:
      break;
  }
  return {std::nullopt, true};
}

bool says_session_lost(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto has = [&](const char* part) { return lowered.find(part) != std::string::npos; };
  return has("no conversation found") || (has("session") && has("not found")) ||
         has("no rollout found");
}

bool attempt_lost_session(const std::optional<std::string>& error, const AgentRunRecord& record) {
  if (!error) return false;
  if (says_session_lost(*error)) return true;
  for (const auto& reported : record.parser.reported_errors)
    if (says_session_lost(reported)) return true;
  for (const auto& line : record.stderr_tail)
    if (says_session_lost(line)) return true;
  return false;
}

}  // namespace gd

// One attempt of an agent turn: the agent's child process run as the project's agent job, and
// what its outcome means for the turn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "agents/agent_stream.h"
#include "process/jobs.h"
#include "process/proc.h"

namespace gd {

// Runs the agent under the job key with the prompt on its standard input; every output line is
// handled (parsed, folded, sent) before the next. Yields what the job runner yields.
Result<JobOutcome> run_agent_process(Jobs& jobs, const std::string& key, const Command& command,
                                     const std::string& prompt, AgentRunRecord& record);

// The turn's error and cancel flag after one attempt.
struct AttemptOutcome {
  std::optional<std::string> error;
  bool cancelled = false;
};

AttemptOutcome attempt_outcome(const Result<JobOutcome>& result, const AgentRunRecord& record,
                               AgentKind kind);

// Whether a text says that the resumed session is unknown to the agent: "no conversation
// found", "session" with "not found" (ASCII letters compared in lower case), or Codex's
// "no rollout found".
bool says_session_lost(std::string_view text);

// Whether a failed attempt lost its session: the turn's error, Claude's reported "errors" or a
// standard-error line says so.
bool attempt_lost_session(const std::optional<std::string>& error, const AgentRunRecord& record);

}  // namespace gd

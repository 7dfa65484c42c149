// One attempt of an agent turn: the agent's child process run as the project's agent job, and
// what its outcome means for the turn.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "agents/agent_stream.h"
#include "core/result.h"
#include "process/jobs.h"
#include "process/proc.h"

namespace gd {

// How long an attempt may go on without the agent getting anywhere. The application keeps one
// setting for all turns; the headless driver can shorten it for tests.
struct AgentTimeLimits {
  // Nothing but reconnects and errors for this long: the agent cannot reach its service.
  std::chrono::milliseconds unreachable = std::chrono::minutes(2);
  // Nothing printed at all for this long.
  std::chrono::milliseconds silent = std::chrono::minutes(10);
};

AgentTimeLimits agent_time_limits();
void set_agent_time_limits(const AgentTimeLimits& limits);

// Which limit ended an attempt: the one whose time ran out first after the last line.
enum class AgentStall { unreachable, silent };

// The time left before a limit ends the attempt with this record's clock at `now` (zero or
// less: the time is up, and `stall` says which limit).
std::chrono::milliseconds agent_time_left(const AgentRunRecord& record,
                                          const AgentTimeLimits& limits,
                                          std::chrono::steady_clock::time_point now,
                                          AgentStall& stall);

// The notice of a turn a limit ended: an agent out of reach names its service and what the
// user can check ("ChatGPT could not reach its service. …", "Claude could not reach its
// service. …"), a Claude that said it is not signed in how to sign in; for a silent agent,
// "{name} printed nothing for {time}, so the turn was stopped. Try again.".
std::string agent_stall_notice(AgentStall stall, const StreamParser& parser,
                               const AgentTimeLimits& limits);

// The longest output line of an agent taken whole. The agents print a reply on one line; a
// longer line is taken as its start, closed into the JSON value it began, and the rest of it is
// read and dropped. 4 MiB holds more than a turn stores of a reply even when every character
// comes escaped (a \uXXXX\uXXXX pair is 12 bytes of the line and 4 of chat.json).
inline constexpr std::size_t kAgentLineBytes = std::size_t{4} << 20;

// Runs the agent under the turn's job ticket with the prompt on its standard input; every output
// line is handled (parsed, folded, sent) before the next, a line longer than kAgentLineBytes
// as its start. When a time limit of agent_time_limits()
// runs out the agent is ended, the outcome is timed_out and the record's error is the limit's
// notice. Yields what the job runner yields.
Result<JobOutcome> run_agent_process(JobTicket& ticket, const Command& command,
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

// One attempt of an agent turn: runs the agent as a job and reads its outcome.
#include "agents/agent_run.h"

#include <mutex>

#include "core/text.h"

namespace gd {
namespace {

// Guards limits_setting, which every attempt reads and a settings change may write from another
// thread.
std::mutex limits_mutex;
AgentTimeLimits limits_setting;

// "10 minutes", "1 minute", "30 seconds".
std::string duration_text(std::chrono::milliseconds span) {
  // Truncates to whole seconds: 600000 ms gives "10 minutes", 90000 ms gives "90 seconds", and
  // 60500 ms gives "1 minute".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
  if (seconds >= 60 && seconds % 60 == 0) {
    const auto minutes = seconds / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

AgentTimeLimits agent_time_limits() {
  std::lock_guard lock(limits_mutex);
  return limits_setting;
}

void set_agent_time_limits(const AgentTimeLimits& limits) {
  std::lock_guard lock(limits_mutex);
  limits_setting = limits;
}

std::chrono::milliseconds agent_time_left(const AgentRunRecord& record,
                                          const AgentTimeLimits& limits,
                                          std::chrono::steady_clock::time_point now,
                                          AgentStall& stall) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  // Goes negative once the last line is older than limits.silent.
  const auto silent_left = duration_cast<milliseconds>(limits.silent - (now - record.last_line_at));
  stall = AgentStall::silent;
  // While the record is not troubled, silence is the only limit, and the stall stays silent.
  if (!record.troubled) return silent_left;
  const auto unreachable_left =
      duration_cast<milliseconds>(limits.unreachable - (now - record.progress_at));
  if (unreachable_left <= silent_left) stall = AgentStall::unreachable;
  return std::min(unreachable_left, silent_left);
}

std::string agent_stall_notice(AgentStall stall, const StreamParser& parser,
                               const AgentTimeLimits& limits) {
  if (stall == AgentStall::unreachable) {
    // For Codex the unreachable notice ignores signed_out; only Claude has a separate signed-out
    // text.
    if (parser.kind == AgentKind::codex)
      return "ChatGPT could not reach its service. Check your internet connection and that "
             "ChatGPT is signed in (run `codex login` in a terminal).";
    if (parser.signed_out) return kClaudeSignedOut;
    return "Claude could not reach its service. Check your internet connection and that Claude "
           "Code is signed in (run `claude` in a terminal), then try again.";
  }
  return fmt("{} printed nothing for {}, so the turn was stopped. Try again.",
             agent_display_name(parser.kind), duration_text(limits.silent));
}

Result<JobOutcome> run_agent_process(JobTicket& ticket, const Command& command,
                                     const std::string& prompt, AgentRunRecord& record) {
  // Taken once, so a limits change during the run does not alter this attempt's timer.
  const AgentTimeLimits limits = agent_time_limits();
  // Both clocks start at launch, so the first time-left check measures from here and not from a
  // previous attempt's record.
  record.last_line_at = record.progress_at = std::chrono::steady_clock::now();
  record.troubled = false;
  // The time-left callback rewrites stall on every call; its last value picks the notice after a
  // timeout.
  AgentStall stall = AgentStall::silent;
  auto result = run_job(
      ticket, command, prompt,
      [&record](const std::string& line, bool from_stderr) {
        handle_agent_output_line(record, line, from_stderr);
      },
      [&] { return agent_time_left(record, limits, std::chrono::steady_clock::now(), stall); },
      nullptr, LineLimit{kAgentLineBytes, [&record](const std::string& start, bool from_stderr) {
                           handle_agent_cut_line(record, start, from_stderr);
                         }});
  // Only a timeout replaces record.error; other outcomes keep what the line handlers recorded.
  if (result && *result == JobOutcome::timed_out)
    record.error = agent_stall_notice(stall, record.parser, limits);
  return result;
}

AttemptOutcome attempt_outcome(const Result<JobOutcome>& result, const AgentRunRecord& record,
                               AgentKind kind) {
  // A failed Result means the job never ran, so the record holds nothing to report.
  if (!result)
    return {fmt("{} is not installed or could not start. Open Setup to check it.",
                agent_display_name(kind)),
            false};
  switch (*result) {
    case JobOutcome::succeeded:
    case JobOutcome::timed_out:
      // A success may still carry an error the output reported; a timeout carries the stall notice
      // set by run_agent_process.
      return {record.error, false};
    case JobOutcome::failed:
      // A failed exit with no recorded error falls back to a text built from the stderr tail.
      return {record.error
                  ? record.error
                  : std::optional<std::string>(agent_failure_text(record.stderr_tail, kind)),
              false};
    case JobOutcome::cancelled:
      break;
  }
  // Only a cancelled job gets here: no error, and true as the second field.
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

// Without an error the attempt never counts as a lost session, even if the parser or stderr
// mention one; otherwise the error, each reported error and each stderr line are checked in turn.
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

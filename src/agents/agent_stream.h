// The agents' output streams: the events sent to the page, the two line parsers, the record a
// turn fills while its agent runs, and the text that explains a failed run.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "host/shell.h"

namespace gd {

// Which program a project talks to: Codex only for the agent id "codex", Claude Code otherwise.
enum class AgentKind { claude, codex };

AgentKind agent_kind(std::string_view agent);

// "Claude Code" or "ChatGPT".
const char* agent_display_name(AgentKind kind);

// One event of the agent_send channel.
struct AgentEvent {
  enum class Type { session, text, activity, files_changed, error, saving, done };
  Type type = Type::text;
  std::string value;                 // session: id; text: text; activity: label; error: message
  std::optional<std::string> error;  // done only
  bool cancelled = false;            // done only

  static AgentEvent session(std::string id) { return {Type::session, std::move(id), {}, false}; }
  static AgentEvent text(std::string t) { return {Type::text, std::move(t), {}, false}; }
  static AgentEvent activity(std::string l) { return {Type::activity, std::move(l), {}, false}; }
  static AgentEvent files_changed() { return {Type::files_changed, {}, {}, false}; }
  static AgentEvent failure(std::string m) { return {Type::error, std::move(m), {}, false}; }
  // The agent has ended and the turn waits for another window to let go of the projects before
  // it can save what the agent said.
  static AgentEvent saving() { return {Type::saving, {}, {}, false}; }
  static AgentEvent done(std::optional<std::string> e, bool c) {
    return {Type::done, {}, std::move(e), c};
  }

  bool operator==(const AgentEvent&) const = default;
};

// The event as the page reads it: "type" first, then the variant's fields.
Json agent_event_to_json(const AgentEvent& event);

// Sends the event on the channel; a failed send is ignored.
void emit_agent_event(Channel* channel, const AgentEvent& event);

// The parser state of one attempt. Claude keeps the last session id it reported and whether a
// tool changed files since the last "user" line; both whether the agent is reconnecting.
struct StreamParser {
  AgentKind kind = AgentKind::claude;
  std::optional<std::string> last_session;
  bool files_changed = false;
  // Texts of Claude's "errors" lists, kept only to recognise a lost session.
  std::vector<std::string> reported_errors;
  // The agent has reported a reconnect (Codex) or a retry (Claude), and nothing but those and
  // errors since.
  bool reconnecting = false;
  // The last line was nothing but a reconnect, a retry or an error.
  bool trouble = false;
  // Claude said that it is not signed in.
  bool signed_out = false;
};

// The activity shown, once for each run of reconnects, while an agent tries to reach its
// service.
inline constexpr const char* kCodexReconnectActivity = "Tried to reconnect to ChatGPT";
inline constexpr const char* kClaudeReconnectActivity = "Tried to reconnect to Claude";

// The turn's error when Claude Code is not signed in: its own advice ("run /login") is a
// command of its interactive terminal, which the user reaches by running `claude`.
inline constexpr const char* kClaudeSignedOut =
    "Claude Code is not signed in. Open a terminal, run `claude` and sign in, then try again.";

// The turn's error when Codex is not signed in ("Error: Not logged in. Run `codex login` or set
// CODEX_API_KEY."): the sign-in the user does in a terminal. The agent goes by the name the
// application gives it, its command by its own. The chat shows a text between backticks as code.
inline constexpr const char* kCodexSignedOut =
    "ChatGPT is not signed in. Open a terminal, run `codex login` and sign in, then try again.";

// One stream object of each agent to its events, in order.
std::vector<AgentEvent> parse_claude_line(StreamParser& parser, const nlohmann::json& line);
std::vector<AgentEvent> parse_codex_line(StreamParser& parser, const nlohmann::json& line);

// One output line: a JSON object (white space around it allowed) handed to the parser of the
// attempt's kind; anything else yields nothing.
std::vector<AgentEvent> parse_agent_line(StreamParser& parser, std::string_view line);

// The activity label of a shell command the agent runs.
std::string activity_label_for_command(std::string_view command);

// The activity label of one Claude "tool_use" element, and whether the tool changes files.
std::pair<std::string, bool> activity_label_for_tool(const nlohmann::json& element);

inline constexpr std::size_t kStderrTailLines = 200;
// A standard-error line keeps this many bytes of its start in the tail: no notice made of the
// tail is stored longer.
inline constexpr std::size_t kStderrLineBytes = 16'000;

// What one turn's runs write: the standard-error tail, the parser, the session, the reply, the
// activities and the last error, plus the channel the events go to.
struct AgentRunRecord {
  std::deque<std::string> stderr_tail;
  StreamParser parser;
  std::optional<std::string> session_id;
  std::string reply_text;
  std::vector<std::string> activities;
  std::optional<std::string> error;
  std::shared_ptr<Channel> channel;

  // How much of the reply the turn can store, in bytes of chat.json. The text is kept up to one
  // byte past it and the activity labels until they take more than all of it, so that what is
  // kept is stored exactly as the whole reply would be (the store keeps a start of each, no
  // longer than the room); a text or label past that is neither kept nor sent. Without a room
  // set, nothing is cut.
  std::size_t reply_room = SIZE_MAX;
  std::size_t activity_bytes = 0;

  // The attempt's clock, for the turn's time limits: when the agent last printed a line on
  // either stream, when it last printed one that was more than a reconnect or an error, and
  // whether such a line came since.
  std::chrono::steady_clock::time_point last_line_at{};
  std::chrono::steady_clock::time_point progress_at{};
  bool troubled = false;
};

// Applies one event to the record. False when the record keeps nothing of it (a text or an
// activity label past the reply room), and the event is then not to be sent; a text cut to
// the room is cut in the event too, before a whole character.
bool fold_agent_event(AgentRunRecord& record, AgentEvent& event);

// Handles one output line of the agent: standard error goes to the tail (its first
// kStderrLineBytes bytes), standard output is parsed, and each event is folded and then sent
// before the next line. Keeps the clock.
void handle_agent_output_line(AgentRunRecord& record, const std::string& line, bool from_stderr);

// Handles the start of an output line that was too long to take whole: on standard output the
// start closed into the JSON value it began (close_cut_json), so that the reply it holds is
// kept as far as the record keeps it; otherwise as any line.
void handle_agent_cut_line(AgentRunRecord& record, const std::string& start, bool from_stderr);

// Whether an agent's error text is that agent's own word that it is not signed in. Claude
// Code's: a text whose parts, joined by " · ", are its advice "Please run /login" and its
// notices of what went wrong with the sign-in ("Invalid API key · Please run /login"), or "Not
// logged in" alone; other words among the parts (a person's words it quotes) make it no notice.
// Codex's: "Not logged in. Run `codex login` …" after an optional "Error: ", or "Not logged in"
// alone. The same words in other texts (a path, another program's notice or advice) do not count.
bool says_signed_out(AgentKind kind, std::string_view text);

// The failure text of a run from its standard-error tail: the agent's sign-in notice when a
// line says it is not signed in; else the last (at most four) lines with a letter or digit
// that are not part of a stack trace (a "Stack backtrace:" heading and its numbered frames,
// "at …" frame lines), trimmed, the error lines ("Error: …") first and each group oldest
// first; or "{name} stopped unexpectedly.".
std::string agent_failure_text(const std::deque<std::string>& tail, AgentKind kind);

}  // namespace gd

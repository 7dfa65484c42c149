// The agents' output streams: Claude Code's stream-json lines and Codex's --json lines become
// the page's events, folded into the turn's record as they are sent.
#include "agents/agent_stream.h"

#include "agents/cut_line.h"
#include "core/text.h"

namespace gd {
namespace {

using Obj = nlohmann::json;

// The member `key` when the value is an object holding a string there.
const std::string* string_at(const Obj& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

const Obj* member(const Obj& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::string string_or_empty(const Obj& value, const char* key) {
  const std::string* s = string_at(value, key);
  return s ? *s : std::string();
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Yields a session event when the line names a session the parser has not reported last.
void session_event_if_new(StreamParser& parser, const Obj& line, std::vector<AgentEvent>& out) {
  const std::string* id = string_at(line, "session_id");
  if (!id) return;
  if (parser.last_session && *parser.last_session == *id) return;
  parser.last_session = *id;
  out.push_back(AgentEvent::session(*id));
}

// Whether a Claude line is a message Claude Code made of an error of its service (the
// error's code beside the message), not one of the model's replies.
bool claude_error_message(const Obj& line) {
  const Obj* flag = member(line, "isApiErrorMessage");
  return string_at(line, "error") || (flag && flag->is_boolean() && flag->get<bool>());
}

// Whether a Claude error message or retry line says the service refused the sign-in.
bool claude_sign_in_refused(const Obj& line) {
  const Obj* status = member(line, "error_status");
  const std::string* error = string_at(line, "error");
  return (error && *error == "authentication_failed") ||
         (status && status->is_number_integer() && status->get<long long>() == 401);
}

// The trimmed text elements of a message's content, joined by a line feed.
std::string claude_text_of(const Obj& content) {
  std::string out;
  if (!content.is_array()) return out;
  for (const auto& element : content) {
    const std::string* kind = string_at(element, "type");
    if (!kind || *kind != "text") continue;
    std::string text = trim_unicode(string_or_empty(element, "text"));
    if (text.empty()) continue;
    if (!out.empty()) out += "\n";
    out += text;
  }
  return out;
}

// Claude's error as the turn shows it: when Claude is not signed in (it said so before, or
// this text says so), what the user can do about it here.
std::string claude_error_text(StreamParser& parser, std::string text) {
  if (says_signed_out(AgentKind::claude, text)) parser.signed_out = true;
  return parser.signed_out ? std::string(kClaudeSignedOut) : std::move(text);
}

// Codex's error as the turn shows it: the sign-in notice when it says it is not signed in.
std::string codex_error_text(std::string text) {
  return says_signed_out(AgentKind::codex, text) ? std::string(kCodexSignedOut) : std::move(text);
}

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// "Stack backtrace:": the heading of a Rust program's backtrace (anyhow's, or a panic's).
bool is_backtrace_heading(std::string_view trimmed) {
  return ascii_lower(trimmed) == "stack backtrace:";
}

// "0: <unknown>", "11: std::rt::lang_start": a numbered frame of a backtrace, trimmed.
bool is_numbered_frame(std::string_view trimmed) {
  size_t digits = 0;
  while (digits < trimmed.size() && trimmed[digits] >= '0' && trimmed[digits] <= '9') ++digits;
  return digits > 0 && digits < trimmed.size() && trimmed[digits] == ':' &&
         (digits + 1 == trimmed.size() || trimmed[digits + 1] == ' ');
}

// "    at Object.<anonymous> (/x/cli.js:3:9)", "             at ./src/main.rs:12:5": a frame
// of a Node.js stack trace or the place of a backtrace's frame, always indented.
bool is_indented_at_frame(std::string_view line, std::string_view trimmed) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t') &&
         starts_with(trimmed, "at ");
}

// "note: run with `RUST_BACKTRACE=1` …": how to get a backtrace, for the program's developers.
bool is_backtrace_note(std::string_view trimmed) {
  return starts_with(trimmed, "note: run with `RUST_BACKTRACE") ||
         starts_with(trimmed, "note: Some details are omitted");
}

// Whether a line holds a letter or a digit (a caret under a source line holds none).
bool has_letter_or_digit(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || byte >= 0x80)
      return true;
  }
  return false;
}

// Whether a line reports the error itself ("Error: …", "TypeError: …", "thread 'main'
// panicked at …").
bool is_error_line(std::string_view trimmed) {
  const std::string lower = ascii_lower(trimmed);
  return contains(lower, "error") || contains(lower, "panicked") || contains(lower, "fatal");
}

// A text without the blanks at its ends and without one full stop at its end.
std::string_view without_full_stop(std::string_view text) {
  text = trim_ascii(text);
  if (ends_with(text, ".")) text.remove_suffix(1);
  return trim_ascii(text);
}

// One part of Claude Code's sign-in messages other than its advice: what it says went wrong
// with the sign-in ("Not logged in", "Invalid API key", "OAuth token revoked", "OAuth token has
// expired", the service's "API Error: 401 …", "Failed to authenticate. …").
bool is_claude_sign_in_notice(std::string_view part) {
  const std::string lower = ascii_lower(without_full_stop(part));
  for (std::string_view notice :
       {"not logged in", "invalid api key", "oauth token revoked", "oauth token has expired"})
    if (lower == notice) return true;
  for (std::string_view head :
       {"api error: 401", "oauth token has expired.", "failed to authenticate"})
    if (starts_with(lower, head)) return true;
  return false;
}

// Claude Code's sign-in messages: parts joined by " · ", each either its advice to run its
// sign-in command ("Please run /login") or its notice of what went wrong, the advice among
// them ("Not logged in · Please run /login", "Invalid API key · Please run /login", "OAuth
// token revoked · Please run /login."); or its notice "Not logged in" alone. Other words
// before the advice are not Claude Code's: "Prompt: why does my app say Invalid API key ·
// Please run /login" quotes a person, and "could not run /login: no such file" or "run
// /login/setup.sh" inside another text is not the advice.
bool claude_says_signed_out(std::string_view text) {
  constexpr std::string_view kSeparator = " \xC2\xB7 ";
  if (ascii_lower(without_full_stop(text)) == "not logged in") return true;
  bool advised = false;
  for (std::string_view rest = text;;) {
    const size_t at = rest.find(kSeparator);
    const std::string_view part = rest.substr(0, at);
    if (without_full_stop(part) == "Please run /login")
      advised = true;
    else if (!is_claude_sign_in_notice(part))
      return false;
    if (at == std::string_view::npos) return advised;
    rest.remove_prefix(at + kSeparator.size());
  }
}

// Codex's sign-in message: "Error: Not logged in. Run `codex login` or set CODEX_API_KEY.", with
// or without its "Error: ", or its first sentence alone ("Not logged in"). The same words
// before another program's advice ("Not logged in. Run `vercel login` …") are not Codex's.
bool codex_says_signed_out(std::string_view text) {
  std::string lowered = ascii_lower(trim_ascii(text));
  std::string_view rest = lowered;
  if (starts_with(rest, "error: ")) rest.remove_prefix(7);
  return without_full_stop(rest) == "not logged in" ||
         starts_with(rest, "not logged in. run `codex login`");
}

}  // namespace

bool says_signed_out(AgentKind kind, std::string_view text) {
  return kind == AgentKind::codex ? codex_says_signed_out(text) : claude_says_signed_out(text);
}

AgentKind agent_kind(std::string_view agent) {
  return agent == "codex" ? AgentKind::codex : AgentKind::claude;
}

const char* agent_display_name(AgentKind kind) {
  return kind == AgentKind::codex ? "ChatGPT" : "Claude Code";
}

Json agent_event_to_json(const AgentEvent& event) {
  Json out = Json::object();
  switch (event.type) {
    case AgentEvent::Type::session:
      out["type"] = "session";
      out["id"] = event.value;
      break;
    case AgentEvent::Type::text:
      out["type"] = "text";
      out["text"] = event.value;
      break;
    case AgentEvent::Type::activity:
      out["type"] = "activity";
      out["label"] = event.value;
      break;
    case AgentEvent::Type::files_changed:
      out["type"] = "filesChanged";
      break;
    case AgentEvent::Type::error:
      out["type"] = "error";
      out["message"] = event.value;
      break;
    case AgentEvent::Type::saving:
      out["type"] = "saving";
      break;
    case AgentEvent::Type::done:
      out["type"] = "done";
      out["error"] = event.error ? Json(*event.error) : Json(nullptr);
      out["cancelled"] = event.cancelled;
      break;
  }
  return out;
}

void emit_agent_event(Channel* channel, const AgentEvent& event) {
  if (!channel) return;
  try {
    channel->send(agent_event_to_json(event));
  } catch (...) {
    // The page may have gone away; the run goes on and the record is still filled.
  }
}

std::string activity_label_for_command(std::string_view command) {
  if (contains(command, "hyperframes lint") || contains(command, "hyperframes check"))
    return "Made sure it plays well";
  if (contains(command, "hyperframes snapshot")) return "Took a peek at the video";
  if (contains(command, "glimmerdeck-voice say")) return "Recorded the voice";
  if (contains(command, "glimmerdeck-voice")) return "Picked a voice";
  if (contains(command, "glimmerdeck-sfx add")) return "Added a sound effect";
  if (contains(command, "glimmerdeck-sfx")) return "Looked through the sound effects";
  return "Worked on your video";
}

std::pair<std::string, bool> activity_label_for_tool(const Obj& element) {
  const std::string name = string_or_empty(element, "name");
  static const Obj kNoInput = Obj::object();
  const Obj* input_ptr = member(element, "input");
  const Obj& input = input_ptr ? *input_ptr : kNoInput;

  if (name == "LS" || name == "Glob" || name == "Grep")
    return {"Looked around your project", false};
  if (name == "Read") {
    const std::string path = ascii_lower(string_or_empty(input, "file_path"));
    for (const char* ext : {".png", ".jpg", ".jpeg", ".webp"})
      if (ends_with(path, ext)) return {"Checked how it looks", false};
    return {"Looked over your video", false};
  }
  if (name == "Edit" || name == "MultiEdit") return {"Updated your video", true};
  if (name == "Write") return {"Built your video", true};
  if (name == "TodoWrite") return {"Planned your video", false};
  if (name == "Bash") return {activity_label_for_command(string_or_empty(input, "command")), false};
  return {"Worked on your video", false};
}

std::vector<AgentEvent> parse_claude_line(StreamParser& parser, const Obj& line) {
  std::vector<AgentEvent> out;
  const std::string* type = string_at(line, "type");
  if (!type) return out;

  // Without a network Claude Code prints a retry line for each try to reach its service, ten of
  // them over more than three minutes, and nothing else. They are the turn's trouble; the first
  // retry of a run shows as activity.
  const std::string* subtype = string_at(line, "subtype");
  parser.trouble = *type == "system" && subtype && *subtype == "api_retry";
  if (!parser.trouble) parser.reconnecting = false;

  if (*type == "system") {
    session_event_if_new(parser, line, out);
    if (parser.trouble) {
      if (claude_sign_in_refused(line)) parser.signed_out = true;
      if (!parser.reconnecting) {
        parser.reconnecting = true;
        out.push_back(AgentEvent::activity(kClaudeReconnectActivity));
      }
    }
  } else if (*type == "result") {
    session_event_if_new(parser, line, out);
    if (const Obj* errors = member(line, "errors"); errors && errors->is_array())
      for (const auto& e : *errors)
        if (e.is_string()) parser.reported_errors.push_back(e.get<std::string>());
    const Obj* is_error = member(line, "is_error");
    if (is_error && is_error->is_boolean() && is_error->get<bool>()) {
      std::string message = "The agent stopped with an error.";
      if (const std::string* r = string_at(line, "result"))
        message = *r;
      else if (const std::string* s = string_at(line, "subtype"))
        message = *s;
      out.push_back(AgentEvent::failure(claude_error_text(parser, std::move(message))));
    }
  } else if (*type == "assistant") {
    const Obj* message = member(line, "message");
    const Obj* content = message ? member(*message, "content") : nullptr;
    if (claude_error_message(line)) {
      // A message Claude Code makes of its own error: the turn's error, not a reply.
      if (claude_sign_in_refused(line)) parser.signed_out = true;
      std::string text = content ? claude_text_of(*content) : std::string();
      if (text.empty()) text = "The agent reported an error.";
      out.push_back(AgentEvent::failure(claude_error_text(parser, std::move(text))));
      return out;
    }
    if (!content || !content->is_array()) return out;
    for (const auto& element : *content) {
      const std::string* kind = string_at(element, "type");
      if (!kind) continue;
      if (*kind == "text") {
        std::string text = trim_unicode(string_or_empty(element, "text"));
        if (!text.empty()) out.push_back(AgentEvent::text(std::move(text)));
      } else if (*kind == "tool_use") {
        auto [label, changes_files] = activity_label_for_tool(element);
        out.push_back(AgentEvent::activity(std::move(label)));
        if (changes_files) parser.files_changed = true;
      }
    }
  } else if (*type == "user") {
    if (parser.files_changed) {
      parser.files_changed = false;
      out.push_back(AgentEvent::files_changed());
    }
  }
  return out;
}

std::vector<AgentEvent> parse_codex_line(StreamParser& parser, const Obj& line) {
  std::vector<AgentEvent> out;
  const std::string* type = string_at(line, "type");
  if (!type) return out;
  const Obj* item = member(line, "item");
  const std::string* item_type = item ? string_at(*item, "type") : nullptr;

  // Offline, Codex prints reconnects and errors and nothing else, for ever. They are the
  // turn's trouble; the first reconnect of a run shows as activity.
  const bool error_item = *type == "item.completed" && item_type && *item_type == "error";
  parser.trouble = *type == "error" || error_item;
  if (!parser.trouble) parser.reconnecting = false;

  if (*type == "thread.started") {
    if (const std::string* id = string_at(line, "thread_id"))
      out.push_back(AgentEvent::session(*id));
  } else if (*type == "item.completed") {
    if (!item_type) return out;
    if (*item_type == "file_change") {
      if (const Obj* changes = member(*item, "changes"); changes && changes->is_array())
        for (const auto& change : *changes)
          if (string_at(change, "path")) out.push_back(AgentEvent::activity("Updated your video"));
      out.push_back(AgentEvent::files_changed());
    } else if (*item_type == "agent_message") {
      std::string text = trim_unicode(string_or_empty(*item, "text"));
      if (!text.empty()) out.push_back(AgentEvent::text(std::move(text)));
    } else if (*item_type == "command_execution") {
      out.push_back(AgentEvent::files_changed());
    }
  } else if (*type == "item.started") {
    if (item_type && *item_type == "command_execution")
      out.push_back(
          AgentEvent::activity(activity_label_for_command(string_or_empty(*item, "command"))));
  } else if (*type == "error") {
    const std::string* m = string_at(line, "message");
    std::string message = m ? *m : "The agent reported an error.";
    if (message.rfind("Reconnecting...", 0) != 0) {
      out.push_back(AgentEvent::failure(codex_error_text(std::move(message))));
    } else if (!parser.reconnecting) {
      parser.reconnecting = true;
      out.push_back(AgentEvent::activity(kCodexReconnectActivity));
    }
  } else if (*type == "turn.failed") {
    const Obj* error = member(line, "error");
    const std::string* m = error ? string_at(*error, "message") : nullptr;
    out.push_back(
        AgentEvent::failure(m ? codex_error_text(*m) : "The agent stopped with an error."));
  }
  return out;
}

std::vector<AgentEvent> parse_agent_line(StreamParser& parser, std::string_view line) {
  // A byte-order mark is not white space: such a line is unusable.
  if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") return {};
  parser.trouble = false;
  std::optional<Obj> value = parse_json_unordered(line);
  if (!value || !value->is_object()) return {};  // an unparsable line is passed over
  return parser.kind == AgentKind::codex ? parse_codex_line(parser, *value)
                                         : parse_claude_line(parser, *value);
}

bool fold_agent_event(AgentRunRecord& record, AgentEvent& event) {
  switch (event.type) {
    case AgentEvent::Type::session:
      record.session_id = event.value;
      break;
    case AgentEvent::Type::text: {
      // One byte past the room is enough for the store to cut the text as it would cut all
      // of it: it keeps only the start that fits, and marks that the text went on.
      const std::size_t keep = record.reply_room == SIZE_MAX ? SIZE_MAX : record.reply_room + 1;
      std::string& reply = record.reply_text;
      const std::size_t separator = reply.empty() ? 0 : 2;
      if (reply.size() + separator >= keep) return false;
      const std::size_t room = keep - reply.size() - separator;
      if (separator) reply += "\n\n";
      if (event.value.size() > room) {
        reply.append(event.value, 0, room);
        event.value.resize(utf8_prefix(event.value, room).size());
        return !event.value.empty();
      }
      reply += event.value;
      break;
    }
    case AgentEvent::Type::activity: {
      if (record.activity_bytes > record.reply_room) return false;
      // A label takes at least its text and quotes in the file: counted so, the labels kept
      // here take more than the room there, and the store cuts them as it would cut them all.
      record.activity_bytes += event.value.size() + 2;
      record.activities.push_back(event.value);
      break;
    }
    case AgentEvent::Type::error:
      record.error = event.value;
      break;
    case AgentEvent::Type::files_changed:
    case AgentEvent::Type::saving:
    case AgentEvent::Type::done:
      break;
  }
  return true;
}

void handle_agent_output_line(AgentRunRecord& record, const std::string& line, bool from_stderr) {
  const auto now = std::chrono::steady_clock::now();
  record.last_line_at = now;
  if (from_stderr) {
    record.stderr_tail.emplace_back(utf8_prefix(line, kStderrLineBytes));
    if (record.stderr_tail.size() > kStderrTailLines) record.stderr_tail.pop_front();
    return;
  }
  auto events = parse_agent_line(record.parser, line);
  if (record.parser.trouble) {
    record.troubled = true;
  } else {
    record.progress_at = now;
    record.troubled = false;
  }
  for (AgentEvent& event : events)
    if (fold_agent_event(record, event)) emit_agent_event(record.channel.get(), event);
}

void handle_agent_cut_line(AgentRunRecord& record, const std::string& start, bool from_stderr) {
  if (from_stderr) return handle_agent_output_line(record, start, true);
  const std::optional<std::string> closed = close_cut_json(start);
  handle_agent_output_line(record, closed ? *closed : start, false);
}

std::string agent_failure_text(const std::deque<std::string>& tail, AgentKind kind) {
  for (const auto& line : tail)
    if (says_signed_out(kind, line))
      return kind == AgentKind::codex ? kCodexSignedOut : kClaudeSignedOut;

  // The lines that tell something, oldest first, each marked as an error line or not.
  std::vector<std::pair<std::string, bool>> told;
  bool in_backtrace = false;
  for (const auto& raw : tail) {
    std::string line = trim_unicode(raw);
    if (line.empty()) continue;
    if (is_backtrace_heading(line)) {
      in_backtrace = true;
      continue;
    }
    if (in_backtrace && is_numbered_frame(line)) continue;
    if (is_indented_at_frame(raw, line) || is_backtrace_note(line)) continue;
    in_backtrace = false;
    if (!has_letter_or_digit(line)) continue;
    const bool error = is_error_line(line);
    told.emplace_back(std::move(line), error);
  }
  if (told.empty()) return fmt("{} stopped unexpectedly.", agent_display_name(kind));

  // The last four, the error lines among the last lines taking their places first.
  constexpr size_t kLines = 4;
  std::vector<bool> picked(told.size(), false);
  size_t count = 0;
  for (bool errors : {true, false})
    for (size_t i = told.size(); i-- > 0 && count < kLines;)
      if (told[i].second == errors && !picked[i]) {
        picked[i] = true;
        ++count;
      }
  std::string out;
  for (bool errors : {true, false})
    for (size_t i = 0; i < told.size(); ++i) {
      if (!picked[i] || told[i].second != errors) continue;
      if (!out.empty()) out += "\n";
      out += told[i].first;
    }
  return out;
}

}  // namespace gd

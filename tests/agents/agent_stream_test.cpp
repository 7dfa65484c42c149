// The agents' stream parsers, the record they fill and the failure text, as tables of lines.
#include "agents/agent_stream.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

using gd::AgentEvent;
using gd::AgentKind;

namespace {

const std::string kFixtures = std::string(GD_TEST_SOURCE_DIR) + "/agents/fixtures/";

// Splits a fixture's text on '\n' only, so a '\r' stays at the end of its line. Empty lines in the
// middle are kept. A final line without a newline is still returned, but a trailing newline adds
// no empty last line. Example: "a\n\nb" gives {"a","","b"}, and "a\n" gives {"a"}.
std::vector<std::string> fixture_lines(const std::string& name) {
  std::vector<std::string> lines;
  std::string text = gdtest::read_text(kFixtures + name), line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Keeps the last line when the file does not end in a newline; the empty check is why a trailing
  // newline adds no empty entry.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Runs the lines through a fresh record of the kind; returns the events in order.
std::vector<AgentEvent> run_lines(AgentKind kind, const std::vector<std::string>& lines,
                                  gd::AgentRunRecord* out = nullptr) {
  // A fresh record for each call, so seen session ids, retry runs and the trouble and signed-out
  // flags never carry over from one table row or fixture to the next.
  gd::AgentRunRecord record;
  // The kind has to be set before the first line is parsed, because parse_agent_line reads it from
  // the parser state it is given.
  record.parser.kind = kind;
  std::vector<AgentEvent> events;
  for (const auto& line : lines)
    for (auto& e : gd::parse_agent_line(record.parser, line)) {
      // Each event is folded into the record as soon as it is parsed, so the record ends up
      // holding the whole stream, and the returned list keeps the same order.
      gd::fold_agent_event(record, e);
      events.push_back(e);
    }
  // Copies the finished record out only when a caller asks for it; a caller that reuses one record
  // gets it fully replaced, not merged.
  if (out) *out = record;
  return events;
}

// Compares event lists through their compact JSON, one event per line, so a failed check prints
// readable text for both sides and AgentEvent needs no equality operator.
std::string describe(const std::vector<AgentEvent>& events) {
  std::string out;
  for (const auto& e : events) out += gd::dump_compact(gd::agent_event_to_json(e)) + "\n";
  return out;
}

using E = AgentEvent;

// Serialization puts "type" first in every object. A failure becomes type "error" with a
// "message". A done event always carries both "error" (null when nullopt) and "cancelled".
TEST(AgentStream, EventsSerializeWithTypeFirst) {
  EXPECT_EQ(gd::dump_compact(gd::agent_event_to_json(E::session("s"))),
            R"({"type":"session","id":"s"})");
  EXPECT_EQ(gd::dump_compact(gd::agent_event_to_json(E::text("a\"b"))),
            R"({"type":"text","text":"a\"b"})");
  EXPECT_EQ(gd::dump_compact(gd::agent_event_to_json(E::activity("Built your video"))),
            R"({"type":"activity","label":"Built your video"})");
  EXPECT_EQ(gd::dump_compact(gd::agent_event_to_json(E::files_changed())),
            R"({"type":"filesChanged"})");
  EXPECT_EQ(gd::dump_compact(gd::agent_event_to_json(E::failure("x"))),
            R"({"type":"error","message":"x"})");
  EXPECT_EQ(gd::dump_compact(gd::agent_event_to_json(E::done(std::nullopt, false))),
            R"({"type":"done","error":null,"cancelled":false})");
  EXPECT_EQ(gd::dump_compact(gd::agent_event_to_json(E::done("bad", true))),
            R"({"type":"done","error":"bad","cancelled":true})");
}

// One table row: the name labels a failed check, the lines are fed in order to one fresh record,
// and the events are the full expected sequence, with nothing else allowed.
struct StreamCase {
  const char* name;
  AgentKind kind;
  std::vector<std::string> lines;
  std::vector<AgentEvent> events;
};

TEST(AgentStream, LineTable) {
  const AgentKind C = AgentKind::claude, X = AgentKind::codex;
  // Opens an assistant line up to its content array; each use must close it with "]}}", or "}]}}"
  // after an element.
  const std::string asst_prefix = R"({"type":"assistant","message":{"content":[)";
  // Builds an assistant line with a single tool_use element. The input is spliced in as raw JSON
  // text, so a row can pass any value, such as "{}" or an object whose field has the wrong type.
  auto tool = [&](const std::string& name, const std::string& input) {
    return asst_prefix + R"({"type":"tool_use","name":")" + name + R"(","input":)" + input + "}]}}";
  };
  auto bash = [&](const std::string& command) {
    // Builds the input through Json, so quotes and spaces in the command are escaped correctly.
    return tool("Bash", gd::dump_compact(gd::Json{{"command", command}}));
  };
  // Rows cover several rules. Lines that are not one JSON object, have text after it, or have
  // fields of the wrong type yield nothing. The claude parser sends a session once per new id,
  // while the codex parser sends one on every thread.started. A run of retries gives one activity
  // until another event breaks it. A failed result needs is_error to be boolean true; it uses a
  // string result even when empty, then subtype, then a fixed text. Sign-in messages become the
  // kind's notice.
  const StreamCase cases[] = {
      {"unusable lines",
       C,
       {"null", "[]", "42", "\"s\"", "", "{\"type\":\"system\",\"session_id\":\"a\"} x",
        "\xEF\xBB\xBF{\"type\":\"system\",\"session_id\":\"a\"}", R"({"type":5,"session_id":"a"})",
        R"({"session_id":"a"})", R"({"type":"assistant","message":"hi"})",
        R"({"type":"assistant","message":{"content":"hi"}})",
        R"({"type":"assistant","message":{"content":{"a":1}}})", "not json at all",
        "{\"type\":\"system\""},
       {}},
      {"white space around the object",
       C,
       {" \t{\"type\":\"system\",\"session_id\":\"a\"}\r\n "},
       {E::session("a")}},
      {"claude session once per id",
       C,
       {R"({"type":"system","session_id":"s1"})", R"({"type":"assistant","session_id":"s1"})",
        R"({"type":"result","session_id":"s1"})", R"({"type":"result","session_id":"s2"})",
        R"({"type":"system","session_id":5})"},
       {E::session("s1"), E::session("s2")}},
      {"claude result errors",
       C,
       {R"({"type":"result","is_error":"true","result":"no"})",
        R"({"type":"result","is_error":true,"result":""})", R"({"type":"result","is_error":true})",
        R"({"type":"result","is_error":true,"subtype":"error_max_turns"})",
        R"({"type":"result","is_error":true,"result":5,"subtype":"sub"})",
        R"({"type":"result","is_error":false,"result":"ok"})"},
       {E::failure(""), E::failure("The agent stopped with an error."),
        E::failure("error_max_turns"), E::failure("sub")}},
      {"claude text and tools then user",
       C,
       {asst_prefix +
            R"({"type":"text","text":"  word  "},{"type":"tool_use","name":"Write","input":{"file_path":"index.html"}},{"type":"text","text":"   "}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result"}]}})", R"({"type":"user"})"},
       {E::text("word"), E::activity("Built your video"), E::files_changed()}},
      {"claude elements that are skipped",
       C,
       {asst_prefix +
        R"(5,"x",{"type":7},{"text":"no type"},{"type":"thinking","text":"hm"},{"type":"text"}]}})"},
       {}},
      {"claude files flag survives other tools",
       C,
       {tool("Edit", "{}"), tool("Read", "{}"), R"({"type":"user"})", tool("Grep", "{}"),
        R"({"type":"user"})"},
       {E::activity("Updated your video"), E::activity("Looked over your video"),
        E::files_changed(), E::activity("Looked around your project")}},
      {"claude tool labels",
       C,
       {tool("Read", R"({"file_path":"shot.PNG"})"), tool("Read", R"({"file_path":"a.png.txt"})"),
        tool("Read", R"({"file_path":""})"), tool("Read", R"({"file_path":"x.JpEg"})"),
        tool("read", "{}"), tool("LS", "{}"), tool("Glob", "{}"), tool("MultiEdit", "{}"),
        tool("TodoWrite", "{}"), tool("WebFetch", "{}"), asst_prefix + R"({"type":"tool_use"}]}})",
        tool("Bash", R"({"command":5})")},
       {E::activity("Checked how it looks"), E::activity("Looked over your video"),
        E::activity("Looked over your video"), E::activity("Checked how it looks"),
        E::activity("Worked on your video"), E::activity("Looked around your project"),
        E::activity("Looked around your project"), E::activity("Updated your video"),
        E::activity("Planned your video"), E::activity("Worked on your video"),
        E::activity("Worked on your video"), E::activity("Worked on your video")}},
      {"bash command labels",
       C,
       {bash("npx hyperframes lint ."), bash("hyperframes check ."),
        bash("npx hyperframes snapshot . --at 1.5"), bash("hyperframes render"),
        bash("glimmerdeck-voice say --voice v --out assets/n.mp3 hi"),
        bash("glimmerdeck-voice voices"), bash("glimmerdeck-sfx add whoosh-1"),
        bash("glimmerdeck-sfx list --search boom"), bash("ls -la")},
       {E::activity("Made sure it plays well"), E::activity("Made sure it plays well"),
        E::activity("Took a peek at the video"), E::activity("Worked on your video"),
        E::activity("Recorded the voice"), E::activity("Picked a voice"),
        E::activity("Added a sound effect"), E::activity("Looked through the sound effects"),
        E::activity("Worked on your video")}},
      {"codex happy turn",
       X,
       {R"({"type":"thread.started","thread_id":"t1"})", R"({"type":"turn.started"})",
        R"({"type":"item.started","item":{"type":"command_execution","command":"glimmerdeck-sfx list --search boom"}})",
        R"({"type":"item.completed","item":{"type":"command_execution","command":"x"}})",
        R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"index.html"},{"path":"motion.js"},{"kind":"x"}]}})",
        R"({"type":"item.completed","item":{"type":"file_change"}})",
        R"({"type":"item.completed","item":{"type":"agent_message","text":"  Made it.  "}})",
        R"({"type":"item.completed","item":{"type":"agent_message","text":"  "}})",
        R"({"type":"turn.completed"})"},
       {E::session("t1"), E::activity("Looked through the sound effects"), E::files_changed(),
        E::activity("Updated your video"), E::activity("Updated your video"), E::files_changed(),
        E::files_changed(), E::text("Made it.")}},
      {"codex errors",
       X,
       {R"J({"type":"error","message":"Reconnecting... 2/5 (stream disconnected)"})J",
        R"({"type":"error","message":"Reconnecting 2/5"})",
        "{\"type\":\"error\",\"message\":\"Reconnecting\u2026\"}", R"({"type":"error"})",
        R"({"type":"turn.failed","error":{"message":"quota exceeded"}})",
        R"({"type":"turn.failed","error":"x"})",
        R"({"type":"turn.failed","error":{"message":""}})"},
       {E::activity("Tried to reconnect to ChatGPT"), E::failure("Reconnecting 2/5"),
        E::failure("Reconnecting\u2026"), E::failure("The agent reported an error."),
        E::failure("quota exceeded"), E::failure("The agent stopped with an error."),
        E::failure("")}},
      {"codex items that yield nothing",
       X,
       {R"({"type":"item.completed","item":"file_change"})", R"({"type":"item.completed"})",
        R"({"type":"item.completed","item":{"type":"error","message":"Falling back"}})",
        R"({"type":"item.started","item":{"type":"file_change"}})",
        R"({"type":"thread.started","thread_id":5})"},
       {}},
      {"codex thread id every time",
       X,
       {R"({"type":"thread.started","thread_id":"t"})",
        R"({"type":"thread.started","thread_id":"t"})"},
       {E::session("t"), E::session("t")}},
      {"claude retries: one activity for each run of them",
       C,
       {R"({"type":"system","subtype":"api_retry","attempt":1,"error":"unknown"})",
        R"({"type":"system","subtype":"api_retry","attempt":2,"error":"unknown"})",
        asst_prefix + R"({"type":"text","text":"Back"}]}})",
        R"({"type":"system","subtype":"api_retry","attempt":1,"error":"overloaded"})"},
       {E::activity("Tried to reconnect to Claude"), E::text("Back"),
        E::activity("Tried to reconnect to Claude")}},
      {"claude errors made into messages are no replies",
       C,
       {R"({"type":"assistant","error":"rate_limit","message":{"content":[{"type":"text","text":" API Error: 429 "}]}})",
        R"({"type":"assistant","isApiErrorMessage":true,"message":{"content":[]}})",
        R"({"type":"assistant","error":"unknown","message":{"content":[{"type":"text","text":"Invalid API key · Please run /login"}]}})",
        R"({"type":"result","is_error":true,"result":"Invalid API key · Please run /login"})"},
       {E::failure("API Error: 429"), E::failure("The agent reported an error."),
        E::failure(gd::kClaudeSignedOut), E::failure(gd::kClaudeSignedOut)}},
      {"claude sign-in refused while retrying",
       C,
       {R"({"type":"system","subtype":"api_retry","attempt":1,"error_status":401,"error":"x"})",
        R"({"type":"result","is_error":true,"result":"API Error: 401"})"},
       {E::activity("Tried to reconnect to Claude"), E::failure(gd::kClaudeSignedOut)}},
      {"codex not signed in, as an error event or a failed turn",
       X,
       {R"({"type":"error","message":"Not logged in. Run `codex login` or set CODEX_API_KEY."})",
        R"({"type":"turn.failed","error":{"message":"Error: not logged in"}})"},
       {E::failure(gd::kCodexSignedOut), E::failure(gd::kCodexSignedOut)}},
      {"claude stream read by the codex parser yields nothing",
       X,
       {R"({"type":"system","session_id":"a"})"},
       {}},
  };
  // Each row runs through its own fresh record, so a retry run or a seen session id in one row
  // cannot hide an event in another.
  for (const auto& c : cases) {
    auto events = run_lines(c.kind, c.lines);
    // Both sides go through describe, so a mismatch prints every event as JSON, and the row name
    // says which case failed.
    EXPECT_EQ(describe(events), describe(c.events)) << c.name;
  }
}

// One record is reused as the output for every fixture. run_lines replaces it each time, so each
// group of checks sees only its own fixture.
TEST(AgentStream, RealProgramFixtures) {
  gd::AgentRunRecord record;
  auto events =
      run_lines(AgentKind::claude, fixture_lines("claude-not-logged-in.stdout.jsonl"), &record);
  // The fixture holds three lines: a session, then two failures. The table shows that the
  // assistant error message and the failed result are both turned into the sign-in notice.
  EXPECT_EQ(describe(events),
            describe({E::session("10088a33-ef20-4dc0-8fbc-285e23ca01f4"),
                      E::failure(gd::kClaudeSignedOut), E::failure(gd::kClaudeSignedOut)}));
  // The record keeps the last failure as its error. No text reaches reply_text, because an error
  // made into an assistant message does not count as a reply.
  EXPECT_EQ(record.error, gd::kClaudeSignedOut);
  EXPECT_TRUE(record.reply_text.empty());

  // Ten retries offline show as one activity, and leave the parser in trouble.
  events = run_lines(AgentKind::claude, fixture_lines("claude-offline.stdout.jsonl"), &record);
  EXPECT_EQ(describe(events), describe({E::session("3d5c1f2e-8a4b-4c6d-9e7f-0a1b2c3d4e5f"),
                                        E::activity("Tried to reconnect to Claude")}));
  // Retries alone mark the parser as in trouble but yield no failure event, so error stays empty.
  // signed_out stays false because no retry here reported a refused sign-in, unlike the table's
  // retry case with error_status 401.
  EXPECT_TRUE(record.parser.trouble);
  EXPECT_FALSE(record.parser.signed_out);
  EXPECT_FALSE(record.error);

  events =
      run_lines(AgentKind::claude, fixture_lines("claude-resume-unknown.stdout.jsonl"), &record);
  // The failure event carries the result's subtype, not the stream's longer error text.
  EXPECT_EQ(describe(events), describe({E::session("00000000-0000-4000-8000-000000000000"),
                                        E::failure("error_during_execution")}));
  // That longer text is kept in reported_errors instead, exactly once, so a caller can still show
  // it.
  ASSERT_EQ(record.parser.reported_errors.size(), 1u);
  EXPECT_EQ(record.parser.reported_errors[0],
            "No conversation found with session ID: 00000000-0000-4000-8000-000000000000");

  // Two reconnects with an error item between them show as one activity.
  events = run_lines(AgentKind::codex, fixture_lines("codex-offline.stdout.jsonl"), &record);
  // The reconnect errors and the error item between them fold into a single activity, and no
  // failure is recorded.
  EXPECT_EQ(describe(events), describe({E::session("01a270a1-b676-79d3-9566-709b97cd8079"),
                                        E::activity("Tried to reconnect to ChatGPT")}));
  EXPECT_FALSE(record.error);
}

// reply_text joins texts with a blank line ("A" and "B" give "A\n\nB"). session_id keeps the last
// id seen, here s2 from the result. error keeps the last failure, so e2 replaces e1.
TEST(AgentStream, RecordFoldsTextsAndKeepsLastSessionAndError) {
  gd::AgentRunRecord record;
  run_lines(
      AgentKind::claude,
      {R"({"type":"assistant","message":{"content":[{"type":"text","text":"A"},{"type":"text","text":"B"}]}})",
       R"({"type":"system","session_id":"s1"})",
       R"({"type":"result","session_id":"s2","is_error":true,"result":"e1"})",
       R"({"type":"result","is_error":true,"result":"e2"})"},
      &record);
  EXPECT_EQ(record.reply_text, "A\n\nB");
  EXPECT_EQ(record.session_id, "s2");
  EXPECT_EQ(record.error, "e2");
}

TEST(AgentStream, StderrTailKeepsTheLast200Lines) {
  gd::AgentRunRecord record;
  // With the flag true, each line is treated as standard error: it goes to stderr_tail and is
  // never parsed as a stream line, so reply_text stays empty.
  for (int i = 1; i <= 250; ++i) gd::handle_agent_output_line(record, std::to_string(i), true);
  // The tail is capped at 200 by dropping the oldest lines. 250 pushes drop "1" to "50", leaving
  // "51" to "250".
  ASSERT_EQ(record.stderr_tail.size(), 200u);
  EXPECT_EQ(record.stderr_tail.front(), "51");
  EXPECT_EQ(record.stderr_tail.back(), "250");
  EXPECT_TRUE(record.reply_text.empty());
}

// agent_failure_text builds the shown failure from the standard error tail. It trims lines and
// drops blank ones, keeps at most the last four, and falls back to a fixed text for each kind when
// nothing is left. Example: "1" to "6" give "3\n4\n5\n6", and an all-blank tail gives the kind's
// fallback.
TEST(AgentStream, FailureTextTable) {
  // The tail of a failed run: the error line, a blank line, then a backtrace heading, numbered
  // frames and indented "at" places, all of which are expected to be dropped.
  const std::deque<std::string> rust_backtrace = {
      "Error: unexpected status 500 Internal Server Error",
      "",
      "Stack backtrace:",
      "   0: <unknown>",
      "   1: codex_exec::run_main",
      "             at ./exec/src/lib.rs:12:5",
      "  10: <unknown>",
      "  11: __libc_start_main"};
  // One row: the agent kind, the standard error tail as given, and the exact text expected back.
  struct Case {
    AgentKind kind;
    std::deque<std::string> tail;
    std::string expect;
  } cases[] = {
      {AgentKind::claude, {"W", "", "F"}, "W\nF"},
      {AgentKind::claude, {"1", "2", "3", "4", "5", "6"}, "3\n4\n5\n6"},
      {AgentKind::claude, {"  padded \t", "   ", "\xE3\x80\x80"}, "padded"},
      {AgentKind::claude, {}, "Claude Code stopped unexpectedly."},
      {AgentKind::claude, {"", " "}, "Claude Code stopped unexpectedly."},
      {AgentKind::codex, {}, "ChatGPT stopped unexpectedly."},
      // A backtrace's heading, frames and places are left out; the error stays.
      {AgentKind::codex, rust_backtrace, "Error: unexpected status 500 Internal Server Error"},
      {AgentKind::codex, {"Stack backtrace:", "   0: <unknown>"}, "ChatGPT stopped unexpectedly."},
      // Numbered lines are frames only under a backtrace's heading.
      {AgentKind::codex, {"Steps:", "1: fetch", "2: apply"}, "Steps:\n1: fetch\n2: apply"},
      // A Node.js stack: its frames and the caret line are left out, the error lines lead.
      {AgentKind::claude,
       {"file:///usr/lib/cli.js:12", "  throw new Error('boom');", "  ^", "", "Error: boom",
        "    at main (file:///usr/lib/cli.js:12:9)", "    at file:///usr/lib/cli.js:20:1", "",
        "Node.js v22.23.3"},
       "throw new Error('boom');\nError: boom\nfile:///usr/lib/cli.js:12\nNode.js v22.23.3"},
      // An error line before four later lines still leads, in place of the oldest of them.
      {AgentKind::codex,
       {"Error: quota exceeded", "a", "b", "c", "d"},
       "Error: quota exceeded\nb\nc\nd"},
      {AgentKind::codex,
       {"thread 'main' panicked at src/main.rs:3:5:", "boom",
        "note: run with `RUST_BACKTRACE=1` environment variable to display a backtrace"},
       "thread 'main' panicked at src/main.rs:3:5:\nboom"},
      // Not signed in: what the user can do, in place of the agent's own lines.
      {AgentKind::codex,
       {"Error: Not logged in. Run `codex login` or set CODEX_API_KEY.", "",
        "Stack backtrace:", "   0: <unknown>"},
       gd::kCodexSignedOut},
      {AgentKind::claude, {"Invalid API key · Please run /login"}, gd::kClaudeSignedOut},
      {AgentKind::claude, {"Not logged in"}, gd::kClaudeSignedOut},
      // Only Claude Code has a "/login" command.
      {AgentKind::codex, {"see /login page"}, "see /login page"},
  };
  // The tail size is printed on failure; rows differ mostly in their tails, and some expected
  // texts repeat.
  for (const auto& c : cases)
    EXPECT_EQ(gd::agent_failure_text(c.tail, c.kind), c.expect) << c.tail.size();
}

// The sign-in notice answers each agent's own sign-in messages, in each place an error reaches
// the turn (Claude's failed result, Codex's error event, standard error), and never another
// text: an error that only names a path holding "login", another program's advice, the other
// agent's message.
TEST(AgentStream, SignInNoticeAnswersOnlyTheSignInMessages) {
  // The third line of the signed-out fixture is the failed result. Its "result" string is the
  // agent's own notice, so the table below is tied to the text the fixture holds.
  const auto claude_lines = fixture_lines("claude-not-logged-in.stdout.jsonl");
  ASSERT_EQ(claude_lines.size(), 3u);
  // parse_json_unordered gives something dereferenced with ->, and at() throws if the key is
  // missing, which would fail the test.
  const std::string claude_signed_out =
      gd::parse_json_unordered(claude_lines[2])->at("result").get<std::string>();
  // The first line of the standard error fixture is the codex sign-in error line.
  const std::string codex_signed_out = fixture_lines("codex-not-logged-in.stderr.txt").at(0);
  // These checks pin the fixture texts, so a changed fixture fails here instead of silently
  // changing what the rows below test.
  ASSERT_EQ(claude_signed_out, "Not logged in \xC2\xB7 Please run /login");
  ASSERT_EQ(codex_signed_out, "Error: Not logged in. Run `codex login` or set CODEX_API_KEY.");
  // One row: a text, the kind it came from, and whether says_signed_out must treat it as that
  // kind's sign-in message.
  struct Case {
    AgentKind kind;
    std::string text;
    bool signed_out;
  } cases[] = {
      {AgentKind::claude, claude_signed_out, true},
      {AgentKind::claude, "Invalid API key \xC2\xB7 Please run /login", true},
      {AgentKind::claude, "OAuth token revoked \xC2\xB7 Please run /login.", true},
      {AgentKind::codex, codex_signed_out, true},
      {AgentKind::codex, "Not logged in. Run `codex login` or set CODEX_API_KEY.", true},
      {AgentKind::claude,
       "Error: ENOENT: no such file or directory, open '/home/ana/Videos/login/intro.mp4'", false},
      {AgentKind::claude, "Error: EACCES: permission denied, open '/srv/login'", false},
      {AgentKind::claude, "Error: ENOENT: no such file or directory, scandir '/home/ana/login'",
       false},
      {AgentKind::claude, "Error: Command failed: run /login/setup.sh", false},
      {AgentKind::claude, "cp: cannot stat 'run /login.txt': No such file or directory", false},
      {AgentKind::codex, "Error: ENOENT: no such file or directory, open '/home/ana/login'", false},
      // Only Claude Code has a "/login" command.
      {AgentKind::codex, "Please run /login", false},
      // The notice alone, as a failed turn may carry it.
      {AgentKind::claude, "Not logged in", true},
      {AgentKind::codex, "Error: not logged in", true},
      // The words "not logged in" anywhere but at the start of the agent's own notice: a path
      // the agent could not open, another program's notice it passed on, other words.
      {AgentKind::claude,
       "Error: ENOENT: no such file or directory, open '/home/ana/Videos/not logged in/intro.mp4'",
       false},
      {AgentKind::codex,
       "Error: ENOENT: no such file or directory, open '/home/ana/Videos/not logged in/intro.mp4'",
       false},
      {AgentKind::claude,
       "gh: You are not logged into any GitHub hosts. To log in, run: gh auth login", false},
      {AgentKind::codex,
       "gh: You are not logged into any GitHub hosts. To log in, run: gh auth login", false},
      {AgentKind::claude, "not logged in/intro.mp4: No such file or directory", false},
      {AgentKind::codex, "Not logged into the registry.", false},
      {AgentKind::claude, "Error: the user is not logged in to the CMS", false},
      // Each agent's own words and nothing else: another program's advice after the same first
      // sentence, "run /login" inside another error, the other agent's message.
      {AgentKind::claude, "Not logged in. Run `vercel login` to deploy the preview.", false},
      {AgentKind::codex, "Not logged in. Run `vercel login` to deploy the preview.", false},
      {AgentKind::codex, "Error: Not logged in. Run `vercel login` to deploy the preview.", false},
      {AgentKind::claude, "Error: could not run /login: no such file or directory", false},
      {AgentKind::claude, "could not run /login \xC2\xB7 no such file", false},
      {AgentKind::claude, "Not logged in \xC2\xB7 Please run /login/setup.sh", false},
      {AgentKind::claude, "Not logged in \xC2\xB7 Please run /loginhelper", false},
      {AgentKind::claude, "Not logged in \xC2\xB7 Run `claude login`", false},
      {AgentKind::claude, codex_signed_out, false},
      {AgentKind::codex, claude_signed_out, false},
      {AgentKind::codex, "Not logged in. Please sign in.", false},
      // Claude Code's advice as a part of its own, wherever it stands among the parts.
      {AgentKind::claude, "OAuth token has expired \xC2\xB7 Please run /login", true},
      {AgentKind::claude,
       "API Error: 401 {\"type\":\"error\",\"error\":{\"type\":\"authentication_error\"}} "
       "\xC2\xB7 Please run /login",
       true},
      {AgentKind::claude, "Please run /login \xC2\xB7 API Error: 401", true},
      {AgentKind::claude, "  Please run /login  ", true},
      {AgentKind::claude,
       "Failed to authenticate. API Error: 401 {\"type\":\"error\"} \xC2\xB7 Please run /login",
       true},
      // A person's words that end in the advice, quoted in a line of another text: the part
      // before the advice is not a notice of Claude Code's.
      {AgentKind::claude, "Prompt: why does my app say Invalid API key \xC2\xB7 Please run /login",
       false},
      {AgentKind::claude, "User: Not logged in \xC2\xB7 Please run /login", false},
      {AgentKind::claude,
       "I could not find where your app prints \"Invalid API key \xC2\xB7 Please run /login\"",
       false},
      {AgentKind::claude,
       "The text reads OAuth token revoked \xC2\xB7 Please run /login \xC2\xB7 on the screen",
       false},
      {AgentKind::claude, "Invalid API key \xC2\xB7 Please run /login \xC2\xB7 in my app, why?",
       false},
  };
  // Each row is checked four ways: directly, as the error of a stream line, as a claude assistant
  // error message, and as a one-line standard error tail. All four must agree.
  for (const auto& c : cases) {
    EXPECT_EQ(gd::says_signed_out(c.kind, c.text), c.signed_out) << c.text;
    const std::string notice =
        c.kind == AgentKind::codex ? gd::kCodexSignedOut : gd::kClaudeSignedOut;
    // When a text is a sign-in message, the kind's notice replaces it. Any other text must pass
    // through unchanged.
    const std::string shown = c.signed_out ? notice : c.text;
    // As the error of the agent's stream.
    const gd::Json line =
        c.kind == AgentKind::codex
            ? gd::Json{{"type", "error"}, {"message", c.text}}
            : gd::Json{{"type", "result"}, {"is_error", true}, {"result", c.text}};
    gd::AgentRunRecord record;
    run_lines(c.kind, {line.dump()}, &record);
    EXPECT_EQ(record.error, shown) << c.text;
    // The parser's signed_out flag is set only for the claude kind. A codex sign-in message still
    // becomes the notice in record.error but leaves the flag false.
    EXPECT_EQ(record.parser.signed_out, c.signed_out && c.kind == AgentKind::claude) << c.text;
    if (c.kind == AgentKind::claude) {
      // As the error message Claude Code makes in its stream, with an error code that is not
      // the sign-in's.
      const gd::Json message = {{"type", "assistant"},
                                {"error", "invalid_request"},
                                {"message", {{"content", {{{"type", "text"}, {"text", c.text}}}}}}};
      gd::AgentRunRecord streamed;
      run_lines(c.kind, {message.dump()}, &streamed);
      EXPECT_EQ(streamed.error, shown) << c.text;
    }
    // As a line of its standard error.
    EXPECT_EQ(gd::agent_failure_text({c.text}, c.kind), shown) << c.text;
  }
}

// The standard error Codex 0.177.3 prints when it is not signed in: its error line, then a
// backtrace of twelve frames without symbols.
TEST(AgentStream, CodexNotSignedInFixture) {
  const auto lines = fixture_lines("codex-not-logged-in.stderr.txt");
  // The fixture has 15 lines: the error line, a blank line, the heading and twelve frames.
  ASSERT_EQ(lines.size(), 15u);
  gd::AgentRunRecord record;
  record.parser.kind = AgentKind::codex;
  // With the flag true, every line goes to stderr_tail unparsed, just as a running agent's
  // standard error would.
  for (const auto& line : lines) gd::handle_agent_output_line(record, line, true);
  // The sign-in line is found among the backtrace lines, and the notice replaces all of them.
  EXPECT_EQ(gd::agent_failure_text(record.stderr_tail, AgentKind::codex), gd::kCodexSignedOut);
  // Without the sign-in line, the frames are still no part of the text.
  record.stderr_tail.pop_front();
  // Swapping the first line for another error shows that the frames are dropped on their own, not
  // just because the notice replaced everything.
  record.stderr_tail.push_front("Error: something else");
  EXPECT_EQ(gd::agent_failure_text(record.stderr_tail, AgentKind::codex), "Error: something else");
}

TEST(AgentStream, AgentKindIsCodexOnlyForExactlyCodex) {
  // agent_kind matches "codex" exactly. Any other string, including other letter cases, trailing
  // space and empty, falls to the claude kind.
  EXPECT_EQ(gd::agent_kind("codex"), AgentKind::codex);
  for (const char* other : {"claude", "Codex", "codex ", "", "/bin/sh"})
    EXPECT_EQ(gd::agent_kind(other), AgentKind::claude);
}

}  // namespace

// How a turn ends: stream shapes, real programs' lines, failures, lost sessions and cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "agents/agent_world.h"

using agenttest::AgentWorld;
using agenttest::cat_fixture;
using agenttest::err_lines;
using agenttest::events_text;
using agenttest::out_lines;
using gd::Json;
namespace fs = std::filesystem;

namespace {

// The session id a project holds before the turn. A call counts as resuming when this exact string
// is one of its arguments; the `resumes` check in the lost-session table looks for it.
const std::string kOld = "00000000-0000-4000-8000-000000000000";
// The notice Claude Code's sign-in failures end with. The not-logged-in fixture expects it, and so
// does an api_retry line with error_status 401.
const std::string kSignedOut =
    "Claude Code is not signed in. Open a terminal, run `claude` and sign in, then try again.";
// The notice expected when Codex's standard error shows it is not signed in, as the
// codex-not-logged-in fixture does.
const std::string kCodexSignedOut =
    "ChatGPT is not signed in. Open a terminal, run `codex login` and sign in, then try again.";
// The session id the fake agents announce. After a successful turn or retry, the project's meta is
// expected to hold it as sessionId.
const std::string kNew = "5e55a1b2-0000-4000-8000-00000000000a";

// Builds an expected event holding its type and at most one more key. For example, ev("session",
// "id", "t-1") gives {"type":"session","id":"t-1"}, and an empty key leaves only the type.
Json ev(const std::string& type, const std::string& key = "", const Json& value = nullptr) {
  Json e{{"type", type}};
  if (!key.empty()) e[key] = value;
  return e;
}
// The event every turn is expected to end with. A null error means the turn succeeded, and a
// string is the notice text. cancelled is true only when the turn was stopped.
Json done(const Json& error = nullptr, bool cancelled = false) {
  return Json{{"type", "done"}, {"error", error}, {"cancelled", cancelled}};
}

// Kinds of chat entries after the user's message, with their texts.
std::vector<std::pair<std::string, std::string>> after_user(const Json& chat) {
  // Index 0 is the user's own message, so only later entries are collected. A turn that stored
  // nothing gives an empty list, as in "silent exit 0".
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 1; i < chat.size(); ++i) out.emplace_back(chat[i]["kind"], chat[i]["text"]);
  return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Each case scripts what the fake agent prints and how it exits. The case then checks the events
// the page receives and the chat entries saved after the user's message.
TEST(AgentOutcome, StreamShapeTable) {
  std::string many_stderr;
  for (int i = 1; i <= 250; ++i) many_stderr += "err 'line " + std::to_string(i) + "'\n";
  // One row per stream shape. events excludes the final "done", which the loop appends with the
  // case's error.
  struct Case {
    const char* name;
    std::string agent;
    std::string script;
    std::vector<Json> events;  // before "done"
    Json error;                // done's error
    Entries entries;           // chat after the user entry
  } cases[] = {
      {"claude result error, exit 1",
       "claude",
       out_lines({R"({"type":"result","is_error":true,"result":"Credit balance is too low"})"}) +
           "exit 1\n",
       {ev("error", "message", "Credit balance is too low")},
       "Credit balance is too low",
       {{"notice", "Credit balance is too low"}}},
      {"claude error event, then exit 0",
       "claude",
       out_lines({R"({"type":"result","is_error":true,"subtype":"error_max_turns"})"}),
       {ev("error", "message", "error_max_turns")},
       "error_max_turns",
       {{"notice", "error_max_turns"}}},
      // Claude's error shows once, as the notice, and says what works outside its terminal.
      {"claude not logged in (real lines)",
       "claude",
       cat_fixture("claude-not-logged-in.stdout.jsonl") + "exit 1\n",
       {ev("session", "id", "10088a33-ef20-4dc0-8fbc-285e23ca01f4"),
        ev("error", "message", kSignedOut), ev("error", "message", kSignedOut)},
       kSignedOut,
       {{"notice", kSignedOut}}},
      {"claude service error made into a message",
       "claude",
       out_lines(
           {R"({"type":"assistant","error":"rate_limit","message":{"model":"<synthetic>","content":[{"type":"text","text":"API Error: Rate limited"}]}})",
            R"({"type":"result","is_error":true,"result":"API Error: Rate limited"})"}) +
           "exit 1\n",
       {ev("error", "message", "API Error: Rate limited"),
        ev("error", "message", "API Error: Rate limited")},
       "API Error: Rate limited",
       {{"notice", "API Error: Rate limited"}}},
      {"codex turn failed",
       "codex",
       out_lines({R"({"type":"thread.started","thread_id":"t-1"})",
                  R"({"type":"turn.failed","error":{"message":"quota exceeded"}})"}) +
           "exit 1\n",
       {ev("session", "id", "t-1"), ev("error", "message", "quota exceeded")},
       "quota exceeded",
       {{"notice", "quota exceeded"}}},
      {"codex reconnecting (real lines), then exit 0",
       "codex",
       cat_fixture("codex-offline.stdout.jsonl"),
       {ev("session", "id", "01a270a1-b676-79d3-9566-709b97cd8079"),
        ev("activity", "label", "Tried to reconnect to ChatGPT")},
       nullptr,
       {{"assistant", ""}}},
      {"garbage and invalid UTF-8",
       "claude",
       "out 'not json'\nprintf '\\377\\376 junk\\n'\nprintf "
       "'{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":"
       "\"caf\\351\"}]}}\\n'\n"
       "printf '\\377 on stderr\\n' >&2\nout '{\"type\":\"system\",\"session_id\":\"s-1\"} "
       "trailing'\nout '[1,2]'\n" +
           out_lines(
               {R"({"type":"assistant","message":{"content":[{"type":"text","text":"still here"}]}})"}),
       {ev("text", "text", "caf\uFFFD"), ev("text", "text", "still here")},
       nullptr,
       {{"assistant", "caf\uFFFD\n\nstill here"}}},
      {"long standard error, exit 1",
       "claude",
       many_stderr + "exit 1\n",
       {},
       "line 247\nline 248\nline 249\nline 250",
       {{"notice", "line 247\nline 248\nline 249\nline 250"}}},
      {"blank lines skipped in the failure text",
       "codex",
       err_lines({"W", "", "   ", "F"}) + "exit 3\n",
       {},
       "W\nF",
       {{"notice", "W\nF"}}},
      {"silent exit 0", "claude", "", {}, nullptr, {}},
      {"silent exit 1, claude",
       "claude",
       "exit 1\n",
       {},
       "Claude Code stopped unexpectedly.",
       {{"notice", "Claude Code stopped unexpectedly."}}},
      {"silent exit 1, codex",
       "codex",
       "exit 1\n",
       {},
       "ChatGPT stopped unexpectedly.",
       {{"notice", "ChatGPT stopped unexpectedly."}}},
      // Codex not signed in prints its error and a backtrace on standard error, nothing else.
      {"codex not signed in (its standard error)",
       "codex",
       cat_fixture("codex-not-logged-in.stderr.txt", true) + "exit 1\n",
       {},
       kCodexSignedOut,
       {{"notice", kCodexSignedOut}}},
      {"an error with a backtrace",
       "codex",
       err_lines({"Error: unexpected status 500", "", "Stack backtrace:", "   0: <unknown>",
                  "   1: <unknown>", "   2: <unknown>", "   3: <unknown>", "   4: <unknown>"}) +
           "exit 1\n",
       {},
       "Error: unexpected status 500",
       {{"notice", "Error: unexpected status 500"}}},
      {"killed by a signal",
       "claude",
       err_lines({"about to die"}) + "kill -9 $$\n",
       {},
       "about to die",
       {{"notice", "about to die"}}},
  };
  // One world serves every case. Each case gets its own project, so chats and metas from earlier
  // cases do not mix.
  AgentWorld w;
  for (const auto& c : cases) {
    std::string id = w.new_project(c.agent);
    // updatedAt is read before the turn, so the check afterwards can show the turn never moved it
    // backwards, even when it failed.
    auto before = w.meta(id)["updatedAt"].get<int64_t>();
    // The script takes effect for the next agent call the world starts.
    w.play(c.script);
    auto turn = w.send(id, "go");
    // A turn that ran, even one whose agent failed, is expected to answer with a null ok. The
    // failure itself travels in the done event's error and the chat notice.
    EXPECT_TRUE(turn.reply["ok"].is_null()) << c.name << turn.reply.dump();
    std::vector<Json> expect = c.events;
    // Every expected stream ends with done, whatever the agent printed.
    expect.push_back(done(c.error));
    // Events are compared in their text form, so their order and every field must match exactly.
    EXPECT_EQ(events_text(turn.events), events_text(expect)) << c.name;
    EXPECT_EQ(after_user(w.chat(id)), c.entries) << c.name;
    EXPECT_GE(w.meta(id)["updatedAt"].get<int64_t>(), before) << c.name;
  }
}

// Deleting the fake program from ~/.local/bin makes starting the agent fail. The turn still ends
// with a done event carrying the install message, and with one notice entry.
TEST(AgentOutcome, MissingProgram) {
  // A fresh world for each agent, because each iteration deletes its program.
  for (const std::string agent : {"claude", "codex"}) {
    AgentWorld w;
    fs::remove(w.home() / ".local/bin" / agent);
    std::string id = w.new_project(agent);
    auto turn = w.send(id, "go");
    // The message differs only in the display name: "ChatGPT" for codex, "Claude Code" for claude.
    const std::string message =
        (agent == "codex" ? std::string("ChatGPT") : std::string("Claude Code")) +
        " is not installed or could not start. Open Setup to check it.";
    EXPECT_TRUE(turn.reply["ok"].is_null());
    EXPECT_EQ(events_text(turn.events), events_text({done(message)}));
    EXPECT_EQ(after_user(w.chat(id)), (Entries{{"notice", message}}));
  }
}

// A project folder removed while its agent works: saving fails with the project's message in
// the answer, after the "done" event that tells the page the turn ran.
TEST(AgentOutcome, ProjectRemovedDuringTheTurn) {
  // The script announces a session and then deletes its own working directory, which is the
  // project folder, as the final check shows.
  AgentWorld w;
  std::string id = w.new_project();
  w.play(out_lines({R"({"type":"system","session_id":")" + kNew + R"("})"}) +
         "rm -rf \"$(pwd)\"\n");
  // The reply carries the project's error. The events still show the session and a done with no
  // error, because the agent itself exited normally.
  auto turn = w.send(id, "go");
  EXPECT_EQ(turn.reply["err"], "That project no longer exists.");
  EXPECT_EQ(events_text(turn.events), events_text({ev("session", "id", kNew), done()}));
  EXPECT_FALSE(fs::exists(w.project(id)));
}

// A resumed session the agent no longer has: one retry without resuming, for the documented
// wording and for what the real programs print.
TEST(AgentOutcome, LostSessionTable) {
  // What the retry prints for Claude: a new session, one reply text, then a result naming the new
  // session.
  const std::string second = out_lines(
      {R"({"type":"system","session_id":")" + kNew + R"("})",
       R"({"type":"assistant","message":{"content":[{"type":"text","text":"Fresh start"}]}})",
       R"({"type":"result","session_id":")" + kNew + R"("})"});
  // Codex's version of the retry: a thread with the new id and one agent message.
  const std::string codex_second = out_lines(
      {R"({"type":"thread.started","thread_id":")" + kNew + R"("})",
       R"({"type":"item.completed","item":{"type":"agent_message","text":"Fresh start"}})"});
  // stored_session says whether meta holds kOld before the turn. first and second are the scripts
  // for calls 1 and 2. calls, saved_session and error are what the case expects afterwards.
  struct Case {
    const char* name;
    std::string agent;
    bool stored_session;
    std::string first;
    std::string second;
    int calls;
    Json saved_session;
    Json error;
  } cases[] = {
      {"the documented wording in the result", "claude", true,
       out_lines(
           {R"({"type":"assistant","message":{"content":[{"type":"text","text":"Trying"}]}})",
            R"({"type":"result","is_error":true,"result":"No conversation found with session ID: )" +
                kOld + R"("})"}) +
           "exit 1\n",
       second, 2, kNew, nullptr},
      {"Claude Code's real lines", "claude", true,
       cat_fixture("claude-resume-unknown.stdout.jsonl") +
           cat_fixture("claude-resume-unknown.stderr.txt", true) + "exit 1\n",
       second, 2, kNew, nullptr},
      {"Claude Code's errors list alone", "claude", true,
       cat_fixture("claude-resume-unknown.stdout.jsonl") + "exit 1\n", second, 2, kNew, nullptr},
      {"Codex's real standard error", "codex", true,
       cat_fixture("codex-resume-unknown.stderr.txt", true) + "exit 1\n", codex_second, 2, kNew,
       nullptr},
      {"capitals: SESSION ... NOT FOUND", "codex", true,
       out_lines({R"({"type":"error","message":"SESSION abc NOT FOUND"})"}) + "exit 1\n",
       codex_second, 2, kNew, nullptr},
      {"not found without session", "claude", true, err_lines({"file not found"}) + "exit 1\n",
       second, 1, kOld, "file not found"},
      {"no stored session", "claude", false,
       err_lines({"No conversation found with session ID: x"}) + "exit 1\n", second, 1, nullptr,
       "No conversation found with session ID: x"},
      {"the second attempt fails the same way", "claude", true,
       err_lines({"No conversation found with session ID: " + kOld}) + "exit 1\n",
       err_lines({"No conversation found with session ID: again"}) + "exit 1\n", 2, nullptr,
       "No conversation found with session ID: again"},
      {"a cancelled-free success is not retried", "claude", true, second, second, 1, kNew, nullptr},
  };
  // Worked cases: "file not found" lacks session wording, so there is one call, kOld stays and the
  // error is kept. When the retry fails too, there are two calls and sessionId ends null.
  for (const auto& c : cases) {
    AgentWorld w;
    std::string id = w.new_project(c.agent);
    // Storing kOld before the turn makes the first call resume it.
    if (c.stored_session) w.edit_meta(id, [&](Json& m) { m["sessionId"] = kOld; });
    // Scripts are bound to call numbers, so the retry runs the second script and not the first
    // again.
    w.play(c.first, 1);
    w.play(c.second, 2);
    auto turn = w.send(id, "go on");
    EXPECT_TRUE(turn.reply["ok"].is_null()) << c.name;
    auto calls = w.calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(c.calls)) << c.name;
    // A call resumes when kOld appears anywhere in its arguments.
    auto resumes = [&](const agenttest::AgentCall& call) {
      return std::find(call.args.begin(), call.args.end(), kOld) != call.args.end();
    };
    EXPECT_EQ(resumes(calls[0]), c.stored_session) << c.name;
    if (c.calls == 2) {
      // The retry drops the stale session but passes the same prompt on standard input.
      EXPECT_FALSE(resumes(calls[1])) << c.name;
      EXPECT_EQ(calls[1].stdin_text, "go on");
    }
    // The expected sessionId depends on the case. It is kNew after a successful retry, kOld when
    // no retry happened, and null after a retry that failed again.
    EXPECT_EQ(w.meta(id)["sessionId"], c.saved_session) << c.name;
    EXPECT_EQ(turn.events.back(), done(c.error)) << c.name;
    // Only this case checks the chat. The other cases check calls, meta and the done event.
    if (std::string(c.name) == "the documented wording in the result") {
      // The assistant entry collects the replies of both attempts; no notice.
      EXPECT_EQ(after_user(w.chat(id)), (Entries{{"assistant", "Trying\n\nFresh start"}}));
    }
  }
}

// The fake prints a session, starts a background sleep and records its pid, prints "Working", then
// sleeps. The driver is used directly, so other calls can be made while the send is still pending.
TEST(AgentOutcome, CancelInTheMiddleOfATurn) {
  AgentWorld w;
  std::string id = w.new_project();
  w.play(out_lines({R"({"type":"system","session_id":")" + kNew + R"("})"}) +
         "sleep 60 &\necho $! > \"$R/child\"\n" +
         out_lines(
             {R"({"type":"assistant","message":{"content":[{"type":"text","text":"Working"}]}})"}) +
         "sleep 60\n");
  auto& d = w.driver();
  // The send's events arrive on channel 1100, named through the "__CHANNEL__:" prefix in onEvent.
  // The other ids only need to be distinct.
  const int send_id = 100, channel = 1100;
  d.send(send_id, "agent_send",
         Json{{"projectId", id},
              {"prompt", "long one"},
              {"onEvent", "__CHANNEL__:" + std::to_string(channel)}});
  // Wait for the reply piece, which comes after the grandchild was started.
  bool working = false;
  // The script writes the child's pid before printing "Working". Seeing that text therefore means
  // the pid file exists.
  while (!working) {
    auto line = d.next_line();
    ASSERT_TRUE(line) << "the agent never answered";
    working = line->find("\"Working\"") != std::string::npos;
  }
  // While the first turn runs, agent_running is true and a second send to the same project is
  // refused.
  EXPECT_EQ(d.call(101, "agent_running", Json{{"projectId", id}})["ok"], true);
  auto busy =
      d.call(102, "agent_send",
             Json{{"projectId", id}, {"prompt", "another"}, {"onEvent", "__CHANNEL__:1102"}});
  EXPECT_EQ(busy["err"], "This project is already working. Wait for it or stop it.");

  auto calls = w.calls();
  ASSERT_EQ(calls.size(), 1u);
  const int agent_pid = calls[0].pid;
  // The child's pid is read from call 1's folder in the scenario, which is where the first call's
  // script wrote it.
  const int child_pid = std::stoi(gdtest::read_text(w.scenario() / "call-1/child"));
  EXPECT_TRUE(agenttest::process_alive(child_pid));

  // The cancel answers ok, the pending send then receives its reply, and its channel ends with
  // done marked cancelled.
  EXPECT_EQ(d.call(103, "agent_cancel", Json{{"projectId", id}})["ok"], true);
  EXPECT_TRUE(d.reply(send_id).contains("ok"));
  EXPECT_EQ(
      events_text(d.channel_events(channel)),
      events_text({ev("session", "id", kNew), ev("text", "text", "Working"), done(nullptr, true)}));
  // Both the agent and its background child must end, and the agent's process group must end as
  // well.
  EXPECT_TRUE(gdtest::wait_process_ended(agent_pid));
  EXPECT_TRUE(gdtest::wait_process_ended(child_pid));
  EXPECT_TRUE(agenttest::group_ends(agent_pid));
  EXPECT_EQ(d.call(104, "agent_running", Json{{"projectId", id}})["ok"], false);
  // The text received before the Stop is kept, followed by a "Stopped." notice. The session
  // announced before the Stop is saved too.
  EXPECT_EQ(after_user(w.chat(id)), (Entries{{"assistant", "Working"}, {"notice", "Stopped."}}));
  EXPECT_EQ(w.meta(id)["sessionId"], kNew);
  // User entry, partial reply and notice. The refused prompt added nothing.
  EXPECT_EQ(w.chat(id).size(), 3u);  // the refused second prompt wrote nothing
}

// The page shows a turn as working as soon as it is sent, while the tools, the instruction
// files and the attachments are still being written: a Stop then ends the turn without
// starting the agent, and the project is free again.
TEST(AgentOutcome, StopWhileTheTurnIsBeingPrepared) {
  // The script would sleep, but the Stop is meant to arrive before the agent is started.
  AgentWorld w;
  std::string id = w.new_project();
  w.play("sleep 60\n");
  // A large attachment keeps the turn in its preparation for a while; the Stop comes once its
  // copy has begun.
  const fs::path clip = w.outside() / "clip.mp4";
  {
    // 96 blocks of 1 MiB make a 96 MiB file, so copying it takes long enough to stop in the
    // middle.
    std::ofstream out(clip, std::ios::binary);
    const std::string block(1 << 20, 'v');
    for (int i = 0; i < 96; ++i) out << block;
  }
  auto& d = w.driver();
  const int send_id = 200, channel = 1200;
  d.send(send_id, "agent_send",
         Json{{"projectId", id},
              {"prompt", "use this clip"},
              {"attachments", Json::array({clip.string()})},
              {"onEvent", "__CHANNEL__:" + std::to_string(channel)}});
  // Waits until the copy appears in the project's assets, which shows the preparation has reached
  // the attachments.
  const fs::path copy = w.project(id) / "assets/clip.mp4";
  while (!fs::exists(copy)) std::this_thread::yield();
  int next = 201;
  EXPECT_EQ(d.call(next++, "agent_cancel", Json{{"projectId", id}})["ok"], true);
  EXPECT_TRUE(d.reply(send_id).contains("ok")) << d.reply(send_id).dump();
  // Only a cancelled done is sent, with no session or text, because no agent printed anything.
  EXPECT_EQ(events_text(d.channel_events(channel)), events_text({done(nullptr, true)}));
  // Any agent call that got a pid must have ended. Calls recorded with a pid of 0 or less are
  // skipped.
  for (const auto& call : w.calls()) {
    if (call.pid > 0) {
      EXPECT_TRUE(gdtest::wait_process_ended(call.pid));
    }
  }
  EXPECT_EQ(after_user(w.chat(id)), (Entries{{"notice", "Stopped."}}));
  // The user's entry still lists the attachment at its project-relative path.
  EXPECT_EQ(w.chat(id)[0]["attachments"], Json::array({"assets/clip.mp4"}));
  EXPECT_EQ(d.call(next++, "agent_running", Json{{"projectId", id}})["ok"], false);

  // The next turn runs as usual.
  w.play("");
  auto turn = w.send(id, "again");
  EXPECT_TRUE(turn.reply.contains("ok")) << turn.reply.dump();
  EXPECT_EQ(w.calls().back().stdin_text, "again");
}

// Without a network the real Codex prints its reconnects and an error and then nothing, for
// ever; Claude Code prints a retry line for each try to reach its service (in the shape it
// prints them) for more than three minutes. Replayed by a fake that then hangs with a child of
// its own, under time limits the driver shortens: the turn shows the reconnects once, ends
// with the notice, and leaves no process.
TEST(AgentOutcome, OfflineAgentEndsWithANoticeAndLeavesNoProcess) {
  // Each case pairs an agent's offline fixture with the session, activity label and notice the
  // turn is expected to show.
  const struct {
    std::string agent;
    std::string fixture;
    std::string session;
    std::string activity;
    std::string notice;
  } cases[] = {
      {"codex", "codex-offline.stdout.jsonl", "01a270a1-b676-79d3-9566-709b97cd8079",
       "Tried to reconnect to ChatGPT",
       "ChatGPT could not reach its service. Check your internet connection and that ChatGPT is "
       "signed in (run `codex login` in a terminal)."},
      {"claude", "claude-offline.stdout.jsonl", "3d5c1f2e-8a4b-4c6d-9e7f-0a1b2c3d4e5f",
       "Tried to reconnect to Claude",
       "Claude could not reach its service. Check your internet connection and that Claude Code "
       "is signed in (run `claude` in a terminal), then try again."},
  };
  for (const auto& c : cases) {
    // The first limit (2000 ms) is the one offline agents hit. The second limit (600000 ms) is the
    // silence limit, set far beyond the test's length. In the time-limit table, 4000 ms there
    // gives "printed nothing for 4 seconds".
    AgentWorld w({}, std::nullopt, {"--agent-time-limits", "2000,600000"});
    std::string id = w.new_project(c.agent);
    // After the fixture, the fake adds a disconnect line on standard error, starts a 300-second
    // child, and then sleeps 300 seconds itself.
    w.play(cat_fixture(c.fixture) +
           err_lines({"2026-01-01T00:00:00Z ERROR api: stream disconnected"}) +
           "sleep 300 &\necho $! > \"$R/child\"\nsleep 300\n");
    const auto started = std::chrono::steady_clock::now();
    auto turn = w.send(id, "make a video about cats");
    // The turn ends at the limit, long before the fake would.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << c.agent;
    EXPECT_TRUE(turn.reply["ok"].is_null()) << turn.reply.dump();
    EXPECT_EQ(events_text(turn.events),
              events_text({ev("session", "id", c.session), ev("activity", "label", c.activity),
                           done(c.notice)}))
        << c.agent;
    // An empty assistant entry is kept, because it carries the reconnect activity, followed by the
    // notice.
    EXPECT_EQ(after_user(w.chat(id)), (Entries{{"assistant", ""}, {"notice", c.notice}}))
        << c.agent;
    EXPECT_EQ(w.chat(id)[1]["activity"], Json::array({c.activity})) << c.agent;

    auto calls = w.calls();
    ASSERT_EQ(calls.size(), 1u) << c.agent;
    // The child's pid comes from call 1's folder. It must end along with the agent and its group.
    const int child = std::stoi(gdtest::read_text(w.scenario() / "call-1/child"));
    EXPECT_TRUE(gdtest::wait_process_ended(calls[0].pid)) << c.agent;
    EXPECT_TRUE(gdtest::wait_process_ended(child)) << c.agent;
    EXPECT_TRUE(agenttest::group_ends(calls[0].pid)) << c.agent;
    EXPECT_EQ(w.ok("agent_running", Json{{"projectId", id}}), false) << c.agent;
  }
}

// Claude retrying because its service refused the sign-in: the turn ends at the limit with the
// advice to sign in, not to check the network.
TEST(AgentOutcome, ClaudeRetryingARefusedSignInEndsWithTheSignInNotice) {
  // The same shortened limits as the offline test. Here the retry line reports 401
  // authentication_failed, so the notice chosen is kSignedOut.
  AgentWorld w({}, std::nullopt, {"--agent-time-limits", "2000,600000"});
  std::string id = w.new_project();
  w.play(
      out_lines(
          {R"({"type":"system","subtype":"api_retry","attempt":1,"max_retries":10,"retry_delay_ms":508,"error_status":401,"error":"authentication_failed","session_id":"s-1"})"}) +
      "sleep 300\n");
  auto turn = w.send(id, "go");
  EXPECT_EQ(turn.events.back(), done(kSignedOut));
  EXPECT_EQ(after_user(w.chat(id)), (Entries{{"assistant", ""}, {"notice", kSignedOut}}));
}

// The two limits: an agent that prints nothing at all ends at the silence limit; reconnects
// that alternate with real work never add up to the unreachable limit.
TEST(AgentOutcome, TimeLimitTable) {
  // Sample lines. A Codex "Reconnecting..." error maps to the "Tried to reconnect to ChatGPT"
  // label, a command start to "Worked on your video", and an api_retry line to "Tried to reconnect
  // to Claude".
  const std::string reconnect = R"J({"type":"error","message":"Reconnecting... 1/5 (x)"})J";
  const std::string command =
      R"({"type":"item.started","item":{"type":"command_execution","command":"ls"}})";
  const std::string message =
      R"({"type":"item.completed","item":{"type":"agent_message","text":"Done."}})";
  const std::string retry =
      R"({"type":"system","subtype":"api_retry","attempt":1,"error_status":null,"error":"unknown"})";
  const std::string claude_text =
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"Done."}]}})";
  struct Case {
    const char* name;
    std::string agent;
    std::string script;
    std::vector<Json> events;  // before "done"
    // A null error means the turn ended normally. A string is the limit's notice, naming the agent
    // and the silence limit in seconds.
    Json error;
  } cases[] = {
      {"claude says nothing",
       "claude",
       "sleep 300\n",
       {},
       "Claude Code printed nothing for 4 seconds, so the turn was stopped. Try again."},
      {"codex says nothing after its start",
       "codex",
       out_lines({R"({"type":"thread.started","thread_id":"t"})"}) + "sleep 300\n",
       {ev("session", "id", "t")},
       "ChatGPT printed nothing for 4 seconds, so the turn was stopped. Try again."},
      {"claude retries between work",
       "claude",
       out_lines({retry}) + "sleep 1\n" + out_lines({claude_text}) + "sleep 1\n" +
           out_lines({retry}) + "sleep 1\n" + out_lines({claude_text}),
       {ev("activity", "label", "Tried to reconnect to Claude"), ev("text", "text", "Done."),
        ev("activity", "label", "Tried to reconnect to Claude"), ev("text", "text", "Done.")},
       nullptr},
      {"reconnects between work",
       "codex",
       out_lines({reconnect}) + "sleep 1\n" + out_lines({command}) + "sleep 1\n" +
           out_lines({reconnect}) + "sleep 1\n" + out_lines({message}),
       {ev("activity", "label", "Tried to reconnect to ChatGPT"),
        ev("activity", "label", "Worked on your video"),
        ev("activity", "label", "Tried to reconnect to ChatGPT"), ev("text", "text", "Done.")},
       nullptr},
  };
  // Limits well above the one-second pauses of the scripts, so a loaded machine cannot
  // stretch a pause past them.
  AgentWorld w({}, std::nullopt, {"--agent-time-limits", "6000,4000"});
  // Each "between work" script pauses three times for one second. Every gap stays far below the
  // 4-second silence limit, and the whole script ends well before 6 seconds.
  for (const auto& c : cases) {
    std::string id = w.new_project(c.agent);
    w.play(c.script);
    auto turn = w.send(id, "go");
    std::vector<Json> expect = c.events;
    expect.push_back(done(c.error));
    // The "says nothing" cases end with the silence notice after 4 seconds rather than after the
    // script's 300-second sleep.
    EXPECT_EQ(events_text(turn.events), events_text(expect)) << c.name;
  }
}

}  // namespace

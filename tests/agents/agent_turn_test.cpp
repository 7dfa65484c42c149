// Agent turns end to end: the real bridge driver runs fake `claude` and `codex` programs that
// record how they were started and play back the lines the real programs print.
#include <gtest/gtest.h>

#include "agents/agent_command_line.h"
#include "agents/agent_world.h"
#include "projects/instruction_files.h"
#include "projects/templates.h"

using agenttest::AgentWorld;
using agenttest::cat_fixture;
using agenttest::err_lines;
using agenttest::events_text;
using agenttest::out_lines;
using gd::Json;
namespace fs = std::filesystem;

namespace {

// Session ids the fake agents report back; each is one word with no leading dash, so the driver
// passes it on the command line, unlike the ids that CommandLineTable treats as no session.
const std::string kSession1 = "9f1c2d3e-0000-4000-8000-000000000001";
const std::string kSession2 = "9f1c2d3e-0000-4000-8000-000000000002";

// The arguments every Claude Code start begins with, in this order. The tests compare argument
// lists with ==, so a changed flag, tool or word of the appended prompt must be changed here too;
// model and resume words come after these.
std::vector<std::string> claude_base_args() {
  return {
      "-p",
      "--output-format",
      "stream-json",
      "--verbose",
      "--permission-mode",
      "acceptEdits",
      "--allowedTools",
      "Read,Write,Edit,MultiEdit,Glob,Grep,Bash(hyperframes lint:*),Bash(hyperframes snapshot:*),"
      "Bash(hyperframes check:*),Bash(glimmerdeck-voice:*),Bash(glimmerdeck-sfx:*)",
      "--max-turns",
      "60",
      "--append-system-prompt",
      "You are running inside the Glimmerdeck desktop app. Follow CLAUDE.md (or AGENTS.md) in the "
      "current folder exactly: it is the authoring guide for this project."};
}

// Appends b to a copy of a: plus(claude_base_args(), {"--resume", id}) is the base list followed
// by those two words.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The last event of a turn; with its defaults it stands for a turn that ended with a null error
// and was not cancelled.
Json done(const Json& error = nullptr, bool cancelled = false) {
  return Json{{"type", "done"}, {"error", error}, {"cancelled", cancelled}};
}

TEST(AgentTurn, ClaudeHappyTurn) {
  AgentWorld w;
  // With no agent named, new_project makes a Claude project and does not call project_set_agent.
  std::string id = w.new_project();
  // Written as the scenario every agent start plays unless it has its own play-N file: an init
  // line carrying the session id, an assistant message with space-padded text and two tool uses, a
  // tool result and the final result.
  w.play(out_lines({
      R"({"type":"system","subtype":"init","session_id":")" + kSession1 + R"("})",
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"  Done  "},{"type":"tool_use","name":"Write","input":{"file_path":"index.html"}},{"type":"tool_use","name":"Bash","input":{"command":"npx hyperframes lint ."}}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result"}]}})",
      R"({"type":"result","subtype":"success","is_error":false,"result":"Done","session_id":")" +
          kSession1 + R"("})",
  }));
  // The prompt has white space at both ends; the checks below expect it trimmed on the agent's
  // standard input and in the chat.
  auto turn = w.send(id, "  make a short video about cats and dogs playing \n");
  // send used one id, and calling next_id() here moves the counter past it, so minus one names
  // that id: if send took 3, next_id() returns 4 and 4 - 1 is 3.
  EXPECT_EQ(turn.reply,
            Json::parse(R"({"id":)" + std::to_string(w.next_id() - 1) + R"(,"ok":null})"));
  // Dumped one per line so a mismatch shows as readable text. By this list, the padded text
  // arrives trimmed, and each tool use becomes its own activity label: the Write first, then the
  // lint command.
  EXPECT_EQ(events_text(turn.events),
            events_text({Json{{"type", "session"}, {"id", kSession1}},
                         Json{{"type", "text"}, {"text", "Done"}},
                         Json{{"type", "activity"}, {"label", "Built your video"}},
                         Json{{"type", "activity"}, {"label", "Made sure it plays well"}},
                         Json{{"type", "filesChanged"}}, done()}));

  // calls() reads the call-N folders the fake agent made, one per start.
  auto calls = w.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "claude");
  EXPECT_EQ(calls[0].args, claude_base_args());
  EXPECT_EQ(calls[0].cwd, w.project(id).string());
  // The prompt reaches the agent only on standard input, never among the arguments.
  EXPECT_EQ(calls[0].stdin_text, "make a short video about cats and dogs playing");

  Json meta = w.meta(id);
  // The title is the prompt with its first letter raised, cut after six words with an ellipsis:
  // "make a short video about cats and dogs playing" gives "Make a short video about cats…".
  EXPECT_EQ(meta["title"], "Make a short video about cats\u2026");
  EXPECT_EQ(meta["sessionId"], kSession1);
  Json chat = w.chat(id);
  ASSERT_EQ(chat.size(), 2u) << chat.dump();
  EXPECT_EQ(chat[0]["kind"], "user");
  EXPECT_EQ(chat[0]["text"], "make a short video about cats and dogs playing");
  // With no attachments sent, the user entry has no attachments key at all.
  EXPECT_FALSE(chat[0].contains("attachments"));
  EXPECT_EQ(chat[1]["kind"], "assistant");
  EXPECT_EQ(chat[1]["text"], "Done");
  // The assistant entry keeps the activity labels in the order the events carried them.
  EXPECT_EQ(chat[1]["activity"], Json::parse(R"(["Built your video","Made sure it plays well"])"));
  // The user entry is stamped no later than the reply that follows it.
  EXPECT_LE(chat[0]["at"].get<int64_t>(), chat[1]["at"].get<int64_t>());

  // The turn left the guide and the helper tools in place.
  EXPECT_EQ(gdtest::read_text(w.project(id) / "CLAUDE.md"), gd::authoring_guide());
  // Both guide files hold the same authoring guide, so either agent finds it.
  EXPECT_EQ(gdtest::read_text(w.project(id) / "AGENTS.md"), gd::authoring_guide());
  // Each helper tool is present as a shell script, a .mjs file and a .cmd file.
  for (const char* f : {"glimmerdeck-voice", "glimmerdeck-voice.mjs", "glimmerdeck-voice.cmd",
                        "glimmerdeck-sfx", "glimmerdeck-sfx.mjs", "glimmerdeck-sfx.cmd"})
    EXPECT_TRUE(fs::is_regular_file(w.data() / "tools" / f)) << f;
  EXPECT_TRUE(fs::is_directory(w.project(id) / "assets"));

  // A second prompt never changes the title.
  w.play(out_lines({R"({"type":"result","session_id":")" + kSession1 + R"("})"}));
  w.send(id, "now make the cats orange and the dogs blue please");
  EXPECT_EQ(w.meta(id)["title"], "Make a short video about cats\u2026");
  // The second start resumes the session stored from the first.
  EXPECT_EQ(w.calls()[1].args, plus(claude_base_args(), {"--resume", kSession1}));
}

// A project made before new projects carried the GSAP copy gets it back at its next turn, so
// that a composition written as the guide says plays and renders; a copy the project holds,
// even a changed one, stays as it is.
TEST(AgentTurn, PutsBackAMissingGsapCopyOnly) {
  AgentWorld w;
  // One project loses its copy, the other gets its content replaced, so the test can tell a
  // restored file from a kept one.
  const std::string missing = w.new_project(), edited = w.new_project();
  fs::remove(w.project(missing) / "gsap.min.js");
  gdtest::write_text(w.project(edited) / "gsap.min.js", "/* the user's own */");
  // The scenario is written again before each turn so that both projects get a plain successful
  // result.
  for (const auto& id : {missing, edited}) {
    w.play(out_lines({R"({"type":"result","subtype":"success","result":"Done","session_id":")" +
                      kSession1 + R"("})"}));
    // The turn must end cleanly; a failed turn would end with an error in its done event.
    EXPECT_EQ(w.send(id, "make it blue").events.back(), done());
  }
  EXPECT_EQ(gdtest::read_text(w.project(missing) / "gsap.min.js"), gd::gsap_library());
  EXPECT_EQ(gdtest::read_text(w.project(edited) / "gsap.min.js"), "/* the user's own */");
}

TEST(AgentTurn, CodexHappyTurn) {
  AgentWorld w;
  // Naming "codex" makes new_project also call project_set_agent.
  std::string id = w.new_project("codex");
  // Codex prints item events: a voice command started and then completed, a file change with two
  // paths and one entry without a path, and an agent message padded with spaces.
  w.play(out_lines({
      R"({"type":"thread.started","thread_id":")" + kSession1 + R"("})",
      R"({"type":"turn.started"})",
      R"({"type":"item.started","item":{"type":"command_execution","command":"glimmerdeck-voice say --voice v1 --out assets/narration.mp3 Hello"}})",
      R"({"type":"item.completed","item":{"type":"command_execution","command":"glimmerdeck-voice say"}})",
      R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"index.html"},{"path":"motion.js"},{"kind":"x"}]}})",
      R"({"type":"item.completed","item":{"type":"agent_message","text":"  Made it.  "}})",
      R"({"type":"turn.completed"})",
  }));
  auto turn = w.send(id, "six words exactly in this prompt");
  EXPECT_TRUE(turn.reply["ok"].is_null());
  // By this list, the started voice command gives its activity and its completion gives
  // filesChanged; each change with a path gives its own "Updated your video" label, the one
  // without a path gives none, and the whole file change adds one filesChanged.
  EXPECT_EQ(events_text(turn.events),
            events_text({Json{{"type", "session"}, {"id", kSession1}},
                         Json{{"type", "activity"}, {"label", "Recorded the voice"}},
                         Json{{"type", "filesChanged"}},
                         Json{{"type", "activity"}, {"label", "Updated your video"}},
                         Json{{"type", "activity"}, {"label", "Updated your video"}},
                         Json{{"type", "filesChanged"}},
                         Json{{"type", "text"}, {"text", "Made it."}}, done()}));
  auto calls = w.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "codex");
  // The final "-" goes with the prompt being sent on standard input.
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"exec", "--dangerously-bypass-approvals-and-sandbox",
                                      "--skip-git-repo-check", "--json", "-"}));
  // Exactly six words, so the title gets only its first letter raised and no ellipsis.
  EXPECT_EQ(w.meta(id)["title"], "Six words exactly in this prompt");
  EXPECT_EQ(w.meta(id)["sessionId"], kSession1);
  Json chat = w.chat(id);
  ASSERT_EQ(chat.size(), 2u);
  EXPECT_EQ(chat[1]["text"], "Made it.");
  // Three labels are kept, the repeated one included.
  EXPECT_EQ(chat[1]["activity"].size(), 3u);
}

// The exact command lines: agent, model settings and the stored session.
TEST(AgentTurn, CommandLineTable) {
  AgentWorld w;
  w.ok("settings_set", Json{{"settings",
                             {{"agent", "claude"},
                              {"claudeModel", "opus"},
                              {"codexModel", "gpt-5.1-codex"},
                              {"renderQuality", "looks"}}}});
  // Every Codex command line ends with these four words, new or resumed.
  const std::vector<std::string> codex_tail = {"--dangerously-bypass-approvals-and-sandbox",
                                               "--skip-git-repo-check", "--json", "-"};
  // Each case gets a new project whose stored agent and session are set by hand. By the table,
  // Claude takes --model on new and resumed turns, Codex takes none when it resumes, and a session
  // id that is empty, starts with a dash or holds a space starts a new session.
  struct Case {
    const char* name;
    std::string agent;    // as stored in project.json
    bool with_models;     // the settings name models
    Json session;         // stored sessionId
    std::string program;  // expected program
    std::vector<std::string> args;
  } cases[] = {
      {"claude, new, default model", "claude", false, nullptr, "claude", claude_base_args()},
      {"claude, new, model", "claude", true, nullptr, "claude",
       plus(claude_base_args(), {"--model", "opus"})},
      {"claude, resumed, default model", "claude", false, kSession1, "claude",
       plus(claude_base_args(), {"--resume", kSession1})},
      {"claude, resumed, model", "claude", true, kSession1, "claude",
       plus(claude_base_args(), {"--model", "opus", "--resume", kSession1})},
      {"codex, new, default model", "codex", false, nullptr, "codex", plus({"exec"}, codex_tail)},
      {"codex, new, model", "codex", true, nullptr, "codex",
       plus({"exec", "--model", "gpt-5.1-codex"}, codex_tail)},
      {"codex, resumed, default model", "codex", false, kSession1, "codex",
       plus({"exec", "resume", kSession1}, codex_tail)},
      {"codex, resumed, model (none passed)", "codex", true, kSession1, "codex",
       plus({"exec", "resume", kSession1}, codex_tail)},
      // Session ids that would be read as options are treated as no session.
      {"claude session --version", "claude", true, "--version", "claude",
       plus(claude_base_args(), {"--model", "opus"})},
      {"codex session --last", "codex", true, "--last", "codex",
       plus({"exec", "--model", "gpt-5.1-codex"}, codex_tail)},
      {"codex session with a space", "codex", false, "a b", "codex", plus({"exec"}, codex_tail)},
      {"empty session", "claude", false, "", "claude", claude_base_args()},
      // Only "claude" and "codex" name programs; any other stored agent runs Claude Code.
      {"agent that names a program", "claude", false, nullptr, "claude", claude_base_args()},
  };
  // If the driver ever ran the stored agent path as a program, this script would create the
  // marker; the check after the loop expects it absent.
  fs::path marker = w.outside() / "other-program-ran";
  gdtest::write_script(w.outside() / "other-program",
                       "#!/bin/sh\ntouch " + agenttest::sh_quote(marker.string()) + "\n");
  // Starts add up in the one scenario folder across all cases, so each case expects one more call
  // than the last.
  size_t n = 0;
  for (const auto& c : cases) {
    // Empty model names stand for the default model: no --model word is passed.
    w.ok("settings_set", Json{{"settings",
                               {{"agent", "claude"},
                                {"claudeModel", c.with_models ? "opus" : ""},
                                {"codexModel", c.with_models ? "gpt-5.1-codex" : ""},
                                {"renderQuality", "looks"}}}});
    std::string id = w.new_project();
    // Only this case stores a path to a real executable as the agent, to show that it is not run.
    std::string stored_agent = std::string(c.name) == "agent that names a program"
                                   ? (w.outside() / "other-program").string()
                                   : c.agent;
    // Writes project.json directly, so the stored values need not be ones the commands would
    // accept.
    w.edit_meta(id, [&](Json& m) {
      m["agent"] = stored_agent;
      m["sessionId"] = c.session;
    });
    auto turn = w.send(id, "hello");
    EXPECT_TRUE(turn.reply["ok"].is_null()) << c.name << turn.reply.dump();
    auto calls = w.calls();
    ASSERT_EQ(calls.size(), ++n) << c.name;
    EXPECT_EQ(calls.back().program, c.program) << c.name;
    EXPECT_EQ(calls.back().args, c.args) << c.name;
  }
  EXPECT_FALSE(fs::exists(marker));
}

// The agent's environment: PATH, the vendor address, the sound folders, and the key only while
// an account is connected, whatever the application's own environment holds.
TEST(AgentTurn, EnvironmentTable) {
  // account decides whether account.json holds a key; app_key and app_url set the driver's own
  // environment, and nullopt removes the variable. By the table, the key reaches the agent only
  // from the account, never from the environment; a trailing slash is dropped from the address,
  // and an empty one falls back to the default.
  struct Case {
    bool account;
    std::optional<std::string> app_key;
    std::optional<std::string> app_url;
    std::optional<std::string> expect_key;
    std::string expect_url;
  } cases[] = {
      {false, std::nullopt, std::nullopt, std::nullopt, "https://glimmerdeck.app"},
      {false, agenttest::vendor_key('x'), "http://127.0.0.1:9/", std::nullopt,
       "http://127.0.0.1:9"},
      {true, std::nullopt, std::nullopt, agenttest::vendor_key('k'), "https://glimmerdeck.app"},
      {true, agenttest::vendor_key('x'), "", agenttest::vendor_key('k'), "https://glimmerdeck.app"},
  };
  for (const auto& c : cases) {
    // An unrelated variable checks that the rest of the driver's environment passes through.
    std::map<std::string, std::optional<std::string>> env{{"GLIMMERDECK_API_KEY", c.app_key},
                                                          {"GLIMMERDECK_API_URL", c.app_url},
                                                          {"SOME_APP_VARIABLE", "kept"}};
    // The account key is filled with 'k' and the environment key with 'x', so the check can tell
    // which one reached the agent.
    AgentWorld w(env,
                 c.account ? std::optional<std::string>(agenttest::vendor_key('k')) : std::nullopt);
    std::string id = w.new_project();
    // A new world has no play file, so the fake prints nothing and exits 0; only its recorded
    // environment is checked.
    w.send(id, "hello");
    auto calls = w.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& e = calls[0].env;
    auto key = e.find("GLIMMERDECK_API_KEY");
    if (c.expect_key) {
      ASSERT_NE(key, e.end());
      EXPECT_EQ(key->second, *c.expect_key);
    } else {
      EXPECT_EQ(key, e.end()) << "the key reached the agent";
    }
    EXPECT_EQ(e.at("GLIMMERDECK_API_URL"), c.expect_url);
    EXPECT_EQ(e.at("GLIMMERDECK_SFX_DIR"), (w.data() / "sfx").string());
    EXPECT_EQ(e.at("GLIMMERDECK_SFX_CUSTOM_DIR"), (w.data() / "sfx-custom").string());
    EXPECT_EQ(e.at("SOME_APP_VARIABLE"), "kept");
    // The agent's PATH begins with the tools folder and then the engine's .bin folder, in that
    // order.
    const std::string prefix = (w.data() / "tools").string() + ":" +
                               (w.data() / "engine/node_modules/.bin").string() + ":";
    EXPECT_EQ(e.at("PATH").substr(0, prefix.size()), prefix);
    // The home .local/bin, where the fake agents live, appears with a colon on each side, so it
    // follows the prefix and is not the last entry.
    EXPECT_NE(e.at("PATH").find(":" + (w.home() / ".local/bin").string() + ":"), std::string::npos);
  }
}

}  // namespace

// A home folder with fake `claude` and `codex` programs on the agent's PATH, a data folder and a
// headless bridge driver, for end-to-end tests of agent turns.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "support/test_support.h"

namespace agenttest {

namespace fs = std::filesystem;
using gd::Json;

inline const std::string kFixtures = std::string(GD_TEST_SOURCE_DIR) + "/agents/fixtures/";

// The fake agent: records how it was started (program name, arguments, working folder,
// environment, standard input, process id) in the next free call-N folder of the scenario
// folder, then sources play-N (or play) there. Scenario helpers: out LINE (stdout), err LINE
// (stderr).
inline const char* kFakeAgent = R"(#!/bin/sh
S="$FAKE_AGENT_SCENARIO"
n=1
while ! mkdir "$S/call-$n" 2>/dev/null; do n=$((n+1)); done
R="$S/call-$n"
echo $$ > "$R/pid.tmp"
basename "$0" > "$R/program"
printf '%s\0' "$@" > "$R/args"
pwd > "$R/cwd"
env -0 > "$R/env"
cat > "$R/stdin"
mv "$R/pid.tmp" "$R/pid"
out() { printf '%s\n' "$1"; }
err() { printf '%s\n' "$1" >&2; }
P="$S/play-$n"
[ -f "$P" ] || P="$S/play"
[ -f "$P" ] && . "$P"
exit 0
)";

// A single-quoted shell word.
inline std::string sh_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Shell lines that write each JSON line to standard output.
inline std::string out_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "out " + sh_quote(l) + "\n";
  return s;
}
inline std::string err_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "err " + sh_quote(l) + "\n";
  return s;
}
inline std::string cat_fixture(const std::string& name, bool to_stderr = false) {
  return "cat " + sh_quote(kFixtures + name) + (to_stderr ? " >&2\n" : "\n");
}

// One recorded start of the fake agent.
struct AgentCall {
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
  std::map<std::string, std::string> env;
  std::string stdin_text;
  int pid = 0;
};

inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '\0') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

inline std::string vendor_key(char fill = 'k') { return "gd_" + std::string(43, fill); }

class AgentWorld {
 public:
  // `env` adds to (or, with nothing, removes from) the driver's environment; `driver_args`
  // are the driver's options.
  explicit AgentWorld(std::map<std::string, std::optional<std::string>> env = {},
                      std::optional<std::string> account_key = std::nullopt,
                      std::vector<std::string> driver_args = {}) {
    fs::create_directories(home() / ".local/bin");
    fs::create_directories(scenario());
    fs::create_directories(data());
    for (const char* name : {"claude", "codex"})
      gdtest::write_script(home() / ".local/bin" / name, kFakeAgent);
    if (account_key)
      gdtest::write_text(data() / "account.json",
                         Json{{"apiKey", *account_key}, {"email", "a@example.com"}}.dump());
    env["HOME"] = home().string();
    env["XDG_DATA_HOME"] = (root_.path() / "xdg").string();
    env["FAKE_AGENT_SCENARIO"] = scenario().string();
    if (!env.count("GLIMMERDECK_API_URL")) env["GLIMMERDECK_API_URL"] = std::nullopt;
    if (!env.count("GLIMMERDECK_API_KEY")) env["GLIMMERDECK_API_KEY"] = std::nullopt;
    env_ = env;
    driver_args_ = driver_args;
    driver_ = std::make_unique<gdtest::DriverSession>(env, driver_args);
  }

  // Ends the driver and starts a new one with the same environment and options: only what
  // the files hold carries over.
  void restart() {
    EXPECT_EQ(driver_->finish(), 0);
    driver_ = std::make_unique<gdtest::DriverSession>(env_, driver_args_);
  }

  fs::path home() const { return root_.path() / "home"; }
  fs::path data() const { return root_.path() / "xdg/app.glimmerdeck.desktop"; }
  fs::path scenario() const { return root_.path() / "scenario"; }
  fs::path outside() const { return root_.path(); }
  gdtest::DriverSession& driver() { return *driver_; }

  int next_id() { return ++last_id_; }

  // Calls a command and expects success; answers the "ok" value.
  Json ok(const std::string& cmd, const Json& args = Json::object()) {
    Json reply = driver_->call(next_id(), cmd, args);
    EXPECT_TRUE(reply.contains("ok")) << cmd << ": " << reply.dump();
    return reply.value("ok", Json());
  }

  // A new project of the agent; answers its id.
  std::string new_project(const std::string& agent = "claude") {
    Json meta = ok("project_create");
    std::string id = meta["id"].get<std::string>();
    if (agent != "claude") ok("project_set_agent", Json{{"id", id}, {"agent", agent}});
    return id;
  }

  fs::path project(const std::string& id) const { return data() / "projects" / id; }
  Json meta(const std::string& id) const {
    return Json::parse(gdtest::read_text(project(id) / ".glimmerdeck/project.json"));
  }
  void edit_meta(const std::string& id, const std::function<void(Json&)>& change) {
    Json m = meta(id);
    change(m);
    gdtest::write_text(project(id) / ".glimmerdeck/project.json", m.dump(2));
  }
  Json chat(const std::string& id) const {
    return Json::parse(gdtest::read_text(project(id) / ".glimmerdeck/chat.json"));
  }

  // The scenario of the n-th start of an agent (0: every start without its own).
  void play(const std::string& script, int n = 0) {
    gdtest::write_text(scenario() / (n ? "play-" + std::to_string(n) : std::string("play")),
                       script);
  }

  std::vector<AgentCall> calls() const {
    std::vector<AgentCall> out;
    for (int n = 1; fs::exists(scenario() / ("call-" + std::to_string(n))); ++n) {
      fs::path r = scenario() / ("call-" + std::to_string(n));
      AgentCall call;
      call.program = gdtest::read_text(r / "program");
      if (!call.program.empty()) call.program.pop_back();
      call.args = split_nul(gdtest::read_text(r / "args"));
      call.cwd = gdtest::read_text(r / "cwd");
      if (!call.cwd.empty()) call.cwd.pop_back();
      for (const auto& entry : split_nul(gdtest::read_text(r / "env"))) {
        auto eq = entry.find('=');
        if (eq != std::string::npos) call.env[entry.substr(0, eq)] = entry.substr(eq + 1);
      }
      call.stdin_text = gdtest::read_text(r / "stdin");
      std::string pid = gdtest::read_text(r / "pid");
      call.pid = pid.empty() ? 0 : std::stoi(pid);
      out.push_back(std::move(call));
    }
    return out;
  }

  // Runs a whole turn: its reply and the events of its channel.
  struct Turn {
    Json reply;
    std::vector<Json> events;
  };
  Turn send(const std::string& project_id, const std::string& prompt,
            const std::vector<std::string>& attachments = {}) {
    int id = next_id();
    int channel = id + 1000;
    Json args{{"projectId", project_id},
              {"prompt", prompt},
              {"onEvent", "__CHANNEL__:" + std::to_string(channel)}};
    if (!attachments.empty()) args["attachments"] = attachments;
    Turn turn;
    turn.reply = driver_->call(id, "agent_send", args);
    turn.events = driver_->channel_events(channel);
    return turn;
  }

 private:
  gdtest::TempDir root_;
  std::map<std::string, std::optional<std::string>> env_;
  std::vector<std::string> driver_args_;
  std::unique_ptr<gdtest::DriverSession> driver_;
  int last_id_ = 0;
};

inline std::string events_text(const std::vector<Json>& events) {
  std::string out;
  for (const auto& e : events) out += e.dump() + "\n";
  return out;
}

// Whether a process exists and has not yet ended (a zombie counts as ended).
inline bool process_alive(int pid) { return !gdtest::process_ended(pid); }

// Process ids of live (not zombie) processes in a process group.
inline std::vector<int> live_group_members(int pgid) {
  std::vector<int> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends while its file is read fails the read: it is no member any more.
    std::string text;
    if (gd::read_file(entry.path() / "stat", text) != 0) continue;
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == pgid && state != "Z") members.push_back(std::stoi(name));
  }
  return members;
}

// Waits until no live process is left in a process group; true when none is.
inline bool group_ends(int pgid) {
  return gdtest::wait_until([pgid] { return live_group_members(pgid).empty(); });
}

}  // namespace agenttest

// The agent's child process: program, command line and environment of one attempt.
#include "agents/agent_command_line.h"

#include "core/files.h"
#include "service/vendor.h"

namespace gd {

// Example: "a1.b-c_d" passes, while "-x", ".hidden", "a b" and a 129-byte id fail; the empty id
// fails before any character is read.
bool is_session_id_form(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  // A leading '-' would let the agent read the id as one of its own options, so "--help" is
  // refused here even though every later character of it is allowed.
  if (!alnum(id.front())) return false;
  for (char c : id)
    if (!alnum(c) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

std::optional<std::string> usable_session_id(const std::optional<std::string>& id) {
  if (id && is_session_id_form(*id)) return id;
  return std::nullopt;
}

// Any kind other than codex, including a value added later, runs "claude".
const char* agent_program(AgentKind kind) { return kind == AgentKind::codex ? "codex" : "claude"; }

std::vector<std::string> claude_arguments(const std::string& model,
                                          const std::optional<std::string>& session) {
  // Fixed flags come first; the model and the resume pair are appended only when present, so an
  // empty model leaves the choice to the agent.
  std::vector<std::string> args{"-p",
                                "--output-format",
                                "stream-json",
                                "--verbose",
                                "--permission-mode",
                                "acceptEdits",
                                "--allowedTools",
                                kClaudeAllowedTools,
                                "--max-turns",
                                "60",
                                "--append-system-prompt",
                                kClaudeSystemPrompt};
  if (!model.empty()) {
    args.push_back("--model");
    args.push_back(model);
  }
  // An id without the session id form is dropped, so the attempt starts a fresh conversation
  // instead of passing the text on.
  if (auto s = usable_session_id(session)) {
    args.push_back("--resume");
    args.push_back(*s);
  }
  return args;
}

std::vector<std::string> codex_arguments(const std::string& model,
                                         const std::optional<std::string>& session) {
  std::vector<std::string> args{"exec"};
  // Resuming puts "resume <id>" straight after "exec", and then no --model is added; the model is
  // passed only when there is no usable session.
  if (auto s = usable_session_id(session)) {
    args.push_back("resume");
    args.push_back(*s);
  } else if (!model.empty()) {
    args.push_back("--model");
    args.push_back(model);
  }
  for (const char* a :
       {"--dangerously-bypass-approvals-and-sandbox", "--skip-git-repo-check", "--json", "-"})
    args.push_back(a);
  return args;
}

Command agent_command(const AgentEnvironment& env) {
  // The arguments built here replace whatever new_command put in command.args.
  Command command = new_command(agent_program(env.kind));
  command.args = env.kind == AgentKind::codex ? codex_arguments(env.model, env.session)
                                              : claude_arguments(env.model, env.session);
  command.cwd = env.project_dir;
  command.set_env("PATH", env.search_path);
  command.set_env("GLIMMERDECK_API_URL", api_base());
  command.set_env("GLIMMERDECK_SFX_DIR", path_text(env.data_dir / "sfx"));
  command.set_env("GLIMMERDECK_SFX_CUSTOM_DIR", path_text(env.data_dir / "sfx-custom"));
  // Removing the key matters because the child inherits the application's environment, where a key
  // from an earlier connection could still be set.
  if (env.api_key)
    command.set_env("GLIMMERDECK_API_KEY", *env.api_key);
  else
    command.remove_env("GLIMMERDECK_API_KEY");
  return command;
}

}  // namespace gd

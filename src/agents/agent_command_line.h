// The agent's child process: which program, its command line and its environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent_stream.h"
#include "process/proc.h"

namespace gd {

inline constexpr const char* kClaudeAllowedTools =
    "Read,Write,Edit,MultiEdit,Glob,Grep,Bash(hyperframes lint:*),Bash(hyperframes snapshot:*),"
    "Bash(hyperframes check:*),Bash(glimmerdeck-voice:*),Bash(glimmerdeck-sfx:*)";

inline constexpr const char* kClaudeSystemPrompt =
    "You are running inside the Glimmerdeck desktop app. Follow CLAUDE.md (or AGENTS.md) in the "
    "current folder exactly: it is the authoring guide for this project.";

// True when the text can stand on a command line as a session id without being read as an
// option: 1 to 128 ASCII letters, digits, '-', '_' or '.', starting with a letter or digit.
bool is_session_id_form(std::string_view id);

// The id when it has the session id form; nothing otherwise.
std::optional<std::string> usable_session_id(const std::optional<std::string>& id);

// The program a project's agent runs: "codex" for Codex, "claude" for everything else. No other
// name ever comes from a project's files.
const char* agent_program(AgentKind kind);

// The arguments of one attempt. An empty model means the agent's own default.
std::vector<std::string> claude_arguments(const std::string& model,
                                          const std::optional<std::string>& session);
std::vector<std::string> codex_arguments(const std::string& model,
                                         const std::optional<std::string>& session);

// What an agent process is given, built afresh for every attempt.
struct AgentEnvironment {
  AgentKind kind = AgentKind::claude;
  std::string model;
  std::optional<std::string> session;  // used only when it has the session id form
  std::filesystem::path project_dir;
  std::string search_path;  // PATH: the tools folder, the engine's .bin folder, the tool path
  std::filesystem::path data_dir;
  std::optional<std::string> api_key;  // set only while an account is connected
};

// The child-process command of one attempt: program, arguments, working folder, PATH,
// GLIMMERDECK_API_URL (looked up now), the two sound folders, and the key, which is removed
// from the inherited environment when no account is connected.
Command agent_command(const AgentEnvironment& env);

}  // namespace gd

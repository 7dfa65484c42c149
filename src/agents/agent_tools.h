// The helper tools the agent may call (narration and sound effects), written into the data
// folder's tools folder before each turn, and the PATH that finds them first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace gd {

// The names of the helper tools, in the order they are written.
inline constexpr const char* kHelperToolNames[] = {"glimmerdeck-voice", "glimmerdeck-sfx"};

// The JavaScript source the application carries for a tool ("glimmerdeck-voice" or
// "glimmerdeck-sfx"); empty for any other name.
std::string_view embedded_helper_tool_source(std::string_view name);

// The shell shim and the command-prompt shim of a tool.
std::string helper_tool_shell_shim(std::string_view name);
std::string helper_tool_cmd_shim(std::string_view name);

// Writes the file only when its content differs: "Could not write {}: {}".
Result<void> write_if_changed(const std::filesystem::path& path, std::string_view bytes);

// Creates the data folder's tools folder ("Could not create {}: {}") and writes each tool's
// .mjs source, shell shim (mode 0755, set on every call) and .cmd shim where they differ.
// Returns the tools folder.
Result<std::filesystem::path> write_helper_tools(const std::filesystem::path& data_dir);

// The agent's PATH: the tools folder, ':', then the engine search path.
std::string agent_search_path(const std::filesystem::path& tools_dir,
                              const std::string& engine_search_path);

}  // namespace gd

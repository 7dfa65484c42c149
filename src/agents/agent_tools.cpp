// Writes the agent's helper tools into the data folder and builds the agent's PATH.
#include "agents/agent_tools.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/files.h"
#include "core/text.h"
#include "process/proc.h"

namespace gd {

// The tools' sources, embedded at build time from src/agents/tools.
extern const unsigned char gd_voice_tool_source[];
extern const std::size_t gd_voice_tool_source_size;
extern const unsigned char gd_sfx_tool_source[];
extern const std::size_t gd_sfx_tool_source_size;

// Names are matched exactly and mirror kHelperToolNames, so each tool that write_helper_tools
// writes gets its embedded source; any other name gets an empty view.
std::string_view embedded_helper_tool_source(std::string_view name) {
  if (name == "glimmerdeck-voice")
    return {reinterpret_cast<const char*>(gd_voice_tool_source), gd_voice_tool_source_size};
  if (name == "glimmerdeck-sfx")
    return {reinterpret_cast<const char*>(gd_sfx_tool_source), gd_sfx_tool_source_size};
  return {};
}

std::string helper_tool_shell_shim(std::string_view name) {
  // The shim runs node on the .mjs that sits beside it, wherever it is called from, and passes
  // every argument on; exec replaces the shell, so the tool's exit status becomes the shim's.
  return fmt("#!/bin/sh\nexec node \"$(dirname \"$0\")/{}.mjs\" \"$@\"\n", name);
}

std::string helper_tool_cmd_shim(std::string_view name) {
  // %~dp0 is the batch file's drive and folder with a trailing separator, so the .mjs beside the
  // .cmd is found; %* passes every argument and '@' stops the line being echoed.
  return fmt("@node \"%~dp0{}.mjs\" %*\r\n", name);
}

Result<void> write_if_changed(const std::filesystem::path& path, std::string_view bytes) {
  std::string current;
  // A file that cannot be read falls through to the write, so a missing file is created; equal
  // content is left untouched.
  if (read_file(path, current) == 0 && current == bytes) return {};
  if (int err = write_file_in_place(path, bytes); err != 0)
    return fail(fmt("Could not write {}: {}", path_text(path), file_error_text(err)));
  return {};
}

Result<std::filesystem::path> write_helper_tools(const std::filesystem::path& data_dir) {
  const std::filesystem::path tools = data_dir / "tools";
  std::error_code ec;
  std::filesystem::create_directories(tools, ec);
  if (ec) return fail(fmt("Could not create {}: {}", path_text(tools), os_error_text(ec.value())));
  for (const char* name : kHelperToolNames) {
    const std::string base(name);
    GD_CHECK(write_if_changed(tools / (base + ".mjs"), embedded_helper_tool_source(name)));
    const std::filesystem::path shim = tools / base;
    GD_CHECK(write_if_changed(shim, helper_tool_shell_shim(name)));
    int rc;
    // The mode is set on every call, even when the shim was unchanged, so a mode changed since the
    // last call is restored; EINTR is retried.
    do {
      rc = ::chmod(shim.c_str(), 0755);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(os_error_text(errno));
    GD_CHECK(write_if_changed(tools / (base + ".cmd"), helper_tool_cmd_shim(name)));
  }
  return tools;
}

std::string agent_search_path(const std::filesystem::path& tools_dir,
                              const std::string& engine_search_path) {
  // The tools folder comes first, so its names shadow same-named programs on the engine path.
  return utf8_lossy(tools_dir.string()) + ":" + engine_search_path;
}

}  // namespace gd

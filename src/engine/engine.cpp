// The video engine's folder layout, its installed version and every engine command line.
#include "engine/engine.h"

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "process/tools.h"

namespace gd {

std::filesystem::path engine_dir(const std::filesystem::path& data_folder) {
  return data_folder / "engine";
}

// The path's native bytes go through utf8_lossy, so bytes that are not UTF-8 become replacement
// characters in the text.
std::string lossy_path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::filesystem::path engine_cli_script(const std::filesystem::path& engine) {
  return engine / "node_modules" / "hyperframes" / "bin" / "hyperframes.mjs";
}

std::string engine_search_path(const std::filesystem::path& engine) {
  return engine_search_path(engine, node_search_path());
}

std::string engine_search_path(const std::filesystem::path& engine, const std::string& node_path) {
  // The engine's .bin folder comes first, so its programs take precedence over those on the
  // Node.js path; the two are joined with ':'.
  return lossy_path_text(engine / "node_modules" / ".bin") + ":" + node_path;
}

std::optional<std::string> installed_engine_version(const std::filesystem::path& engine) {
  std::string text;
  // Any non-zero result from read_file, like text that does not parse, counts as no installed
  // engine.
  if (read_file(engine / "node_modules" / "hyperframes" / "package.json", text) != 0)
    return std::nullopt;
  auto manifest = parse_json(text);
  if (!manifest) return std::nullopt;
  // A manifest written before the script was in place is an unfinished install.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(engine_cli_script(engine), ec)) return std::nullopt;
  // The manifest must be an object with a string "version"; a numeric version also gives nothing.
  if (!manifest->is_object()) return std::nullopt;
  auto it = manifest->find("version");
  if (it == manifest->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// This form uses node_search_path() for the Node.js part of PATH.
Command engine_command(const std::filesystem::path& engine, const std::vector<std::string>& args) {
  return engine_command(engine, args, node_search_path());
}

Command engine_command(const std::filesystem::path& engine, const std::vector<std::string>& args,
                       const std::string& node_path) {
  Command command;
  // The command runs "node" with the engine's script as its first argument, then the given
  // arguments in order.
  command.program = "node";
  command.arg(lossy_path_text(engine_cli_script(engine)));
  for (const auto& a : args) command.arg(a);
  // PATH is set to the engine search path. DO_NOT_TRACK and NO_COLOR follow the common conventions
  // for no tracking and no colour codes; the other two variables are flags of the engine itself.
  command.set_env("PATH", engine_search_path(engine, node_path));
  command.set_env("HYPERFRAMES_NO_TELEMETRY", "1");
  command.set_env("DO_NOT_TRACK", "1");
  command.set_env("NO_COLOR", "1");
  command.set_env("HYPERFRAMES_SKIP_SKILLS", "1");
  return command;
}

}  // namespace gd

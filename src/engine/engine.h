// The video engine's folder layout, its installed version and every engine command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process/proc.h"

namespace gd {

// The one engine version the install asks npm for, the status reports as expected, and the
// only installed version that counts as ready.
inline constexpr const char* ENGINE_VERSION = "0.8.170";

// The engine folder: `engine` in the data folder.
std::filesystem::path engine_dir(const std::filesystem::path& data_folder);

// A path as text: its bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

// {engine}/node_modules/hyperframes/bin/hyperframes.mjs; not checked.
std::filesystem::path engine_cli_script(const std::filesystem::path& engine);

// {engine}/node_modules/.bin, ':', then the search path of Node.js children computed now (the
// tool search path with the chosen Node.js's folder in front, see node_search_path).
std::string engine_search_path(const std::filesystem::path& engine);

// {engine}/node_modules/.bin, ':', then `node_path`, a search path made by node_search_path.
std::string engine_search_path(const std::filesystem::path& engine, const std::string& node_path);

// The installed engine's "version", exactly as written, when its manifest parses, its
// command-line script is a regular file and "version" is a JSON string; nothing otherwise.
std::optional<std::string> installed_engine_version(const std::filesystem::path& engine);

// `node` on the engine search path running the engine's script with `args`, with PATH set to
// that path and the four quiet-mode variables set to "1".
Command engine_command(const std::filesystem::path& engine, const std::vector<std::string>& args);

// The same on a search path of Node.js children already made by node_search_path.
Command engine_command(const std::filesystem::path& engine, const std::vector<std::string>& args,
                       const std::string& node_path);

}  // namespace gd

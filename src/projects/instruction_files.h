// The texts every project carries for its agent and its engine: the authoring guide written
// as CLAUDE.md and AGENTS.md, hyperframes.json, and the helper tools' command synopses.
#pragma once

#include <array>
#include <string_view>

namespace gd {

inline constexpr std::string_view kClaudeInstructionsName = "CLAUDE.md";
inline constexpr std::string_view kAgentsInstructionsName = "AGENTS.md";
inline constexpr std::string_view kHyperframesProjectName = "hyperframes.json";

// The authoring guide, byte for byte what CLAUDE.md and AGENTS.md hold.
std::string_view authoring_guide();

// The engine's project file written once into every new project.
std::string_view hyperframes_project_file();

// The command lines the helper tools accept, one synopsis each: the one list that the guide
// quotes line for line and that the tools' usage texts are built from.
inline constexpr std::array<std::string_view, 5> kHelperToolSynopses = {
    "glimmerdeck-voice voices",
    "glimmerdeck-voice say --voice <id> --out assets/<name>.mp3 [--model <model>] \"<text>\"",
    "glimmerdeck-voice say --voice <id> --out assets/<name>.mp3 [--model <model>] --text-file "
    "<file>",
    "glimmerdeck-sfx list [--category <name>] [--search <text>]",
    "glimmerdeck-sfx add <id> [--out assets/sfx/<file>]",
};

}  // namespace gd

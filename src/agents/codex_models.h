// The models the installed Codex offers, read from `codex debug models`.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace gd {

// One listed model: its sort key, id and display name.
struct CodexModelEntry {
  std::int64_t priority = 0;
  std::string slug;
  std::string displayName;
};

// A model object of the catalogue, or nothing when it is not to be listed.
std::optional<CodexModelEntry> parse_codex_model(const nlohmann::json& value);

// The reply for a catalogue text: listed models by priority (stable), as [{slug, displayName}];
// the empty array when the text is not an object with a "models" array.
Json codex_models_from_output(std::string_view output);

inline constexpr std::chrono::milliseconds kCodexModelsLimit{15000};

// Runs `codex debug models` on the search path of Node.js children (node_search_path); a child
// still running at the limit is ended with its process group. Never fails: any trouble gives
// the empty array.
Json agent_codex_models(std::chrono::milliseconds limit = kCodexModelsLimit);

}  // namespace gd

// The Codex model list: runs `codex debug models`, keeps the listed models, sorts by priority.
#include "agents/codex_models.h"

#include <algorithm>
#include <limits>

#include "core/json.h"
#include "process/proc.h"
#include "process/tools.h"

namespace gd {

std::optional<CodexModelEntry> parse_codex_model(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto visibility = value.find("visibility");
  if (visibility == value.end() || !visibility->is_string() ||
      visibility->get<std::string>() != "list")
    return std::nullopt;
  auto slug = value.find("slug");
  if (slug == value.end() || !slug->is_string()) return std::nullopt;

  CodexModelEntry entry;
  entry.slug = slug->get<std::string>();
  auto name = value.find("display_name");
  entry.displayName =
      (name != value.end() && name->is_string()) ? name->get<std::string>() : entry.slug;
  entry.priority = std::numeric_limits<std::int64_t>::max();
  auto priority = value.find("priority");
  if (priority != value.end()) {
    // Integers that fit a signed 64-bit value; a fraction or a larger value sorts last.
    if (priority->is_number_integer() && !priority->is_number_unsigned())
      entry.priority = priority->get<std::int64_t>();
    else if (priority->is_number_unsigned() &&
             priority->get<std::uint64_t>() <=
                 std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      entry.priority = static_cast<std::int64_t>(priority->get<std::uint64_t>());
  }
  return entry;
}

Json codex_models_from_output(std::string_view output) {
  Json reply = Json::array();
  std::optional<nlohmann::json> catalogue = parse_json_unordered(output);
  if (!catalogue || !catalogue->is_object()) return reply;
  auto models = catalogue->find("models");
  if (models == catalogue->end() || !models->is_array()) return reply;

  std::vector<CodexModelEntry> kept;
  for (const auto& model : *models)
    if (auto entry = parse_codex_model(model)) kept.push_back(std::move(*entry));
  std::stable_sort(
      kept.begin(), kept.end(),
      [](const CodexModelEntry& a, const CodexModelEntry& b) { return a.priority < b.priority; });
  for (const auto& entry : kept)
    reply.push_back(Json{{"slug", entry.slug}, {"displayName", entry.displayName}});
  return reply;
}

Json agent_codex_models(std::chrono::milliseconds limit) {
  // Codex installed with npm is a `#!/usr/bin/env node` script: it runs on the chosen Node.js,
  // as the turns run it.
  Command command = new_command("codex");
  command.arg("debug").arg("models");
  command.set_env("PATH", node_search_path());
  auto output = run_capture(command, limit);
  if (!output) return Json::array();
  return codex_models_from_output(*output);
}

}  // namespace gd

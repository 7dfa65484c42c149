// Which project a preview address opens: a random token per project, kept in memory.
#include "engine/preview_grants.h"

#include "http/media_endpoint.h"

namespace gd {

std::string PreviewGrants::token_for(std::string_view project_id) {
  std::lock_guard lock(mutex_);
  if (auto it = by_project_.find(project_id); it != by_project_.end()) return it->second;
  std::string token = random_secret_hex();
  by_project_.emplace(std::string(project_id), token);
  by_token_.emplace(token, std::string(project_id));
  return token;
}

std::optional<std::string> PreviewGrants::project_of(std::string_view token) const {
  std::lock_guard lock(mutex_);
  if (auto it = by_token_.find(token); it != by_token_.end()) return it->second;
  return std::nullopt;
}

}  // namespace gd

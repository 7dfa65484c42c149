// Which project a preview address opens: each project's files are served under a random token
// of its own instead of its id, so a composition that knows another project's id (an agent can
// list the projects folder) still cannot name that project's files.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace gd {

class PreviewGrants {
 public:
  // The project's token, made on first use and kept until the process ends: 64 hexadecimal
  // digits from the system's secure random source. Safe to call from any thread.
  std::string token_for(std::string_view project_id);

  // The project a token was made for; nothing for any other text. Safe to call from any thread.
  std::optional<std::string> project_of(std::string_view token) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> by_project_;
  std::map<std::string, std::string, std::less<>> by_token_;
};

}  // namespace gd

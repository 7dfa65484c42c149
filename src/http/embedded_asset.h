// An embedded web asset as the shell's asset table yields it, and the lookup by name that the
// shell installs on the application at start-up.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace gd {

struct EmbeddedAsset {
  std::string bytes;
  std::string content_type;
  std::string csp;  // the content-security policy the shell sends with it (HTML only)
};

using AssetLookup = std::function<std::optional<EmbeddedAsset>(std::string_view name)>;

}  // namespace gd

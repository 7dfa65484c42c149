// Account links: glimmerdeck://auth?apiKey=…&email=… opened from the browser.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace gd {

struct AuthDeepLink {
  std::string api_key;               // trimmed; may be empty
  std::optional<std::string> email;  // trimmed; absent when no non-empty value was given
};

// Reads one URL text as an account link: the scheme glimmerdeck, the host exactly "auth" and
// an apiKey pair in the query (the last one counts; for email, the last non-empty one).
std::optional<AuthDeepLink> parse_auth_deep_link(const std::string& text);

// Walks the URLs in order; for the first account link, shows the window "main" and starts the
// account connection as a task, then stops. Returns at once; reports nothing.
void handle_deep_links(App& app, const std::vector<std::string>& urls);

// Reads the payload of a deep-link event: a JSON array of texts that each parse as absolute
// URLs, returned serialized. Nothing when any element fails or the payload is not such an array.
std::optional<std::vector<std::string>> deep_link_event_urls(const std::string& payload);

}  // namespace gd

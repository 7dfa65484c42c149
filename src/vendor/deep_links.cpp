// Account links: glimmerdeck://auth?apiKey=…&email=… opened from the browser.
#include "vendor/deep_links.h"

#include "core/text.h"
#include "core/url.h"

namespace gd {

std::optional<AuthDeepLink> parse_auth_deep_link(const std::string& text) {
  auto url = parse_url(trim_unicode(text));
  if (!url || url->scheme != "glimmerdeck" || !url->host || *url->host != "auth")
    return std::nullopt;
  std::optional<std::string> key, email;
  for (auto& [name, value] : parse_form(url->query.value_or(""))) {
    if (name == "apiKey") {
      key = trim_unicode(value);
    } else if (name == "email") {
      std::string trimmed = trim_unicode(value);
      if (!trimmed.empty()) email = std::move(trimmed);
    }
  }
  if (!key) return std::nullopt;
  return AuthDeepLink{std::move(*key), std::move(email)};
}

void handle_deep_links(App& app, const std::vector<std::string>& urls) {
  for (const auto& text : urls) {
    auto link = parse_auth_deep_link(text);
    if (!link) continue;
    if (app.shell.main_window_exists()) app.shell.show_main_window();
    if (app.connect_account) {
      app.runtime.spawn([&app, link = std::move(*link)]() mutable {
        app.connect_account(app, std::move(link.api_key), std::move(link.email));
      });
    }
    return;
  }
}

std::optional<std::vector<std::string>> deep_link_event_urls(const std::string& payload) {
  auto json = parse_json_strict(payload);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& item : *json) {
    if (!item.is_string()) return std::nullopt;
    auto url = parse_url(item.get<std::string>());
    if (!url) return std::nullopt;
    urls.push_back(url->serialize());
  }
  return urls;
}

}  // namespace gd

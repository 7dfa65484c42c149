// Account links: glimmerdeck://auth?apiKey=…&email=… opened from the browser.
#include "vendor/deep_links.h"

#include "core/text.h"
#include "core/url.h"
#include "vendor/account_requests.h"
#include "vendor/vendor.h"

namespace gd {

std::optional<AuthDeepLink> parse_auth_deep_link(const std::string& text) {
  // Trims the whole text before parsing, so surrounding white space does not stop a link; scheme
  // and host must match exactly.
  auto url = parse_url(trim_unicode(text));
  if (!url || url->scheme != "glimmerdeck" || !url->host || *url->host != "auth")
    return std::nullopt;
  std::optional<std::string> key, email;
  for (auto& [name, value] : parse_form(url->query.value_or(""))) {
    if (name == "apiKey") {
      // A later apiKey pair replaces an earlier one even when its value is empty, so
      // "apiKey=a&apiKey=" yields an empty key.
      key = trim_unicode(value);
    } else if (name == "email") {
      std::string trimmed = trim_unicode(value);
      // An empty email value never replaces an earlier non-empty one.
      if (!trimmed.empty()) email = std::move(trimmed);
    }
  }
  // Without any apiKey pair the link is refused, whatever email it carries.
  if (!key) return std::nullopt;
  return AuthDeepLink{std::move(*key), std::move(email)};
}

std::string account_link_question(const AuthDeepLink& link) {
  // Names the account by its email when one was given, else by the key's hint.
  return "Connect the Glimmerdeck account " + (link.email ? *link.email : key_hint(link.api_key)) +
         "?";
}

std::string deep_link_for_log(const std::string& text) {
  auto url = parse_url(text);
  if (!url) return "(not a URL)";
  if (url->query) {
    // Piece by piece, so that the pieces that are not keys keep their exact form.
    std::string query;
    std::string_view rest = *url->query;
    // Splits on every "&" and keeps empty pieces, so "a&&b" is rebuilt as "a&&b"; only a piece
    // whose first pair is apiKey is rewritten, keeping its name as written up to the first "=".
    while (true) {
      const size_t amp = rest.find('&');
      std::string_view piece = rest.substr(0, amp);
      auto pair = parse_form(piece);
      if (!pair.empty() && pair[0].first == "apiKey") {
        // A value that is no key shows nothing of itself (cutting it could split a character).
        const std::string key = trim_unicode(pair[0].second);
        query += std::string(piece.substr(0, piece.find('='))) + "=" +
                 (has_vendor_key_form(key) ? key_hint(key) : std::string(kVendorKeyPrefix) + "...");
      } else {
        query += piece;
      }
      if (amp == std::string_view::npos) break;
      query += '&';
      rest.remove_prefix(amp + 1);
    }
    url->query = std::move(query);
  }
  return url->serialize();
}

std::optional<std::vector<std::string>> deep_link_event_urls(const std::string& payload) {
  auto json = parse_json_strict(payload);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<std::string> urls;
  // A single element that is not a string or not a URL rejects the whole payload instead of being
  // skipped.
  for (const auto& item : *json) {
    if (!item.is_string()) return std::nullopt;
    auto url = parse_url(item.get<std::string>());
    if (!url) return std::nullopt;
    urls.push_back(url->serialize());
  }
  return urls;
}

}  // namespace gd

// Account links: glimmerdeck://auth?apiKey=…&email=… opened from the browser.
#include "service/deep_links.h"

#include "core/text.h"
#include "core/url.h"
#include "service/account_requests.h"
#include "service/vendor.h"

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

namespace {

// The e-mail address as the question shows it (see account_link_question). The text is valid
// UTF-8: the link's query was decoded with every ill-formed sequence replaced.
std::string shown_email(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + n > text.size()) break;
    char32_t cp = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const std::string_view bytes = text.substr(i, n);
    i += n;
    // Line breaks and other controls would make the question say what the link wants.
    const bool blank = cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
    // Marks that reorder or hide what follows them.
    const bool hidden = cp == 0xAD || cp == 0x61C || (cp >= 0x200B && cp <= 0x200F) ||
                        (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) ||
                        cp == 0xFEFF;
    if (hidden) continue;
    if (blank) {
      pending_space = !out.empty();
      continue;
    }
    const std::size_t needed = pending_space ? 2 : 1;
    if (chars + needed > kShownEmailChars) return out + "…";
    if (pending_space) out += ' ';
    out += bytes;
    chars += needed;
    pending_space = false;
  }
  return out;
}

}  // namespace

AccountLinkQuestion account_link_question(const AuthDeepLink& link, std::string_view language) {
  const std::string hint = key_hint(link.api_key);
  const std::string email = link.email ? shown_email(*link.email) : std::string();
  if (language == "es") {
    return {email.empty()
                ? "¿Conectar la cuenta de Glimmerdeck con la clave " + hint + "?"
                : "¿Conectar la cuenta de Glimmerdeck " + email + " (clave " + hint + ")?",
            "Conectar", "Cancelar"};
  }
  return {email.empty() ? "Connect the Glimmerdeck account with the key " + hint + "?"
                        : "Connect the Glimmerdeck account " + email + " (key " + hint + ")?",
          "Connect", "Cancel"};
}

std::string deep_link_for_log(const std::string& text) {
  auto url = parse_url(text);
  if (!url) return "(not a URL)";
  if (url->query) {
    // Piece by piece, so that the pieces that are not keys keep their exact form.
    std::string query;
    std::string_view rest = *url->query;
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
  for (const auto& item : *json) {
    if (!item.is_string()) return std::nullopt;
    auto url = parse_url(item.get<std::string>());
    if (!url) return std::nullopt;
    urls.push_back(url->serialize());
  }
  return urls;
}

}  // namespace gd

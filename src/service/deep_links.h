// Account links: glimmerdeck://auth?apiKey=…&email=… opened from the browser.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gd {

struct AuthDeepLink {
  std::string api_key;               // trimmed; may be empty
  std::optional<std::string> email;  // trimmed; absent when no non-empty value was given
};

// Reads one URL text as an account link: the scheme glimmerdeck, the host exactly "auth" and
// an apiKey pair in the query (the last one counts; for email, the last non-empty one).
std::optional<AuthDeepLink> parse_auth_deep_link(const std::string& text);

// The question asked before a link connects an account the user did not ask for in this run,
// and its two buttons.
struct AccountLinkQuestion {
  std::string text;
  std::string accept;
  std::string cancel;
};

// The question in the page's language ("es" Spanish, any other English). It names the key by
// its hint and, beside it, the link's e-mail address as the link gave it but on one line: control
// characters become spaces, characters that change the writing direction or are invisible are
// left out, and an address longer than kShownEmailChars characters is cut, ending in "…". The
// key is in the vendor key form (only such links are asked about).
AccountLinkQuestion account_link_question(const AuthDeepLink& link, std::string_view language);

// The most characters of a link's e-mail address the question shows.
inline constexpr std::size_t kShownEmailChars = 80;

// A link as it may be written to a log: every apiKey value of its query replaced by the key's
// hint (only the prefix and "..." for a value not in the key form), the rest as it came. The key is
// a secret and logs are not. A text that is not a URL gives "(not a URL)".
std::string deep_link_for_log(const std::string& text);

// Reads the payload of a deep-link event: a JSON array of texts that each parse as absolute
// URLs, returned serialized. Nothing when any element fails or the payload is not such an array.
std::optional<std::vector<std::string>> deep_link_event_urls(const std::string& payload);

}  // namespace gd

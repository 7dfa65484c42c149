// A small URL parser after the web's URL rules, enough for deep links, and form decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gd {

struct Url {
  std::string scheme;               // lower case
  std::optional<std::string> host;  // absent for URLs without an authority
  std::string userinfo;             // "user" or "user:pass", without the '@'
  std::optional<std::string> port;  // digits, without ':'
  std::string path;
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  // The URL's text: scheme, authority, path, query and fragment, escaped as parsed.
  std::string serialize() const;
};

// Parses an absolute URL. Returns nothing for a text that is not one (no scheme, a scheme
// with forbidden characters, a host with forbidden characters, a bad port).
std::optional<Url> parse_url(std::string_view text);

// Splits a query at '&' into pairs, each at its first '='; '+' becomes a space, then
// percent-escapes are decoded (invalid UTF-8 becomes U+FFFD). Empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int hex_value(char c);

// Decodes %XX escapes; a '%' not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace gd

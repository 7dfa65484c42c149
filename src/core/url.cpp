// A small URL parser after the web's URL rules, enough for deep links, and form decoding.
#include "core/url.h"

#include <cctype>

#include "core/text.h"

namespace gd {
namespace {

// Special schemes accept slashes or backslashes before the host, have their host lowercased and
// must have a non-empty host unless they are file; with a host, an empty path becomes "/".
bool is_special(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Percent-encodes bytes that the URL rules escape in a component: controls, space,
// non-ASCII bytes and the given extra characters.
std::string encode_component(std::string_view text, std::string_view extra) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Example: "a b" becomes "a%20b", and byte 0xC3 becomes "%C3".
    if (c <= 0x20 || c >= 0x7F || extra.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // The decoded byte may be anything, NUL or invalid UTF-8 included; parse_form repairs the
        // result with utf8_lossy.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<Url> parse_url(std::string_view input) {
  // Leading and trailing controls and spaces go, and so do tabs and newlines anywhere.
  size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string s;
  for (char c : input.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  Url url;
  size_t i = 0;
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
  while (i < s.size() && s[i] != ':') {
    char c = s[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
    url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ++i;
  }
  // A text with no ':' has no scheme and is not an absolute URL.
  if (i == s.size()) return std::nullopt;
  ++i;  // ':'
  const bool special = is_special(url.scheme);

  std::string_view rest(s);
  rest.remove_prefix(i);
  // Special schemes other than file always have an authority, even without "//":
  // "http:example.com" gets the host "example.com".
  const bool has_authority = rest.substr(0, 2) == "//" || (special && url.scheme != "file");
  if (has_authority) {
    if (special && url.scheme != "file") {
      while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.remove_prefix(1);
    } else {
      rest.remove_prefix(2);
    }
    // A backslash ends the authority only for special schemes.
    size_t end = rest.find_first_of(special ? "/?#\\" : "/?#");
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    // Splitting at the last '@' leaves any earlier '@' in the user info, where it is escaped:
    // "a@b@host" gives userinfo "a%40b" and host "host".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      // User name and password are escaped apart; the ':' between them stays.
      std::string_view info = authority.substr(0, at);
      size_t colon = info.find(':');
      const char* userinfo_set = "\"#<>?`{}/:;=@[\\]^|";
      url.userinfo = encode_component(info.substr(0, colon), userinfo_set);
      if (colon != std::string_view::npos)
        url.userinfo += ":" + encode_component(info.substr(colon + 1), userinfo_set);
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    // Inside brackets only hex digits, ':' and '.' are allowed, and after ']' only the end or a
    // port may follow; the host keeps its brackets and is neither lowercased nor decoded.
    if (!authority.empty() && authority[0] == '[') {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      for (char c : authority.substr(1, close - 1))
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
          return std::nullopt;
      host = authority.substr(0, close + 1);
      authority.remove_prefix(close + 1);
      if (!authority.empty() && authority[0] != ':') return std::nullopt;
    } else {
      size_t colon = authority.find(':');
      host = authority.substr(0, colon);
      authority.remove_prefix(colon == std::string_view::npos ? authority.size() : colon);
    }
    if (!authority.empty()) {  // ":port"
      std::string_view port = authority.substr(1);
      for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      if (!port.empty()) {
        // A port needs a host; a bare ':' with nothing after it leaves port absent.
        if (host.empty()) return std::nullopt;
        // Leading zeros are dropped, so "0080" becomes "80" and "000" becomes "0"; more than five
        // digits, or a value above 65535, fails.
        size_t first = port.find_first_not_of('0');
        std::string digits =
            first == std::string_view::npos ? "0" : std::string(port.substr(first));
        if (digits.size() > 5 || std::stoul(digits) > 65535) return std::nullopt;
        url.port = digits;
      }
    }
    std::string h;
    if (!host.empty() && host[0] == '[') {
      h = std::string(host);
    } else {
      for (unsigned char c : host) {
        if (is_forbidden_host_char(c)) return std::nullopt;
        if (special && c == '%') return std::nullopt;
      }
      // Hosts of special schemes are lowercased and must not be empty unless the scheme is file;
      // other hosts are percent-encoded as they stand.
      h = special ? percent_decode(host) : encode_component(host, "");
      if (special) {
        for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (h.empty() && url.scheme != "file") return std::nullopt;
      }
    }
    url.host = h;
  }
  size_t q = rest.find('?'), f = rest.find('#');
  // A '?' after the '#' belongs to the fragment: "x#a?b" has no query and the fragment "a?b".
  if (f != std::string_view::npos && q != std::string_view::npos && q > f)
    q = std::string_view::npos;
  size_t path_end = std::min(q, f);
  // The path escapes its extra characters only when there is a host.
  url.path = encode_component(rest.substr(0, path_end), url.host ? "\"#<>?`{}" : "");
  if (url.host && special && url.path.empty()) url.path = "/";
  // For special schemes the query also escapes the apostrophe.
  if (q != std::string_view::npos)
    url.query = encode_component(rest.substr(q + 1, f == std::string_view::npos ? f : f - q - 1),
                                 special ? "\"#<>'" : "\"#<>");
  if (f != std::string_view::npos) url.fragment = encode_component(rest.substr(f + 1), "\"<>`");
  return url;
}

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += *host;
    if (port) out += ":" + *port;
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  // The test uses <= so that a trailing '&' runs one more round with an empty piece, which is then
  // skipped.
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string_view piece =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      std::string name(piece.substr(0, eq));
      std::string value(eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1));
      // '+' is replaced before decoding, so "%2B" comes through as '+'. Example: "a=1+2&&b" gives
      // ("a", "1 2") and ("b", "").
      for (char& c : name)
        if (c == '+') c = ' ';
      for (char& c : value)
        if (c == '+') c = ' ';
      pairs.emplace_back(utf8_lossy(percent_decode(name)), utf8_lossy(percent_decode(value)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

}  // namespace gd

// Text helpers: UTF-8 checks, repair and walking, white-space trimming, "{}" formatting, OS error
// texts, the comparison of secrets.
#include "core/text.h"

#include <cstring>

namespace gd {

// The leading byte sets how many continuation bytes follow, and each of them must fall in a range;
// only the first continuation byte uses the narrowed range. On failure it returns 0, and *bad_len
// (at least 1) counts the bytes taken before the first bad one. Example: E0 80 fails at i=1
// because 0x80 < 0xA0, so *bad_len is 1; E2 82 41 fails at i=2, so *bad_len is 2.
size_t utf8_sequence(const unsigned char* p, size_t n, size_t* bad_len) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0, C1, the continuation bytes 80 to BF and every byte from F5 up reach the else branch,
  // because none of them can start a well-formed sequence.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // Narrowing the first continuation byte shuts out overlong three-byte forms (E0), UTF-16
    // surrogates (ED), overlong four-byte forms (F0) and code points past U+10FFFF (F4).
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    *bad_len = 1;
    return 0;
  }
  size_t i = 1;
  for (; i <= need; ++i) {
    // A sequence cut off by the end of the input is ill-formed; the bytes that are present form
    // its maximal subpart.
    if (i >= n) {
      *bad_len = i;
      return 0;
    }
    unsigned char b = p[i];
    unsigned char l = (i == 1) ? lo : 0x80, h = (i == 1) ? hi : 0xBF;
    if (b < l || b > h) {
      *bad_len = i;
      return 0;
    }
  }
  return need + 1;
}

namespace {

// Decodes one code point from valid UTF-8 at p (length len).
char32_t decode(const unsigned char* p, size_t len) {
  if (len == 1) return p[0];
  if (len == 2) return ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  if (len == 3) return ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  return ((p[0] & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  // A text that already fits comes back whole; only a longer one is cut.
  if (text.size() <= max_bytes) return text;
  // The cut starts at max_bytes and, while the byte just past it is a continuation byte, moves
  // back one byte, so no character is split. Example: "aé" is 61 C3 A9; with max_bytes 2, text[2]
  // is A9, a continuation byte, so keep drops to 1 and the result is "a".
  size_t keep = max_bytes;
  // At most three continuation bytes follow a leading byte.
  for (int i = 0; i < 3 && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80; ++i)
    --keep;
  return text.substr(0, keep);
}

bool is_valid_utf8(std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  while (i < n) {
    // ASCII bytes skip the call to utf8_sequence.
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    size_t bad;
    size_t len = utf8_sequence(p + i, n - i, &bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  while (i < n) {
    size_t bad = 0;
    size_t len = utf8_sequence(p + i, n - i, &bad);
    if (len) {
      out.append(bytes.data() + i, len);
      i += len;
    } else {
      // Each ill-formed stretch becomes one replacement character, and the walk skips bad_len
      // bytes, never 0, so the loop always moves on. Example: 'a', C3, 'b' gives "a", U+FFFD, "b".
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

Utf8Char utf8_char_at(std::string_view text, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  size_t bad = 0;
  const size_t len = utf8_sequence(p, text.size() - at, &bad);
  // On ill-formed bytes, end still moves past the maximal subpart, so for_each_utf8_char keeps
  // advancing.
  if (len == 0) return {at, at + bad, -1};
  return {at, at + len, static_cast<std::int32_t>(decode(p, len))};
}

std::string trim_unicode(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  // first == n means nothing has been found yet, since any real start is below n. Ill-formed bytes
  // count as content, so they are kept and stop the trimming.
  size_t first = n, last = 0;  // byte range [first, last) of non-white-space content
  while (i < n) {
    size_t bad = 0;
    size_t len = utf8_sequence(p + i, n - i, &bad);
    bool white = false;
    if (len) {
      white = is_white_space(decode(p + i, len));
    } else {
      len = bad;
    }
    if (!white) {
      if (first == n) first = i;
      last = i + len;
    }
    i += len;
  }
  // Empty text, or text that is all white space, gives an empty result.
  if (first == n) return {};
  return std::string(text.substr(first, last - first));
}

std::string_view trim_ascii(std::string_view text) {
  const char* ws = " \t\r\n\f\v";
  size_t b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto arg = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A "{}" with no argument left is copied as it stands, and arguments beyond the last "{}" are
    // dropped; fmt("{}-{}", "a") gives "a-{}".
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
      out.append(*arg++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  return std::string(strerror_r(errnum, buf, sizeof buf));
}

void append_json_quoted(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // The run of bytes that stand as they are goes over in one piece.
    const char* run = p;
    while (p < end) {
      const auto c = static_cast<unsigned char>(*p);
      // Only quotes, backslashes and bytes below 0x20 are escaped; 0x7F and every byte above it,
      // UTF-8 included, are copied unchanged.
      if (c < 0x20 || c == '"' || c == '\\') break;
      ++p;
    }
    out.append(run, p);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out += '"';
}

std::string json_quote(std::string_view text) {
  std::string out;
  // The two extra bytes hold the quotes.
  out.reserve(text.size() + 2);
  append_json_quoted(out, text);
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  // Lengths are compared first; after that every byte's XOR is ORed into diff, with no early exit
  // at the first difference.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace gd

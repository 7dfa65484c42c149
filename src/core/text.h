// Text helpers: UTF-8 checks, repair and walking, white-space trimming, "{}" formatting, OS error
// texts, the comparison of secrets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace gd {

// Length of the well-formed UTF-8 sequence at p (no overlong form, no surrogate, nothing past
// U+10FFFF), or 0 when the bytes there are ill-formed; *bad_len then holds the length of the
// maximal subpart to replace.
size_t utf8_sequence(const unsigned char* p, size_t n, size_t* bad_len);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing every ill-formed sequence with U+FFFD (maximal subparts).
std::string utf8_lossy(std::string_view bytes);

// The longest start of a text that has at most `max_bytes` bytes and does not end inside a
// UTF-8 sequence: a cut backs off over the continuation bytes at its place.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// One character of a UTF-8 text: its bytes [start, end) and its code point, or -1 where the
// bytes are ill-formed (then [start, end) is the maximal subpart, the bytes utf8_lossy replaces
// with one U+FFFD, as ICU's U8_NEXT takes them).
struct Utf8Char {
  size_t start = 0;
  size_t end = 0;
  std::int32_t code = -1;
  std::string_view bytes(std::string_view text) const { return text.substr(start, end - start); }
};

// The character that starts at byte `at` (< text.size()) of the text.
Utf8Char utf8_char_at(std::string_view text, size_t at);

// Calls visit(Utf8Char) for each character of the text, in order.
template <class Visit>
void for_each_utf8_char(std::string_view text, Visit&& visit) {
  for (size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8_char_at(text, at);
    at = c.end;
    visit(c);
  }
}

// Removes leading and trailing Unicode White_Space from a UTF-8 text.
std::string trim_unicode(std::string_view text);

// Removes leading and trailing ASCII white space (space, tab, CR, LF, FF, VT).
std::string_view trim_ascii(std::string_view text);

// Replaces each "{}" in the pattern, in order, with the next argument.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> args);

template <class... A>
std::string fmt(std::string_view pattern, const A&... args) {
  return format(pattern, {std::string_view(args)...});
}

// The operating system's text for an error number ("No such file or directory").
std::string os_error_text(int errnum);

// Whether two secrets are the same, comparing every byte whatever the first difference, so the
// time taken tells nothing of where they differ.
bool same_secret(std::string_view a, std::string_view b);

// The text of a JSON string literal for the value (quotes included), as JSON escapes it.
std::string json_quote(std::string_view text);

// The same text appended to `out`, with no text of its own made on the way.
void append_json_quoted(std::string& out, std::string_view text);

}  // namespace gd

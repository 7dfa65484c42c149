// An agent's output line cut short at the line limit, closed into the JSON text it began: the
// agents print a whole reply on one line, and its start is what the turn keeps of it.
#include "agents/cut_line.h"

#include <vector>

namespace gd {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One open object or array: its closing bracket, and how much of the text ends with its last
// complete member or element (or with its opening bracket).
struct Open {
  char close;
  size_t whole;
};

}  // namespace

std::optional<std::string> close_cut_json(std::string_view text) {
  enum class Want { value, key, colon, next };
  std::vector<Open> open;
  Want want = Want::value;
  bool started = false;
  bool in_string = false, string_is_key = false, in_scalar = false;
  // Where the last complete \uD800-\uDBFF escape ends: a pair cut after it leaves it alone.
  size_t high_surrogate_end = std::string_view::npos;
  size_t i = 0;
  const size_t n = text.size();

  auto value_done = [&](size_t end) {
    if (!open.empty()) open.back().whole = end;
    want = Want::next;
  };

  while (i < n) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        if (i + 1 >= n) break;  // cut inside the escape
        if (text[i + 1] == 'u') {
          if (i + 6 > n) break;
          unsigned code = 0;
          for (size_t k = i + 2; k < i + 6; ++k) {
            const int digit = hex_value(text[k]);
            if (digit < 0) return std::nullopt;
            code = code * 16 + static_cast<unsigned>(digit);
          }
          i += 6;
          if (code >= 0xD800 && code <= 0xDBFF) high_surrogate_end = i;
          continue;
        }
        i += 2;
        continue;
      }
      ++i;
      if (c == '"') {
        in_string = false;
        if (string_is_key)
          want = Want::colon;
        else
          value_done(i);
      }
      continue;
    }
    if (in_scalar) {
      if (!is_space(c) && c != ',' && c != ']' && c != '}') {
        ++i;
        continue;
      }
      in_scalar = false;
      value_done(i);
    }
    if (is_space(c)) {
      ++i;
      continue;
    }
    // Anything after the whole value: the line was not one JSON value.
    if (started && open.empty()) return std::nullopt;
    const bool closes = !open.empty() && c == open.back().close &&
                        (want == Want::next || (c == ']' && want == Want::value) ||
                         (c == '}' && want == Want::key));
    if (closes) {
      open.pop_back();
      ++i;
      value_done(i);
      continue;
    }
    switch (want) {
      case Want::value:
        if (c == '{' || c == '[') {
          open.push_back({c == '{' ? '}' : ']', i + 1});
          started = true;
          want = c == '{' ? Want::key : Want::value;
        } else if (!started) {
          return std::nullopt;  // only an object or an array is taken
        } else if (c == '"') {
          in_string = true;
          string_is_key = false;
        } else {
          in_scalar = true;
        }
        ++i;
        break;
      case Want::key:
        if (c != '"') return std::nullopt;
        in_string = true;
        string_is_key = true;
        ++i;
        break;
      case Want::colon:
        if (c != ':') return std::nullopt;
        want = Want::value;
        ++i;
        break;
      case Want::next:
        if (c != ',') return std::nullopt;
        want = open.back().close == '}' ? Want::key : Want::value;
        ++i;
        break;
    }
  }
  if (open.empty()) return std::nullopt;

  std::string out;
  if (in_string && !string_is_key) {
    // A string value cut inside: kept to the cut, less an escape cut in half (the loop stopped
    // at its backslash) and a first half of a surrogate pair whose second half was cut off.
    size_t end = i;
    if (high_surrogate_end == end) end -= 6;
    out.assign(text.substr(0, end));
    out += '"';
  } else {
    // A key, number or literal cut inside, or a member waiting for its value: left out.
    out.assign(text.substr(0, open.back().whole));
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) out += it->close;
  return out;
}

}  // namespace gd

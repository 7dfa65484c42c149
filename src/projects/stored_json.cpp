// The project store's JSON files: strict reading with line and column, typed field readers,
// and the durable replace-by-rename writer.
#include "projects/stored_json.h"


#include <charconv>
#include <set>

#include "core/text.h"

namespace gd {
namespace {

// Nesting deeper than this is refused rather than followed down the stack.
constexpr int kMaxDepth = 128;

struct ParseFault {
  std::string message;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  StoredValue parse_document() {
    skip_space();
    StoredValue value = parse_value(0);
    skip_space();
    if (i_ < s_.size()) {
      advance();
      fail("trailing characters");
    }
    return value;
  }

 private:
  [[noreturn]] void fail(std::string_view what) { throw ParseFault{fault_at(what, place_)}; }

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  // Consumes one byte, keeping the place of the last character consumed.
  char advance() {
    unsigned char c = static_cast<unsigned char>(s_[i_++]);
    if (c == '\n') {
      ++place_.line;
      place_.column = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++place_.column;
    }
    return static_cast<char>(c);
  }

  void skip_space() {
    while (!at_end()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      advance();
    }
  }

  StoredValue parse_value(int depth) {
    if (at_end()) fail("EOF while parsing a value");
    char c = peek();
    switch (c) {
      case '{':
        return parse_object(depth);
      case '[':
        return parse_array(depth);
      case '"': {
        StoredValue v;
        v.kind = StoredValue::Kind::string;
        v.text = parse_string();
        v.end = place_;
        return v;
      }
      case 't':
        return parse_word("true", StoredValue::Kind::boolean, true);
      case 'f':
        return parse_word("false", StoredValue::Kind::boolean, false);
      case 'n':
        return parse_word("null", StoredValue::Kind::null, false);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
        advance();
        fail("expected value");
    }
  }

  StoredValue parse_word(std::string_view word, StoredValue::Kind kind, bool boolean) {
    for (char expected : word) {
      if (at_end()) fail("EOF while parsing a value");
      if (advance() != expected) fail("expected ident");
    }
    StoredValue v;
    v.kind = kind;
    v.boolean = boolean;
    v.end = place_;
    return v;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  StoredValue parse_number() {
    StoredValue v;
    v.kind = StoredValue::Kind::number;
    size_t start = i_;
    bool integral = true;
    if (peek() == '-') advance();
    if (at_end()) fail("EOF while parsing a value");
    if (peek() == '0') {
      advance();
      if (!at_end() && is_digit(peek())) {
        advance();
        fail("invalid number");
      }
    } else if (is_digit(peek())) {
      while (!at_end() && is_digit(peek())) advance();
    } else {
      advance();
      fail("invalid number");
    }
    if (!at_end() && peek() == '.') {
      integral = false;
      advance();
      if (at_end()) fail("EOF while parsing a value");
      if (!is_digit(peek())) {
        advance();
        fail("invalid number");
      }
      while (!at_end() && is_digit(peek())) advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end()) fail("EOF while parsing a value");
      if (!is_digit(peek())) {
        advance();
        fail("invalid number");
      }
      while (!at_end() && is_digit(peek())) advance();
    }
    v.integral = integral;
    v.text = std::string(s_.substr(start, i_ - start));
    v.end = place_;
    return v;
  }

  unsigned hex4() {
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) fail("EOF while parsing a string");
      char c = advance();
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        fail("invalid escape");
    }
    return value;
  }

  static void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // The text is known to be valid UTF-8, so bytes other than quotes, escapes and control
  // characters are copied as they are.
  std::string parse_string() {
    advance();  // the opening quote
    std::string out;
    for (;;) {
      size_t run = i_;
      while (!at_end()) {
        unsigned char c = static_cast<unsigned char>(peek());
        if (c == '"' || c == '\\' || c < 0x20) break;
        advance();
      }
      out.append(s_.data() + run, i_ - run);
      if (at_end()) fail("EOF while parsing a string");
      char c = advance();
      if (c == '"') return out;
      if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (at_end()) fail("EOF while parsing a string");
      char e = advance();
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end() || peek() != '\\') fail("lone leading surrogate in hex escape");
            advance();
            if (at_end() || peek() != 'u') fail("lone leading surrogate in hex escape");
            advance();
            unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          fail("invalid escape");
      }
    }
  }

  StoredValue parse_array(int depth) {
    if (depth >= kMaxDepth) {
      advance();
      fail("recursion limit exceeded");
    }
    advance();  // '['
    StoredValue v;
    v.kind = StoredValue::Kind::array;
    skip_space();
    if (at_end()) fail("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      v.end = place_;
      return v;
    }
    for (;;) {
      skip_space();
      v.items.push_back(parse_value(depth + 1));
      skip_space();
      if (at_end()) fail("EOF while parsing a list");
      char c = advance();
      if (c == ']') break;
      if (c != ',') fail("expected `,` or `]`");
      skip_space();
      if (!at_end() && peek() == ']') {
        advance();
        fail("trailing comma");
      }
    }
    v.end = place_;
    return v;
  }

  StoredValue parse_object(int depth) {
    if (depth >= kMaxDepth) {
      advance();
      fail("recursion limit exceeded");
    }
    advance();  // '{'
    StoredValue v;
    v.kind = StoredValue::Kind::object;
    std::set<std::string, std::less<>> keys;
    skip_space();
    if (at_end()) fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      v.end = place_;
      return v;
    }
    for (;;) {
      skip_space();
      if (at_end()) fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        fail("key must be a string");
      }
      std::string key = parse_string();
      if (!keys.insert(key).second) fail("duplicate field `" + key + "`");
      skip_space();
      if (at_end()) fail("EOF while parsing an object");
      if (advance() != ':') fail("expected `:`");
      skip_space();
      StoredValue member = parse_value(depth + 1);
      v.members.emplace_back(std::move(key), std::move(member));
      skip_space();
      if (at_end()) fail("EOF while parsing an object");
      char c = advance();
      if (c == '}') break;
      if (c != ',') fail("expected `,` or `}`");
      skip_space();
      if (!at_end() && peek() == '}') {
        advance();
        fail("trailing comma");
      }
    }
    v.end = place_;
    return v;
  }

  std::string_view s_;
  size_t i_ = 0;
  TextPlace place_;
};

Error invalid_type(const StoredValue& value, std::string_view expected) {
  return fail(fault_at(
      "invalid type: " + describe_stored_value(value) + ", expected " + std::string(expected),
      value.end));
}

}  // namespace

StoredValue::StoredValue() = default;
StoredValue::StoredValue(const StoredValue&) = default;
StoredValue::StoredValue(StoredValue&&) noexcept = default;
StoredValue& StoredValue::operator=(const StoredValue&) = default;
StoredValue& StoredValue::operator=(StoredValue&&) noexcept = default;
StoredValue::~StoredValue() = default;

const StoredValue* StoredValue::find(std::string_view key) const {
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

std::string fault_at(std::string_view what, TextPlace place) {
  return std::string(what) + " at line " + std::to_string(place.line) + " column " +
         std::to_string(place.column);
}

Result<StoredValue> parse_stored_json(std::string_view text) {
  try {
    return Parser(text).parse_document();
  } catch (ParseFault& fault) {
    return fail(std::move(fault.message));
  }
}

std::string describe_stored_value(const StoredValue& value) {
  switch (value.kind) {
    case StoredValue::Kind::null:
      return "null";
    case StoredValue::Kind::boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case StoredValue::Kind::number:
      return (value.integral ? "integer `" : "floating point `") + value.text + "`";
    case StoredValue::Kind::string:
      return "string " + json_quote(value.text);
    case StoredValue::Kind::array:
      return "sequence";
    case StoredValue::Kind::object:
      return "map";
  }
  return "value";
}

Result<std::string> stored_string(const StoredValue& value) {
  if (value.kind != StoredValue::Kind::string) return invalid_type(value, "a string");
  return value.text;
}

Result<std::optional<std::string>> stored_optional_string(const StoredValue& value) {
  if (value.kind == StoredValue::Kind::null) return std::optional<std::string>();
  if (value.kind != StoredValue::Kind::string) return invalid_type(value, "a string");
  return std::optional<std::string>(value.text);
}

Result<std::int64_t> stored_i64(const StoredValue& value) {
  if (value.kind != StoredValue::Kind::number || !value.integral) return invalid_type(value, "i64");
  std::int64_t n = 0;
  const char* b = value.text.data();
  const char* e = b + value.text.size();
  auto [end, ec] = std::from_chars(b, e, n);
  if (ec != std::errc() || end != e)
    return fail(fault_at("invalid value: integer `" + value.text + "`, expected i64", value.end));
  return n;
}

Result<std::vector<std::string>> stored_string_list(const StoredValue& value) {
  if (value.kind != StoredValue::Kind::array) return invalid_type(value, "a sequence");
  std::vector<std::string> list;
  list.reserve(value.items.size());
  for (const auto& item : value.items) {
    if (item.kind != StoredValue::Kind::string) return invalid_type(item, "a string");
    list.push_back(item.text);
  }
  return list;
}

Error missing_field(std::string_view name, const StoredValue& object) {
  return fail(fault_at("missing field `" + std::string(name) + "`", object.end));
}

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp.replace_extension("json.tmp");
  return temp;
}

}  // namespace gd

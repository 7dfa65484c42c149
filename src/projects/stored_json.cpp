// The project store's JSON files: a strict checker with line and column, a reader that walks a
// checked text without building a tree, and typed field readers.
#include "projects/stored_json.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>

#include "core/beneath.h"
#include "core/text.h"

namespace gd {
namespace {

// Nesting deeper than this is refused rather than followed down the stack.
constexpr int kMaxDepth = 128;

struct ParseFault {
  std::string message;
};

void append_utf8(std::string& out, char32_t cp) {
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

// The text of the key whose opening quote is at `at` in a text known to be valid.
std::string decode_checked_string(std::string_view s, size_t at);

// The keys of one object, for finding a key given twice: an open-addressing table (at most
// three quarters full) of eight bytes a slot whatever the key's length, each slot holding the upper
// half of the key's hash and where the key starts in the text (texts of 4 GB and more are refused
// before).
class KeyTable {
 public:
  // True when the key was not in the table yet (it is now).
  bool insert(std::string_view text, std::string_view key, size_t key_offset) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow(text);
    const std::uint64_t hash = std::hash<std::string_view>()(key);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      std::uint64_t& slot = slots_[i];
      if (slot == 0) {
        slot = ((hash >> 32) << 32) | (key_offset + 1);
        ++count_;
        return true;
      }
      if ((slot >> 32) == (hash >> 32) && decode_checked_string(text, offset(slot)) == key)
        return false;
    }
  }

 private:
  static size_t offset(std::uint64_t slot) { return static_cast<size_t>(slot & 0xFFFFFFFFu) - 1; }

  // The slots hold only half of each hash: the keys are read again from the text.
  void grow(std::string_view text) {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 8 : old.size() * 2, 0);
    const size_t mask = slots_.size() - 1;
    for (std::uint64_t slot : old) {
      if (slot == 0) continue;
      const std::uint64_t hash =
          std::hash<std::string_view>()(decode_checked_string(text, offset(slot)));
      size_t i = hash & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<std::uint64_t> slots_;
  size_t count_ = 0;
};

// The strict checker: the grammar, the faults and their places, without keeping any value.
class Checker {
 public:
  explicit Checker(std::string_view text) : s_(text) {}

  void check_document() {
    skip_space();
    check_value(0);
    skip_space();
    if (i_ < s_.size()) {
      advance();
      fail("trailing characters");
    }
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

  void check_value(int depth) {
    if (at_end()) fail("EOF while parsing a value");
    char c = peek();
    switch (c) {
      case '{':
        return check_object(depth);
      case '[':
        return check_array(depth);
      case '"':
        check_string(nullptr);
        return;
      case 't':
        return check_word("true");
      case 'f':
        return check_word("false");
      case 'n':
        return check_word("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return check_number();
        advance();
        fail("expected value");
    }
  }

  void check_word(std::string_view word) {
    for (char expected : word) {
      if (at_end()) fail("EOF while parsing a value");
      if (advance() != expected) fail("expected ident");
    }
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  void check_number() {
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
      advance();
      if (at_end()) fail("EOF while parsing a value");
      if (!is_digit(peek())) {
        advance();
        fail("invalid number");
      }
      while (!at_end() && is_digit(peek())) advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end()) fail("EOF while parsing a value");
      if (!is_digit(peek())) {
        advance();
        fail("invalid number");
      }
      while (!at_end() && is_digit(peek())) advance();
    }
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

  // Checks a string; its content goes to `out` when given. The text is known to be valid
  // UTF-8, so bytes other than quotes, escapes and control characters are taken as they are.
  void check_string(std::string* out) {
    advance();  // the opening quote
    for (;;) {
      size_t run = i_;
      while (!at_end()) {
        unsigned char c = static_cast<unsigned char>(peek());
        if (c == '"' || c == '\\' || c < 0x20) break;
        advance();
      }
      if (out) out->append(s_.data() + run, i_ - run);
      if (at_end()) fail("EOF while parsing a string");
      char c = advance();
      if (c == '"') return;
      if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (at_end()) fail("EOF while parsing a string");
      char e = advance();
      char plain = 0;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          plain = e;
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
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
          if (out) append_utf8(*out, static_cast<char32_t>(cp));
          continue;
        }
        default:
          fail("invalid escape");
      }
      if (out) out->push_back(plain);
    }
  }

  void check_array(int depth) {
    if (depth >= kMaxDepth) {
      advance();
      fail("recursion limit exceeded");
    }
    advance();  // '['
    skip_space();
    if (at_end()) fail("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      return;
    }
    for (;;) {
      skip_space();
      check_value(depth + 1);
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
  }

  void check_object(int depth) {
    if (depth >= kMaxDepth) {
      advance();
      fail("recursion limit exceeded");
    }
    advance();  // '{'
    KeyTable keys;
    std::string key;
    skip_space();
    if (at_end()) fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      return;
    }
    for (;;) {
      skip_space();
      if (at_end()) fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        fail("key must be a string");
      }
      const size_t key_offset = i_;
      key.clear();
      check_string(&key);
      if (!keys.insert(s_, key, key_offset)) fail("duplicate field `" + key + "`");
      skip_space();
      if (at_end()) fail("EOF while parsing an object");
      if (advance() != ':') fail("expected `:`");
      skip_space();
      check_value(depth + 1);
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
  }

  std::string_view s_;
  size_t i_ = 0;
  TextPlace place_;
};

unsigned hex_value(std::string_view s, size_t at) {
  unsigned value = 0;
  for (size_t k = 0; k < 4; ++k) {
    char c = s[at + k];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else
      value |= static_cast<unsigned>(c - 'A' + 10);
  }
  return value;
}

// Decodes the checked string whose opening quote is at `at`; `end` gets the index after the
// closing quote.
std::string decode_checked(std::string_view s, size_t at, size_t& end) {
  std::string out;
  size_t i = at + 1;
  for (;;) {
    size_t run = i;
    while (s[i] != '"' && s[i] != '\\') ++i;
    out.append(s.data() + run, i - run);
    if (s[i] == '"') {
      end = i + 1;
      return out;
    }
    char e = s[i + 1];
    i += 2;
    switch (e) {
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
        unsigned cp = hex_value(s, i);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          unsigned low = hex_value(s, i + 2);
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default:  // '"', '\\', '/'
        out.push_back(e);
        break;
    }
  }
}

std::string decode_checked_string(std::string_view s, size_t at) {
  size_t end = 0;
  return decode_checked(s, at, end);
}

}  // namespace

Result<void> check_stored_json(std::string_view text) {
  if (text.size() >= 0xFFFFFFFFu) return fail("the file is too large");
  try {
    Checker(text).check_document();
  } catch (ParseFault& fault) {
    return fail(std::move(fault.message));
  }
  return {};
}

char StoredReader::advance() {
  unsigned char c = static_cast<unsigned char>(s_[i_++]);
  if (c == '\n') {
    ++place_.line;
    place_.column = 0;
  } else if ((c & 0xC0) != 0x80) {
    ++place_.column;
  }
  return static_cast<char>(c);
}

void StoredReader::skip_space() {
  while (i_ < s_.size()) {
    char c = s_[i_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    advance();
  }
}

std::string StoredReader::read_string() {
  size_t end = 0;
  std::string out = decode_checked(s_, i_, end);
  while (i_ < end) advance();
  return out;
}

void StoredReader::skip_value() {
  int depth = 0;
  do {
    char c = s_[i_];
    if (c == '"') {
      advance();
      while (s_[i_] != '"') {
        if (s_[i_] == '\\') advance();
        advance();
      }
      advance();
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    advance();
  } while (depth > 0);
}

StoredValue::Kind StoredReader::next_kind() {
  skip_space();
  switch (s_[i_]) {
    case '{':
      return StoredValue::Kind::object;
    case '[':
      return StoredValue::Kind::array;
    case '"':
      return StoredValue::Kind::string;
    case 't':
    case 'f':
      return StoredValue::Kind::boolean;
    case 'n':
      return StoredValue::Kind::null;
    default:
      return StoredValue::Kind::number;
  }
}

StoredValue StoredReader::take() {
  StoredValue v;
  v.kind = next_kind();
  switch (v.kind) {
    case StoredValue::Kind::string:
      v.text = read_string();
      break;
    case StoredValue::Kind::number: {
      size_t start = i_;
      v.integral = true;
      while (i_ < s_.size() && s_[i_] != 0 && std::strchr("+-.0123456789eE", s_[i_])) {
        if (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E') v.integral = false;
        advance();
      }
      v.text = std::string(s_.substr(start, i_ - start));
      break;
    }
    case StoredValue::Kind::boolean:
      v.boolean = s_[i_] == 't';
      for (size_t n = v.boolean ? 4 : 5; n > 0; --n) advance();
      break;
    case StoredValue::Kind::null:
      for (int n = 0; n < 4; ++n) advance();
      break;
    case StoredValue::Kind::array:
    case StoredValue::Kind::object:
      skip_value();
      break;
  }
  v.end = place_;
  return v;
}

void StoredReader::enter() {
  skip_space();
  advance();  // '[' or '{'
  first_ = true;
}

bool StoredReader::next_item() {
  skip_space();
  if (first_) {
    first_ = false;
    if (s_[i_] == ']') {
      advance();
      return false;
    }
    return true;
  }
  return advance() == ',';  // else the closing ']'
}

bool StoredReader::next_member(std::string& key) {
  skip_space();
  if (first_) {
    first_ = false;
    if (s_[i_] == '}') {
      advance();
      return false;
    }
  } else if (advance() != ',') {  // the closing '}'
    return false;
  }
  skip_space();
  key = read_string();
  skip_space();
  advance();  // ':'
  return true;
}

std::string fault_at(std::string_view what, TextPlace place) {
  return std::string(what) + " at line " + std::to_string(place.line) + " column " +
         std::to_string(place.column);
}

Error invalid_type(const StoredValue& value, std::string_view expected) {
  return fail(fault_at(
      "invalid type: " + describe_stored_value(value) + ", expected " + std::string(expected),
      value.end));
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

Result<std::vector<std::string>> stored_string_list(StoredReader& reader) {
  if (reader.next_kind() != StoredValue::Kind::array)
    return invalid_type(reader.take(), "a sequence");
  std::vector<std::string> list;
  reader.enter();
  while (reader.next_item()) {
    StoredValue item = reader.take();
    if (item.kind != StoredValue::Kind::string) return invalid_type(item, "a string");
    list.push_back(std::move(item.text));
  }
  return list;
}

Error missing_field(std::string_view name, TextPlace object_end) {
  return fail(fault_at("missing field `" + std::string(name) + "`", object_end));
}

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp.replace_extension("json.tmp");
  return temp;
}

namespace {

// The path as it appears in messages: any invalid UTF-8 shown as U+FFFD.
std::string shown(const std::filesystem::path& path) { return utf8_lossy(path.string()); }

}  // namespace

Result<std::string> read_stored_file(const std::filesystem::path& project,
                                     const std::filesystem::path& relative, std::uint64_t limit,
                                     bool* missing) {
  const std::filesystem::path path = project / relative;
  std::string text;
  BeneathFolder folder;
  int e = folder.open(project);
  if (e == 0) e = folder.read(relative, text, limit);
  if (missing) *missing = e == ENOENT || e == ENOTDIR;
  if (missing && *missing) return std::string();
  if (e != 0) return fail(fmt("Could not read {}: {}", shown(path), beneath_error_text(e, limit)));
  if (!is_valid_utf8(text))
    return fail(fmt("Could not read {}: {}", shown(path), "the file is not valid UTF-8"));
  if (auto checked = check_stored_json(text); !checked)
    return fail(fmt("{} is damaged: {}", shown(path), checked.error()));
  return text;
}

Result<void> write_stored_file(const std::filesystem::path& project,
                               const std::filesystem::path& relative, std::string_view text) {
  BeneathFolder folder;
  int e = folder.open(project);
  if (e == 0)
    e = folder.write_durably(relative, temporary_sibling(relative.filename()).native(), text);
  if (e != 0)
    return fail(fmt("Could not save {}: {}", shown(project / relative), beneath_error_text(e)));
  return {};
}

}  // namespace gd

// The strict JSON reader: one pass that checks the text while it hands out its values.
#include "core/json_reader.h"

#include <charconv>
#include <cstdlib>

#include "core/text.h"

namespace gd {
namespace {

// Objects with more keys than this find a repeated key through a hash set.
constexpr size_t kKeysCompared = 16;

// Only the ten ASCII digits count, as the JSON grammar has it.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

// Both letter cases are accepted. The -1 lets read_string report an invalid escape; checked_key
// only ever meets digits that were already accepted.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character a one-letter escape stands for ("\n" and the like), or -1 when `e` is not one
// ('u' starts a hex escape; anything else is invalid).
int simple_escape(char e) {
  switch (e) {
    case '"':
    case '\\':
    case '/':
      return e;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return -1;
  }
}

// A number's value for the tree: integers as the JSON library keeps them (signed when written
// with '-', unsigned otherwise, floating point past 64 bits), the rest as the nearest double.
// False when a number is beyond the range of a double.
bool number_value(const JsonItem& item, Json& out) {
  // item.text holds the number exactly as read_number accepted it, so it is never empty and *b is
  // its first character.
  const char* b = item.text.data();
  const char* e = b + item.text.size();
  if (item.integral) {
    // A leading '-' goes to int64 and anything else to uint64, so "5" is unsigned and "-5" signed.
    // An integer too large for either, such as 18446744073709551616, fails from_chars and falls
    // through to the double below.
    if (*b == '-') {
      std::int64_t n = 0;
      if (auto [end, ec] = std::from_chars(b, e, n); ec == std::errc() && end == e) {
        out = n;
        return true;
      }
    } else {
      std::uint64_t n = 0;
      if (auto [end, ec] = std::from_chars(b, e, n); ec == std::errc() && end == e) {
        out = n;
        return true;
      }
    }
  }
  double d = 0;
  auto [end, ec] = std::from_chars(b, e, d);
  // from_chars answers out of range both for "1e400" and for "1e-400". strtod, given the
  // null-terminated item.text, tells the two apart.
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds towards zero as strtod has it; too large is refused.
    d = std::strtod(item.text.c_str(), nullptr);
    if (d == HUGE_VAL || d == -HUGE_VAL) return false;
  }
  out = d;
  return true;
}

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a character of several
// bytes counts once: "aé" is three bytes and column 2.
int TextPlace::column() const {
  int column = 0;
  for (char c : line_text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
  return column;
}

std::string fault_at(std::string_view what, TextPlace place) {
  return std::string(what) + " at line " + std::to_string(place.line) + " column " +
         std::to_string(place.column());
}

JsonReader::JsonReader(std::string_view text, int max_depth)
    : begin_(text.data()),
      p_(text.data()),
      end_(text.data() + text.size()),
      line_start_(text.data()),
      max_depth_(max_depth) {
  // The key table keeps places in the text in 32 bits.
  if (text.size() >= 0xFFFFFFFFu) {
    // This fault carries no line or column, as nothing has been read. With failed_ already set,
    // every later call answers at once.
    failed_ = true;
    fault_ = "the text is too large";
  }
}

// Only the four JSON whitespace bytes are skipped. Each newline advances line_ and moves
// line_start_, from which place(), and so every fault's column, is counted.
void JsonReader::skip_space() {
  while (p_ < end_) {
    const char c = *p_;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++p_;
    } else if (c == '\n') {
      ++p_;
      ++line_;
      line_start_ = p_;
    } else {
      break;
    }
  }
}

void JsonReader::fail(std::string_view what) {
  // Only the first fault is kept; calls made while unwinding from it change nothing. The place is
  // p_, so the column ends at the byte last consumed.
  if (failed_) return;
  failed_ = true;
  fault_ = fault_at(what, place());
}

void JsonReader::fail_here(std::string_view what) {
  if (failed_) return;
  if (p_ < end_ && *p_ == '\0') {
    // A raw NUL byte is never JSON; it is named by its place in bytes, as every reader of the
    // application names it.
    failed_ = true;
    fault_ = "invalid character NUL at byte " + std::to_string(p_ - begin_ + 1);
    return;
  }
  if (p_ < end_) ++p_;
  // Consuming the offending byte makes place() end on it, so the column names that byte itself
  // rather than the one before it.
  fail(what);
}

void JsonReader::refuse(std::string_view what, TextPlace place) {
  if (failed_) return;
  failed_ = true;
  fault_ = fault_at(what, place);
}

// Only peeks at the first byte. Nothing is consumed unless that byte cannot start any value;
// whether "tru" or "-x" is well formed is left to take.
JsonItem::Kind JsonReader::next_kind() {
  if (failed_) return JsonItem::Kind::null;
  skip_space();
  if (p_ == end_) {
    fail("EOF while parsing a value");
    return JsonItem::Kind::null;
  }
  switch (*p_) {
    case '{':
      return JsonItem::Kind::object;
    case '[':
      return JsonItem::Kind::array;
    case '"':
      return JsonItem::Kind::string;
    case 't':
    case 'f':
      return JsonItem::Kind::boolean;
    case 'n':
      return JsonItem::Kind::null;
    default:
      if (*p_ == '-' || is_digit(*p_)) return JsonItem::Kind::number;
      fail_here("expected value");
      return JsonItem::Kind::null;
  }
}

bool JsonReader::read_word(std::string_view word) {
  // Matches the literal byte for byte. Running out of text gives an EOF fault, and a wrong byte is
  // reported at that byte, as in "nul1".
  for (char expected : word) {
    if (p_ == end_) {
      fail("EOF while parsing a value");
      return false;
    }
    if (*p_ != expected) {
      fail_here("expected ident");
      return false;
    }
    ++p_;
  }
  return true;
}

// One or more digits, as a fraction or an exponent must have.
bool JsonReader::digit_run() {
  if (p_ == end_) {
    fail("EOF while parsing a value");
    return false;
  }
  if (!is_digit(*p_)) {
    fail_here("invalid number");
    return false;
  }
  while (p_ < end_ && is_digit(*p_)) ++p_;
  return true;
}

bool JsonReader::read_number(JsonItem& item) {
  // Follows the JSON number grammar: an optional '-', then a lone '0' or digits led by 1 to 9, an
  // optional fraction and an optional signed exponent. "01", "-", "1." and "1e" are refused. A
  // leading '+' never arrives here, because next_kind does not take it as a number.
  const char* start = p_;
  item.integral = true;
  if (*p_ == '-') ++p_;
  if (p_ == end_) {
    fail("EOF while parsing a value");
    return false;
  }
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && is_digit(*p_)) {
      fail_here("invalid number");
      return false;
    }
  } else if (is_digit(*p_)) {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  } else {
    fail_here("invalid number");
    return false;
  }
  if (p_ < end_ && *p_ == '.') {
    item.integral = false;
    ++p_;
    if (!digit_run()) return false;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    item.integral = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digit_run()) return false;
  }
  // The text is kept as written, and number_value or json_i64 converts it later. integral decides
  // integer against floating point: "1.0" and "1e2" are not integral.
  item.text.assign(start, p_);
  return true;
}

// One well-formed UTF-8 sequence of two to four bytes at p_ (no overlong form, no surrogate,
// nothing past U+10FFFF).
bool JsonReader::utf8_sequence() {
  // Called only for a byte at or above 0x80. gd::utf8_sequence gives the length of the sequence
  // there, or 0 when it is malformed or cut off by the end of the text.
  size_t bad = 0;
  const size_t length = gd::utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                          static_cast<size_t>(end_ - p_), &bad);
  if (length == 0) {
    fail_here("invalid UTF-8");
    return false;
  }
  p_ += length;
  return true;
}

bool JsonReader::read_string(std::string& out) {
  // Copies runs of plain bytes with one append each, stopping at a quote, a backslash or a raw
  // byte below 0x20. Raw control bytes, tab and newline included, are refused inside a string; a
  // NUL is named by its byte number through fail_here.
  out.clear();
  ++p_;  // the opening quote
  for (;;) {
    const char* run = p_;
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c < 0x80) {
        ++p_;
      } else if (!utf8_sequence()) {
        return false;
      }
    }
    out.append(run, p_);
    if (p_ == end_) {
      fail("EOF while parsing a string");
      return false;
    }
    if (*p_ == '"') {
      ++p_;
      return true;
    }
    if (*p_ != '\\') {
      fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      return false;
    }
    ++p_;
    if (p_ == end_) {
      fail("EOF while parsing a string");
      return false;
    }
    const char e = *p_++;
    if (const int c = simple_escape(e); c >= 0) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (e != 'u') {
      // fail rather than fail_here, because the escape letter is already consumed and the column
      // should point at it.
      fail("invalid escape");
      return false;
    }
    auto hex4 = [this](unsigned& value) {
      value = 0;
      for (int k = 0; k < 4; ++k) {
        if (p_ == end_) {
          fail("EOF while parsing a string");
          return false;
        }
        const int d = hex_digit(*p_);
        if (d < 0) {
          fail_here("invalid escape");
          return false;
        }
        ++p_;
        value = value << 4 | static_cast<unsigned>(d);
      }
      return true;
    };
    unsigned cp = 0;
    if (!hex4(cp)) return false;
    // A trailing surrogate may only follow a leading one, and the branch below reads that pair
    // itself.
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      fail("lone trailing surrogate in hex escape");
      return false;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (p_ == end_ || *p_ != '\\') {
        fail("lone leading surrogate in hex escape");
        return false;
      }
      ++p_;
      if (p_ == end_ || *p_ != 'u') {
        fail("lone leading surrogate in hex escape");
        return false;
      }
      ++p_;
      unsigned low = 0;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) {
        fail("lone leading surrogate in hex escape");
        return false;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, static_cast<char32_t>(cp));
  }
}

JsonItem JsonReader::take() {
  // On any fault this returns an empty item, so a caller that ignores failed() sees null. An array
  // or object is passed over by entering it and taking each value, recursing through take; enter's
  // depth check bounds that recursion. A container's end lies after its closing bracket, since
  // step_in has closed it.
  JsonItem item;
  item.kind = next_kind();
  if (failed_) return JsonItem{};
  switch (item.kind) {
    case JsonItem::Kind::string:
      read_string(item.text);
      break;
    case JsonItem::Kind::number:
      read_number(item);
      break;
    case JsonItem::Kind::boolean:
      // next_kind only peeked, so *p_ is still the 't' or 'f' that chose the word.
      item.boolean = *p_ == 't';
      read_word(item.boolean ? "true" : "false");
      break;
    case JsonItem::Kind::null:
      read_word("null");
      break;
    case JsonItem::Kind::array:
    case JsonItem::Kind::object: {
      // Passed over, and checked like the rest.
      const bool object = item.kind == JsonItem::Kind::object;
      enter();
      std::string key;
      while (object ? next_member(key) : next_item()) take();
      break;
    }
  }
  if (failed_) return JsonItem{};
  value_due_ = false;
  item.end = place();
  return item;
}

void JsonReader::enter() {
  // The depth is checked before the bracket is consumed, so fail_here names the bracket that
  // passes the limit: with 128, the 129th nested container is refused. Open entries are reused by
  // depth, and open_ grows only past the deepest level reached so far. keys keeps its strings for
  // reuse while key_count starts again at zero.
  const JsonItem::Kind kind = next_kind();
  if (failed_) return;
  if (static_cast<int>(depth_) >= max_depth_) {
    fail_here(json_too_deep_message(max_depth_));
    return;
  }
  ++p_;  // '[' or '{'
  if (open_.size() <= depth_) open_.emplace_back();
  Open& open = open_[depth_++];
  open.object = kind == JsonItem::Kind::object;
  open.first = true;
  open.key_count = 0;
  // The hash table is emptied so that add_key builds a fresh table of 64 slots once this object
  // passes 16 keys. Only a table that was used needs clearing.
  if (!open.slots.empty()) {
    open.slots = {};
    open.slots_used = 0;
  }
  value_due_ = false;
}

void JsonReader::close() {
  // close does not check the byte; step_in calls it only after seeing the closer.
  ++p_;  // ']' or '}'
  --depth_;
  value_due_ = false;
}

// Steps to the next value of the open list (`closer` ']') or object ('}'): over nothing before
// the first, else over a comma. False, with the level closed or the reader failed, where the
// list or object ends here or its text is wrong.
bool JsonReader::step_in(Open& open, char closer) {
  // Examples: "[1,]" fails as a trailing comma right after the comma is read, and "[1 2]" fails at
  // the 2 because a comma was expected.
  const bool list = closer == ']';
  skip_space();
  if (p_ == end_) {
    fail(list ? "EOF while parsing a list" : "EOF while parsing an object");
    return false;
  }
  if (*p_ == closer) {
    close();
    return false;
  }
  if (open.first) {
    open.first = false;
    return true;
  }
  if (*p_ != ',') {
    fail_here(list ? "expected `,` or `]`" : "expected `,` or `}`");
    return false;
  }
  ++p_;
  skip_space();
  if (p_ < end_ && *p_ == closer) {
    fail_here("trailing comma");
    return false;
  }
  return true;
}

bool JsonReader::next_item() {
  if (failed_ || depth_ == 0) return false;
  if (!step_in(open_[depth_ - 1], ']')) return false;
  // value_due_ tells finish that an item is still pending if the caller stops before taking it.
  value_due_ = true;
  return true;
}

// The content of the string whose opening quote is at `at`, in text already checked.
static std::string checked_key(const char* at) {
  std::string out;
  const char* p = at + 1;
  for (;;) {
    const char* run = p;
    while (*p != '"' && *p != '\\') ++p;
    out.append(run, p);
    if (*p == '"') return out;
    const char e = p[1];
    p += 2;
    if (e != 'u') {
      out.push_back(static_cast<char>(simple_escape(e)));
      continue;
    }
    auto hex = [](const char* h) {
      unsigned v = 0;
      for (int k = 0; k < 4; ++k) v = v << 4 | static_cast<unsigned>(hex_digit(h[k]));
      return v;
    };
    unsigned cp = hex(p);
    p += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (hex(p + 2) - 0xDC00);
      p += 6;
    }
    append_utf8(out, static_cast<char32_t>(cp));
  }
}

// Adds a key to the table, or finds it there: false when it was there. With `key` null the
// key is known to be new (the table growing).
bool JsonReader::add_slot(Open& open, std::uint64_t hash, size_t offset, const std::string* key) {
  // The table size is a power of two (64, then doubled), so the mask takes the start index from
  // the hash's low bits. Probing is linear and stops at an empty slot, because add_key keeps a
  // quarter of the slots free. A slot holds the hash's upper 32 bits above offset + 1; the 1 keeps
  // an occupied slot nonzero. Only when the upper halves match is the key decoded from the text
  // and compared.
  const size_t mask = open.slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    std::uint64_t& slot = open.slots[i];
    if (slot == 0) {
      slot = ((hash >> 32) << 32) | (offset + 1);
      ++open.slots_used;
      return true;
    }
    if (key && (slot >> 32) == (hash >> 32) &&
        checked_key(begin_ + ((slot & 0xFFFFFFFFu) - 1)) == *key)
      return false;
  }
}

bool JsonReader::add_key(Open& open, const std::string& key, const char* key_at) {
  // The first 16 keys are compared one by one in keys, whose strings are overwritten rather than
  // reallocated when an Open is reused. Later keys are still compared with those 16, which never
  // enter the table, and then looked up in it.
  if (open.key_count < kKeysCompared) {
    for (size_t i = 0; i < open.key_count; ++i)
      if (open.keys[i] == key) return false;
    if (open.keys.size() <= open.key_count)
      open.keys.push_back(key);
    else
      open.keys[open.key_count] = key;
    ++open.key_count;
    return true;
  }
  for (size_t i = 0; i < kKeysCompared; ++i)
    if (open.keys[i] == key) return false;
  // The table grows before an insert would pass three quarters full. With 64 slots and 48 used, 49
  // * 4 = 196 > 192, so it doubles to 128. An empty table grows at once to 64.
  if ((open.slots_used + 1) * 4 > open.slots.size() * 3) {
    // Grows the table; the keys are read again from the text, as the slots hold half a hash.
    std::vector<std::uint64_t> old = std::move(open.slots);
    open.slots.assign(old.empty() ? 64 : old.size() * 2, 0);
    open.slots_used = 0;
    for (std::uint64_t slot : old) {
      if (slot == 0) continue;
      const size_t offset = (slot & 0xFFFFFFFFu) - 1;
      // The low hash bits that choose the index are not stored, so each key is decoded from the
      // text and hashed again.
      add_slot(open, std::hash<std::string>()(checked_key(begin_ + offset)), offset, nullptr);
    }
  }
  ++open.key_count;
  return add_slot(open, std::hash<std::string>()(key), static_cast<size_t>(key_at - begin_), &key);
}

bool JsonReader::next_member(std::string& key) {
  if (failed_ || depth_ == 0) return false;
  Open& open = open_[depth_ - 1];
  if (!step_in(open, '}')) return false;
  skip_space();
  if (p_ == end_) {
    fail("EOF while parsing an object");
    return false;
  }
  if (*p_ != '"') {
    fail_here("key must be a string");
    return false;
  }
  // key_at marks the opening quote, where checked_key later reads the key back if its hash meets
  // another.
  const char* key_at = p_;
  if (!read_string(key)) return false;
  if (!add_key(open, key, key_at)) {
    // The repeat is reported with fail, so its place is just past the key's closing quote.
    fail("duplicate field `" + key + "`");
    return false;
  }
  skip_space();
  if (p_ == end_) {
    fail("EOF while parsing an object");
    return false;
  }
  if (*p_ != ':') {
    fail_here("expected `:`");
    return false;
  }
  ++p_;
  value_due_ = true;
  return true;
}

bool JsonReader::finish() {
  std::string key;
  // Reads whatever the caller left unread and checks it all: a pending value, then the remaining
  // members or items of each open container. Example: if a caller took only "a" of
  // {"a":1,"b":[2]}, next_member finds "b", take passes over [2], and the '}' closes the object.
  while (!failed_ && (value_due_ || depth_ > 0)) {
    if (value_due_)
      take();
    else if (open_[depth_ - 1].object)
      next_member(key);
    else
      next_item();
  }
  if (failed_) return false;
  skip_space();
  // Only whitespace may follow the value.
  if (p_ < end_) fail_here("trailing characters");
  return !failed_;
}

bool json_text_not_utf8(std::string_view text) { return !is_valid_utf8(text); }

Error json_invalid_type(const JsonItem& value, std::string_view expected) {
  // The message is placed where the value ends.
  return fail(
      fault_at("invalid type: " + describe_json_item(value) + ", expected " + std::string(expected),
               value.end));
}

Error json_missing_field(std::string_view name, TextPlace object_end) {
  return fail(fault_at("missing field `" + std::string(name) + "`", object_end));
}

std::string describe_json_item(const JsonItem& value) {
  switch (value.kind) {
    case JsonItem::Kind::null:
      return "null";
    case JsonItem::Kind::boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case JsonItem::Kind::number:
      return (value.integral ? "integer `" : "floating point `") + value.text + "`";
    case JsonItem::Kind::string:
      return "string " + json_quote(value.text);
    case JsonItem::Kind::array:
      return "sequence";
    case JsonItem::Kind::object:
      return "map";
  }
  return "value";
}

Result<std::string> json_string(JsonItem value) {
  // The item is taken by value so that its text can be moved out rather than copied.
  if (value.kind != JsonItem::Kind::string) return json_invalid_type(value, "a string");
  return std::move(value.text);
}

Result<std::optional<std::string>> json_optional_string(JsonItem value) {
  if (value.kind == JsonItem::Kind::null) return std::optional<std::string>();
  if (value.kind != JsonItem::Kind::string) return json_invalid_type(value, "a string");
  return std::optional<std::string>(std::move(value.text));
}

Result<std::int64_t> json_i64(const JsonItem& value) {
  // Only a number written as an integer is accepted. "1.0" is an invalid type, and
  // "9223372036854775808", beyond int64, is an invalid value.
  if (value.kind != JsonItem::Kind::number || !value.integral)
    return json_invalid_type(value, "i64");
  std::int64_t n = 0;
  const char* b = value.text.data();
  const char* e = b + value.text.size();
  auto [end, ec] = std::from_chars(b, e, n);
  if (ec != std::errc() || end != e)
    return fail(fault_at("invalid value: integer `" + value.text + "`, expected i64", value.end));
  return n;
}

Result<std::vector<std::string>> json_string_list(JsonReader& reader) {
  // A value that is not an array is still taken, so the message can describe it and the reader
  // moves past it. When an item is not a string, the list is left open and its remaining items are
  // left to finish.
  if (reader.next_kind() != JsonItem::Kind::array)
    return json_invalid_type(reader.take(), "a sequence");
  std::vector<std::string> list;
  reader.enter();
  while (reader.next_item()) {
    JsonItem item = reader.take();
    if (item.kind != JsonItem::Kind::string) return json_invalid_type(item, "a string");
    list.push_back(std::move(item.text));
  }
  return list;
}

Json json_tree(JsonReader& reader) {
  // Members are appended straight to the ordered object, in document order and with no key lookup;
  // the reader has already refused a repeated key. At a fault, next_member and next_item answer
  // false, so the tree returned is partial and the caller must check the reader.
  switch (reader.next_kind()) {
    case JsonItem::Kind::object: {
      Json object(Json::value_t::object);
      auto& members = *object.get_ptr<Json::object_t*>();
      reader.enter();
      std::string key;
      while (reader.next_member(key)) {
        Json value = json_tree(reader);
        members.emplace_back(std::move(key), std::move(value));
      }
      return object;
    }
    case JsonItem::Kind::array: {
      Json array(Json::value_t::array);
      auto& items = *array.get_ptr<Json::array_t*>();
      reader.enter();
      while (reader.next_item()) items.push_back(json_tree(reader));
      return array;
    }
    default:
      break;
  }
  JsonItem item = reader.take();
  switch (item.kind) {
    case JsonItem::Kind::string:
      return Json(std::move(item.text));
    case JsonItem::Kind::boolean:
      return Json(item.boolean);
    case JsonItem::Kind::number: {
      Json number;
      // A number beyond a double's range leaves null here, with a fault placed at the number's
      // end.
      if (!number_value(item, number)) reader.refuse("number out of range", item.end);
      return number;
    }
    default:
      // Null values, and also the empty item that take returns at a fault.
      return Json(nullptr);
  }
}

}  // namespace gd

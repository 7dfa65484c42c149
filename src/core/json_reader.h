// The strict JSON reader of stored files and of answers from outside: one pass over the text
// that checks it (UTF-8, the grammar, a key given twice, the nesting limit) while it hands out
// the values in document order, so a caller builds its records straight from the text. Every
// fault names its line and column. Time and memory grow with the text, never faster.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace gd {

// Where something ends in the text: its line from 1, and that line's text up to and including
// its last character, from which the column is counted (in characters, from 1; 0 on an empty
// line) only when a message needs it.
struct TextPlace {
  int line = 1;
  std::string_view line_text;
  int column() const;
};

// "{what} at line {} column {}".
std::string fault_at(std::string_view what, TextPlace place);

// One value as the reader hands it out: a scalar whole, or the kind of an array or an object
// that was passed over (and checked). Always with the place where it ends.
struct JsonItem {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  bool integral = false;  // a number written without fraction or exponent
  std::string text;       // a string's content, or a number as written
  TextPlace end;
};

// Reads one JSON value from the text, checking as it goes. After the first fault the reader
// hands out nothing more (next_item and next_member answer false, take a null) and failed()
// says so; read_json_text puts that fault before whatever the caller made of the nothing.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text, int max_depth = kJsonDepthLimit);

  // The kind of the next value (null at a fault: the fault is then set).
  JsonItem::Kind next_kind();

  // The next value: a scalar whole, an array or an object passed over (its kind and end).
  JsonItem take();

  // Steps into the next value, which next_kind() said is an array or an object.
  void enter();

  // Inside an array: true when an item follows (take or enter it next); false once the
  // closing bracket is read.
  bool next_item();

  // Inside an object: true with the next member's key (take or enter its value next); false
  // once the closing brace is read.
  bool next_member(std::string& key);

  // Where the last thing read ends: a value, or the array or object just closed.
  TextPlace place() const { return TextPlace{line_, line_view(p_)}; }

  // Refuses a value the caller cannot take (a number out of range, say), unless a fault came
  // first: "{what} at line …" at the place given.
  void refuse(std::string_view what, TextPlace place);

  // Reads to the end of the text: what is left of the arrays and objects still open (checked,
  // not kept), then nothing but white space. False at a fault.
  bool finish();

  bool failed() const { return failed_; }
  // The first fault, "… at line {} column {}" (or the byte of a NUL character).
  const std::string& fault() const { return fault_; }

 private:
  // An array or object entered and not yet closed. Kept for reuse by the next container at
  // the same depth, so that reading many small objects allocates nothing for their keys.
  struct Open {
    bool object = false;
    bool first = true;              // no item or member read yet
    std::vector<std::string> keys;  // an object's first keys, compared one by one
    size_t key_count = 0;
    // Past those, every key as eight bytes whatever its length: an open-addressing table (at
    // most three quarters full) of the upper half of the key's hash and where the key starts
    // in the text, read again from there when two hashes meet.
    std::vector<std::uint64_t> slots;
    size_t slots_used = 0;
  };

  std::string_view line_view(const char* end) const {
    return std::string_view(line_start_, static_cast<size_t>(end - line_start_));
  }
  void skip_space();
  void fail(std::string_view what);       // the fault is the byte just consumed
  void fail_here(std::string_view what);  // the fault is the next byte (consumed first)
  bool read_string(std::string& out);
  bool read_number(JsonItem& item);
  bool digit_run();
  bool read_word(std::string_view word);
  bool utf8_sequence();
  bool add_key(Open& open, const std::string& key, const char* key_at);
  bool add_slot(Open& open, std::uint64_t hash, size_t offset, const std::string* key);
  void close();
  bool step_in(Open& open, char closer);

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* line_start_;
  int line_ = 1;
  int max_depth_;
  size_t depth_ = 0;  // containers open
  std::vector<Open> open_;
  bool value_due_ = true;  // a value is to be read next (the top one, an item's, a member's)
  bool failed_ = false;
  std::string fault_;
};

// What a strict reading of a text gave: the value, or a fault of the text (`damaged`), or one
// of the caller's record (also `damaged`), or bytes that are not UTF-8 (`not_utf8`).
struct JsonTextFault {
  bool not_utf8 = false;
  std::string message;  // empty when not_utf8
};

// Reads the whole text with `read` (a function of JsonReader& returning Result<T>), then checks
// the rest of it. The first problem decides, in this order: bytes that are not UTF-8 anywhere,
// a fault of the JSON text, the caller's own error.
template <class T, class Read>
std::variant<T, JsonTextFault> read_json_text(std::string_view text, Read&& read,
                                              int max_depth = kJsonDepthLimit);

// "invalid type: {value}, expected {what} at line …".
Error json_invalid_type(const JsonItem& value, std::string_view expected);

// "missing field `{}` at line … column …", placed at the end of the object.
Error json_missing_field(std::string_view name, TextPlace object_end);

// The value's kind for messages: null, boolean `true`, integer `5`, floating point `1.5`,
// string "x", sequence, map.
std::string describe_json_item(const JsonItem& value);

// Typed field readers: the value, or "invalid type: {value}, expected {what} at line …".
Result<std::string> json_string(JsonItem value);
Result<std::optional<std::string>> json_optional_string(JsonItem value);
Result<std::int64_t> json_i64(const JsonItem& value);
// Reads the reader's next value as a list of strings.
Result<std::vector<std::string>> json_string_list(JsonReader& reader);

// Builds the reader's next value as a tree (the faults stay the reader's).
Json json_tree(JsonReader& reader);

// Whether the text fails UTF-8 somewhere (the slow path of a fault only).
bool json_text_not_utf8(std::string_view text);

template <class T, class Read>
std::variant<T, JsonTextFault> read_json_text(std::string_view text, Read&& read, int max_depth) {
  JsonReader reader(text, max_depth);
  Result<T> result = read(reader);
  reader.finish();
  if (reader.failed() || !result) {
    if (json_text_not_utf8(text)) return JsonTextFault{true, {}};
    if (reader.failed()) return JsonTextFault{false, reader.fault()};
    return JsonTextFault{false, result.error()};
  }
  return std::move(*result);
}

}  // namespace gd

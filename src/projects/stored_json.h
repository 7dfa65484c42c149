// The project store's JSON files: a strict checker that names the line and column of every
// fault, a reader that walks a checked text value by value without building a tree of it, and
// typed field readers for records. Reading costs memory of the order of the file's size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace gd {

// Where a value ends in the text: line from 1, column of its last character from 1 (0 on an
// empty line), counted in characters.
struct TextPlace {
  int line = 1;
  int column = 0;
};

// One JSON value as read from a stored file: a scalar whole, or the kind of an array or an
// object that was passed over. Always with the place where it ends.
struct StoredValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  bool integral = false;  // a number written without fraction or exponent
  std::string text;       // a string's content, or a number as written
  TextPlace end;
};

// Checks that the text is exactly one JSON value with nothing but JSON white space around it.
// A key given twice in one object is a fault, and so is nesting deeper than 128. The error is
// the fault's description ending in "at line {} column {}". Keeps nothing of the text but the
// keys of the objects it is inside (a few bytes each).
Result<void> check_stored_json(std::string_view text);

// Walks a text that check_stored_json accepted, one value at a time in document order. What
// it has passed is not kept.
class StoredReader {
 public:
  explicit StoredReader(std::string_view checked_text) : s_(checked_text) {}

  // The kind of the next value.
  StoredValue::Kind next_kind();

  // The next value: a scalar whole, an array or an object passed over (its kind and end).
  StoredValue take();

  // Steps into the next value, which next_kind() said is an array or an object.
  void enter();

  // Inside an array: true when an item follows (take or enter it next); false once the
  // closing bracket is read.
  bool next_item();

  // Inside an object: true with the next member's key (take or enter its value next); false
  // once the closing brace is read.
  bool next_member(std::string& key);

  // Where the last thing read ends: a value, or the array or object just closed.
  TextPlace place() const { return place_; }

 private:
  char advance();
  void skip_space();
  std::string read_string();
  void skip_value();

  std::string_view s_;
  size_t i_ = 0;
  TextPlace place_;
  bool first_ = false;  // the container just entered has not yielded an item or member yet
};

// "{what} at line {} column {}".
std::string fault_at(std::string_view what, TextPlace place);

// The value's kind for messages: null, boolean `true`, integer `5`, floating point `1.5`,
// string "x", sequence, map.
std::string describe_stored_value(const StoredValue& value);

// "invalid type: {value}, expected {what} at line …".
Error invalid_type(const StoredValue& value, std::string_view expected);

// Typed field readers: the value, or "invalid type: {value}, expected {what} at line …".
Result<std::string> stored_string(const StoredValue& value);
Result<std::optional<std::string>> stored_optional_string(const StoredValue& value);
Result<std::int64_t> stored_i64(const StoredValue& value);
// Reads the reader's next value as a list of strings.
Result<std::vector<std::string>> stored_string_list(StoredReader& reader);

// "missing field `{}` at line … column …", placed at the end of the object.
Error missing_field(std::string_view name, TextPlace object_end);

// The temporary sibling a file is written to before it replaces the file: its extension
// becomes "json.tmp" (project.json is written as project.json.tmp).
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Reads a stored file beneath the project folder, no link followed, and checks its JSON:
// "Could not read {path}: {reason}" (a link on the way, a FIFO or anything else that is not a
// regular file, a file larger than `limit`, bytes that are not UTF-8, an error of the system)
// or "{path} is damaged: {fault}". When `missing` is given, a file that does not exist (or a
// folder on its way) is no error: it is set and the text is empty.
Result<std::string> read_stored_file(const std::filesystem::path& project,
                                     const std::filesystem::path& relative, std::uint64_t limit,
                                     bool* missing = nullptr);

// Replaces a stored file beneath the project folder through its temporary sibling, flushed,
// renamed and the folder flushed, no link followed: "Could not save {path}: {reason}".
Result<void> write_stored_file(const std::filesystem::path& project,
                               const std::filesystem::path& relative, std::string_view text);

}  // namespace gd

// The project store's JSON files: a strict reader that names the line and column of every
// fault, typed field readers for records, and the durable replace-by-rename writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace gd {

// Where a value ends in the text: line from 1, column of its last character from 1 (0 on an
// empty line), counted in characters.
struct TextPlace {
  int line = 1;
  int column = 0;
};

// One JSON value as read from a stored file, with the place where it ends.
struct StoredValue {
  enum class Kind { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  bool integral = false;  // a number written without fraction or exponent
  std::string text;       // a string's content, or a number as written
  std::vector<StoredValue> items;
  std::vector<std::pair<std::string, StoredValue>> members;  // in file order
  TextPlace end;

  // Declared here and defaulted where the member type is complete, so that every compiler
  // accepts a value holding a list of (name, value) pairs of its own type.
  StoredValue();
  StoredValue(const StoredValue&);
  StoredValue(StoredValue&&) noexcept;
  StoredValue& operator=(const StoredValue&);
  StoredValue& operator=(StoredValue&&) noexcept;
  ~StoredValue();

  // The member's value, or nothing.
  const StoredValue* find(std::string_view key) const;
};

// Reads exactly one JSON value with nothing but JSON white space around it. A key given twice
// in one object is a fault. The error is the fault's description ending in
// "at line {} column {}".
Result<StoredValue> parse_stored_json(std::string_view text);

// "{what} at line {} column {}".
std::string fault_at(std::string_view what, TextPlace place);

// The value's kind for messages: null, boolean `true`, integer `5`, floating point `1.5`,
// string "x", sequence, map.
std::string describe_stored_value(const StoredValue& value);

// Typed field readers: the value, or "invalid type: {value}, expected {what} at line …".
Result<std::string> stored_string(const StoredValue& value);
Result<std::optional<std::string>> stored_optional_string(const StoredValue& value);
Result<std::int64_t> stored_i64(const StoredValue& value);
Result<std::vector<std::string>> stored_string_list(const StoredValue& value);

// "missing field `{}` at line … column …", placed at the end of the object.
Error missing_field(std::string_view name, const StoredValue& object);

// The temporary sibling a file is written to before it replaces the file: its extension
// becomes "json.tmp" (project.json is written as project.json.tmp).
std::filesystem::path temporary_sibling(const std::filesystem::path& path);


}  // namespace gd

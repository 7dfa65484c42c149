// JSON helpers: ordered records, strict reading of stored files, reply and file layouts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gd {

// Records keep their keys in the order they were inserted.
using Json = nlohmann::ordered_json;

// Parses one JSON value. Whitespace may surround it; any other trailing text, a byte-order
// mark or an object key given twice fails. On failure returns nothing and, when `why` is
// given, stores the reader's description of the fault there.
std::optional<Json> parse_json_strict(std::string_view text, std::string* why = nullptr);

// Parses one JSON value leniently (repeated keys: the last wins). Used for arguments the page
// sends, which never repeat keys.
std::optional<Json> parse_json(std::string_view text);

// Compact form for bridge replies and channel events; invalid UTF-8 in texts becomes U+FFFD.
std::string dump_compact(const Json& value);

// Two-space indented form for files the application writes, without a final newline.
std::string dump_pretty(const Json& value);

// Short description of a value's type for argument errors: null, boolean `true`,
// integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_json_value(const Json& value);

}  // namespace gd

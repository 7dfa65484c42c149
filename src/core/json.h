// JSON helpers: ordered records, strict reading of stored files, reply and file layouts.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace gd {

// Records keep their keys in the order they were inserted.
using Json = nlohmann::ordered_json;

// How deep arrays and objects may nest in text that comes from outside. Deeper text is refused
// while it is read: a value nested without end would otherwise exhaust the stack of whatever
// walks it later (copies, dumps, destructors).
inline constexpr int kJsonDepthLimit = 128;

// The fault of text nested deeper than the limit.
std::string json_too_deep_message(int max_depth = kJsonDepthLimit);

// Parses one JSON value with the strict reader of core/json_reader.h. Whitespace may surround
// it; any other trailing text, a byte-order mark, bytes that are not UTF-8, an object key
// given twice, a number beyond the range of a double or nesting deeper than `max_depth` fails.
// On failure returns nothing and, when `why` is given, stores the fault and its place there.
std::optional<Json> parse_json_strict(std::string_view text, std::string* why = nullptr,
                                      int max_depth = kJsonDepthLimit);

// Parses one JSON value leniently (repeated keys: the last wins), refusing nesting deeper than
// `max_depth`. On failure returns nothing and, when `why` is given, stores the fault there.
std::optional<Json> parse_json(std::string_view text, std::string* why = nullptr,
                               int max_depth = kJsonDepthLimit);

// parse_json for readers that never need key order (agent stream lines, model catalogues).
std::optional<nlohmann::json> parse_json_unordered(std::string_view text,
                                                   int max_depth = kJsonDepthLimit);

// A message whose outer fields are wanted even when its payload nests too deep: values deeper
// than `max_depth` are left out and `too_deep` says so, so the message can still be answered.
// Text the JSON reader refuses for its characters alone (an escaped half of a surrogate pair, as
// a pasted half of an emoji gives, or bytes that are not UTF-8) is read once more with each such
// character as U+FFFD, so that the message can be answered, and `unreadable_text` says so.
struct JsonMessage {
  Json value;
  bool too_deep = false;
  bool unreadable_text = false;
};
std::optional<JsonMessage> parse_json_message(std::string_view text,
                                              int max_depth = kJsonDepthLimit);

// Compact form for bridge replies and channel events; invalid UTF-8 in texts becomes U+FFFD.
std::string dump_compact(const Json& value);

// A number as dump_compact writes it, appended to `out`: the shortest text that reads back as
// the same double ("2.5", "3.0", "1e+16"), "null" for one that is not finite.
void append_json_double(std::string& out, double value);

// Two-space indented form for files the application writes, without a final newline.
std::string dump_pretty(const Json& value);

// Short description of a value's type for argument errors: null, boolean `true`,
// integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_json_value(const Json& value);

}  // namespace gd

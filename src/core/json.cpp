// JSON helpers: ordered records, strict reading of stored files, reply and file layouts.
#include "core/json.h"

#include <array>
#include <cmath>

#include "core/json_reader.h"
#include "core/text.h"

namespace gd {
namespace {

struct TooDeep {};

// Whether a parse event opens an array or object below `max_depth` levels.
bool opens_too_deep(int depth, Json::parse_event_t event, int max_depth) {
  return (event == Json::parse_event_t::object_start ||
          event == Json::parse_event_t::array_start) &&
         depth >= max_depth;
}

// The JSON library takes a NUL byte for the end of the text, so "{...}\0anything" would read as
// the value before it. A raw NUL is never valid JSON (inside a string it must be escaped): the
// text is refused, with the byte's place counted from 1.
bool holds_nul(std::string_view text, std::string* why) {
  const size_t at = text.find('\0');
  if (at == std::string_view::npos) return false;
  if (why) *why = "invalid character NUL at byte " + std::to_string(at + 1);
  return true;
}

// Whether the four characters at `p` are hex digits; their value in `value`.
bool read_hex4(std::string_view text, size_t at, unsigned* value) {
  if (at + 4 > text.size()) return false;
  unsigned v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= unsigned(c - 'A' + 10);
    else
      return false;
  }
  *value = v;
  return true;
}

// The text with every escaped surrogate that is not part of a pair written as "\ufffd" and every
// ill-formed UTF-8 sequence as U+FFFD. A backslash stands only inside strings in JSON, so the
// escapes are found without tracking where strings begin.
std::string with_unreadable_characters_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    unsigned unit = 0;
    if (text[i + 1] != 'u' || !read_hex4(text, i + 2, &unit) || unit < 0xD800 || unit > 0xDFFF) {
      out.append(text.substr(i, 2));  // any other escape, kept whole so "\\u" stays itself
      i += 2;
      continue;
    }
    unsigned low = 0;
    if (unit <= 0xDBFF && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
        read_hex4(text, i + 8, &low) && low >= 0xDC00 && low <= 0xDFFF) {
      out.append(text.substr(i, 12));
      i += 12;
      continue;
    }
    out += "\\ufffd";
    i += 6;
  }
  return utf8_lossy(out);
}

std::optional<Json> parse_message_value(std::string_view text, int max_depth, bool* too_deep) {
  // Returning false drops the value; the reader still walks what it drops without recursion.
  auto callback = [too_deep, max_depth](int depth, Json::parse_event_t event, Json&) -> bool {
    if (depth > max_depth) return false;
    if (opens_too_deep(depth, event, max_depth)) {
      *too_deep = true;
      return false;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string json_too_deep_message(int max_depth) {
  return "nested deeper than " + std::to_string(max_depth) + " levels";
}

std::optional<Json> parse_json_strict(std::string_view text, std::string* why, int max_depth) {
  auto read = read_json_text<Json>(
      text, [](JsonReader& reader) -> Result<Json> { return json_tree(reader); }, max_depth);
  if (auto* fault = std::get_if<JsonTextFault>(&read)) {
    if (why) *why = fault->not_utf8 ? "the text is not valid UTF-8" : fault->message;
    return std::nullopt;
  }
  return std::move(std::get<Json>(read));
}

std::optional<Json> parse_json(std::string_view text, std::string* why, int max_depth) {
  if (holds_nul(text, why)) return std::nullopt;
  auto callback = [max_depth](int depth, Json::parse_event_t event, Json&) -> bool {
    if (opens_too_deep(depth, event, max_depth)) throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const TooDeep&) {
    if (why) *why = json_too_deep_message(max_depth);
  } catch (const nlohmann::json::exception& e) {
    if (why) *why = e.what();
  }
  return std::nullopt;
}

std::optional<nlohmann::json> parse_json_unordered(std::string_view text, int max_depth) {
  if (holds_nul(text, nullptr)) return std::nullopt;
  auto callback = [max_depth](int depth, nlohmann::json::parse_event_t event,
                              nlohmann::json&) -> bool {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    if (opens && depth >= max_depth) throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), callback);
  } catch (const TooDeep&) {
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

std::optional<JsonMessage> parse_json_message(std::string_view text, int max_depth) {
  if (holds_nul(text, nullptr)) return std::nullopt;
  JsonMessage message;
  if (auto value = parse_message_value(text, max_depth, &message.too_deep)) {
    message.value = std::move(*value);
    return message;
  }
  const std::string repaired = with_unreadable_characters_replaced(text);
  if (repaired == text) return std::nullopt;
  message.too_deep = false;
  auto value = parse_message_value(repaired, max_depth, &message.too_deep);
  if (!value) return std::nullopt;
  message.value = std::move(*value);
  message.unreadable_text = true;
  return message;
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The JSON library's own writer of a double, without a value and a writer made around it.
  std::array<char, 64> buffer{};
  char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + json_quote(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace gd

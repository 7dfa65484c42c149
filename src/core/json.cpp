// JSON helpers: ordered records, strict reading of stored files, reply and file layouts.
#include "core/json.h"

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
  // Returning false drops the value; the reader still walks what it drops without recursion.
  auto callback = [&message, max_depth](int depth, Json::parse_event_t event, Json&) -> bool {
    if (depth > max_depth) return false;
    if (opens_too_deep(depth, event, max_depth)) {
      message.too_deep = true;
      return false;
    }
    return true;
  };
  try {
    message.value = Json::parse(text.begin(), text.end(), callback);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (message.value.is_discarded()) return std::nullopt;
  return message;
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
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

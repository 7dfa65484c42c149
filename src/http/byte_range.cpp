// The one reader of Range headers, with the two readings the application's doors need.
#include "http/byte_range.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace gd {
namespace {

// Only spaces and tabs are stripped; any other whitespace stays and later fails the number parse.
std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Tab or printable ASCII only; one control byte or byte above 0x7E makes parse_range ignore the
// header. Empty text passes.
bool is_visible_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

// An unsigned decimal of at most 64 bits, digits only.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars takes no sign or spaces, and a value past 64 bits gives an error, so "+5", " 5" and
  // "99999999999999999999" all give nothing.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeRequest parse_range(const std::string* header, std::uint64_t size, RangeReading reading) {
  const RangeRequest whole{RangeAnswer::whole, 0, size};
  const bool lenient = reading == RangeReading::lenient;
  if (!header || !is_visible_text(*header)) return whole;
  std::string_view ranges = trim_spaces(*header);
  constexpr std::string_view kUnit = "bytes=";
  if (ranges.substr(0, kUnit.size()) != kUnit) return whole;
  ranges.remove_prefix(kUnit.size());
  // Lenient: "bytes=0-9, 20-29" is read as "0-9"; standard: the whole resource.
  if (auto comma = ranges.find(','); comma != std::string_view::npos) {
    if (!lenient) return whole;
    ranges = ranges.substr(0, comma);
  }
  ranges = trim_spaces(ranges);
  auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = ranges.substr(0, dash);
  const std::string_view last_text = ranges.substr(dash + 1);
  std::optional<std::uint64_t> first = parse_u64(first_text);
  std::optional<std::uint64_t> last = parse_u64(last_text);
  // Read the standard way, a bound that is written but is not a number spoils the header.
  if (!lenient && ((!first && !first_text.empty()) || (!last && !last_text.empty()))) return whole;

  RangeRequest answer{RangeAnswer::unsatisfiable, 0, 0};
  // "bytes=-" names neither bound, so both readings serve the whole resource.
  if (!first && !last) {
    return whole;
  } else if (!first) {
    // The last n bytes.
    const std::uint64_t n = std::min(*last, size);
    // Size 100, "bytes=-30": first byte 70, length 30. "bytes=-0" or an empty resource leaves n at
    // 0 and the answer unsatisfiable.
    if (n > 0) answer = {RangeAnswer::partial, size - n, n};
  } else if (last && *last < *first) {
    return whole;
  } else if (*first < size) {
    // Size 100, "bytes=90-200": the end clamps to 99, so length 10. A first byte at or past the
    // size stays unsatisfiable.
    const std::uint64_t end = std::min(last.value_or(size - 1), size - 1);
    answer = {RangeAnswer::partial, *first, end - *first + 1};
  }
  if (answer.answer == RangeAnswer::unsatisfiable && lenient) return whole;
  return answer;
}

}  // namespace gd

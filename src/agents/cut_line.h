// An agent's output line cut short at the line limit, closed into the JSON text it began.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gd {

// The start of a JSON text closed so that it parses: a string cut inside is ended where it was
// cut (less an escape cut in half, or a lone first half of a surrogate pair), a number, literal,
// or key cut inside is left out with its member, a dangling comma or colon is mended, and every
// open object and array is closed. Nothing when the start is not the start of one JSON object
// or array (text after a complete value, a syntax error, nothing open).
std::optional<std::string> close_cut_json(std::string_view start);

}  // namespace gd

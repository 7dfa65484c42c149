// The page's permission grant: which of the shell's own services ("plugin:{service}|{command}")
// the window "main" may call, and the URL scope of the opener.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gd {

// True when the command key is an allowed row for a window with this label.
bool grant_allows(std::string_view command_key, std::string_view window_label);

// Every allowed command key, in table order (98 rows).
const std::vector<std::string>& granted_commands();

// True when the opener scope allows the URL ("mailto:*", "tel:*", "http://*", "https://*").
bool opener_scope_allows(std::string_view url);

// The refusal of a shell command outside the grant.
std::string grant_refusal(std::string_view command_key, std::string_view window_label);

}  // namespace gd

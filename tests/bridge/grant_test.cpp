// The page's grant: allowed and refused shell commands, window labels, and the opener scope.
#include "bridge/grant.h"

#include <gtest/gtest.h>

namespace gd {
namespace {

// The row count is pinned, so adding a row to the grant or removing one must also update this
// number.
TEST(Grant, TableHasItsRows) { EXPECT_EQ(granted_commands().size(), 99u); }

// Keys are matched exactly, so an upper-case plugin name, a trailing space or a missing "plugin:"
// prefix is refused. Only some commands of a plugin are allowed, as the window and opener rows
// show.
TEST(Grant, AllowedAndRefusedKeys) {
  const std::pair<const char*, bool> cases[] = {
      {"plugin:app|version", true},
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", true},
      {"plugin:dialog|message", true},
      {"plugin:opener|open_url", true},
      {"plugin:opener|reveal_item_in_dir", true},
      {"plugin:event|listen", true},
      {"plugin:window|start_dragging", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:menu|set_as_help_menu_for_nsapp", true},
      {"plugin:preview|live", true},
      {"plugin:preview|release", false},
      {"plugin:window|close", false},
      {"plugin:window|set_size", false},
      {"plugin:webview|create_webview", false},
      {"plugin:opener|open_path", false},
      {"plugin:deep-link|get_current", false},
      {"plugin:App|version", false},
      {"plugin:app|version ", false},
      {"app|version", false},
      {"settings_get", false},
  };
  for (auto [key, allowed] : cases) EXPECT_EQ(grant_allows(key, "main"), allowed) << key;
}

// The label must be exactly "main": a change of case, a suffix, an empty label or another window
// is refused, even for an allowed key. The refusal text names both the key and the window.
TEST(Grant, OnlyTheWindowMain) {
  for (const char* label : {"Main", "main2", "", "preview"})
    EXPECT_FALSE(grant_allows("plugin:app|version", label)) << label;
  EXPECT_EQ(grant_refusal("plugin:window|close", "main"),
            "plugin:window|close is not allowed for the window main");
}

// Only web, mail and phone schemes pass, and the scheme is compared without regard to case. Local
// files, scripts, the app's own scheme, other schemes and text that is not a URL are refused.
TEST(Grant, OpenerScope) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/docs", true},
      {"http://example.org", true},
      {"HTTPS://example.org", true},
      {"mailto:a@b.c", true},
      {"tel:+123", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"gdapp://localhost/index.html", false},
      {"ftp://example.org", false},
      {"not a url", false},
      {"", false},
  };
  for (auto [url, allowed] : cases) EXPECT_EQ(opener_scope_allows(url), allowed) << url;
}

}  // namespace
}  // namespace gd

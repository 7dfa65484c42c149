// The page's permission grant: which of the shell's own services ("plugin:{service}|{command}")
// the window "main" may call, and the URL scope of the opener.
#include "bridge/grant.h"

#include <algorithm>
#include <unordered_set>

#include "core/url.h"

namespace gd {
namespace {

// One service and the commands the grant opens on it. granted_commands joins the two names into
// keys, so each name must be spelled exactly as the page sends it.
struct ServiceRows {
  const char* service;
  std::vector<const char*> commands;
};

// The table is built on the first call and kept for the program's life. Its row order is the order
// in which granted_commands lists the keys.
const std::vector<ServiceRows>& rows() {
  static const std::vector<ServiceRows> kRows = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      // The page's own: which project's composition plays in a preview frame.
      {"preview", {"live"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "start_dragging",
        "theme",
        "title"}},
  };
  return kRows;
}

}  // namespace

// Builds every key once, on the first call, as "plugin:" + service + "|" + command. For example,
// the row "dialog" with its command "open" gives "plugin:dialog|open". A function-local static is
// initialised only once, even when the first calls come from several threads.
const std::vector<std::string>& granted_commands() {
  static const std::vector<std::string> kKeys = [] {
    std::vector<std::string> keys;
    for (const auto& service : rows())
      for (const char* command : service.commands)
        keys.push_back(std::string("plugin:") + service.service + "|" + command);
    return keys;
  }();
  return kKeys;
}

bool grant_allows(std::string_view command_key, std::string_view window_label) {
  // The one capability covers the window labelled exactly "main".
  if (window_label != "main") return false;
  // The hash set is built from the same list, on the first call that gets past the label check.
  // Each later lookup is then one probe instead of a scan. Keys are matched byte for byte, so
  // "plugin:Dialog|open" is refused.
  static const std::unordered_set<std::string> kSet(granted_commands().begin(),
                                                    granted_commands().end());
  // The key is copied into a std::string because this set, with its default hash, only looks up
  // std::string values.
  return kSet.count(std::string(command_key)) > 0;
}

bool opener_scope_allows(std::string_view url) {
  // Each allow pattern is a scheme prefix followed by "*", which matches anything; the URL is
  // compared in its serialized form, so "HTTPS://x" counts as "https://x".
  auto parsed = parse_url(url);
  // An address that parse_url cannot read is refused outright. It is never matched as raw text.
  if (!parsed) return false;
  const std::string text = parsed->serialize();
  static const char* const kPrefixes[] = {"mailto:", "tel:", "http://", "https://"};
  return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                     [&](const char* p) { return text.rfind(p, 0) == 0; });
}

// Names both the command and the label. For example, "plugin:fs|read" from the window "other"
// gives "plugin:fs|read is not allowed for the window other".
std::string grant_refusal(std::string_view command_key, std::string_view window_label) {
  return std::string(command_key) + " is not allowed for the window " + std::string(window_label);
}

}  // namespace gd

// The application's fixed configuration: identity, the window "main", the page's
// content-security policy and the default window icon.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gd {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Glimmerdeck";
  int width = 1280, height = 820;
  int min_width = 900, min_height = 600;
  bool hidden_title = true;       // the title bar lies over the page and shows no text
  bool drag_drop_enabled = true;  // dropped files reach the page as drag events
  bool incognito = false;         // the web view keeps its storage between runs
};

struct AppConfig {
  std::string product_name = "Glimmerdeck";
  std::string version = GD_VERSION;                             // CMake's project version
  int version_major = 0, version_minor = 0, version_patch = 0;  // filled from `version`
  std::string identifier = "app.glimmerdeck.desktop";
  std::string package_name = "glimmerdeck-desktop";
  std::string description = "Describe a video, watch it get made, export an MP4.";
  std::vector<std::string> authors = {"Glimmerdeck"};
  WindowConfig window;
  std::string asset_scope = "$APPDATA/**";
  std::string deep_link_json;  // {"desktop":{"schemes":["glimmerdeck"]}}
  std::vector<std::string> deep_link_schemes = {"glimmerdeck"};
  std::vector<std::uint8_t> icon_rgba;  // 32 x 32 RGBA, row by row from the top
};

// Builds the configuration. Throws when a constant does not parse (the version text), which
// start-up turns into exit status 101.
AppConfig build_app_context();

// Splits "major.minor.patch" (digits only, no pre-release or build part); throws otherwise.
std::array<int, 3> parse_semver(const std::string& text);

// The page's content-security policy. `script_hashes` are appended to script-src;
// `media_origin` (the loopback media endpoint, may be empty) to media-src. Only the sources the
// page uses are listed. The page carries its own copy of its font, so the web-font service's
// origins are not in the policy.
std::string page_csp(const std::vector<std::string>& script_hashes,
                     const std::string& media_origin);

// The default window icon: a near-black rounded square with transparent corners holding a
// white play triangle with a fading trail to its left.
std::vector<std::uint8_t> default_icon_rgba();

}  // namespace gd

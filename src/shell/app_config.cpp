// The application's fixed configuration: identity, the window "main", the page's
// content-security policy and the default window icon.
#include "shell/app_config.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "service/vendor.h"

namespace gd {

std::array<int, 3> parse_semver(const std::string& text) {
  std::array<int, 3> parts{};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == pos || end - pos > 9 || (end - pos > 1 && text[pos] == '0'))
      throw std::runtime_error("the version " + text + " is not major.minor.patch");
    parts[i] = std::stoi(text.substr(pos, end - pos));
    if (i < 2) {
      if (end >= text.size() || text[end] != '.')
        throw std::runtime_error("the version " + text + " is not major.minor.patch");
      pos = end + 1;
    } else if (end != text.size()) {
      throw std::runtime_error("the version " + text + " is not major.minor.patch");
    }
  }
  return parts;
}

AppConfig build_app_context() {
  AppConfig config;
  config.deep_link_json = R"({"desktop":{"schemes":["glimmerdeck"]}})";
  auto v = parse_semver(config.version);
  config.version_major = v[0];
  config.version_minor = v[1];
  config.version_patch = v[2];
  config.icon_rgba = default_icon_rgba();
  return config;
}

std::string page_csp(const std::vector<std::string>& script_hashes,
                     const std::string& media_origin) {
  std::string script_src = "script-src 'self' 'unsafe-inline'";
  for (const auto& hash : script_hashes) script_src += " " + hash;
  // Media play from the loopback listener (WebKitGTK plays none from a custom scheme) and the
  // vendor's clip previews. The http forms of the schemes ("http://asset.localhost") are not
  // listed: WebKit takes them for port 80 of this computer.
  std::string media_src = std::string("media-src https://") + kVendorHost;
  if (!media_origin.empty()) media_src += " " + media_origin;
  const std::string directives[] = {
      "default-src 'self'",
      script_src,
      // The bridge travels as script messages, which no policy governs.
      "connect-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      // The page's own pictures, inline ones and the chat's thumbnails through the asset scheme.
      "img-src 'self' data: asset:",
      media_src,
      // Only the scheme itself: its http form names port 80 of this computer.
      "frame-src gdpreview:",
  };
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::vector<std::uint8_t> default_icon_rgba() {
  constexpr int kSize = 32;
  std::vector<std::uint8_t> px(kSize * kSize * 4, 0);
  auto put = [&](int x, int y, int r, int g, int b, int a) {
    auto* p = &px[(y * kSize + x) * 4];
    p[0] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(b);
    p[3] = static_cast<std::uint8_t>(a);
  };
  const double radius = 7.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Rounded square: outside the corner circles stays transparent.
      double cx = std::clamp(x + 0.5, radius, kSize - radius);
      double cy = std::clamp(y + 0.5, radius, kSize - radius);
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d > radius) continue;
      int r = 20, g = 20, b = 20;
      // Play triangle pointing right, tip at x = 24, base at x = 13, height 14.
      double fx = x + 0.5, fy = y + 0.5;
      double half = (24.0 - fx) * 7.0 / 11.0;
      bool in_triangle = fx >= 13.0 && fx <= 24.0 && std::abs(fy - 16.0) <= half;
      // Trail: horizontal bars fading towards the left.
      bool in_trail = fx >= 5.0 && fx < 12.0 && std::abs(fy - 16.0) <= 1.5;
      if (in_triangle) {
        r = g = b = 255;
      } else if (in_trail) {
        double t = (fx - 5.0) / 7.0;  // 0 at the far left, 1 next to the triangle
        int level = static_cast<int>(20 + t * (235 - 20));
        r = g = b = level;
      }
      put(x, y, r, g, b, 255);
    }
  }
  return px;
}

}  // namespace gd

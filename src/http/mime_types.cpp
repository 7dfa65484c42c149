// The one table of content types by file extension.
#include "http/mime_types.h"

namespace gd {
namespace {

// `media` marks the entries still handed out under MimeSet::media.
struct MimeEntry {
  const char* extension;
  const char* type;
  bool media;  // an image, a video, a sound or a font
};

constexpr MimeEntry kTable[] = {
    {"html", "text/html; charset=utf-8", false},
    {"htm", "text/html; charset=utf-8", false},
    {"js", "text/javascript; charset=utf-8", false},
    {"mjs", "text/javascript; charset=utf-8", false},
    {"css", "text/css; charset=utf-8", false},
    {"json", "application/json", false},
    {"txt", "text/plain; charset=utf-8", false},
    {"wasm", "application/wasm", false},
    {"svg", "image/svg+xml", true},
    {"png", "image/png", true},
    {"jpg", "image/jpeg", true},
    {"jpeg", "image/jpeg", true},
    {"gif", "image/gif", true},
    {"webp", "image/webp", true},
    {"avif", "image/avif", true},
    {"ico", "image/x-icon", true},
    {"mp4", "video/mp4", true},
    {"m4v", "video/mp4", true},
    {"mov", "video/quicktime", true},
    {"webm", "video/webm", true},
    {"mp3", "audio/mpeg", true},
    {"m4a", "audio/mp4", true},
    {"aac", "audio/aac", true},
    {"wav", "audio/wav", true},
    {"ogg", "audio/ogg", true},
    {"flac", "audio/flac", true},
    {"aif", "audio/aiff", true},
    {"aiff", "audio/aiff", true},
    {"woff", "font/woff", true},
    {"woff2", "font/woff2", true},
    {"ttf", "font/ttf", true},
    {"otf", "font/otf", true},
};

}  // namespace

std::string mime_type(std::string_view name, MimeSet set) {
  constexpr const char* kUnknown = "application/octet-stream";
  // Only the last path component counts, so "a.b/c" has no extension.
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  // A dot at index 0, as in ".hidden", is not an extension, and neither is a name with no dot.
  if (dot == std::string_view::npos || dot == 0) return kUnknown;
  std::string extension(name.substr(dot + 1));
  // Lowercasing is ASCII-only: "Clip.MP4" gives "mp4" and then "video/mp4".
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& entry : kTable) {
    if (extension != entry.extension) continue;
    // Under MimeSet::media a known non-media extension such as "html" gives the unknown type
    // rather than its own.
    if (set == MimeSet::media && !entry.media) return kUnknown;
    return entry.type;
  }
  return kUnknown;
}

}  // namespace gd

// The preview scheme's requests: the embedded runtime page and files inside a project folder,
// with byte ranges, as a response record the shell sends on.
#include "engine/preview_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/text.h"
#include "projects/projects.h"

namespace gd {
namespace {

constexpr std::string_view kAssetsPrefix = "/assets/";
constexpr std::string_view kRuntimePath = "/runtime.html";

PreviewResponse not_found(std::string body = "Not found") {
  PreviewResponse response;
  response.status = 404;
  response.headers = {{"Content-Type", "text/plain"}};
  response.body = std::move(body);
  return response;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters (not bytes) in `text` from `from` on, counting at most two.
int characters_after(std::string_view text, size_t from) {
  int count = 0;
  for (size_t i = from; i < text.size() && count < 2; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Decodes one path segment's escapes; nothing when an escape is bad or the result is not a
// plain file-name piece.
std::optional<std::string> decode_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if (c == '%' && characters_after(segment, i + 1) >= 2) {
      int hi = hex_value(segment[i + 1]);
      int lo = hex_value(segment[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  if (out == "." || out == "..") return std::nullopt;
  if (out.find('\0') != std::string::npos || out.find('\\') != std::string::npos)
    return std::nullopt;
  return out;
}

std::optional<std::string> real_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Whether `inner` lies inside `outer`, compared by whole components.
bool is_inside(const std::string& outer, const std::string& inner) {
  if (outer == "/") return inner.size() > 1 && inner[0] == '/';
  return inner.size() > outer.size() + 1 && inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == '/';
}

bool is_header_text(std::string_view value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7E))) return false;
  }
  return true;
}

// An unsigned decimal of at most 64 bits, digits only.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

PreviewResponse serve_runtime(const PreviewAssetLookup& lookup_asset,
                              const PreviewOptions& options) {
  std::optional<std::string> page;
  if (lookup_asset) page = lookup_asset("runtime.html");
  if (!page) return not_found(kPreviewRuntimeMissing);
  PreviewResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "text/html; charset=utf-8"},
                      {"Content-Security-Policy", preview_runtime_csp(options.media_origin)},
                      {"Cache-Control", "no-store"}};
  response.body = std::move(*page);
  return response;
}

PreviewResponse serve_project_file(const ProjectStore& store, std::string_view rest,
                                   std::optional<std::string_view> range_header) {
  std::string_view id = rest;
  std::string_view file_path;
  if (auto slash = rest.find('/'); slash != std::string_view::npos) {
    id = rest.substr(0, slash);
    file_path = rest.substr(slash + 1);
  }
  if (range_header && !is_header_text(*range_header)) range_header.reset();

  auto project = project_dir(store, id);
  if (!project) return not_found();

  std::filesystem::path built = *project;
  size_t pos = 0;
  while (pos <= file_path.size()) {
    size_t next = file_path.find('/', pos);
    if (next == std::string_view::npos) next = file_path.size();
    std::string_view segment = file_path.substr(pos, next - pos);
    pos = next + 1;
    if (segment.empty()) continue;
    auto decoded = decode_segment(segment);
    if (!decoded) return not_found();
    // A decoded '/' separates components and a leading one restarts the path; the
    // containment test below catches wherever that leads.
    built /= *decoded;
  }

  auto root = real_path(*project);
  auto file = real_path(built);
  if (!root || !file || !is_inside(*root, *file)) return not_found();

  // Non-blocking, so a FIFO put in place after the checks cannot stall the caller; the
  // descriptor's own status decides what is served.
  int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return not_found();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_found();
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);

  PreviewResponse response;
  std::string name = std::filesystem::path(*file).filename().native();
  response.headers = {{"Content-Type", preview_mime_type(name)},
                      {"Accept-Ranges", "bytes"},
                      {"Cache-Control", "no-store"},
                      {"Access-Control-Allow-Origin", "*"}};
  std::optional<PreviewRange> range;
  if (range_header) range = parse_byte_range(*range_header, size);
  if (range) {
    response.status = 206;
    response.headers.emplace_back("Content-Range",
                                  fmt("bytes {}-{}/{}", std::to_string(range->start),
                                      std::to_string(range->end), std::to_string(size)));
    response.file =
        std::make_shared<FileSpan>(fd, *file, range->start, range->end - range->start + 1);
  } else {
    response.status = 200;
    response.file = std::make_shared<FileSpan>(fd, *file, 0, size);
  }
  return response;
}

}  // namespace

std::string preview_runtime_csp(const std::optional<std::string>& media_origin) {
  // The composition's base address points at the loopback route, so its images and fonts
  // come from there as well as its video and audio.
  std::string sources = std::string("gdpreview: ") + kPreviewHttpOrigin;
  if (media_origin) sources += " " + *media_origin;
  return "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval'; style-src 'unsafe-inline'; "
         "img-src data: blob: " +
         sources + "; media-src data: blob: " + sources + "; font-src data: " + sources;
}

std::string preview_mime_type(std::string_view name) {
  auto dot = name.rfind('.');
  // A name that only begins with '.' has no extension.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const std::pair<const char*, const char*> table[] = {
      {"png", "image/png"},       {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},       {"webp", "image/webp"},  {"avif", "image/avif"},
      {"svg", "image/svg+xml"},   {"mp4", "video/mp4"},    {"m4v", "video/mp4"},
      {"mov", "video/quicktime"}, {"webm", "video/webm"},  {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},       {"wav", "audio/wav"},    {"ogg", "audio/ogg"},
      {"woff", "font/woff"},      {"woff2", "font/woff2"}, {"ttf", "font/ttf"},
      {"otf", "font/otf"},
  };
  for (const auto& [e, type] : table)
    if (ext == e) return type;
  return "application/octet-stream";
}

std::optional<PreviewRange> parse_byte_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  std::string_view first_range = header.substr(kUnit.size());
  first_range = first_range.substr(0, first_range.find(','));
  first_range = trim_ascii(first_range);
  auto dash = first_range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto start = parse_u64(first_range.substr(0, dash));
  auto end = parse_u64(first_range.substr(dash + 1));
  const std::uint64_t last = size == 0 ? 0 : size - 1;
  PreviewRange range;
  if (!start && !end) return std::nullopt;
  if (start && !end) {
    range = {*start, last};
  } else if (!start) {
    range = {*end > size ? 0 : size - *end, last};
  } else {
    range = {*start, std::min(*end, last)};
  }
  if (range.start <= range.end && range.end < size) return range;
  return std::nullopt;
}

PreviewResponse serve_preview_request(const ProjectStore& store, const PreviewRequest& request,
                                      const PreviewAssetLookup& lookup_asset,
                                      const PreviewOptions& options) {
  std::string_view path = request.target;
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";
  if (path.substr(0, kAssetsPrefix.size()) == kAssetsPrefix)
    return serve_project_file(store, path.substr(kAssetsPrefix.size()), request.range);
  if (path == kRuntimePath) return serve_runtime(lookup_asset, options);
  return not_found();
}

std::string preview_body_bytes(const PreviewResponse& response) {
  return response.file ? response.file->read_all() : response.body;
}

}  // namespace gd

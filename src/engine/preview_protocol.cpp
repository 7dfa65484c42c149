// The preview scheme's requests: the embedded runtime page and its script, and files inside a
// project folder, named by the project's preview token, with byte ranges, as a response record
// the shell sends on.
#include "engine/preview_protocol.h"

#include "core/paths.h"
#include "core/text.h"
#include "core/url.h"
#include "http/mime_types.h"
#include "projects/projects.h"

namespace gd {
namespace {

constexpr std::string_view kAssetsPrefix = "/assets/";
constexpr std::string_view kRuntimePath = "/runtime.html";
constexpr std::string_view kRuntimeScriptPath = "/runtime.js";
// The application's own records in a project folder (metadata, chat): never the preview's.
constexpr std::string_view kProjectDataFolder = ".glimmerdeck";

// True when `relative`, a path inside the project folder, lies in its records folder.
bool in_project_data(const std::filesystem::path& relative) {
  return !relative.empty() && *relative.begin() == kProjectDataFolder;
}

HttpResponse not_found(std::string body = "Not found") {
  HttpResponse response;
  response.status = 404;
  response.headers = {{"Content-Type", "text/plain"}};
  response.body = std::move(body);
  return response;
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

HttpResponse serve_runtime(const PreviewAssetLookup& lookup_asset, const PreviewOptions& options) {
  std::optional<std::string> page;
  if (lookup_asset) page = lookup_asset("runtime.html");
  if (!page) return not_found(kPreviewRuntimeMissing);
  HttpResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "text/html; charset=utf-8"},
                      {"Content-Security-Policy", preview_runtime_csp(options.media_origin)},
                      {"Cache-Control", "no-store"}};
  response.body = std::move(*page);
  return response;
}

// The runtime page's script, the same bytes for every frame while the application runs (the
// page names it with a version key made from its content): the web view keeps one copy for all
// the preview's frames instead of fetching and parsing 3 MB for each project's fresh document.
HttpResponse serve_runtime_script(const PreviewAssetLookup& lookup_asset) {
  std::optional<std::string> script;
  if (lookup_asset) script = lookup_asset("runtime.js");
  if (!script) return not_found(kPreviewRuntimeMissing);
  HttpResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "text/javascript; charset=utf-8"},
                      {"Cache-Control", "max-age=31536000, immutable"},
                      {"X-Content-Type-Options", "nosniff"}};
  response.body = std::move(*script);
  return response;
}

HttpResponse serve_project_file(const ProjectStore& store, const PreviewGrants& grants,
                                std::string_view rest, const HttpRequest& request) {
  std::string_view token = rest;
  std::string_view file_path;
  if (auto slash = rest.find('/'); slash != std::string_view::npos) {
    token = rest.substr(0, slash);
    file_path = rest.substr(slash + 1);
  }

  // Every composition plays from the same opaque origin and may write any address, so the
  // address itself must say which preview asks: only the project's own token opens its folder.
  auto id = grants.project_of(token);
  if (!id) return not_found();
  auto project = project_dir(store, *id);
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
  auto file = real_path_inside(*project, built);
  if (!root || !file) return not_found();
  // Refused whether the address names the records folder or a link leads into it.
  if (in_project_data(built.lexically_normal().lexically_relative(*project)) ||
      in_project_data(file->lexically_relative(*root)))
    return not_found();

  // Opened without blocking, so a FIFO put in place after the checks cannot stall the caller;
  // the descriptor's own status decides what is served.
  std::uint64_t size = 0;
  auto span = open_regular_file(*file, &size);
  if (!span) return not_found();

  // A project file is data, never a document of the preview's origin: opened as one (an
  // agent-written SVG or HTML in a frame) it runs no script and loads nothing, and its type is
  // never guessed.
  HttpResponse response;
  response.headers = {{"Content-Type", mime_type(file->filename().native(), MimeSet::media)},
                      {"Accept-Ranges", "bytes"},
                      {"Cache-Control", "no-store"},
                      {"Content-Security-Policy", kPreviewFileCsp},
                      {"X-Content-Type-Options", "nosniff"}};
  // The composition plays in a sandboxed frame, whose origin is opaque: a picture it asks for
  // in CORS mode (a texture for a 3D scene, a canvas it reads) comes with the origin "null",
  // and only that request is allowed to read the answer. No other origin is offered the file.
  // Every preview's origin is "null"; the token above keeps each to its own project.
  if (const auto* origin = request.header("Origin"); origin && *origin == "null") {
    response.headers.emplace_back("Access-Control-Allow-Origin", "null");
    response.headers.emplace_back("Vary", "Origin");
  }
  const RangeRequest range = parse_range(request.header("Range"), size, RangeReading::lenient);
  if (range.answer == RangeAnswer::partial) {
    response.status = 206;
    response.headers.emplace_back(
        "Content-Range", fmt("bytes {}-{}/{}", std::to_string(range.first),
                             std::to_string(range.first + range.length - 1), std::to_string(size)));
  } else {
    response.status = 200;
  }
  span->set_span(range.first, range.length);
  response.file = std::move(span);
  return response;
}

}  // namespace

std::string preview_runtime_csp(const std::optional<std::string>& media_origin) {
  // The composition's base address points at the loopback route, so its images and fonts
  // come from there as well as its video and audio. The http form of the scheme's origin
  // (http://gdpreview.localhost) is not listed: this web view serves the scheme as itself, and
  // that name resolves to port 80 of this computer, where any local server would answer.
  // Of the scheme, scripts come only from the runtime page's own script.
  std::string sources = "gdpreview:";
  if (media_origin) sources += " " + *media_origin;
  return "default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval' "
         "gdpreview://localhost/runtime.js; style-src 'unsafe-inline'; "
         "img-src data: blob: " +
         sources + "; media-src data: blob: " + sources + "; font-src data: " + sources;
}

bool is_preview_document_path(std::string_view path) {
  return path.substr(0, path.find_first_of("?#")) == kRuntimePath;
}

std::string preview_assets_base(PreviewGrants& grants, std::string_view route_base,
                                std::string_view project_id) {
  return std::string(route_base) + std::string(kAssetsPrefix) + grants.token_for(project_id) + "/";
}

HttpResponse serve_preview_request(const ProjectStore& store, const PreviewGrants& grants,
                                   const HttpRequest& request,
                                   const PreviewAssetLookup& lookup_asset,
                                   const PreviewOptions& options) {
  std::string_view path = request.path;
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "/";
  if (path.substr(0, kAssetsPrefix.size()) == kAssetsPrefix)
    return serve_project_file(store, grants, path.substr(kAssetsPrefix.size()), request);
  if (path == kRuntimePath) return serve_runtime(lookup_asset, options);
  if (path == kRuntimeScriptPath) return serve_runtime_script(lookup_asset);
  return not_found();
}

}  // namespace gd

// The preview scheme "gdpreview" answered from the application's state.
#include "app/preview_scheme.h"

#include "core/url.h"
#include "engine/preview_protocol.h"

namespace gd {

HttpResponse serve_preview(App& app, const HttpRequest& request) {
  if (!app.projects) return text_response(404, "Not found");
  PreviewOptions options;
  // The runtime page may load media from the loopback endpoint's origin.
  if (auto url = parse_url(app.preview_media_base); url && url->host)
    options.media_origin = url->scheme + "://" + *url->host + (url->port ? ":" + *url->port : "");
  auto lookup = [&app](std::string_view name) -> std::optional<std::string> {
    if (!app.embedded_assets) return std::nullopt;
    auto asset = app.embedded_assets(name);
    if (!asset) return std::nullopt;
    return std::move(asset->bytes);
  };
  return serve_preview_request(*app.projects, app.preview_grants, request, lookup, options);
}

}  // namespace gd

// The preview scheme "gdpreview" answered from the application's state: the projects root, the
// embedded runtime page and the loopback media origin.
#pragma once

#include "app/app.h"
#include "http/http_message.h"

namespace gd {

// The project preview handler over the application's projects; 404 before they exist.
HttpResponse serve_preview(App& app, const HttpRequest& request);

}  // namespace gd

// The Linux shell: the UI queue, events and channels to the page, the opener, and the window
// "main" with its web view, schemes and navigation rules.
#include "shell/gtk/gtk_shell.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "app/account_links.h"
#include "app/preview_scheme.h"
#include "core/text.h"
#include "engine/preview_protocol.h"
#include "http/asset_protocol.h"
#include "service/deep_links.h"
#include "service/vendor.h"
#include "shell/gtk/bridge_shim_source.h"
#include "shell/gtk/glib_handle.h"
#include "shell/gtk/span_stream.h"
#include "shell/gtk/view_network.h"

namespace gd {
namespace {

// The page's receiver of a batch of deliveries, called with the batch's JSON text as `t`.
constexpr const char* kReceiveBody = "__GD_RECEIVE__.m(t);";

class PageChannel : public Channel {
 public:
  // Made while the page that asked for it shows (for a task command, as its thread starts).
  PageChannel(GtkShell& shell, long long id)
      : shell_(shell), id_(id), generation_(shell.page_generation()) {}
  // Deliveries reach the page in the order they were sent, and once one is lost (its page has
  // gone) so is every later one: the count of those its receiver ran marks how far it got.
  std::uint64_t delivery_mark() const override {
    if (shell_.page_generation() != generation_) return UINT64_MAX;
    return counts_->sent.load();
  }
  bool delivered(std::uint64_t mark) const override { return counts_->delivered.load() >= mark; }
  void send(const Json& event) override {
    const std::string payload = dump_compact(event);
    const std::string id = std::to_string(id_);
    std::string delivery;
    delivery.reserve(payload.size() + id.size() + 3);
    delivery += '[';
    delivery += id;
    delivery += ',';
    delivery += payload;
    delivery += ']';
    counts_->sent.fetch_add(1);
    shell_.queue_delivery(std::move(delivery), generation_,
                          [counts = counts_] { counts->delivered.fetch_add(1); });
  }

 private:
  struct Counts {
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> delivered{0};
  };
  GtkShell& shell_;
  long long id_;
  std::uint64_t generation_;
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

// --- schemes ---

HttpRequest to_http_request(WebKitURISchemeRequest* request) {
  HttpRequest r;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  r.uri = webkit_uri_scheme_request_get_uri(request);
  // The path as sent, still percent-encoded.
  if (GUriRef uri{g_uri_parse(r.uri.c_str(), G_URI_FLAGS_ENCODED, nullptr)}) {
    r.path = g_uri_get_path(uri.get());
  } else {
    const char* path = webkit_uri_scheme_request_get_path(request);
    r.path = path ? path : "/";
  }
  if (r.path.empty()) r.path = "/";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      r.headers.emplace_back(name, value);
  }
  return r;
}

void finish_scheme_request(WebKitURISchemeRequest* request, HttpResponse response) {
  GObjectRef<GInputStream> stream;
  gint64 length = 0;
  const bool head = std::string(webkit_uri_scheme_request_get_http_method(request)
                                    ? webkit_uri_scheme_request_get_http_method(request)
                                    : "GET") == "HEAD";
  if (response.file && !head) {
    // Streamed from the descriptor the handler checked, as WebKit reads it.
    length = static_cast<gint64>(response.file->length());
    stream = GObjectRef<GInputStream>::adopt(new_span_stream(response.file));
  } else {
    if (head) response.body.clear();
    length = static_cast<gint64>(response.body.size());
    GBytesRef data(g_bytes_new(response.body.data(), response.body.size()));
    stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(data.get()));
  }
  auto answer = GObjectRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), length));
  WebKitURISchemeResponse* r = answer.get();
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status), nullptr);
  std::string content_type = "application/octet-stream";
  if (const auto* type = response.header("Content-Type")) content_type = *type;
  webkit_uri_scheme_response_set_content_type(r, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Length") continue;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // With headers set, WebKit takes the type from them only.
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(r, headers);
  webkit_uri_scheme_request_finish_with_response(request, r);
}

void on_page_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* assets = static_cast<AssetService*>(data);
  GtkShell::test_log(std::string("page-request ") + webkit_uri_scheme_request_get_path(request));
  finish_scheme_request(request, serve_page_request(*assets, to_http_request(request)));
}

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  finish_scheme_request(request,
                        serve_asset_request(to_http_request(request), shell->app().data_dir));
}

void on_preview_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  // The runtime page's own files, for the tests that count how often the web view asks for them
  // (a project's files are not named: their addresses carry the project's token).
  if (const char* path = webkit_uri_scheme_request_get_path(request);
      path && g_str_has_prefix(path, "/runtime"))
    GtkShell::test_log(std::string("preview-request ") + path);
  finish_scheme_request(request, serve_preview(shell->app(), to_http_request(request)));
}

// --- navigation ---

bool scheme_is(const char* uri, const char* scheme) {
  size_t n = std::strlen(scheme);
  return g_ascii_strncasecmp(uri, scheme, n) == 0 && uri[n] == ':';
}

// Of the preview scheme's addresses only the runtime page is a document: a project file (an
// agent-written SVG or HTML) never loads in a frame, where it would share the preview's origin.
bool preview_document_allowed(const char* uri) {
  const GUriRef parsed{g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr)};
  return parsed && is_preview_document_path(g_uri_get_path(parsed.get()));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The top frame never leaves the application's page: a document for it from anywhere else
    // (a project's file opened by a link with target "_top", say) is never shown.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (static_cast<GtkShell*>(data)->shows_page(uri)) return FALSE;
    GtkShell::test_log(std::string("navigation-refused ") + (uri ? uri : ""));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window: links to the web were already handed to the browser by the page's
    // link rule; everything else that asks for a new window is refused.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Only the application's own page and the preview's runtime page load in the web view.
  if (uri && (scheme_is(uri, kPageScheme) ||
              (scheme_is(uri, kPreviewScheme) && preview_document_allowed(uri)) ||
              g_str_has_prefix(uri, "about:"))) {
    webkit_policy_decision_use(decision);
  } else {
    GtkShell::test_log(std::string("navigation-refused ") + (uri ? uri : ""));
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    static_cast<GtkShell*>(data)->on_page_committed();
    // A top-frame document that is not the application's page (one without a response to
    // refuse, such as about:blank) is replaced by the page at once.
    const char* uri = webkit_web_view_get_uri(view);
    if (!static_cast<GtkShell*>(data)->shows_page(uri)) {
      GtkShell::test_log(std::string("document-replaced ") + (uri ? uri : ""));
      static_cast<GtkShell*>(data)->load_page();
    }
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    GtkShell::test_log("page-loaded");
    static_cast<GtkShell*>(data)->on_page_loaded();
  }
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  static_cast<GtkShell*>(data)->remember_press(event);
  return FALSE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  // Anything but a string gets the automatic reply, no value.
  if (!jsc_value_is_string(value)) return TRUE;
  GChars text(jsc_value_to_string(value));
  static_cast<GtkShell*>(data)->on_script_message(text.get(), reply);
  return TRUE;
}

// --- window buttons over the page ---

GtkWidget* window_button(const char* icon, const char* tooltip, GCallback handler, gpointer data) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_focus(button, FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(button), "titlebutton");
  g_signal_connect(button, "clicked", handler, data);
  return button;
}

std::filesystem::path xdg_dir(const char* (*fn)()) { return std::filesystem::path(fn()); }

}  // namespace

// ---------------------------------------------------------------------------------------------

void GtkShell::test_log(const std::string& line) {
#ifdef GD_TEST_HOOKS
  if (const char* path = std::getenv("GLIMMERDECK_TEST_LOG"); path && *path) {
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
  }
#else
  (void)line;
#endif
}

void GtkShell::post_to_ui(std::function<void()> fn) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(Item{std::move(fn), {}, 0, {}});
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::drain_queue, this, nullptr);
  }
}

void GtkShell::queue_delivery(std::string json_array, std::uint64_t generation,
                              std::function<void()> delivered) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(Item{{}, std::move(json_array), generation, std::move(delivered)});
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::drain_queue, this, nullptr);
  }
}

gboolean GtkShell::drain_queue(gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  std::deque<Item> items;
  {
    std::lock_guard lock(self->queue_mutex_);
    items.swap(self->queue_);
    self->drain_scheduled_ = false;
  }
  // Consecutive deliveries travel to the page as one function call whose argument is one JSON
  // text: the page parses the whole batch at once. The text goes as a value of its own, so it
  // is neither quoted here nor read as a script literal by the page.
  std::string batch;
  // Of the deliveries in the batch: told once the page's receiver has run. A web process that
  // has ended (or ends before it runs the call) answers with an error, and they are not told.
  auto handed = std::make_unique<Handed>();
  auto flush = [&] {
    if (batch.empty()) return;
    batch += ']';
    if (self->view_) {
      GVariantBuilder args;
      g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&args, "{sv}", "t", g_variant_new_string(batch.c_str()));
      const bool told = !handed->empty();
      webkit_web_view_call_async_javascript_function(
          self->view_, kReceiveBody, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
          told ? &GtkShell::on_batch_received : nullptr, told ? handed.release() : nullptr);
    }
    batch.clear();
    handed = std::make_unique<Handed>();
  };
  for (auto& item : items) {
    if (item.fn) {
      flush();
      item.fn();
    } else if (item.generation != 0 && item.generation != self->page_generation()) {
      // A channel of a page that has gone: its events have no one to reach.
      test_log("delivery-dropped " + item.delivery);
      continue;
    } else {
      batch += batch.empty() ? '[' : ',';
      batch += item.delivery;
      if (item.delivered) handed->push_back(std::move(item.delivered));
    }
  }
  flush();
  return G_SOURCE_REMOVE;
}

void GtkShell::on_batch_received(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Handed> handed(static_cast<Handed*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error))
    g_object_unref(value);
  if (error) {
    g_error_free(error);
    return;
  }
  for (auto& delivered : *handed) delivered();
}

Result<std::shared_ptr<Channel>> GtkShell::channel_from_ref(const Json& value) {
  if (auto id = channel_ref_id(value, kChannelPrefix); id && *id > 0)
    return std::shared_ptr<Channel>(std::make_shared<PageChannel>(*this, *id));
  return fail("invalid channel reference: expected a channel the page created, found " +
              describe_json_value(value));
}

void GtkShell::emit_to_main(std::string_view event, const Json& payload) {
  if (!window_alive_.load()) return;
  queue_delivery("[" + json_quote(event) + "," + dump_compact(payload) + "]");
}

void GtkShell::show_main_window() {
  post_to_ui([this] {
    if (!window_) return;
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
  });
}

Result<void> GtkShell::open_url(const std::string& url) {
  GError* error = nullptr;
  const auto context = GObjectRef<GAppLaunchContext>::adopt(user_launch_context());
  if (!g_app_info_launch_default_for_uri(url.c_str(), context.get(), &error)) {
    const GErrorRef owned{error};
    return fail(owned ? owned->message : "Could not open " + url);
  }
  return {};
}

namespace {

// The file: address of a path.
GChars file_uri(const std::filesystem::path& path) {
  auto file = GObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
  return GChars(g_file_get_uri(file.get()));
}

}  // namespace

Result<void> GtkShell::open_path(const std::filesystem::path& path) {
  return open_url(file_uri(path).get());
}

Result<void> GtkShell::reveal_path(const std::filesystem::path& path) {
  const GChars uri = file_uri(path);
  auto bus =
      GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  bool shown = false;
  if (bus) {
    const char* uris[] = {uri.get(), nullptr};
    // A file manager that cannot show the item answers with an error, which is not kept: the
    // folder opens instead.
    GVariantRef reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    shown = reply != nullptr;
  }
  if (shown) return {};
  // No file manager answers the call: open the folder that holds the item.
  return open_path(path.has_parent_path() ? path.parent_path() : path);
}

void GtkShell::attach(App* app, Dispatcher* dispatcher, AppConfig config, AssetService* assets,
                      MediaEndpoint* media, bool automation) {
  app_ = app;
  dispatcher_ = dispatcher;
  config_ = std::move(config);
  assets_ = assets;
  media_ = media;
  automation_ = automation;
  key_ = random_secret_hex();
  router_ = std::make_unique<BridgeRouter>(
      *dispatcher_, *this, *this,
      RouterConfig{key_, kPageOrigin, config_.window.label, config_.product_name, config_.version,
                   config_.identifier});
}

std::string GtkShell::shim_source() const {
  Json media = Json::object();
  media["app"] = media_->route_base("app");
  media["asset"] = media_->route_base("asset");
  media["preview"] = media_->route_base("preview");
  std::string source = kBridgeShimSource;
  auto replace = [&](const std::string& from, const std::string& to) {
    auto pos = source.find(from);
    if (pos != std::string::npos) source.replace(pos, from.size(), to);
  };
  replace("@GD_KEY@", key_);
  replace("@GD_MEDIA@", dump_compact(media));
  return source;
}

void GtkShell::register_schemes(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_scheme, assets_, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", on_asset_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context, "gdpreview", on_preview_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kPageScheme, "asset", "gdpreview"})
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "gdpreview");
}

void GtkShell::remember_press(GdkEventButton* event) {
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS)
    last_press_ = Press{static_cast<int>(event->button), static_cast<int>(event->x_root),
                        static_cast<int>(event->y_root), event->time};
}

void GtkShell::start_dragging() {
  if (!window_ || !last_press_) return;
  gtk_window_begin_move_drag(window_, last_press_->button, last_press_->x_root, last_press_->y_root,
                             last_press_->time);
}

void GtkShell::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

WebKitWebContext* GtkShell::create_web_context() {
  // Web storage persists between runs, outside the data folder so that its layout stays the
  // application's own and the asset scope does not cover it.
  auto state = xdg_dir(g_get_user_state_dir) / config_.identifier / "webview";
  auto cache = xdg_dir(g_get_user_cache_dir) / config_.identifier / "webview";
  auto data = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", state.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // WebKit frees its caches, collects the garbage and gives free memory back to the system each
  // time it looks while the web process is past a third of the application's memory limit, and
  // ends a page past the limit, with the memory reason, when it looks. Under a small limit (a
  // computer with less than 4 GB) it looks every five seconds: at its own thirty, a user opening
  // project after project left the garbage of several compositions in between, and the page went
  // past the limit of a computer with 2 GB. Elsewhere it keeps its thirty: a look reads every
  // mapping of the process, which at every five seconds costs a window at rest about half as much
  // processor time again, for a limit that ordinary use stays far below. The page watch reads the
  // memory the process owns every second.
  const unsigned limit_mb = web_memory_limit_mb();
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, limit_mb);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
  if (limit_mb < 2048) webkit_memory_pressure_settings_set_poll_interval(memory, 5.0);
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  // The document browser's memory cache keeps a resource for a while after the last document
  // using it has gone, which the document viewer's does not: the preview runtime's 3 MB script
  // is then fetched and decoded once for every project's fresh runtime frame, instead of once
  // per frame, each frame holding a copy of its own.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // No network but the application's own listener (and the vendor's clip previews): a
  // composition's connection hints and preloads reach nothing, whatever its policy says.
  confine_network(data.get(), media_->port(), kVendorHost);
  register_schemes(context);
  return context;
}

WebKitUserContentManager* GtkShell::create_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string shim = shim_source();
  // The script with the launch key goes into the top frame, and only into the application's
  // own page.
  const std::string page_pattern = std::string(kPageOrigin) + "/*";
  const char* const page_only[] = {page_pattern.c_str(), nullptr};
  const WebKitUserScriptRef script{
      webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_only, nullptr)};
  webkit_user_content_manager_add_script(content, script.get());
#ifdef GD_TEST_HOOKS
  // Test builds under automation: the page's policy violations from its first moment, for the
  // tests to read.
  if (automation_) {
    const WebKitUserScriptRef watch{webkit_user_script_new(
        "window.__gdPolicyViolations = [];"
        "document.addEventListener('securitypolicyviolation', (e) =>"
        "  window.__gdPolicyViolations.push(e.effectiveDirective + ' ' + e.blockedURI), true);",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr)};
    webkit_user_content_manager_add_script(content, watch.get());
  }
#endif
  g_signal_connect(content, "script-message-with-reply-received::gdipc",
                   G_CALLBACK(gd::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "gdipc", nullptr);
  return content;
}

void GtkShell::allow_automation([[maybe_unused]] WebKitWebContext* context) {
#ifdef GD_TEST_HOOKS
  if (!automation_) return;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        const WebKitAppInfoRef info{webkit_application_info_new()};
        const AppConfig& config = self->config();
        webkit_application_info_set_name(info.get(), config.product_name.c_str());
        webkit_application_info_set_version(info.get(), config.version_major, config.version_minor,
                                            config.version_patch);
        webkit_automation_session_set_application_info(session, info.get());
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                           return static_cast<GtkShell*>(d)->view();
                         }),
                         self);
      }),
      this);
#endif
}

void GtkShell::create_web_view(WebKitWebContext* context, WebKitUserContentManager* content) {
  // The preview starts a composition's video and audio without a user gesture; WebKitGTK
  // refuses that unless the view's policy allows autoplay.
  auto policies = GObjectRef<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
      "website-policies", policies.get(), "is-controlled-by-automation", automation_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer d) {
        static_cast<GtkShell*>(d)->on_web_process_terminated(reason);
      }),
      this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  if (config_.window.drag_drop_enabled) install_file_drops(*this, GTK_WIDGET(view_));
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                     auto* self = static_cast<GtkShell*>(d);
                     if (self->window()) gtk_widget_destroy(GTK_WIDGET(self->window()));
                   }),
                   this);
}

void GtkShell::create_window(GtkApplication* gtk_app) {
  // The page fills the window, its title bar is transparent and lies over the page, and the
  // window buttons sit over the page's top-left corner.
  const auto& wc = config_.window;
  GtkWidget* window = gtk_application_window_new(gtk_app);
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, wc.title.c_str());
  gtk_window_set_default_size(window_, wc.width, wc.height);
  // The minimum size is the page's: asked of the web view, so that the window adds its own
  // frame and shadow around it (a minimum on the window would count them against the page).
  gtk_widget_set_size_request(GTK_WIDGET(view_), wc.min_width, wc.min_height);
  GtkWidget* empty_titlebar = gtk_event_box_new();
  gtk_widget_set_size_request(empty_titlebar, -1, 0);
  gtk_window_set_titlebar(window_, empty_titlebar);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_widget_set_halign(buttons, GTK_ALIGN_START);
  gtk_widget_set_valign(buttons, GTK_ALIGN_START);
  gtk_widget_set_margin_start(buttons, 8);
  gtk_widget_set_margin_top(buttons, 8);
  gtk_container_add(
      GTK_CONTAINER(buttons),
      window_button("window-close-symbolic", "Close",
                    G_CALLBACK(+[](GtkButton*, gpointer w) { gtk_window_close(GTK_WINDOW(w)); }),
                    window));
  gtk_container_add(
      GTK_CONTAINER(buttons),
      window_button("window-minimize-symbolic", "Minimize",
                    G_CALLBACK(+[](GtkButton*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); }),
                    window));
  gtk_container_add(
      GTK_CONTAINER(buttons),
      window_button("window-maximize-symbolic", "Zoom", G_CALLBACK(+[](GtkButton*, gpointer s) {
                      static_cast<GtkShell*>(s)->toggle_maximize();
                    }),
                    this));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
  gtk_container_add(GTK_CONTAINER(window), overlay);

  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* self = static_cast<GtkShell*>(d);
                     self->window_alive_.store(false);
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                   }),
                   this);
  window_alive_.store(true);
  gtk_widget_show_all(window);
}

void GtkShell::create_main_window(GtkApplication* gtk_app) {
  WebKitWebContext* context = create_web_context();
  auto content = GObjectRef<WebKitUserContentManager>::adopt(create_content_manager());
  allow_automation(context);
  create_web_view(context, content.get());
  create_window(gtk_app);
  load_page();
  start_page_watch();
}

void GtkShell::load_page() {
  if (!view_) return;
  const std::string url = std::string(kPageOrigin) + "/" + config_.window.url;
  webkit_web_view_load_uri(view_, url.c_str());
}

void GtkShell::on_deep_link_event(const std::string& payload) {
  auto urls = deep_link_event_urls(payload);
  if (!urls) return;
  std::vector<std::string> shown;
  for (const auto& url : *urls) shown.push_back(deep_link_for_log(url));
  test_log("deep-links " + dump_compact(Json(shown)));
  handle_deep_links(*app_, *urls);
}

void GtkShell::on_second_instance(const std::vector<std::string>&, const std::string&) {
  test_log("second-instance");
  if (!window_) return;
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

}  // namespace gd

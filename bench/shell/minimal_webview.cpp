// Baseline for the shell benchmarks: the smallest WebKitGTK window that does what the
// application's shell does (a page from a custom scheme, a script-message bridge answered by
// script evaluation). Prints "page-loaded" when the page has loaded, waits for "run" on
// standard input, runs the page's round-trip and event benchmarks, prints "result {json}" and
// quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

WebKitWebView* g_view = nullptr;

const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>baseline</title></head>
<body><div id="root">baseline</div><script>
const post = (m) => window.webkit.messageHandlers.echo.postMessage(m);
let pending = null;
window.__r = () => { const p = pending; pending = null; p(); };
let seen = 0, burstDone = null;
window.__c = (n) => { if (n === seen) seen++; if (seen === 1000 && burstDone) burstDone(); };
async function roundTrips(n) {
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await new Promise((res) => { pending = res; post('ping'); });
  return (performance.now() - t0) / n;
}
window.runBench = async () => {
  await roundTrips(20);
  const rt = await roundTrips(200);
  seen = 0;
  const t0 = performance.now();
  await new Promise((res) => { burstDone = res; post('burst'); });
  const burst = performance.now() - t0;
  post('result:' + JSON.stringify({ roundTripMs: rt, burst1000Ms: burst }));
};
</script></body></html>)";

void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

void eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(g_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  char* text = jsc_value_to_string(value);
  std::string m = text;
  g_free(text);
  if (m == "ping") {
    eval("__r()");
  } else if (m == "burst") {
    for (int i = 0; i < 1000; ++i) eval("__c(" + std::to_string(i) + ")");
  } else if (m.rfind("result:", 0) == 0) {
    std::printf("result %s\n", m.c_str() + 7);
    std::fflush(stdout);
    gtk_main_quit();
  }
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  char* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL)
    return G_SOURCE_REMOVE;
  if (g_str_has_prefix(line, "run")) eval("runBench()");
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", on_scheme, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "echo");
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, nullptr));
  g_signal_connect(g_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) {
                       std::printf("page-loaded\n");
                       std::fflush(stdout);
                     }
                   }),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN, on_stdin, nullptr);
  webkit_web_view_load_uri(g_view, "bench://localhost/index.html");
  gtk_main();
  return 0;
}

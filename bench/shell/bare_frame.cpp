// Baseline for the preview benchmark: the smallest WebKitGTK window that loads a composition
// document straight into a sandboxed frame, with no runtime page and no protocol. Serves the
// document given on the command line at bench://localhost/doc.html, prints "page-loaded" when
// its own page has loaded, and on each "run N" from standard input loads the document N times,
// one after the other, and prints "result {json}" with each time from adding the frame to two
// animation frames after the frame's load event (the composition has run its scripts and drawn,
// as the runtime page's answer waits for). Quits at the end of standard input.
//   bare_frame <document.html>
// Its window is placed at x = 1400, beside the application's on a wide screen: a window the
// other covers draws its frames late, which would slow its side of the comparison.
// With --show it only holds the document in one sandboxed frame until it is ended; the idle
// benchmark reads its processor time. The frame is as large as the composition and scaled down to
// fit a box of the given size, and the page drives the composition's HyperFrames runtime with the
// messages a HyperFrames player sends: the slow idle heartbeat and the display scale once the
// runtime has announced its timeline, then with "play" a play message, a tick on every animation
// frame, and a seek to the start with another play when a loop has ended.
//   bare_frame --show <document.html> <width> <height> <composition width> <height> play|pause
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

WebKitWebView* g_view = nullptr;
std::string g_document;
std::string g_show_page;

const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const post = (m) => window.webkit.messageHandlers.result.postMessage(m);
window.runBench = async (n) => {
  const times = [];
  for (let i = 0; i < n; i++) {
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.style.cssText = 'width:640px;height:360px;border:0';
    const t0 = performance.now();
    await new Promise((resolve) => {
      frame.addEventListener('load', resolve, { once: true });
      frame.src = 'bench://localhost/doc.html?' + i;
      document.body.appendChild(frame);
    });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    times.push(performance.now() - t0);
    frame.remove();
  }
  post(JSON.stringify({ loadMs: times }));
};
</script></body></html>)";

// The page of --show: the composition's frame centred in a box of the given size and scaled to
// fit it, and the messages a player sends to the composition's runtime.
const char* kShowScript = R"(
const frame = document.querySelector('iframe');
const base = {
  source: 'hf-parent', type: 'control', protocolVersion: 1, fps: { numerator: 30, denominator: 1 },
  capabilities: ['seconds-time', 'rational-fps', 'seek-keep-playing', 'composition-manifest-v1',
    'runtime-data', 'play-range', 'announce-timeline'],
};
const send = (action, extra = {}) => frame.contentWindow.postMessage({ ...extra, ...base, action }, '*');
let started = false;
const tick = () => { send('tick'); requestAnimationFrame(tick); };
addEventListener('message', (event) => {
  const m = event.data;
  if (!m || m.source !== 'hf-preview') return;
  if (!started && m.type === 'timeline') {
    started = true;
    send('set-idle-heartbeat', { slow: true });
    send('set-display-scale', { scale: SCALE });
    if (PLAY) { send('play'); requestAnimationFrame(tick); }
  } else if (PLAY && m.type === 'state' && m.ended) {
    send('seek', { timeSeconds: 0, frame: 0 });
    send('play');
  }
});
)";

std::string show_page(const std::string& w, const std::string& h, const std::string& cw,
                      const std::string& ch, bool play) {
  const double scale = std::min(std::stod(w) / std::stod(cw), std::stod(h) / std::stod(ch));
  return "<!doctype html><html><body style=\"margin:0\"><div style=\"position:relative;"
         "overflow:hidden;width:" +
         w + "px;height:" + h +
         "px\"><iframe sandbox=\"allow-scripts\" src=\"bench://localhost/doc.html\" "
         "style=\"position:absolute;left:50%;top:50%;border:0;width:" +
         cw + "px;height:" + ch + "px;transform:translate(-50%,-50%) scale(" +
         std::to_string(scale) +
         ")\"></iframe></div><script>const SCALE = " + std::to_string(scale) +
         ", PLAY = " + (play ? "true" : "false") + ";" + kShowScript + "</script></body></html>";
}

void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string body =
      path == "/doc.html" ? g_document : (g_show_page.empty() ? std::string(kPage) : g_show_page);
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), "text/html");
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  char* text = jsc_value_to_string(value);
  std::printf("result %s\n", text);
  std::fflush(stdout);
  g_free(text);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  char* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  int runs = 0;
  if (std::sscanf(line, "run %d", &runs) == 1 && runs > 0) {
    std::string script = "runBench(" + std::to_string(runs) + ")";
    webkit_web_view_evaluate_javascript(g_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool show = argc == 8 && std::string(argv[1]) == "--show";
  if (argc != 2 && !show) {
    std::fprintf(stderr,
                 "usage: bare_frame <document.html> | --show <document.html> <w> <h> <composition "
                 "w> <h> play|pause\n");
    return 2;
  }
  const char* file = show ? argv[2] : argv[1];
  if (show)
    g_show_page = show_page(argv[3], argv[4], argv[5], argv[6], std::string(argv[7]) == "play");
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file, &contents, &length, nullptr)) {
    std::fprintf(stderr, "bare_frame: cannot read %s\n", file);
    return 1;
  }
  g_document.assign(contents, length);
  g_free(contents);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", on_scheme, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::result", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "result");
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, nullptr));
  g_signal_connect(g_view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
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
  gtk_window_move(GTK_WINDOW(window), 1400, 0);
  gtk_widget_show_all(window);
  if (!show) {
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  }
  webkit_web_view_load_uri(g_view, "bench://localhost/index.html");
  gtk_main();
  return 0;
}

// Baseline for the shell benchmarks: the smallest WebKitGTK window that does what the
// application's shell does (a page from a custom scheme, a script-message bridge answered through
// the message's reply or by script evaluation, channel events sent from a worker thread). Marks the
// page's load the way the application's test build does ("page-loaded" appended to
// $GLIMMERDECK_TEST_LOG), then evaluates each "eval {script}" line of standard input in the page;
// the page's post('result:{json}') prints "result {json}". With --automation (as WebKitWebDriver
// starts a browser) the window is a WebDriver session's browser, so that the benchmark can measure
// both sides under the same automation.
//
// The page's window.__bench has the two things the benchmark measures:
//   call(kind)  one round trip; kind "later" posts a call as the application's page does (a
//               JSON text with a 64-digit key, an id, the command and its arguments) and is
//               answered through the message's own reply (the postMessage promise) from an idle
//               callback once the handler has returned, with an answer as long as the
//               application's `settings_get` answer, which the page parses: the application's
//               way without its bridge code; "reply" the same, answered at once in the handler;
//               "direct" a bare message answered by an evaluation made at once in the handler;
//   burst(n)    n channel events made by a worker thread as the application's test command makes
//               them (a JSON record {"type":"tick","n":i} each), written out as JSON texts
//               [channel, record] and sent as the application sends them: the deliveries queued at
//               each turn of the main loop as one JSON text, the argument of one function call,
//               parsed by the page, each payload handed to the channel's handler;
//   burstScript(n)  the same events sent as scripts, "__c(i)" each, the scripts queued at each
//               turn of the main loop evaluated as one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

WebKitWebView* g_view = nullptr;

const char* kPage =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>baseline</title></head>
<body><div id="root">baseline</div><script>
const post = (m) => window.webkit.messageHandlers.echo.postMessage(m);
const KEY = Array.from(crypto.getRandomValues(new Uint8Array(32)), (b) => b.toString(16).padStart(2, '0')).join('');
let nextId = 1;
const callText = () => JSON.stringify({ key: KEY, kind: 'call', id: nextId++, cmd: 'settings_get', args: {} });
const answer = (text) => JSON.parse(text.slice(1));
const postForReply = (name) => window.webkit.messageHandlers[name].postMessage(callText()).then(answer);
let pending = null;
window.__r = () => { const p = pending; pending = null; p(); };
let seen = 0, wanted = 0, burstDone = null;
window.__c = (n) => { if (n === seen) seen++; if (seen === wanted && burstDone) burstDone(); };
const handlers = new Map([[1, (e) => window.__c(e.n)]]);
window.__m = (text) => { for (const [channel, payload] of JSON.parse(text)) handlers.get(channel)(payload); };
const startBurst = (kind, n) => new Promise((res) => { seen = 0; wanted = n; burstDone = res; post(kind + ':' + n); });
window.__bench = {
  call: (kind) => kind === 'reply' ? postForReply('now') : kind === 'later' ? postForReply('later') :
    new Promise((res) => { pending = res; post('ping'); }),
  burst: (n) => startBurst('burst', n),
  burstScript: (n) => startBurst('script', n),
  done: (result) => post('result:' + JSON.stringify(result)),
};
</script></body></html>)";

// The UI thread's queue of scripts or deliveries, drained by one idle callback that sends what
// was queued so far at once: scripts as one evaluation, deliveries as one JSON text handed to
// the page's __m as an argument (the application's way).
struct Queued {
  std::string text;
  bool delivery;
};
std::mutex g_queue_mutex;
std::deque<Queued> g_queue;
bool g_drain_scheduled = false;

void eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(g_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void deliver(const std::string& json_text) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "t", g_variant_new_string(json_text.c_str()));
  webkit_web_view_call_async_javascript_function(g_view, "__m(t);", -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

gboolean drain_queue(gpointer) {
  std::deque<Queued> items;
  {
    std::lock_guard lock(g_queue_mutex);
    items.swap(g_queue);
    g_drain_scheduled = false;
  }
  std::string scripts;
  std::string deliveries;
  for (const auto& item : items) {
    if (item.delivery) {
      deliveries += deliveries.empty() ? '[' : ',';
      deliveries += item.text;
    } else {
      scripts += item.text;
      scripts += '\n';
    }
  }
  if (!scripts.empty()) eval(scripts);
  if (!deliveries.empty()) deliver(deliveries + ']');
  return G_SOURCE_REMOVE;
}

// Safe from any thread.
void queue(Queued item) {
  std::lock_guard lock(g_queue_mutex);
  g_queue.push_back(std::move(item));
  if (!g_drain_scheduled) {
    g_drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, nullptr, nullptr);
  }
}

// The answer the application gives `settings_get` with the default settings, as its bridge
// sends it ("1" for a result, then the result's JSON text).
const char* kAnswer =
    R"(1{"agent":"claude","claudeModel":"","codexModel":"","renderQuality":"looks"})";

void answer_call(JSCContext* context, WebKitScriptMessageReply* reply) {
  JSCValue* answer = jsc_value_new_string(context, kAnswer);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

gboolean on_reply_now(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                      gpointer) {
  answer_call(jsc_value_get_context(value), reply);
  return TRUE;
}

gboolean on_reply_later(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer) {
  struct Held {
    JSCContext* context;
    WebKitScriptMessageReply* reply;
  };
  auto* held = new Held{JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                        webkit_script_message_reply_ref(reply)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* h = static_cast<Held*>(data);
        answer_call(h->context, h->reply);
        webkit_script_message_reply_unref(h->reply);
        g_object_unref(h->context);
        delete h;
        return G_SOURCE_REMOVE;
      },
      held, nullptr);
  return TRUE;
}

void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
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
  } else if (m.rfind("burst:", 0) == 0) {
    const int n = std::atoi(m.c_str() + 6);
    std::thread([n] {
      for (int i = 0; i < n; ++i) {
        const nlohmann::ordered_json event{{"type", "tick"}, {"n", i}};
        queue({"[1," + event.dump() + "]", true});
      }
    }).detach();
  } else if (m.rfind("script:", 0) == 0) {
    const int n = std::atoi(m.c_str() + 7);
    std::thread([n] {
      for (int i = 0; i < n; ++i) queue({"__c(" + std::to_string(i) + ")", false});
    }).detach();
  } else if (m.rfind("result:", 0) == 0) {
    std::printf("result %s\n", m.c_str() + 7);
    std::fflush(stdout);
  }
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer) {
  char* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (g_str_has_prefix(line, "eval ")) eval(line + 5);
  g_free(line);
  return G_SOURCE_CONTINUE;
}

void mark_loaded() {
  if (const char* path = std::getenv("GLIMMERDECK_TEST_LOG"); path && *path) {
    std::ofstream out(path, std::ios::app);
    out << "page-loaded\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", on_scheme, nullptr, nullptr);
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation = automation || std::string(argv[i]) == "--automation";
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "Baseline");
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return g_view; }),
                           nullptr);
                     }),
                     nullptr);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "echo");
  g_signal_connect(content, "script-message-with-reply-received::now", G_CALLBACK(on_reply_now),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "now", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::later", G_CALLBACK(on_reply_later),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "later", nullptr);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content,
                                        "is-controlled-by-automation", automation, nullptr));
  g_signal_connect(g_view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) mark_loaded();
                   }),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // WebDriver ends its session by closing the view.
  g_signal_connect_swapped(g_view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_widget_show_all(window);
  // Under WebDriver the scripts come from the driver, and standard input is not ours to end on.
  if (!automation) {
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  }
  webkit_web_view_load_uri(g_view, "bench://localhost/index.html");
  gtk_main();
  return 0;
}

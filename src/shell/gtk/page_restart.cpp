// The page after its web process has ended (a crash, its memory limit, a kill, the page watch
// finding it stuck): loaded again and told why. When the page had handed a project's composition
// to a preview frame, the ending is laid to that composition: the page is told which, holds its
// preview and opens the project again. Otherwise the page's own work ended it: the page comes
// back without opening any project, so that it does not start that work again. When the page's
// own work has ended it too often soon after loading, a message asks the user to restart, and
// nothing reloads, so that a page that takes its process down as it starts cannot keep the
// window in a loop.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/gtk_shell.h"

namespace gd {
namespace {

// Endings within this span count together; the one that reaches the limit is not reloaded. Only
// endings of the page's own work soon after the page came count. One laid to a composition
// never does: the reloaded page holds that preview, so it cannot loop, and the user who plays it
// again by hand gets the page back each time.
constexpr auto kTerminationSpan = std::chrono::minutes(5);
constexpr std::size_t kTerminationLimit = 3;
constexpr auto kEarlyEnding = std::chrono::seconds(60);

struct GiveUpTexts {
  const char* title;
  const char* message;
  const char* close;
};

GiveUpTexts give_up_texts(const std::string& language) {
  if (language == "es")
    return {"La página se detiene una y otra vez",
            "Se ha detenido varias veces en pocos minutos, así que ya no se vuelve a cargar. "
            "Reinicia Glimmerdeck.",
            "Cerrar"};
  return {"The page keeps stopping",
          "It stopped several times in a few minutes, so it is not loaded again. Restart "
          "Glimmerdeck.",
          "Close"};
}

}  // namespace

void GtkShell::on_page_loaded() {
  if (!view_ || !shows_page(webkit_web_view_get_uri(view_))) return;
  // The page's stored choice, as its questions read it; but a page that ends before it answers
  // (its process ended as it loaded) leaves the language last read, where those count it English.
  webkit_web_view_evaluate_javascript(
      view_, "localStorage.getItem('glimmerdeck-language')", -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) g_error_free(error);
        if (!value) return;
        bool spanish = false;
        if (jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          spanish = text && std::string_view(text) == "es";
          g_free(text);
        }
        g_object_unref(value);
        static_cast<GtkShell*>(data)->page_language_ = spanish ? "es" : "en";
      },
      this);
}

void GtkShell::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
  // The page's channels, and the events queued for them, end with it.
  page_generation_.fetch_add(1);
  // Ended by the page watch (the page stopped answering while it kept working, or passed its
  // memory limit), or by WebKit at that limit.
  const bool memory =
      watch_.ending == WatchEnding::memory || reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
  const char* why = watch_.ending == WatchEnding::unresponsive ? "unresponsive"
                    : memory                                   ? "memory"
                                                               : "crashed";
  watch_.ending = WatchEnding::none;
  watch_.waiting = false;
  watch_.pids.clear();
  const std::optional<std::string> preview = std::exchange(live_preview_, std::nullopt);
  test_log(std::string("web-process-terminated ") + why);
  if (!view_ || page_given_up_) return;

  const auto now = std::chrono::steady_clock::now();
  while (!page_terminations_.empty() && now - page_terminations_.front() > kTerminationSpan)
    page_terminations_.pop_front();
  if (!preview && now - page_committed_at_ < kEarlyEnding) page_terminations_.push_back(now);

  if (page_terminations_.size() >= kTerminationLimit) {
    page_given_up_ = true;
    test_log("page-given-up");
    const GiveUpTexts texts = give_up_texts(page_language_);
    GtkWidget* dialog = gtk_message_dialog_new(
        window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", texts.title);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts.message);
    gtk_window_set_title(GTK_WINDOW(dialog), texts.title);
    gtk_dialog_add_button(GTK_DIALOG(dialog), texts.close, GTK_RESPONSE_CLOSE);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    return;
  }

  // The page again, in a new web process, with the reason and the composition that was playing
  // in its query, which the page reads once: it then holds that preview, opens the project it
  // kept as open, and says what happened. The id passed the project id rule when the page sent
  // it, so it stands in the query as it is.
  std::string url = std::string(kPageOrigin) + "/" + config_.window.url + "?restarted=" + why;
  if (preview) url += "&preview=" + *preview;
  test_log("page-restarted " + url);
  webkit_web_view_load_uri(view_, url.c_str());
}

}  // namespace gd

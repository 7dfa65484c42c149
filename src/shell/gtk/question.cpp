// Questions the native side asks the user: a modal dialog over the window "main" with a
// cancelling and an accepting button, the cancelling one the default; and the language the user
// chose for the page, which the texts of such questions follow.
#include <algorithm>
#include <memory>
#include <string_view>

#include "shell/gtk/glib_handle.h"
#include "shell/gtk/gtk_shell.h"

namespace gd {
namespace {

struct QuestionState {
  std::function<void(bool)> done;
};

using LanguageDone = std::function<void(std::string)>;

// A language question waiting for the page to finish loading.
struct LanguageWait {
  GtkShell* shell;
  LanguageDone* done;
  gulong handler = 0;
};

// Reads the page's stored language choice; anything but Spanish, or a page that cannot answer,
// is English. Takes over `done`.
void read_page_language(GtkShell* shell, LanguageDone* done) {
  WebKitWebView* view = shell->view();
  if (!view || !shell->shows_page(webkit_web_view_get_uri(view))) {
    std::unique_ptr<LanguageDone> own(done);
    (*own)("en");
    return;
  }
  static const char kScript[] = "localStorage.getItem('glimmerdeck-language')";
  webkit_web_view_evaluate_javascript(
      view, kScript, -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<LanguageDone> own(static_cast<LanguageDone*>(data));
        std::string language = "en";
        const auto value = GObjectRef<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if (value && jsc_value_is_string(value.get())) {
          const GChars text(jsc_value_to_string(value.get()));
          if (text && std::string_view(text.get()) == "es") language = "es";
        }
        (*own)(language);
      },
      done);
}

}  // namespace

void GtkShell::page_language(std::function<void(std::string)> done) {
  auto* owned = new LanguageDone(std::move(done));
  if (!view_ || !webkit_web_view_is_loading(view_)) {
    read_page_language(this, owned);
    return;
  }
  // The page is still loading (a link that started the application): its storage is read
  // once it has loaded.
  auto* wait = new LanguageWait{this, owned};
  wait->handler =
      g_signal_connect(view_, "load-changed",
                       G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         auto* wait = static_cast<LanguageWait*>(data);
                         g_signal_handler_disconnect(view, wait->handler);
                         read_page_language(wait->shell, wait->done);
                         delete wait;
                       }),
                       wait);
}

void GtkShell::ask_question(const std::string& text, const std::string& accept,
                            const std::string& cancel, std::function<void(bool)> done) {
  GtkDialogFlags flags =
      window_ ? static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
              : static_cast<GtkDialogFlags>(0);
  GtkWidget* dialog = gtk_message_dialog_new(window_, flags, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Glimmerdeck");
  gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), accept.c_str(), GTK_RESPONSE_ACCEPT);
  // Enter must not accept what the user has not read.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  questions_.push_back(dialog);

  // However the dialog goes (an answer, or with its parent window), it leaves the list.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer self) {
                     auto& open = static_cast<GtkShell*>(self)->questions_;
                     open.erase(std::remove(open.begin(), open.end(), d), open.end());
                   }),
                   this);
  // The answer: `done` runs once, after the dialog is gone; the state goes with the handler.
  auto* state = new QuestionState{std::move(done)};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        auto done = std::move(static_cast<QuestionState*>(data)->done);
        gtk_widget_destroy(GTK_WIDGET(d));
        test_log(std::string("question-answered ") +
                 (response == GTK_RESPONSE_ACCEPT ? "accept" : "cancel"));
        if (done) done(response == GTK_RESPONSE_ACCEPT);
      }),
      state, +[](gpointer data, GClosure*) { delete static_cast<QuestionState*>(data); },
      static_cast<GConnectFlags>(0));

  // Shown after the window requests already queued (bringing the window "main" forward), so
  // that the question lies on top even without a window manager to keep it there.
  post_to_ui([this, held = GObjectRef<GtkWidget>::share(dialog), text] {
    GtkWidget* dialog = held.get();
    // Answered already (a test's hook) or gone with the window: nothing to show.
    if (std::find(questions_.begin(), questions_.end(), dialog) != questions_.end()) {
      gtk_widget_show_all(dialog);
      gtk_window_present(GTK_WINDOW(dialog));
      test_log("question " + dump_compact(Json(text)));
    }
  });
}

bool GtkShell::answer_open_question(bool accept) {
  if (questions_.empty()) return false;
  gtk_dialog_response(GTK_DIALOG(questions_.back()),
                      accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
  return true;
}

}  // namespace gd

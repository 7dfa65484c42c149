// The bridge transport of the GTK shell: script messages go to the bridge router with the
// address the top frame shows, answers go back as each message's own reply, in turn with the
// UI queue. Also the native dialogs the router asks for.
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "shell/gtk/glib_handle.h"
#include "shell/gtk/gtk_shell.h"

namespace gd {
namespace {

// Answers a call through the reply of the script message that carried it: "1" and the result's
// JSON text, or "0" and the error text as a JSON string, handed over as the reply's error
// message, which the page's postMessage promise rejects with. The error goes as JSON because the
// reply's text ends at its first NUL byte, which an error naming what the page sent may hold. A
// reply value would have to be made in WebKit's own shared JavaScript context as it is at the
// moment of answering, which WebKit does not hand out; a value made in the message's context
// after WebKit had replaced it, or in a context of our own, corrupted the process's heap. The
// answer waits its turn in the UI queue, so that the channel events a command sent before it
// reach the page first.
class PageResponder : public Responder {
 public:
  PageResponder(GtkShell& shell, WebKitScriptMessageReply* reply)
      : shell_(shell), reply_(webkit_script_message_reply_ref(reply)) {}
  // Never answered: the reply's release answers the page with no value.
  ~PageResponder() override { hand_over(std::nullopt); }
  void resolve(std::string json_text) override { hand_over('1' + std::move(json_text)); }
  void reject(std::string message) override {
    hand_over('0' + dump_compact(Json(std::move(message))));
  }

 private:
  // The reply is used and released on the UI thread only, whichever thread answers.
  void hand_over(std::optional<std::string> text) {
    auto* reply = std::exchange(reply_, nullptr);
    if (!reply) return;
    shell_.post_to_ui([reply, text = std::move(text)] {
      if (text) webkit_script_message_reply_return_error_message(reply, text->c_str());
      webkit_script_message_reply_unref(reply);
    });
  }

  GtkShell& shell_;
  WebKitScriptMessageReply* reply_;
};

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// A pattern matching the extension without regard to case.
std::string extension_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

#ifdef GD_TEST_HOOKS
// Test builds under automation, while GLIMMERDECK_TEST_DIALOGS names a folder: each dialog's
// request goes to the test log, and a file "{kind}.json" there, when present, answers the next
// dialog of that kind in place of the user (and is removed).
std::optional<Json> test_dialog_answer(const std::string& kind, const Json& request) {
  const char* dir = std::getenv("GLIMMERDECK_TEST_DIALOGS");
  if (!dir || !*dir) return std::nullopt;
  GtkShell::test_log("dialog-" + kind + " " + dump_compact(request));
  const auto file = std::filesystem::path(dir) / (kind + ".json");
  std::string text;
  if (read_file(file, text) != 0) return std::nullopt;
  std::filesystem::remove(file);
  return parse_json(text);
}
#endif

}  // namespace

void GtkShell::on_script_message(const std::string& text, WebKitScriptMessageReply* reply) {
  const char* shown = view_ ? webkit_web_view_get_uri(view_) : nullptr;
#ifdef GD_TEST_HOOKS
  // The dialog hook below logs the page's own arguments; the router checks the message first.
  test_dialog_args_ = Json();
  if (automation_ && text.find("plugin:dialog|") != std::string::npos) {
    if (auto message = parse_json(text); message && message->is_object()) {
      const auto cmd = message->find("cmd");
      const auto args = message->find("args");
      if (cmd != message->end() && cmd->is_string() &&
          cmd->get<std::string>().rfind("plugin:dialog|", 0) == 0 && args != message->end())
        test_dialog_args_ = *args;
    }
  }
#endif
  router_->receive(text, shown ? shown : "",
                   [this, reply](const Json& id) -> std::shared_ptr<Responder> {
                     if (!id.is_number_integer()) return nullptr;
                     return std::make_shared<PageResponder>(*this, reply);
                   });
}

void GtkShell::show_message(MessageDialog dialog, std::function<void(std::string)> done) {
#ifdef GD_TEST_HOOKS
  if (automation_) {
    if (auto answer = test_dialog_answer("message", test_dialog_args_)) {
      if (done) done(answer->is_string() ? answer->get<std::string>() : dialog.buttons.on_close);
      return;
    }
  }
#endif
  const std::string& title = dialog.title;
  GtkWidget* widget = gtk_message_dialog_new(
      window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(dialog.kind), GTK_BUTTONS_NONE, "%s",
      title.empty() ? dialog.message.c_str() : title.c_str());
  if (!title.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s",
                                             dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), title.empty() ? "Glimmerdeck" : title.c_str());
  const auto& labels = dialog.buttons.labels;
  for (size_t i = 0; i < labels.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(widget), labels[i].c_str(), static_cast<int>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(widget), static_cast<int>(labels.size()) - 1);
  struct State {
    MessageButtons buttons;
    std::function<void(std::string)> done;
  };
  auto* state = new State{std::move(dialog.buttons), std::move(done)};
  g_signal_connect(widget, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     std::unique_ptr<State> s(static_cast<State*>(data));
                     const auto& labels = s->buttons.labels;
                     std::string answer = response >= 0 && size_t(response) < labels.size()
                                              ? labels[size_t(response)]
                                              : s->buttons.on_close;
                     gtk_widget_destroy(GTK_WIDGET(d));
                     if (s->done) s->done(answer);
                   }),
                   state);
  gtk_widget_show(widget);
}

void GtkShell::show_file_dialog(FileDialog dialog,
                                std::function<void(std::optional<std::vector<std::string>>)> done) {
#ifdef GD_TEST_HOOKS
  if (automation_ && !dialog.save) {
    if (auto answer = test_dialog_answer("open", test_dialog_args_)) {
      std::optional<std::vector<std::string>> chosen;
      if (answer->is_array()) {
        chosen.emplace();
        for (const auto& path : *answer)
          if (path.is_string()) chosen->push_back(path.get<std::string>());
      } else if (answer->is_string()) {
        chosen.emplace(1, answer->get<std::string>());
      }
      done(std::move(chosen));
      return;
    }
  }
#endif
  GtkFileChooserAction action = dialog.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      dialog.title.c_str(), window_, action, dialog.save ? "_Save" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, dialog.multiple);
  if (dialog.save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const auto& f : dialog.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  if (!dialog.default_path.empty()) {
    std::filesystem::path p(dialog.default_path);
    if (dialog.save) {
      if (p.has_parent_path() && p.is_absolute())
        gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    } else if (p.is_absolute()) {
      gtk_file_chooser_set_current_folder(fc, p.c_str());
    }
  }
  using Done = std::function<void(std::optional<std::vector<std::string>>)>;
  auto* state = new Done(std::move(done));
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     // The chooser's one reference ends with its answer.
                     auto chooser = GObjectRef<GtkNativeDialog>::adopt(d);
                     std::unique_ptr<Done> finish(static_cast<Done*>(data));
                     std::optional<std::vector<std::string>> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       chosen.emplace();
                       const GStringList files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d)));
                       for (GSList* l = files.get(); l; l = l->next)
                         chosen->push_back(utf8_lossy(static_cast<char*>(l->data)));
                     }
                     (*finish)(std::move(chosen));
                   }),
                   state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

bool GtkShell::is_maximized() { return window_ && gtk_window_is_maximized(window_); }

std::string GtkShell::window_title() {
  const char* title = window_ ? gtk_window_get_title(window_) : nullptr;
  return title ? title : "";
}

void GtkShell::set_live_preview(std::optional<std::string> project_id) {
  if (project_id == live_preview_) return;
  live_preview_ = std::move(project_id);
  test_log("preview-live " + live_preview_.value_or("none"));
}

void GtkShell::note(std::string_view line) { test_log(std::string(line)); }

}  // namespace gd

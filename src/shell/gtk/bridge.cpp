// The native side of the bridge: checks each page message's per-launch key, routes calls to
// the dispatcher or to the shell services the grant allows, and answers through the page's
// script queue. Also the native dialogs the page reaches.
#include <cstdlib>
#include <memory>

#include "core/files.h"
#include "core/text.h"
#include "shell/gtk/gtk_shell.h"
#include "bridge/grant.h"

namespace gd {
namespace {

class PageResponder : public Responder {
 public:
  PageResponder(GtkShell& shell, long long id) : shell_(shell), id_(id) {}
  void resolve(std::string json_text) override {
    shell_.queue_script("__GD_RECEIVE__.r(" + std::to_string(id_) + ",true," +
                        json_quote(json_text) + ");");
  }
  void reject(std::string message) override {
    shell_.queue_script("__GD_RECEIVE__.r(" + std::to_string(id_) + ",false," +
                        json_quote(message) + ");");
  }

 private:
  GtkShell& shell_;
  long long id_;
};

// A shared responder handed to a dispatcher call, which wants to own its own.
class ForwardingResponder : public Responder {
 public:
  explicit ForwardingResponder(std::shared_ptr<Responder> to) : to_(std::move(to)) {}
  void resolve(std::string json_text) override { to_->resolve(std::move(json_text)); }
  void reject(std::string message) override { to_->reject(std::move(message)); }

 private:
  std::shared_ptr<Responder> to_;
};

bool same_key(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string text_of(const Json& object, const char* key, const std::string& fallback = "") {
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

// --- message dialogs ---

struct MessageButtons {
  std::vector<std::string> labels;  // in dialog order; the last is the default answer
  std::string on_close;             // the answer when the dialog is closed without a button
};

MessageButtons buttons_for(const Json& spec) {
  if (spec.is_string()) {
    const auto& s = spec.get_ref<const std::string&>();
    if (s == "YesNo") return {{"No", "Yes"}, "No"};
    if (s == "OkCancel") return {{"Cancel", "Ok"}, "Cancel"};
    if (s == "YesNoCancel") return {{"Cancel", "No", "Yes"}, "Cancel"};
  } else if (spec.is_object()) {
    if (auto it = spec.find("OkCancelCustom"); it != spec.end() && it->is_array() &&
                                               it->size() == 2 && (*it)[0].is_string() &&
                                               (*it)[1].is_string())
      return {{(*it)[1].get<std::string>(), (*it)[0].get<std::string>()},
              (*it)[1].get<std::string>()};
    if (auto it = spec.find("OkCustom"); it != spec.end() && it->is_string())
      return {{it->get<std::string>()}, it->get<std::string>()};
  }
  return {{"Ok"}, "Ok"};
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Shows a message dialog without blocking; `done` gets the label of the chosen button.
void show_message_dialog(GtkWindow* parent, const std::string& title, const std::string& message,
                         const std::string& kind, MessageButtons buttons,
                         std::function<void(std::string)> done) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             message_type(kind), GTK_BUTTONS_NONE, "%s",
                                             title.empty() ? message.c_str() : title.c_str());
  if (!title.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Glimmerdeck" : title.c_str());
  for (size_t i = 0; i < buttons.labels.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons.labels[i].c_str(), static_cast<int>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  static_cast<int>(buttons.labels.size()) - 1);
  struct State {
    MessageButtons buttons;
    std::function<void(std::string)> done;
  };
  auto* state = new State{std::move(buttons), std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     std::unique_ptr<State> s(static_cast<State*>(data));
                     std::string answer = response >= 0 && size_t(response) < s->buttons.labels.size()
                                              ? s->buttons.labels[size_t(response)]
                                              : s->buttons.on_close;
                     gtk_widget_destroy(GTK_WIDGET(d));
                     if (s->done) s->done(answer);
                   }),
                   state);
  gtk_widget_show(dialog);
}

// --- file dialogs ---

void add_filters(GtkFileChooser* chooser, const Json& filters) {
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_of(f, "name").c_str());
    if (auto it = f.find("extensions"); it != f.end() && it->is_array()) {
      for (const auto& ext : *it) {
        if (!ext.is_string()) continue;
        std::string e = ext.get<std::string>();
        if (e == "*") {
          gtk_file_filter_add_pattern(filter, "*");
          continue;
        }
        // Match the extension without regard to case.
        std::string pattern = "*.";
        for (char c : e) {
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void show_file_dialog(GtkWindow* parent, bool save, const Json& options,
                      std::shared_ptr<Responder> responder) {
  const bool multiple = options.is_object() && options.value("multiple", false);
  const bool directory = options.is_object() && options.value("directory", false);
  std::string title = text_of(options, "title", save ? "Save" : "Open");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent, action, save ? "_Save" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  add_filters(fc, options.is_object() ? options.value("filters", Json()) : Json());
  std::string default_path = text_of(options, "defaultPath");
  if (!default_path.empty()) {
    std::filesystem::path p(default_path);
    if (save) {
      if (p.has_parent_path() && p.is_absolute())
        gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    } else if (p.is_absolute()) {
      gtk_file_chooser_set_current_folder(fc, p.c_str());
    }
  }
  struct State {
    std::shared_ptr<Responder> responder;
    bool multiple;
  };
  auto* state = new State{std::move(responder), multiple && !save};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     std::unique_ptr<State> s(static_cast<State*>(data));
                     Json result = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       Json list = Json::array();
                       for (GSList* l = files; l; l = l->next) {
                         list.push_back(utf8_lossy(static_cast<char*>(l->data)));
                         g_free(l->data);
                       }
                       g_slist_free(files);
                       if (s->multiple)
                         result = list;
                       else if (!list.empty())
                         result = list[0];
                     }
                     reply(*s->responder, Result<Json>(result));
                     g_object_unref(d);
                   }),
                   state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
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

std::shared_ptr<Responder> GtkShell::make_responder(long long id) {
  return std::make_shared<PageResponder>(*this, id);
}

void GtkShell::on_script_message(const std::string& text) {
  auto message = parse_json(text);
  // Anything without this launch's key is dropped unanswered: it came from somewhere other than
  // the shell's own script in the top frame.
  if (!message || !message->is_object()) return;
  auto key = message->find("key");
  if (key == message->end() || !key->is_string() || !same_key(key->get<std::string>(), key_)) {
    test_log("bridge-refused");
    return;
  }
  const std::string kind = text_of(*message, "kind");
  if (kind == "alert") {
    show_message_dialog(window_, "", text_of(*message, "message"), "info", {{"Ok"}, "Ok"}, nullptr);
    return;
  }
  if (kind == "link") {
    std::string url = text_of(*message, "url");
    // The page's link rule already chose these schemes; check again before the browser sees it.
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 ||
        url.rfind("mailto:", 0) == 0 || url.rfind("tel:", 0) == 0) {
      test_log("open-link " + url);
      (void)open_url(url);
    }
    return;
  }
  if (kind != "call") return;
  auto id_it = message->find("id");
  if (id_it == message->end() || !id_it->is_number_integer()) return;
  auto responder = make_responder(id_it->get<long long>());
  std::string command = text_of(*message, "cmd");
  Json args = message->contains("args") ? (*message)["args"] : Json::object();

  if (command == "__confirm") {
    show_message_dialog(window_, "", text_of(args, "message"), "info", {{"Cancel", "OK"}, "Cancel"},
                        [responder](std::string answer) {
                          responder->resolve(answer == "OK" ? "true" : "false");
                        });
    return;
  }
  if (command.rfind("plugin:", 0) == 0) {
    if (!grant_allows(command, config_.window.label)) {
      responder->reject(grant_refusal(command, config_.window.label));
      return;
    }
    handle_plugin(command, args, responder);
    return;
  }
  BridgeCall call;
  call.command = command;
  call.args = std::move(args);
  call.responder = std::make_unique<ForwardingResponder>(responder);
  if (!dispatcher_->dispatch(call)) responder->reject(Dispatcher::not_found_message(command));
}

void GtkShell::handle_plugin(const std::string& command, const Json& args,
                             std::shared_ptr<Responder> responder) {
  const Json options = args.is_object() && args.contains("options") ? args["options"] : Json::object();
  if (command == "plugin:app|version") return responder->resolve(json_quote(config_.version));
  if (command == "plugin:app|name") return responder->resolve(json_quote(config_.product_name));
  if (command == "plugin:app|identifier") return responder->resolve(json_quote(config_.identifier));
  if (command == "plugin:app|shell_version")
    return responder->resolve(json_quote(config_.version));
  if (command == "plugin:event|listen" || command == "plugin:event|unlisten")
    return responder->resolve("null");  // listeners live in the page's own script
#ifdef GD_TEST_HOOKS
  if (automation_ && (command == "plugin:dialog|open" || command == "plugin:dialog|message")) {
    if (auto answer = test_dialog_answer(command.substr(command.find('|') + 1), args))
      return responder->resolve(dump_compact(*answer));
  }
#endif
  if (command == "plugin:dialog|open") return show_file_dialog(window_, false, options, responder);
  if (command == "plugin:dialog|save") return show_file_dialog(window_, true, options, responder);
  if (command == "plugin:dialog|message") {
    show_message_dialog(window_, text_of(args, "title"), text_of(args, "message"),
                        text_of(args, "kind", "info"),
                        buttons_for(args.is_object() ? args.value("buttons", Json()) : Json()),
                        [responder](std::string answer) { responder->resolve(json_quote(answer)); });
    return;
  }
  if (command == "plugin:opener|open_url") {
    std::string url = text_of(args, "url");
    if (!opener_scope_allows(url)) return responder->reject("Not allowed to open the URL " + url);
    test_log("open-url " + url);
    auto opened = open_url(url);
    return opened ? responder->resolve("null") : responder->reject(opened.error());
  }
  if (command == "plugin:opener|reveal_item_in_dir") {
    std::string path = text_of(args, "path");
    if (path.empty()) return responder->reject("No path was given to reveal.");
    auto shown = reveal_path(path);
    return shown ? responder->resolve("null") : responder->reject(shown.error());
  }
  if (command == "plugin:window|start_dragging") {
    start_dragging();
    return responder->resolve("null");
  }
  if (command == "plugin:window|internal_toggle_maximize") {
    toggle_maximize();
    return responder->resolve("null");
  }
  if (command == "plugin:window|is_maximized")
    return responder->resolve(window_ && gtk_window_is_maximized(window_) ? "true" : "false");
  if (command == "plugin:window|title")
    return responder->resolve(json_quote(window_ ? gtk_window_get_title(window_) : ""));
  responder->reject(command + " is not available in this shell");
}

}  // namespace gd

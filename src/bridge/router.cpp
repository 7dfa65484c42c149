// The bridge router: checks each message from the page, sorts it by kind, and routes calls to
// the shell's own "plugin:" commands within the grant or to the dispatcher.
#include "bridge/router.h"

#include "bridge/grant.h"
#include "core/text.h"
#include "projects/projects.h"

namespace gd {
namespace {

// A shared responder handed to a dispatcher call, which wants to own its own.
class ForwardingResponder : public Responder {
 public:
  // BridgeCall holds its own responder. This wrapper shares the caller's responder instead, so
  // call() can still reject through that same responder when dispatch returns false.
  explicit ForwardingResponder(std::shared_ptr<Responder> to) : to_(std::move(to)) {}
  void resolve(std::string json_text) override { to_->resolve(std::move(json_text)); }
  void reject(std::string message) override { to_->reject(std::move(message)); }

 private:
  std::shared_ptr<Responder> to_;
};

// Returns the fallback when the value is not an object, lacks the key, or holds a non-string
// there. For example, {"kind": 3} makes route treat the message as a "call".
std::string text_of(const Json& object, const char* key, const std::string& fallback = "") {
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

// Only a JSON true counts. A string "true", the number 1 or a missing key all give false.
bool flag_of(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The buttons a message dialog asks for: a preset name or a custom label set.
MessageButtons buttons_for(const Json& buttons) {
  // Each preset lists its labels with "Cancel" or "No" first and repeats that label as the second
  // member. For OkCancelCustom the array is reversed: ["Proceed", "Stop"] gives labels {"Stop",
  // "Proceed"} and "Stop". An unknown preset name, or a malformed object, falls through to the
  // single "Ok".
  if (buttons.is_string()) {
    const auto& name = buttons.get_ref<const std::string&>();
    if (name == "YesNo") return {{"No", "Yes"}, "No"};
    if (name == "OkCancel") return {{"Cancel", "Ok"}, "Cancel"};
    if (name == "YesNoCancel") return {{"Cancel", "No", "Yes"}, "Cancel"};
  } else if (buttons.is_object()) {
    if (auto it = buttons.find("OkCancelCustom"); it != buttons.end() && it->is_array() &&
                                                  it->size() == 2 && (*it)[0].is_string() &&
                                                  (*it)[1].is_string())
      return {{(*it)[1].get<std::string>(), (*it)[0].get<std::string>()},
              (*it)[1].get<std::string>()};
    if (auto it = buttons.find("OkCustom"); it != buttons.end() && it->is_string())
      return {{it->get<std::string>()}, it->get<std::string>()};
  }
  return {{"Ok"}, "Ok"};
}

// A save dialog never allows multiple choices, whatever the options say. The title defaults to
// "Save" or "Open". Filters that are not objects are skipped, extensions that are not strings are
// dropped, and a filter without a "name" gets "".
FileDialog file_dialog_for(bool save, const Json& options) {
  FileDialog dialog;
  dialog.save = save;
  dialog.multiple = !save && flag_of(options, "multiple");
  dialog.directory = flag_of(options, "directory");
  dialog.title = text_of(options, "title", save ? "Save" : "Open");
  dialog.default_path = text_of(options, "defaultPath");
  if (options.is_object()) {
    if (auto filters = options.find("filters"); filters != options.end() && filters->is_array()) {
      for (const auto& f : *filters) {
        if (!f.is_object()) continue;
        FileFilter filter{text_of(f, "name"), {}};
        if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
          for (const auto& e : *ext)
            if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        dialog.filters.push_back(std::move(filter));
      }
    }
  }
  return dialog;
}

// The schemes a link the page hands over may open in the user's own programs.
bool is_outside_link(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"})
    if (url.substr(0, scheme.size()) == scheme) return true;
  return false;
}

}  // namespace

BridgeRouter::BridgeRouter(Dispatcher& dispatcher, Shell& shell, PageHost& host,
                           RouterConfig config)
    : dispatcher_(dispatcher), shell_(shell), host_(host), config_(std::move(config)) {}

std::string BridgeRouter::too_deep_message(std::string_view command) {
  return fmt("invalid args for command `{}`: {}", command, json_too_deep_message());
}

std::string BridgeRouter::unreadable_text_message() {
  return "The text holds a character that cannot be read, such as half of an emoji. Remove it "
         "and try again.";
}

bool BridgeRouter::shows_page(std::string_view url) const {
  // The origin followed by the path's "/": "gdapp://localhost.evil/" is another origin.
  const std::string& origin = config_.page_origin;
  return !origin.empty() && url.size() > origin.size() && url.substr(0, origin.size()) == origin &&
         url[origin.size()] == '/';
}

void BridgeRouter::receive(std::string_view text, std::string_view top_frame_url,
                           const ResponderFactory& responder_for) {
  // Text that is not JSON, or not a JSON object, is dropped before any responder exists, so
  // nothing is answered.
  auto message = parse_json_message(text);
  if (!message || !message->value.is_object()) return;
  Json& value = message->value;
  // Anything without this launch's key came from somewhere other than the shell's own script.
  auto key = value.find("key");
  if (key == value.end() || !key->is_string() ||
      !same_secret(key->get_ref<const std::string&>(), config_.key)) {
    // Both refusals note the same text, so the note alone does not tell a bad key from a foreign
    // page.
    host_.note("bridge-refused");
    return;
  }
  // The script runs in the top frame only; a message that arrives while the top frame shows
  // any other document is not the application's.
  if (!shows_page(top_frame_url)) {
    host_.note("bridge-refused");
    return;
  }
  route(*message, false, responder_for);
}

// Unlike receive, this requires a string "cmd", so that false can tell the caller the line was not
// a request. There is no key or frame check here.
bool BridgeRouter::receive_trusted(std::string_view text, const ResponderFactory& responder_for) {
  auto message = parse_json_message(text);
  if (!message || !message->value.is_object()) return false;
  auto cmd = message->value.find("cmd");
  if (cmd == message->value.end() || !cmd->is_string()) return false;
  route(*message, true, responder_for);
  return true;
}

void BridgeRouter::route(JsonMessage& read, bool trusted, const ResponderFactory& responder_for) {
  Json& message = read.value;
  const bool too_deep = read.too_deep;
  // A message without a string "kind" is treated as a call.
  const std::string kind = text_of(message, "kind", "call");
  if (kind == "call") {
    // The responder is made before the checks for unreadable text and depth, so those faults still
    // get an answer. A null id (missing id) is handed to the factory as is. When the factory
    // returns null, the call is dropped.
    auto responder = responder_for(message.value("id", Json()));
    if (!responder) return;
    const std::string command = text_of(message, "cmd");
    if (read.unreadable_text) return responder->reject(unreadable_text_message());
    if (too_deep) return responder->reject(too_deep_message(command));
    std::optional<Json> args;
    // A trusted message with "raw": true leaves args empty (nullopt). Otherwise a missing "args"
    // becomes an empty object.
    if (!(trusted && flag_of(message, "raw"))) {
      auto it = message.find("args");
      args = it != message.end() ? std::move(*it) : Json::object();
    }
    return call(command, std::move(args), std::move(responder));
  }
  // Alerts and links have no responder, so a message with these faults is dropped silently.
  if (too_deep || read.unreadable_text) return;
  if (kind == "alert") {
    // The alert has an empty title, the "info" kind and a single "Ok" button. Its null callback
    // means nothing waits on the answer.
    host_.show_message({"", text_of(message, "message"), "info", {{"Ok"}, "Ok"}}, nullptr);
  } else if (kind == "link") {
    const std::string url = text_of(message, "url");
    // The page's link rule already chose these schemes; check again before a program sees it.
    if (!is_outside_link(url)) return;
    // The result of open_url is discarded, since a link message has no responder to report a
    // failure to.
    host_.note("open-link " + url);
    (void)shell_.open_url(url);
  }
}

// Calls are checked in order: "__confirm", then the "plugin:" prefix, then the dispatcher. For
// "__confirm", only the answer "OK" resolves "true"; "Cancel" or any other answer gives "false".
// Args that are nullopt make the message text "".
void BridgeRouter::call(const std::string& command, std::optional<Json> args,
                        std::shared_ptr<Responder> responder) {
  if (command == "__confirm") {
    host_.show_message(
        {"", text_of(args.value_or(Json()), "message"), "info", {{"Cancel", "OK"}, "Cancel"}},
        [responder](std::string answer) { responder->resolve(answer == "OK" ? "true" : "false"); });
    return;
  }
  if (command.rfind("plugin:", 0) == 0) {
    // The label comes from the configuration, never from the message, so a page cannot claim
    // another window.
    if (!grant_allows(command, config_.window_label))
      return responder->reject(grant_refusal(command, config_.window_label));
    // Raw (nullopt) args reach the plugin branches as an empty object.
    return plugin(command, args.value_or(Json::object()), std::move(responder));
  }
  BridgeCall bridge_call;
  bridge_call.command = command;
  bridge_call.args = std::move(args);
  bridge_call.responder = std::make_unique<ForwardingResponder>(responder);
  // When no dispatcher command has this name, the shared responder gives the one answer here.
  if (!dispatcher_.dispatch(bridge_call)) responder->reject(Dispatcher::not_found_message(command));
}

void BridgeRouter::plugin(const std::string& command, const Json& args,
                          std::shared_ptr<Responder> responder) {
  // Only the file dialogs read "options". The message dialog and the other commands read their
  // fields straight from args.
  const Json options =
      args.is_object() && args.contains("options") ? args["options"] : Json::object();
  if (command == "plugin:app|version" || command == "plugin:app|shell_version")
    return responder->resolve(json_quote(config_.version));
  if (command == "plugin:app|name") return responder->resolve(json_quote(config_.product_name));
  if (command == "plugin:app|identifier") return responder->resolve(json_quote(config_.identifier));
  if (command == "plugin:event|listen" || command == "plugin:event|unlisten")
    return responder->resolve("null");  // listeners live in the page's own script
  // multiple is copied before the dialog is moved away. A cancel (no value) answers null. With
  // multiple, the answer is the whole array of paths. Otherwise it is the first path, or null for
  // an empty list.
  if (command == "plugin:dialog|open" || command == "plugin:dialog|save") {
    const bool save = command == "plugin:dialog|save";
    FileDialog dialog = file_dialog_for(save, options);
    const bool multiple = dialog.multiple;
    host_.show_file_dialog(std::move(dialog), [responder, multiple](auto chosen) {
      Json result = nullptr;
      if (chosen && multiple)
        result = Json(*chosen);
      else if (chosen && !chosen->empty())
        result = chosen->front();
      responder->resolve(dump_compact(result));
    });
    return;
  }
  // Answers with the chosen button's label as a JSON string, such as "\"Yes\"".
  if (command == "plugin:dialog|message") {
    host_.show_message(
        {text_of(args, "title"), text_of(args, "message"), text_of(args, "kind", "info"),
         buttons_for(args.is_object() ? args.value("buttons", Json()) : Json())},
        [responder](std::string answer) { responder->resolve(json_quote(answer)); });
    return;
  }
  if (command == "plugin:opener|open_url") {
    const std::string url = text_of(args, "url");
    // The scope check runs before the note and the open, so a refused address is neither logged
    // nor opened.
    if (!opener_scope_allows(url)) return responder->reject("Not allowed to open the URL " + url);
    host_.note("open-url " + url);
    auto opened = shell_.open_url(url);
    return opened ? responder->resolve("null") : responder->reject(opened.error());
  }
  if (command == "plugin:opener|reveal_item_in_dir") {
    const std::string path = text_of(args, "path");
    // An empty path is refused here. Any other text goes to reveal_path as given.
    if (path.empty()) return responder->reject("No path was given to reveal.");
    auto shown = shell_.reveal_path(path);
    return shown ? responder->resolve("null") : responder->reject(shown.error());
  }
  if (command == "plugin:window|start_dragging") {
    // Answers at once. It does not wait for the drag or for the maximize toggle to finish.
    host_.start_dragging();
    return responder->resolve("null");
  }
  if (command == "plugin:window|internal_toggle_maximize") {
    host_.toggle_maximize();
    return responder->resolve("null");
  }
  if (command == "plugin:window|is_maximized")
    return responder->resolve(host_.is_maximized() ? "true" : "false");
  if (command == "plugin:window|title") return responder->resolve(json_quote(host_.window_title()));
  if (command == "plugin:preview|live") {
    // {"projectId": id} when a composition is about to run in a preview frame, null when none
    // runs. Anything else leaves what the shell knows as it is.
    auto id = args.is_object() ? args.find("projectId") : args.end();
    // Accepted values: a missing key, a number, or args that are not an object are all refused. A
    // string passes only if is_project_id accepts it. So {"projectId": null} clears the live
    // preview, and {"projectId": 5} is refused.
    if (id == args.end() || !(id->is_null() || id->is_string()) ||
        (id->is_string() && !is_project_id(id->get_ref<const std::string&>())))
      return responder->reject("That project id is not valid.");
    host_.set_live_preview(id->is_null() ? std::nullopt : std::optional(id->get<std::string>()));
    return responder->resolve("null");
  }
  // Reached by granted keys that have no branch above, such as "plugin:tray|new", and by any key
  // not matched here.
  responder->reject(command + " is not available in this shell");
}

}  // namespace gd

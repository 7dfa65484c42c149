// The bridge router: checks each message from the page (the per-launch key, the page that sent
// it), sorts it by kind, and routes calls to the shell's own "plugin:" commands within the
// grant or to the dispatcher. No toolkit code: the GTK shell hands it script messages and the
// headless driver its request lines.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.h"
#include "core/json.h"
#include "host/page_host.h"
#include "host/responder.h"
#include "host/shell.h"

namespace gd {

struct RouterConfig {
  // The per-launch key every message of the shell's own script carries.
  std::string key;
  // Messages count only while the top frame shows a page of this origin ("gdapp://localhost").
  std::string page_origin;
  std::string window_label = "main";
  // What the page learns of the application through "plugin:app|…".
  std::string product_name;
  std::string version;
  std::string identifier;
};

// Makes the responder for a call's id; nothing when the id is not one the transport can answer.
using ResponderFactory = std::function<std::shared_ptr<Responder>(const Json& id)>;

class BridgeRouter {
 public:
  BridgeRouter(Dispatcher& dispatcher, Shell& shell, PageHost& host, RouterConfig config);

  // One message text from the page's script. `top_frame_url` is the address the top frame
  // shows, the only frame the script runs in. A message without this launch's key, or sent
  // while the top frame shows anything but the application's page, is dropped unanswered.
  void receive(std::string_view text, std::string_view top_frame_url,
               const ResponderFactory& responder_for);

  // One request from a trusted source (the headless driver's input): no key, and "raw": true
  // sends a raw byte body instead of arguments. False when the text is not a request.
  bool receive_trusted(std::string_view text, const ResponderFactory& responder_for);

  // A checked call: "__confirm", the shell's own "plugin:" commands within the grant, then the
  // dispatcher's commands. Answers exactly once. Call on the UI thread.
  void call(const std::string& command, std::optional<Json> args,
            std::shared_ptr<Responder> responder);

  // Whether an address is a page of the application's origin.
  bool shows_page(std::string_view url) const;

  // The refusal of a call whose message nests deeper than the JSON limit.
  static std::string too_deep_message(std::string_view command);

  // The refusal of a call whose text holds a character that cannot be read (an escaped half of
  // a surrogate pair, or bytes that are not UTF-8). The call is answered at once with it; nothing
  // of the call runs, since its texts could only be read altered.
  static std::string unreadable_text_message();

 private:
  void route(JsonMessage& read, bool trusted, const ResponderFactory& responder_for);
  void plugin(const std::string& command, const Json& args, std::shared_ptr<Responder> responder);

  Dispatcher& dispatcher_;
  Shell& shell_;
  PageHost& host_;
  RouterConfig config_;
};

}  // namespace gd

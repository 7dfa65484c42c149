// Fuzzes the bridge's way in: one script message as the page posts it, read the way the shell
// reads it (launch key, kind, call id, command, arguments) and dispatched by the real
// dispatcher to commands that decode their arguments with every decoder it offers.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "bridge/dispatcher.h"
#include "core/json.h"

namespace {

using gd::Json;

// The launch key the seeds carry.
const std::string kKey = "fuzz-launch-key";
constexpr const char* kChannelPrefix = "__GD_CHANNEL__:";

class FuzzChannel : public gd::Channel {
 public:
  void send(const Json& event) override { sent += gd::dump_compact(event).size(); }
  std::size_t sent = 0;
};

// A shell without a window: work posted to the UI thread runs at once, channel references are
// read by the same parser the GTK shell uses.
class FuzzShell : public gd::Shell {
 public:
  void post_to_ui(std::function<void()> fn) override { fn(); }
  gd::Result<std::shared_ptr<gd::Channel>> channel_from_ref(const Json& value) override {
    if (gd::channel_ref_id(value, kChannelPrefix))
      return std::shared_ptr<gd::Channel>(std::make_shared<FuzzChannel>());
    return gd::fail("invalid channel reference: expected a text " + std::string(kChannelPrefix) +
                    "{id}, found " + gd::describe_json_value(value));
  }
  void emit_to_main(std::string_view, const Json&) override {}
  bool main_window_exists() override { return true; }
  void show_main_window() override {}
  gd::Result<void> open_url(const std::string&) override { return {}; }
  gd::Result<void> open_path(const std::filesystem::path&) override { return {}; }
  gd::Result<void> reveal_path(const std::filesystem::path&) override { return {}; }
};

// Counts the answers a call gets: the dispatcher promises exactly one.
class CountingResponder : public gd::Responder {
 public:
  explicit CountingResponder(int& answers) : answers_(answers) {}
  void resolve(std::string json_text) override {
    ++answers_;
    // A reply is the page's JSON: it must read back.
    if (!gd::parse_json(json_text)) std::abort();
  }
  void reject(std::string) override { ++answers_; }

 private:
  int& answers_;
};

// Decodes every argument the call names, and one it does not, with each decoder, and answers
// what each decoder made of it.
gd::Result<Json> decode_everything(gd::CallArgs& args, const std::vector<std::string>& keys) {
  Json out = Json::object();
  auto note = [&out](const std::string& key, const char* decoder, auto result) {
    out[key][decoder] = result ? Json("ok") : Json(result.error());
  };
  for (const auto& key : keys) {
    const char* k = key.c_str();
    note(key, "text", args.text(k));
    note(key, "optional_text", args.optional_text(k));
    note(key, "text_list", args.text_list(k));
    note(key, "optional_text_list", args.optional_text_list(k));
    note(key, "settings", args.settings(k));
    auto channel = args.channel(k);
    if (channel) (*channel)->send(Json{{"type", "probe"}, {"key", key}});
    note(key, "channel", std::move(channel));
  }
  // No managed state exists here: each accessor must refuse, not crash.
  if (args.project_store("store") || args.settings_store("settings") || args.jobs("jobs") ||
      args.account("account"))
    std::abort();
  return out;
}

struct World {
  FuzzShell shell;
  gd::Runtime runtime;
  gd::App app{shell, runtime};
  gd::Dispatcher dispatcher{app};

  World() {
    // Every real command name answers, inline, with the decoders' findings; the real bodies
    // would touch files, start agents and renders.
    gd::Dispatcher real(app);
    gd::register_all_commands(real);
    for (const auto& name : real.names()) {
      dispatcher.add(name, gd::CommandKind::inline_command,
                     [this](gd::CallArgs& args) { return decode_everything(args, current_keys); });
    }
  }
  // The keys the current call's arguments name (at most 16), and one they do not.
  std::vector<std::string> current_keys;
};

std::string text_of(const Json& object, const char* key) {
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // As the shell reads a script message: a JSON object carrying this launch's key.
  auto message = gd::parse_json(text);
  if (!message || !message->is_object()) return 0;
  auto key = message->find("key");
  if (key == message->end() || !key->is_string() || key->get<std::string>() != kKey) return 0;
  const std::string kind = text_of(*message, "kind");
  if (kind == "alert") {
    (void)text_of(*message, "message");
    return 0;
  }
  if (kind == "link") {
    (void)text_of(*message, "url");
    return 0;
  }
  if (kind != "call") return 0;
  auto id = message->find("id");
  if (id == message->end() || !id->is_number_integer()) return 0;

  gd::BridgeCall call;
  call.command = text_of(*message, "cmd");
  // A raw byte body, as the driver's "raw" requests send, carries no arguments object.
  const bool raw = message->contains("raw") && (*message)["raw"] == true;
  if (!raw) call.args = message->contains("args") ? (*message)["args"] : Json::object();
  world->current_keys = {"absent"};
  if (call.args && call.args->is_object()) {
    for (const auto& [name, value] : call.args->items()) {
      if (world->current_keys.size() > 16) break;
      world->current_keys.push_back(name);
    }
  }
  int answers = 0;
  call.responder = std::make_unique<CountingResponder>(answers);
  if (!world->dispatcher.dispatch(call)) {
    call.responder->reject(gd::Dispatcher::not_found_message(call.command));
  }
  if (answers != 1) std::abort();
  return 0;
}

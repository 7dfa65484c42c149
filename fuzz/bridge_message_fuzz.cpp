// Fuzzes the bridge's way in: one script message as the page posts it, handed to the real
// bridge router as the GTK shell hands it (the launch key, the page the top frame shows, the
// kind, the call id, the command and its arguments), then to the real dispatcher, whose
// commands here decode their arguments with every decoder it offers. The first input byte
// that is "!" makes the top frame show another page than the application's.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/command_table.h"
#include "bridge/dispatcher.h"
#include "bridge/router.h"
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
  void ask_question(const std::string&, const std::string&, const std::string&,
                    std::function<void(bool)> done) override {
    done(false);
  }
};

// Dialogs answer at once, as a user who cancels.
class FuzzHost : public gd::PageHost {
 public:
  void show_message(gd::MessageDialog dialog, std::function<void(std::string)> done) override {
    if (done) done(dialog.buttons.on_close);
  }
  void show_file_dialog(
      gd::FileDialog, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    done(std::nullopt);
  }
  void start_dragging() override {}
  void toggle_maximize() override {}
  bool is_maximized() override { return false; }
  std::string window_title() override { return "Glimmerdeck"; }
  void set_live_preview(std::optional<std::string>) override {}
  void note(std::string_view) override {}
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
    note(key, "settings", args.decode<gd::Settings>(k, gd::settings_from_json));
    auto channel = args.channel(k);
    if (channel) (*channel)->send(Json{{"type", "probe"}, {"key", key}});
    note(key, "channel", std::move(channel));
  }
  // No managed state exists here: each accessor must refuse, not crash.
  if (args.state<gd::ProjectStore>("store") || args.state<gd::SettingsStore>("settings") ||
      args.state<gd::Jobs>("jobs") || args.state<gd::AccountService>("account"))
    std::abort();
  return out;
}

const std::string kOrigin = "gdapp://localhost";

struct World {
  FuzzShell shell;
  FuzzHost host;
  gd::Runtime runtime;
  gd::App app{shell, runtime};
  gd::Dispatcher dispatcher = gd::app_dispatcher(app);
  gd::BridgeRouter router{
      dispatcher, shell, host,
      gd::RouterConfig{kKey, kOrigin, "main", "Glimmerdeck", "0.0.0", "app.glimmerdeck.desktop"}};

  World() {
    // Every real command name answers, inline, with the decoders' findings; the real bodies
    // would touch files, start agents and renders.
    gd::Dispatcher real = gd::app_dispatcher(app);
    gd::register_all_commands(real);
    for (const auto& name : real.names()) {
      dispatcher.add(name, gd::CommandKind::inline_command,
                     [this](gd::CallArgs& args) { return decode_everything(args, current_keys); });
    }
  }
  // The keys the current call's arguments name (at most 16), and one they do not.
  std::vector<std::string> current_keys;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view top_frame = "gdapp://localhost/index.html";
  if (!text.empty() && text.front() == '!') {
    text.remove_prefix(1);
    top_frame = "gdpreview://localhost/assets/x/index.svg";
  }

  // The keys the call's arguments name, for the decoding commands; the router reads the
  // message itself.
  world->current_keys = {"absent"};
  if (auto message = gd::parse_json(text); message && message->is_object()) {
    if (auto args = message->find("args"); args != message->end() && args->is_object()) {
      for (const auto& [name, value] : args->items()) {
        if (world->current_keys.size() > 16) break;
        world->current_keys.push_back(name);
      }
    }
  }

  int answers = 0;
  world->router.receive(text, top_frame, [&answers](const Json&) {
    return std::make_shared<CountingResponder>(answers);
  });
  // Every call is answered at once here (no task commands, dialogs answer at once), and never
  // twice.
  if (answers > 1) std::abort();
  return 0;
}

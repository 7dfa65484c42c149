// The Linux shell: GTK 3 and WebKitGTK 4.1 behind the core's Shell interface, plus the window
// "main", its web view, the bridge transport, the schemes, the menu and the dialogs.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/app.h"
#include "bridge/dispatcher.h"
#include "bridge/router.h"
#include "host/page_host.h"
#include "host/shell.h"
#include "http/media_endpoint.h"
#include "shell/app_config.h"
#include "shell/asset_table.h"

namespace gd {

inline constexpr const char* kPageScheme = "gdapp";
inline constexpr const char* kPageOrigin = "gdapp://localhost";
inline constexpr const char* kChannelPrefix = "__GD_CHANNEL__:";

class GtkShell final : public Shell, public PageHost {
 public:
  GtkShell() = default;

  // --- Shell ---
  void post_to_ui(std::function<void()> fn) override;
  Result<std::shared_ptr<Channel>> channel_from_ref(const Json& value) override;
  void emit_to_main(std::string_view event, const Json& payload) override;
  bool main_window_exists() override { return window_alive_.load(); }
  void show_main_window() override;
  Result<void> open_url(const std::string& url) override;
  Result<void> open_path(const std::filesystem::path& path) override;
  Result<void> reveal_path(const std::filesystem::path& path) override;
  void ask_question(const std::string& text, const std::string& accept, const std::string& cancel,
                    std::function<void(bool)> done) override;
  void page_language(std::function<void(std::string)> done) override;

  // Test builds: answers the question asked last, as a click on one of its buttons would.
  // False when no question is open.
  bool answer_open_question(bool accept);

  // --- PageHost (bridge.cpp) ---
  void show_message(MessageDialog dialog, std::function<void(std::string)> done) override;
  void show_file_dialog(FileDialog dialog,
                        std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void start_dragging() override;
  void toggle_maximize() override;
  bool is_maximized() override;
  std::string window_title() override;
  void set_live_preview(std::optional<std::string> project_id) override;
  void note(std::string_view line) override;

  // --- wiring done by start-up, on the main thread ---
  void attach(App* app, Dispatcher* dispatcher, AppConfig config, AssetService* assets,
              MediaEndpoint* media, bool automation);
  // Creates the window "main" with its web view and loads the page.
  void create_main_window(GtkApplication* gtk_app);
  // Loads the application's page into the window's top frame.
  void load_page();
  // Whether an address is a page of the application's own origin.
  bool shows_page(const char* uri) const { return uri && router_->shows_page(uri); }
  // Builds the menu bar and its actions (part of the setup hook).
  void install_menu(GtkApplication* gtk_app);
  // The application-wide menu-event handler.
  void on_menu_event(const std::string& id);
  // The deep-link service's event: the payload text is a JSON array of URL texts.
  void on_deep_link_event(const std::string& payload);
  // The single-instance callback.
  void on_second_instance(const std::vector<std::string>& args, const std::string& cwd);

  // Queues one delivery for the page of the window "main": a JSON array text, [channel id,
  // payload] for a channel's event or [event name, payload] for an application event. Queued
  // deliveries reach the page in order, those queued together as one batch. A delivery for the
  // page of a given generation (a channel's event) is dropped once another document has
  // replaced that page; generation 0 goes to whichever page shows. `delivered`, when given, is
  // called on the window's thread once the page's receiver has run the delivery (never when it
  // is dropped or its web process ended first). Safe to call from any thread.
  void queue_delivery(std::string json_array, std::uint64_t generation = 0,
                      std::function<void()> delivered = {});
  // The generation of the page the window shows: it changes whenever a new document commits in
  // the top frame and when the web process ends, so that a channel made by one page never
  // delivers to the next (whose channels count from 1 again). Safe to call from any thread.
  std::uint64_t page_generation() const { return page_generation_.load(); }

  // Test builds: appends one line to $GLIMMERDECK_TEST_LOG when set.
  static void test_log(const std::string& line);

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const std::string& key() const { return key_; }
  const AppConfig& config() const { return config_; }
  App& app() { return *app_; }

  // Hands one script message to the bridge router with the reply that answers it (bridge.cpp).
  void on_script_message(const std::string& text, WebKitScriptMessageReply* reply);

  // Keeps the last press on the web view, where a window drag starts.
  void remember_press(GdkEventButton* event);

  // The top frame committed a new document: the page's generation moves on.
  void on_page_committed() {
    page_generation_.fetch_add(1);
    page_committed_at_ = std::chrono::steady_clock::now();
    // A new document plays nothing until it says so.
    live_preview_.reset();
  }
  // The page finished loading: its language is kept for the messages shown while no page can
  // answer (page_restart.cpp).
  void on_page_loaded();
  // The web process ended: the page is loaded again at the project it showed and says so, unless
  // the process has ended too often lately; then a message says that, and nothing reloads
  // (page_restart.cpp).
  void on_web_process_terminated(WebKitWebProcessTerminationReason reason);
  // The page watch (page_watch.cpp): follows the web process's main thread, asks the page for a
  // trivial answer while that thread works, and ends a web process whose main thread keeps
  // working without answering, so that a composition that never ends its work, or that leaves
  // the page only short gaps, cannot hold the window.
  void start_page_watch();
  // The page answered the watch's question `ping`.
  void on_page_answered(std::uint64_t ping);

 private:
  struct Item {
    std::function<void()> fn;  // empty: a delivery
    std::string delivery;
    std::uint64_t generation = 0;     // a delivery's page, 0 for any
    std::function<void()> delivered;  // called once handed to the page
  };
  static gboolean drain_queue(gpointer self);
  // The `delivered` callbacks of one batch of deliveries.
  using Handed = std::vector<std::function<void()>>;
  // The page's answer to a batch: its deliveries are told when its receiver ran.
  static void on_batch_received(GObject* view, GAsyncResult* result, gpointer handed);
  std::string shim_source() const;

  // The steps of install_menu: the application's items and the standard ones as actions, then
  // the menu bar that shows them.
  void add_item_actions(GtkApplication* gtk_app);
  void add_standard_actions(GtkApplication* gtk_app);
  static GMenu* menu_bar();

  // The steps of create_main_window.
  // The web context: persistent storage outside the data folder and the application's schemes.
  WebKitWebContext* create_web_context();
  void register_schemes(WebKitWebContext* context);
  // The bridge's script for the application's page and the handler of its messages.
  WebKitUserContentManager* create_content_manager();
  // Test builds under WebKitWebDriver: the session drives the window's own web view.
  void allow_automation(WebKitWebContext* context);
  void create_web_view(WebKitWebContext* context, WebKitUserContentManager* content);
  // The window "main" around the web view, with its buttons over the page.
  void create_window(GtkApplication* gtk_app);

  App* app_ = nullptr;
  Dispatcher* dispatcher_ = nullptr;
  std::unique_ptr<BridgeRouter> router_;
  AppConfig config_;
  AssetService* assets_ = nullptr;
  MediaEndpoint* media_ = nullptr;
  bool automation_ = false;
  // Test builds: the arguments of the dialog call being routed, for the dialog test hook.
  Json test_dialog_args_;
  std::string key_;

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::atomic<bool> window_alive_{false};

  std::mutex queue_mutex_;
  std::deque<Item> queue_;
  bool drain_scheduled_ = false;

  // The last primary press on the web view, for window dragging.
  struct Press {
    int button = 0;
    int x_root = 0, y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> last_press_;

  // Question dialogs on screen, oldest first.
  std::vector<GtkWidget*> questions_;

  std::atomic<std::uint64_t> page_generation_{0};
  // When the web process ended lately, oldest first (page_restart.cpp).
  std::deque<std::chrono::steady_clock::time_point> page_terminations_;
  // When the top frame last committed a document.
  std::chrono::steady_clock::time_point page_committed_at_;
  // The web process ended too often: the page is no longer loaded again.
  bool page_given_up_ = false;
  // The project whose composition the page has handed to a preview frame, as the page last
  // said; none while no composition runs. An ending while one runs is blamed on it.
  std::optional<std::string> live_preview_;
  // The language of the page as it last finished loading: "en" or "es".
  std::string page_language_ = "en";

  // The page watch's state (page_watch.cpp).
  enum class WatchEnding { none, unresponsive, memory };
  struct PageWatch {
    std::uint64_t ping = 0;  // the last question asked
    bool waiting = false;    // its answer has not come
    std::chrono::steady_clock::time_point last_tick;
    std::chrono::steady_clock::duration unanswered{};
    // The web processes' main threads, summed: seconds on the processor, and on it or waiting
    // for it, at the last tick (none before the first reading of the current processes).
    std::optional<std::pair<double, double>> times;
    // The processor time when the question was asked, and on it or waiting for it since then.
    double ping_cpu = 0;
    double ping_demand = 0;
    // Whether the main threads are watched for an unanswered question, and their time then.
    bool watched = false;
    double baseline = 0;
    // The latest stretch of ticks in which the main thread worked most of the time: per tick,
    // the processor time spent while a question waited past its grace, and in all.
    std::deque<std::pair<double, double>> busy;
    // The whole stretch's processor time, and its slow work, for the test log.
    double stretch_cpu = 0;
    double stretch_slow = 0;
    // The web processes as last looked for; a look runs on a thread of its own, one at a time,
    // at the start, when the page's generation moves on, and when one has gone.
    std::vector<int> pids;
    bool looking = false;
    std::uint64_t looked_generation = ~std::uint64_t{0};
    std::chrono::steady_clock::time_point memory_read;
    unsigned long long memory_limit_mb = 0;
    // Since when a web process has been past the limit; unset while every one is within it.
    std::optional<std::chrono::steady_clock::time_point> memory_past;
    // Why the watch ended the web process, if it did: its ending is told so.
    WatchEnding ending = WatchEnding::none;
    // The look under way, joined before the next one starts and when the shell goes.
    std::jthread look;
  };
  PageWatch watch_;
  void send_page_ping();
  void end_web_process(WatchEnding why);
  void end_busy_stretch();
  void look_for_web_processes();
  void schedule_page_watch(bool soon);
  void on_page_watch_tick();
};

// The memory the web process may use, in megabytes, before WebKit ends it.
unsigned web_memory_limit_mb();

// Hands files dropped on the web view to the page as the shell's drag events.
void install_file_drops(GtkShell& shell, GtkWidget* view);

// The program's run function: configures and runs the shell; returns the exit status.
int app_main(int argc, char** argv);

}  // namespace gd

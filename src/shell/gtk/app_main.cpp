// Start-up: configures the shell, builds the configuration on its own 8 MiB thread, and runs
// the GTK application (single instance, deep links, the window "main") until the user quits.
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.h"
#include "app/preview_scheme.h"
#include "app/setup.h"
#include "core/files.h"
#include "core/url.h"
#include "http/asset_protocol.h"
#include "process/proc.h"
#include "service/deep_links.h"
#include "service/vendor.h"
#include "settings/settings.h"
#include "shell/gtk/glib_handle.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/view_network.h"

namespace gd {
namespace {

struct Program {
  GtkShell shell;
  Runtime runtime;
  App app{shell, runtime};
  Dispatcher dispatcher = app_dispatcher(app);
  bool started = false;
};

struct ConfigOutcome {
  std::optional<AppConfig> config;
};

void* build_config_on_thread(void* data) {
  auto* out = static_cast<ConfigOutcome*>(data);
  try {
    out->config = build_app_context();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread 'build-app-config' failed: %s\n", e.what());
  }
  return nullptr;
}

#ifdef GD_TEST_HOOKS
// Test builds, when the test environment asks: a command that sends a given number of channel
// events before it answers, and one that answers the open question dialog with the label of
// one of its buttons ("Connect" accepts; anything else cancels). It replies whether a question
// was open.
void install_test_hooks(Dispatcher& dispatcher, GtkShell& shell) {
  dispatcher.add("gd_test_answer_question", CommandKind::inline_command,
                 [&shell](CallArgs& args) -> Result<Json> {
                   GD_TRY(answer, args.text("answer"));
                   return Json(shell.answer_open_question(answer == "Connect"));
                 });
  dispatcher.add("gd_test_channel", CommandKind::task, [](CallArgs& args) -> Result<Json> {
    GD_TRY(channel, args.channel("onEvent"));
    GD_TRY(n, args.text("count"));
    int total = std::atoi(n.c_str());
    for (int i = 0; i < total; ++i) channel->send(Json{{"type", "tick"}, {"n", i}});
    return Json(total);
  });
  // While the file named by GLIMMERDECK_TEST_FAIL_SETTINGS exists, settings_get fails with the
  // file's text: the page's failed start and its retry.
  if (const char* path = std::getenv("GLIMMERDECK_TEST_FAIL_SETTINGS"); path && *path) {
    dispatcher.add("settings_get", CommandKind::inline_command,
                   [file = std::string(path)](CallArgs& c) -> Result<Json> {
                     std::string text;
                     if (read_file(file, text) == 0) return fail(text);
                     GD_TRY(store, c.state<SettingsStore>("store"));
                     return settings_to_json(store->snapshot());
                   });
  }
}
#endif

[[noreturn]] void startup_failure(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// The arguments of a launch that are links of the application's deep-link scheme.
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args) {
  std::vector<std::string> urls;
  for (const auto& arg : args) {
    auto url = parse_url(arg);
    if (url && url->scheme == "glimmerdeck") urls.push_back(arg);
  }
  return urls;
}

int on_command_line(GApplication* gapp, GApplicationCommandLine* line, gpointer data) {
  auto* program = static_cast<Program*>(data);
  int argc = 0;
  GStrv argv(g_application_command_line_get_arguments(line, &argc));
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv.get()[i]);
  const char* cwd = g_application_command_line_get_cwd(line);
  auto urls = deep_link_urls(args);

  if (g_application_command_line_get_is_remote(line)) {
    // A later launch: its links go to the deep-link service's event, then the running instance
    // is brought forward. The later process ends with status 0.
    if (!urls.empty()) program->shell.on_deep_link_event(dump_compact(Json(urls)));
    program->shell.on_second_instance(args, cwd ? cwd : "");
    return 0;
  }
  if (program->started) return 0;
  program->started = true;
  program->shell.create_main_window(GTK_APPLICATION(gapp));
  std::vector<std::string> shown;
  for (const auto& url : urls) shown.push_back(deep_link_for_log(url));
  GtkShell::test_log("launch-urls " + dump_compact(Json(shown)));
  setup_app(program->app, urls);
  return 0;
}

// The switches of a launch that only test builds know.
struct LaunchFlags {
  // Test builds accept WebKitWebDriver's --automation, and only when the test environment also
  // asks for it; release builds have no such switch at all.
  bool automation = false;
  // WebDriver starts a fresh instance for every session; a test of the single-instance guard
  // asks for the guard to stay on under automation.
  bool unique_under_automation = false;
  // The test environment's consent to the test commands.
  bool test_hooks = false;
};

LaunchFlags read_launch_flags([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  LaunchFlags flags;
#ifdef GD_TEST_HOOKS
  const char* hooks = std::getenv("GLIMMERDECK_TEST_HOOKS");
  flags.test_hooks = hooks && std::strcmp(hooks, "1") == 0;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0 && flags.test_hooks) flags.automation = true;
  if (const char* unique = std::getenv("GLIMMERDECK_TEST_SINGLE_INSTANCE"))
    flags.unique_under_automation = std::strcmp(unique, "1") == 0;
#endif
  return flags;
}

// The configuration, on a thread with an 8 MiB stack, joined at once.
AppConfig build_config() {
  ConfigOutcome outcome;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, build_config_on_thread, &outcome); rc != 0)
    startup_failure(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "build-app-config");
  if (int rc = pthread_join(thread, nullptr); rc != 0)
    startup_failure(std::string("failed to join the configuration thread: ") + std::strerror(rc));
  if (!outcome.config)
    startup_failure("Glimmerdeck: building the application configuration failed during creation");
  return std::move(*outcome.config);
}

// The one program of the process, reached from GLib's plain-function callbacks.
Program& program() {
  static Program the_program;
  return the_program;
}

// The page's files with their policy, set once the media endpoint's origin is known and kept
// until the process ends.
AssetService* g_assets = nullptr;

// The loopback media endpoint, answered by the same handlers as the schemes. Kept until the
// process ends.
MediaEndpoint* start_media_endpoint() {
  auto* media = new MediaEndpoint();
  media->add_route("app", [](const HttpRequest& r) { return serve_page_request(*g_assets, r); });
  media->add_route(
      "asset", [](const HttpRequest& r) { return serve_asset_request(r, program().app.data_dir); });
  media->add_route("preview", [](const HttpRequest& r) {
    // The preview handler belongs to the main thread; wait for its answer there.
    auto answer = std::make_shared<std::promise<HttpResponse>>();
    auto future = answer->get_future();
    program().shell.post_to_ui([answer, r] { answer->set_value(serve_preview(program().app, r)); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      return text_response(503, "The preview is busy.");
    return future.get();
  });
  if (!media->start())
    startup_failure(
        "Glimmerdeck: running the application failed: the media endpoint cannot listen on "
        "127.0.0.1");
  return media;
}

// The GTK application: single instance unless a test asks otherwise, the menu and the window
// icon at start-up, launches through the command-line handler. Registered here, so that a
// later launch hands its arguments to the running instance.
GtkApplication* register_application(const AppConfig& config, const LaunchFlags& launch) {
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (launch.automation && !launch.unique_under_automation)
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  GtkApplication* gtk_app = gtk_application_new(config.identifier.c_str(), flags);
  g_signal_connect(
      gtk_app, "startup", G_CALLBACK(+[](GApplication* a, gpointer) {
        program().shell.install_menu(GTK_APPLICATION(a));
        static std::vector<std::uint8_t> pixels = default_icon_rgba();
        auto icon = GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
            pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 128, nullptr, nullptr));
        gtk_window_set_default_icon(icon.get());
      }),
      nullptr);
  g_signal_connect(gtk_app, "command-line", G_CALLBACK(on_command_line), &program());

  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app), nullptr, &error)) {
    const GErrorRef owned{error};
    startup_failure(std::string("Glimmerdeck: running the application failed: ") +
                    (owned ? owned->message : "unknown error"));
  }
  if (!launch.automation && !g_application_get_is_remote(G_APPLICATION(gtk_app)) &&
      !g_application_get_dbus_connection(G_APPLICATION(gtk_app)))
    std::fprintf(stderr, "Glimmerdeck: no session bus; a second launch will not find this one\n");
  return gtk_app;
}

}  // namespace

int app_main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Before any other thread starts: it sets variables in this process's environment.
  choose_webkit_proxy_resolver();
  const LaunchFlags launch = read_launch_flags(argc, argv);

  Program& program = gd::program();
  program.app.data_dir = data_dir();
  // The preview scheme, the setup hook and the dispatcher are registered before the
  // configuration exists; commands of every area join the table here.
  register_all_commands(program.dispatcher);
#ifdef GD_TEST_HOOKS
  if (launch.test_hooks) {
    install_test_hooks(program.dispatcher, program.shell);
    if (const char* address = std::getenv(kBuiltInAddressTestVariable); address && *address)
      set_built_in_address_for_tests(address);
    // The tests of the tool probes put their own programs in front of the machine's: the
    // folders, separated by ':', in place of the fixed system folders of the tool search path.
    if (const char* folders = std::getenv("GLIMMERDECK_TEST_TOOL_FOLDERS"); folders && *folders) {
      std::vector<std::string> list;
      std::string_view rest = folders;
      for (bool more = true; more;) {
        const auto colon = rest.find(':');
        list.emplace_back(rest.substr(0, colon));
        more = colon != std::string_view::npos;
        if (more) rest.remove_prefix(colon + 1);
      }
      set_fixed_tool_folders_for_tests(std::move(list));
    }
  }
#endif

  AssetSet asset_set = embedded_asset_set();
  AppConfig config = build_config();

  if (!gtk_init_check(&argc, &argv))
    startup_failure("Glimmerdeck: running the application failed: no display is available");

  MediaEndpoint* media = start_media_endpoint();
  const std::string media_origin = media->origin();
  g_assets = new AssetService(std::move(asset_set),
                              [media_origin](const std::vector<std::string>& hashes) {
                                return page_csp(hashes, media_origin);
                              });
  program.app.embedded_assets = [](std::string_view name) { return g_assets->find(name); };
  program.app.preview_media_base = media->route_base("preview");

  program.shell.attach(&program.app, &program.dispatcher, config, g_assets, media,
                       launch.automation);

  GtkApplication* gtk_app = register_application(config, launch);
  int status = g_application_run(G_APPLICATION(gtk_app), argc, argv);
  // No exit hook: running children are neither stopped nor awaited.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace gd

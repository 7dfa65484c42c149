// Headless bridge driver: one JSON request per line on standard input, every reply, rejection,
// channel event and shell call as one JSON line on standard output. Requests go through the
// same bridge router as the window's messages.
//
// Request: {"id": 1, "cmd": "settings_get", "args": {...}}; "raw": true sends a raw byte body.
// Channel arguments are texts "__CHANNEL__:{n}"; their events print as {"channel": n, ...}.
// Options: --launch-url URL (repeatable) hands URLs to the setup hook as launch URLs;
// --agent-time-limits UNREACHABLE_MS,SILENT_MS shortens the agent turns' time limits;
// --question-answer LABEL answers every question with that button ("Connect" accepts; the
// default answer is Cancel); --fixed-tool-folders A:B puts those folders (none for an empty
// text) in place of the system folders at the head of the tool search path (only in a build
// with GD_TEST_HOOKS=ON).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "agents/agent_run.h"
#include "app/command_table.h"
#include "app/setup.h"
#include "bridge/dispatcher.h"
#include "bridge/router.h"
#include "http/media_endpoint.h"
#include "process/proc.h"
#include "service/vendor.h"
#include "shell/app_config.h"
#include "shell/headless_shell.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::optional<std::vector<std::string>> launch_urls;
  bool accept_questions = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--launch-url") {
      if (!launch_urls) launch_urls.emplace();
      launch_urls->push_back(argv[i + 1]);
    } else if (std::string(argv[i]) == "--agent-time-limits") {
      gd::AgentTimeLimits limits;
      long long unreachable = 0, silent = 0;
      if (std::sscanf(argv[i + 1], "%lld,%lld", &unreachable, &silent) == 2) {
        limits.unreachable = std::chrono::milliseconds(unreachable);
        limits.silent = std::chrono::milliseconds(silent);
      }
      gd::set_agent_time_limits(limits);
    } else if (std::string(argv[i]) == "--fixed-tool-folders") {
#ifdef GD_TEST_HOOKS
      std::vector<std::string> folders;
      std::string rest = argv[i + 1];
      while (!rest.empty()) {
        auto colon = rest.find(':');
        folders.push_back(rest.substr(0, colon));
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
      }
      gd::set_fixed_tool_folders_for_tests(std::move(folders));
#else
      // A test that asks for its own tool folders would otherwise find the machine's tools.
      std::fprintf(stderr, "--fixed-tool-folders needs a build with GD_TEST_HOOKS=ON\n");
      return 2;
#endif
    } else if (std::string(argv[i]) == "--question-answer") {
      accept_questions = std::string(argv[i + 1]) == "Connect";
    }
  }

  // The driver is a test tool: it lets tests put a local fake in place of the built-in address.
  if (const char* address = std::getenv(gd::kBuiltInAddressTestVariable); address && *address)
    gd::set_built_in_address_for_tests(address);

  gd::HeadlessShell shell(std::cout);
  shell.set_question_answer(accept_questions);
  gd::Runtime runtime;
  gd::App app(shell, runtime);
  gd::Dispatcher dispatcher = gd::app_dispatcher(app);
  gd::register_all_commands(dispatcher);
  const gd::AppConfig config = gd::build_app_context();
  gd::BridgeRouter router(dispatcher, shell, shell,
                          gd::RouterConfig{gd::random_secret_hex(), "", config.window.label,
                                           config.product_name, config.version, config.identifier});
  const gd::ResponderFactory responder_for = [&](const gd::Json& id) {
    return std::make_shared<gd::PrintingResponder>(shell, id);
  };

  shell.post_to_ui([&] { gd::setup_app(app, launch_urls); });
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      shell.post_to_ui([&, line = std::move(line)] {
        if (!router.receive_trusted(line, responder_for))
          shell.print(gd::Json{{"driverError", "not a request: " + line}});
      });
    }
    // Let queued calls start, then let running tasks answer, then end.
    std::promise<void> drained;
    shell.post_to_ui([&] { drained.set_value(); });
    drained.get_future().wait();
    runtime.wait_idle();
    shell.stop();
  });

  shell.run_ui_loop();
  reader.join();
  return 0;
}

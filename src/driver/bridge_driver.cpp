// Headless bridge driver: one JSON request per line on standard input, every reply, rejection,
// channel event and shell call as one JSON line on standard output.
//
// Request: {"id": 1, "cmd": "settings_get", "args": {...}}; "raw": true sends a raw byte body.
// Channel arguments are texts "__CHANNEL__:{n}"; their events print as {"channel": n, ...}.
// Options: --launch-url URL (repeatable) hands URLs to the setup hook as launch URLs.
#include <csignal>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "bridge/dispatcher.h"
#include "app/setup.h"
#include "shell/headless_shell.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::optional<std::vector<std::string>> launch_urls;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--launch-url") {
      if (!launch_urls) launch_urls.emplace();
      launch_urls->push_back(argv[i + 1]);
    }
  }

  gd::HeadlessShell shell(std::cout);
  gd::Runtime runtime;
  gd::App app(shell, runtime);
  gd::Dispatcher dispatcher(app);
  gd::register_all_commands(dispatcher);

  shell.post_to_ui([&] { gd::setup_app(app, launch_urls); });
  std::thread reader([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      auto request = gd::parse_json(line);
      if (!request || !request->is_object() || !request->contains("cmd") ||
          !(*request)["cmd"].is_string()) {
        shell.print(gd::Json{{"driverError", "not a request: " + line}});
        continue;
      }
      shell.post_to_ui([&, request = std::move(*request)]() mutable {
        gd::Json id = request.value("id", gd::Json());
        gd::BridgeCall call;
        call.command = request["cmd"].get<std::string>();
        if (!request.value("raw", false))
          call.args = request.contains("args") ? request["args"] : gd::Json::object();
        call.responder = std::make_unique<gd::PrintingResponder>(shell, id);
        if (!dispatcher.dispatch(call)) call.responder->reject(gd::Dispatcher::not_found_message(call.command));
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

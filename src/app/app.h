// The application handle: the shell, the run time and the managed state every command reaches.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/live_jobs.h"
#include "app/runtime.h"
#include "engine/preview_grants.h"
#include "host/shell.h"
#include "http/embedded_asset.h"
#include "process/jobs.h"
#include "projects/project_store.h"
#include "service/account.h"
#include "settings/settings.h"

namespace gd {

struct App {
  App(Shell& shell, Runtime& runtime) : shell(shell), runtime(runtime) {}

  Shell& shell;
  Runtime& runtime;

  // The data folder, resolved once when the program starts (setup_app resolves it when nobody
  // has); services are handed it and never look it up themselves.
  std::filesystem::path data_dir;

  // Managed state, created by setup_app in this order and kept until the process ends.
  std::unique_ptr<ProjectStore> projects;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<AccountService> account;
  std::unique_ptr<Jobs> jobs;
  // The agent turns and renders under way, for a page that loads again while they run.
  LiveJobs live_jobs;

  // What the shell installs at start-up, before the window exists; read on the UI thread.
  // The embedded web assets by name (the preview's runtime page among them); nothing without a
  // shell that embeds them.
  AssetLookup embedded_assets;
  // The loopback media endpoint's base address for the preview route
  // ("http://127.0.0.1:{port}/{secret}/preview"); empty without one. The preview page's media
  // cannot play from the scheme itself.
  std::string preview_media_base;
  // Each project's token in the preview's addresses of its files.
  PreviewGrants preview_grants;

  // Connects the vendor account from a key (and e-mail) that an account link carried. Runs
  // on the run time. Empty: connect_from_deep_link; tests may put a recorder here.
  std::function<void(App&, std::string key, std::optional<std::string> email)> connect_account;
};

}  // namespace gd

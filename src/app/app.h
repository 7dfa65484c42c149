// The application handle: the shell, the run time and the managed state every command reaches.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/runtime.h"
#include "vendor/account.h"
#include "process/jobs.h"
#include "projects/project_store.h"
#include "settings/settings.h"
#include "bridge/shell.h"

namespace gd {

struct App {
  App(Shell& shell, Runtime& runtime) : shell(shell), runtime(runtime) {}

  Shell& shell;
  Runtime& runtime;

  // Managed state, created by setup_app in this order and kept until the process ends.
  std::unique_ptr<ProjectStore> projects;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<AccountService> account;
  std::unique_ptr<Jobs> jobs;

  // Connects the vendor account from a key (and e-mail) that an account link carried. Runs
  // on the run time; installed by the account service.
  std::function<void(App&, std::string key, std::optional<std::string> email)> connect_account;
};

}  // namespace gd

// The setup hook: the data folder and the managed state created before the first command.
#include "app/setup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/account_links.h"
#include "engine/render.h"
#include "projects/job_end.h"
#include "projects/projects.h"
#include "service/deep_links.h"
#include "service/vendor.h"
#include "sfx/sfx_custom.h"
#include "sfx/sfx_download.h"
#include "sfx/sfx_manifest.h"

namespace gd {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> platform_app_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / kAppIdentifier;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / kAppIdentifier;
}

std::filesystem::path data_dir() {
  if (auto dir = platform_app_data_dir()) return *dir;
  if (auto home = home_dir()) return *home / ".glimmerdeck-desktop";
  return ".glimmerdeck-desktop";
}

void remove_leftovers(const std::filesystem::path& dir) {
  // The temporary files of the settings, account and pack-manifest saves: each is written
  // whole and renamed, so one still there is a save that never finished.
  for (const auto& temp :
       {dir / "settings.json.tmp", dir / "account.json.tmp", pack_dir(dir) / kManifestTempName}) {
    struct stat st {};
    if (::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(temp.c_str());
  }
  remove_interrupted_imports(dir);
  remove_interrupted_downloads(dir);
}

void setup_app(App& app, const std::optional<std::vector<std::string>>& launch_urls) {
  if (app.data_dir.empty()) app.data_dir = data_dir();
  const auto& dir = app.data_dir;
  remove_leftovers(dir);

  app.projects = std::make_unique<ProjectStore>(dir / "projects");
  std::error_code ignored;  // a folder that cannot be made shows in later project operations
  std::filesystem::create_directories(app.projects->root(), ignored);
  remove_interrupted_saves(*app.projects);

  const auto settings_path = dir / "settings.json";
  app.settings = std::make_unique<SettingsStore>(settings_path, load_settings_file(settings_path));

  const auto account_path = dir / "account.json";
  auto client = HttpClient::create(account_client_settings());
  if (!client) client = HttpClient::create();  // the client's defaults: no time limit
  if (!client) {
    std::fprintf(stderr, "Glimmerdeck: no HTTP client can be made: %s\n", client.error().c_str());
    std::exit(101);
  }
  app.account = std::make_unique<AccountService>(account_path, std::move(*client),
                                                 load_stored_account(account_path));

  app.jobs = std::make_unique<Jobs>();

  // What interrupted work left inside the projects: folders of creations cut short, the
  // engine's temporary folders of renders that ended with the application, and the ends of
  // turns and renders that it closed before it could save. Every project
  // folder is looked at, so this runs on the run time and the window does not wait for it; a
  // creation or a render started meanwhile is left alone (see each).
  app.runtime.spawn([&app] {
    remove_interrupted_creations(*app.projects);
    remove_render_leftovers(*app.projects, *app.jobs);
    save_left_job_ends(*app.projects);
  });

  if (launch_urls) handle_deep_links(app, *launch_urls);
}

}  // namespace gd

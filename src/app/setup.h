// The setup hook: the data folder and the managed state created before the first command.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace gd {

inline constexpr const char* kAppIdentifier = "app.glimmerdeck.desktop";

// The user's home folder: HOME when set and not empty, else the account record's.
std::optional<std::filesystem::path> home_dir();

// The platform's per-application data folder: $XDG_DATA_HOME (when absolute) or
// ~/.local/share, then the identifier. Nothing when no home folder can be found.
std::optional<std::filesystem::path> platform_app_data_dir();

// The data folder: the per-application folder, else ~/.glimmerdeck-desktop, else the
// relative ".glimmerdeck-desktop". Resolved afresh at every call; never created here.
std::filesystem::path data_dir();

// Removes the application's own temporary files that interrupted work left in the data folder:
// the settings and account saves' "*.json.tmp", the pack manifest's temporary file, what
// imports of custom sounds cut short left (remove_interrupted_imports) and the pack download's
// part files (remove_interrupted_downloads). Nothing inside the
// projects is touched, and only regular files are removed, never through a link.
void remove_leftovers(const std::filesystem::path& dir);

// Resolves the data folder into app.data_dir when it is still empty, removes the leftovers of
// interrupted work (remove_leftovers), then creates the managed state in order (projects root
// created, settings and account read, jobs empty), starts one task on the run time that removes
// what interrupted work left inside the projects (remove_interrupted_creations, then
// remove_render_leftovers, then save_left_job_ends; the app must outlive it), and hands the launch
// URLs, when the shell reports a list, to handle_deep_links. Starts nothing else. The menu is the
// shell's own business.
void setup_app(App& app, const std::optional<std::vector<std::string>>& launch_urls);

}  // namespace gd

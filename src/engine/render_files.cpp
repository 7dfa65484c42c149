// Save As and Show in Folder for a project's last render.
#include <cerrno>
#include <system_error>

#include "core/files.h"
#include "core/paths.h"
#include "core/text.h"
#include "engine/render.h"
#include "projects/projects.h"

namespace gd {
namespace {

inline constexpr const char* kRenderFirst = "Render the video first.";

Result<std::string> last_render(const ProjectStore& store, const std::string& project_id) {
  GD_TRY(meta, load_project_meta(store, project_id));
  if (!meta.lastRender) return fail(kRenderFirst);
  return *meta.lastRender;
}

}  // namespace

Result<void> render_save_as(const ProjectStore& store, const std::string& project_id,
                            const std::string& destination) {
  GD_TRY(source, last_render(store, project_id));
  // A FIFO or a device recorded as the last render would hang the copy: only a regular file
  // is copied, and looking at it never blocks.
  if (int err = check_regular_file(source); err != 0)
    return fail(fmt("Could not save the video: {}", file_error_text(err)));
  std::error_code ec;
  std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec) return fail(fmt("Could not save the video: {}", os_error_text(ec.value())));
  return {};
}

Result<void> render_reveal(const ProjectStore& store, const std::string& project_id, Shell& shell) {
  GD_TRY(source, last_render(store, project_id));
  auto resolved = real_path(source);
  if (!resolved) {
    int err = errno;
    // The system's own text with its error number, as the page shows it.
    return fail(fmt("{} (os error {})", os_error_text(err), std::to_string(err)));
  }
  // The file manager reports nothing back; the request is made and the command is done.
  (void)shell.reveal_path(*resolved);
  return {};
}

}  // namespace gd

// The project commands: list, create, load, older chat, files, rename, set agent, delete and
// reveal.
#include "projects/projects.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "app/commands/commands.h"
#include "core/paths.h"
#include "core/text.h"
#include "projects/chat.h"
#include "projects/project_files.h"

namespace gd {
namespace {

// Reads, changes and writes a project's project.json under the store's lock; `change` gets
// the record as read. Every update also sets updatedAt.
Result<Json> update_meta(ProjectStore& store, const std::string& id,
                         const std::function<void(ProjectMeta&)>& change) {
  GD_TRY(meta, update_project_meta(store, id, change));
  return project_meta_to_json(meta);
}

// A project as the studio opens it. Its chat is the newest piece of the history: a history of
// tens of megabytes would otherwise cross to the page whole and be drawn whole at every open.
// When older entries are left out, `chatStart` says how many; the page asks for them with
// project_chat as the user scrolls up.
Result<Json> load_project(const ProjectStore& store, const std::string& id) {
  GD_TRY(meta, load_project_meta(store, id));
  GD_TRY(chat, load_chat_piece(store, id, SIZE_MAX));
  GD_TRY(files, list_project_files(store, id));
  GD_TRY(folder, project_dir(store, id));
  Json loaded = Json::object();
  loaded["meta"] = project_meta_to_json(meta);
  loaded["chat"] = chat_to_json(chat.entries);
  loaded["files"] = project_files_to_json(std::move(files));
  loaded["dir"] = utf8_lossy(folder.string());
  if (chat.start > 0) loaded["chatStart"] = chat.start;
  return loaded;
}

// An entry number of the history: a whole number from 0.
Result<std::size_t> entry_number(const Json& value) {
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0))
    return static_cast<std::size_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), SIZE_MAX));
  return fail("invalid type: " + describe_json_value(value) + ", expected a whole number from 0");
}

Result<Json> reveal_project(App& app, const ProjectStore& store, const std::string& id) {
  GD_TRY(folder, project_dir(store, id));
  std::filesystem::path target = folder / "index.html";
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) target = folder;
  auto real = real_path(target);
  if (!real) return fail(os_error_text(errno));
  GD_CHECK(app.shell.reveal_path(*real));
  return nullptr;
}

}  // namespace

// The commands that create, change or remove a project take the store's locks, which another
// process on the data folder may hold (and, stopped, keep): they run on the run time, so the
// window never waits for those locks, and answer kProjectsBusy when the wait passes its limit.
void register_project_commands(Dispatcher& d) {
  d.add("projects_list", CommandKind::inline_command, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    Json list = Json::array();
    for (const auto& meta : list_projects(*store)) list.push_back(project_meta_to_json(meta));
    return list;
  });

  d.add("project_create", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(settings, c.state<SettingsStore>("settings"));
    const Settings current = settings->snapshot();
    GD_TRY(meta, create_project(*store, "New video", current.agent));
    return project_meta_to_json(meta);
  });

  d.add("project_load", CommandKind::inline_command, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(id, c.text("id"));
    return load_project(*store, id);
  });

  // The piece of the history that ends before entry `before`: {start, chat}, as project_load
  // gives its newest piece.
  d.add("project_chat", CommandKind::inline_command, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(id, c.text("id"));
    GD_TRY(before, c.decode<std::size_t>("before", entry_number));
    GD_TRY(piece, load_chat_piece(*store, id, before));
    Json reply = Json::object();
    reply["start"] = piece.start;
    reply["chat"] = chat_to_json(piece.entries);
    return reply;
  });

  d.add("project_files", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(id, c.text("id"));
    GD_TRY(files, list_project_files(*store, id));
    return project_files_to_json(std::move(files));
  });

  d.add("project_rename", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(id, c.text("id"));
    GD_TRY(title, c.text("title"));
    std::string cleaned = clean_title(title);
    if (cleaned.empty()) return fail("A project needs a name.");
    return update_meta(*store, id, [&](ProjectMeta& meta) { meta.title = std::move(cleaned); });
  });

  d.add("project_set_agent", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(id, c.text("id"));
    GD_TRY(agent, c.text("agent"));
    if (agent != "claude" && agent != "codex") return fail("Unknown agent.");
    return update_meta(*store, id, [&](ProjectMeta& meta) {
      if (meta.agent != agent) {
        meta.agent = agent;
        meta.sessionId.reset();  // a session belongs to the agent that started it
      }
    });
  });

  d.add("project_delete", CommandKind::task, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(id, c.text("id"));
    GD_CHECK(delete_project(*store, id));
    return nullptr;
  });

  d.add("project_reveal", CommandKind::wrapper, [](CallArgs& c) -> Result<Json> {
    GD_TRY(store, c.state<ProjectStore>("store"));
    GD_TRY(id, c.text("id"));
    return reveal_project(app_of(c), *store, id);
  });
}

}  // namespace gd

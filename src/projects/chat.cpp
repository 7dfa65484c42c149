// A project's chat history in .glimmerdeck/chat.json: layout, strict reading, durable saving.
#include "projects/chat.h"

#include <sys/stat.h>

#include <mutex>

#include "core/files.h"
#include "core/text.h"
#include "projects/projects.h"
#include "projects/stored_json.h"

namespace gd {
namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return utf8_lossy(path.string()); }

Result<ChatEntry> entry_from_stored(const StoredValue& value) {
  if (value.kind != StoredValue::Kind::object)
    return fail(
        fault_at("invalid type: " + describe_stored_value(value) + ", expected struct ChatEntry",
                 value.end));
  ChatEntry entry;
  bool has_id = false, has_kind = false, has_text = false, has_at = false;
  for (const auto& [key, member] : value.members) {
    if (key == "id") {
      GD_TRY(v, stored_string(member));
      entry.id = std::move(v);
      has_id = true;
    } else if (key == "kind") {
      GD_TRY(v, stored_string(member));
      entry.kind = std::move(v);
      has_kind = true;
    } else if (key == "text") {
      GD_TRY(v, stored_string(member));
      entry.text = std::move(v);
      has_text = true;
    } else if (key == "activity") {
      GD_TRY(v, stored_string_list(member));
      entry.activity = std::move(v);
    } else if (key == "attachments") {
      GD_TRY(v, stored_string_list(member));
      entry.attachments = std::move(v);
    } else if (key == "at") {
      GD_TRY(v, stored_i64(member));
      entry.at = v;
      has_at = true;
    }
  }
  if (!has_id) return missing_field("id", value);
  if (!has_kind) return missing_field("kind", value);
  if (!has_text) return missing_field("text", value);
  if (!has_at) return missing_field("at", value);
  return entry;
}

Result<std::vector<ChatEntry>> chat_from_stored(const StoredValue& root) {
  if (root.kind != StoredValue::Kind::array)
    return fail(fault_at("invalid type: " + describe_stored_value(root) + ", expected a sequence",
                         root.end));
  std::vector<ChatEntry> entries;
  entries.reserve(root.items.size());
  for (const auto& item : root.items) {
    GD_TRY(entry, entry_from_stored(item));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

Json chat_entry_to_json(const ChatEntry& entry) {
  Json j = Json::object();
  j["id"] = entry.id;
  j["kind"] = entry.kind;
  j["text"] = entry.text;
  j["activity"] = entry.activity;
  if (!entry.attachments.empty()) j["attachments"] = entry.attachments;
  j["at"] = entry.at;
  return j;
}

Json chat_to_json(const std::vector<ChatEntry>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(chat_entry_to_json(entry));
  return list;
}

std::string chat_file_text(const std::vector<ChatEntry>& entries) {
  return dump_pretty(chat_to_json(entries));
}

ChatEntry new_chat_entry(std::string kind, std::string text) {
  ChatEntry entry;
  entry.id = new_uuid_v4();
  entry.kind = std::move(kind);
  entry.text = std::move(text);
  entry.at = now_millis();
  return entry;
}

Result<fs::path> chat_path(const ProjectStore& store, std::string_view project_id) {
  GD_TRY(folder, project_dir(store, project_id));
  return folder / ".glimmerdeck" / "chat.json";
}

Result<std::vector<ChatEntry>> read_chat(const fs::path& path) {
  std::string text;
  if (int e = read_file(path, text))
    return fail(fmt("Could not read {}: {}", shown(path), os_error_text(e)));
  if (!is_valid_utf8(text))
    return fail(fmt("Could not read {}: {}", shown(path), "the file is not valid UTF-8"));
  auto parsed = parse_stored_json(text);
  if (!parsed) return fail(fmt("{} is damaged: {}", shown(path), parsed.error()));
  auto entries = chat_from_stored(*parsed);
  if (!entries) return fail(fmt("{} is damaged: {}", shown(path), entries.error()));
  return std::move(*entries);
}

Result<void> write_chat(const fs::path& path, const std::vector<ChatEntry>& entries) {
  if (int e = write_file_durably(path, temporary_sibling(path), chat_file_text(entries)))
    return fail(fmt("Could not save {}: {}", shown(path), os_error_text(e)));
  return {};
}

namespace {

// The history at `path`: empty when the file cannot be examined, else what read_chat gives.
Result<std::vector<ChatEntry>> read_chat_if_present(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::vector<ChatEntry>();
  return read_chat(path);
}

}  // namespace

Result<std::vector<ChatEntry>> load_chat(const ProjectStore& store, std::string_view project_id) {
  GD_TRY(path, chat_path(store, project_id));
  return read_chat_if_present(path);
}

Result<void> save_chat_entry(ProjectStore& store, std::string_view project_id,
                             const ChatEntry& entry) {
  std::lock_guard lock(store.lock());
  GD_TRY(path, chat_path(store, project_id));
  GD_TRY(entries, read_chat_if_present(path));
  bool replaced = false;
  for (auto& existing : entries) {
    if (existing.id == entry.id) {
      existing = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) entries.push_back(entry);
  return write_chat(path, entries);
}

bool has_user_entry(const std::vector<ChatEntry>& entries) {
  for (const auto& entry : entries)
    if (entry.kind == "user") return true;
  return false;
}

}  // namespace gd

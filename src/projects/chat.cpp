// A project's chat history in .glimmerdeck/chat.json: layout, strict reading, durable saving.
#include "projects/chat.h"

#include <mutex>

#include "core/text.h"
#include "projects/projects.h"
#include "projects/stored_json.h"

namespace gd {
namespace fs = std::filesystem;

namespace {

Result<ChatEntry> entry_from_stored(JsonReader& reader) {
  if (reader.next_kind() != JsonItem::Kind::object)
    return json_invalid_type(reader.take(), "struct ChatEntry");
  ChatEntry entry;
  bool has_id = false, has_kind = false, has_text = false, has_at = false;
  std::string key;
  reader.enter();
  while (reader.next_member(key)) {
    if (key == "id") {
      GD_TRY(v, json_string(reader.take()));
      entry.id = std::move(v);
      has_id = true;
    } else if (key == "kind") {
      GD_TRY(v, json_string(reader.take()));
      entry.kind = std::move(v);
      has_kind = true;
    } else if (key == "text") {
      GD_TRY(v, json_string(reader.take()));
      entry.text = std::move(v);
      has_text = true;
    } else if (key == "activity") {
      GD_TRY(v, json_string_list(reader));
      entry.activity = std::move(v);
    } else if (key == "attachments") {
      GD_TRY(v, json_string_list(reader));
      entry.attachments = std::move(v);
    } else if (key == "at") {
      GD_TRY(v, json_i64(reader.take()));
      entry.at = v;
      has_at = true;
    } else {
      reader.take();
    }
  }
  const TextPlace end = reader.place();
  if (!has_id) return json_missing_field("id", end);
  if (!has_kind) return json_missing_field("kind", end);
  if (!has_text) return json_missing_field("text", end);
  if (!has_at) return json_missing_field("at", end);
  return entry;
}

Result<std::vector<ChatEntry>> chat_from_stored(JsonReader& reader) {
  if (reader.next_kind() != JsonItem::Kind::array)
    return json_invalid_type(reader.take(), "a sequence");
  std::vector<ChatEntry> entries;
  reader.enter();
  while (reader.next_item()) {
    GD_TRY(entry, entry_from_stored(reader));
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

namespace {

// The history, or with `missing` given an empty one when the file does not exist.
Result<std::vector<ChatEntry>> read_chat_file(const fs::path& project, bool* missing) {
  return read_stored_json<std::vector<ChatEntry>>(project, kChatFile, kMaxChatBytes,
                                                  chat_from_stored, missing);
}

// The history: empty when chat.json does not exist, else what read_chat gives.
Result<std::vector<ChatEntry>> read_chat_if_present(const fs::path& project) {
  bool missing = false;
  return read_chat_file(project, &missing);
}

}  // namespace

Result<std::vector<ChatEntry>> read_chat(const fs::path& project) {
  return read_chat_file(project, nullptr);
}

Result<void> write_chat(const fs::path& project, const std::vector<ChatEntry>& entries) {
  return write_stored_file(project, kChatFile, chat_file_text(entries), kMaxChatBytes);
}

Result<std::vector<ChatEntry>> load_chat(const ProjectStore& store, std::string_view project_id) {
  GD_TRY(folder, project_dir(store, project_id));
  return read_chat_if_present(folder);
}

Result<void> save_chat_entry(ProjectStore& store, std::string_view project_id,
                             const ChatEntry& entry) {
  GD_TRY(project, open_project(store, project_id));
  return save_chat_entry(project, entry);
}

Result<std::vector<ChatEntry>> load_chat(const ProjectHandle& project) {
  return read_chat_if_present(project.folder);
}

Result<void> save_chat_entry(const ProjectHandle& project, const ChatEntry& entry) {
  std::lock_guard lock(project.store->lock());
  if (auto there = project_still_there(project); !there) return std::move(there).take_error();
  GD_TRY(entries, read_chat_if_present(project.folder));
  bool replaced = false;
  for (auto& existing : entries) {
    if (existing.id == entry.id) {
      existing = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) entries.push_back(entry);
  return write_chat(project.folder, entries);
}

bool has_user_entry(const std::vector<ChatEntry>& entries) {
  for (const auto& entry : entries)
    if (entry.kind == "user") return true;
  return false;
}

}  // namespace gd

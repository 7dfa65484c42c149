// A project's chat history in .glimmerdeck/chat.json: layout, strict reading, durable saving.
#include "projects/chat.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "core/beneath.h"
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

std::uint64_t chat_entry_bytes(const ChatEntry& entry) {
  // A list of one entry is "[\n", the entry, "\n]"; appending one to a list adds ",\n" and the
  // entry, and to the empty list "[]" the same count.
  return chat_file_text({entry}).size() - 2;
}

ChatEntry fit_chat_entry(ChatEntry entry, std::uint64_t room) {
  if (chat_entry_bytes(entry) <= room) return entry;
  std::vector<std::string> activity = std::move(entry.activity);
  entry.activity.clear();
  // A character never takes fewer bytes in the file than in the text (escapes and the
  // replacement of invalid UTF-8 only add), so nothing beyond `room` bytes of it can be kept.
  std::string text = std::move(entry.text);
  const bool whole = text.size() <= room;
  if (!whole) text.resize(room);
  entry.text.clear();
  const std::uint64_t bare = chat_entry_bytes(entry);
  const std::uint64_t labels_room = (room > bare ? room - bare : 0) / 4;

  // Each label takes its text, quotes, indent and separator: about its size and 10 bytes.
  std::uint64_t used = 0;
  for (auto& label : activity) {
    if (used + label.size() + 12 > labels_room) break;
    used += label.size() + 12;
    entry.activity.push_back(std::move(label));
  }
  while (!entry.activity.empty() && chat_entry_bytes(entry) > bare + labels_room)
    entry.activity.pop_back();

  entry.text = text;
  if (text.empty() || (whole && chat_entry_bytes(entry) <= room)) return entry;
  // The longest start of the text, cut before a whole character, that fits with the mark.
  const std::string_view mark = "\u2026";
  auto start_of = [&](std::size_t keep) {
    while (keep > 0 && keep < text.size() &&
           (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
      --keep;
    return keep;
  };
  auto fits = [&](std::size_t keep) {
    entry.text.assign(text, 0, start_of(keep));
    entry.text += mark;
    return chat_entry_bytes(entry) <= room;
  };
  std::size_t low = 0, high = text.size();
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (fits(middle))
      low = middle;
    else
      high = middle - 1;
  }
  if (!fits(low)) {
    // A room smaller than a bare entry with its labels and the mark: only the bare entry.
    entry.text.clear();
    entry.activity.clear();
  }
  return entry;
}

std::uint64_t chat_file_size(const fs::path& project) {
  BeneathFolder folder;
  UniqueFd file;
  struct stat st;
  if (folder.open(project) != 0 ||
      open_beneath(folder.fd(), kChatFile, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, file) !=
          0 ||
      ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  return static_cast<std::uint64_t>(st.st_size);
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

Result<void> save_chat_entry(const ProjectHandle& project, const ChatEntry& entry,
                             std::uint64_t keep_free, std::chrono::milliseconds wait) {
  const auto hold = project.store->hold_for_work(wait);
  if (!hold) return fail(hold.error());
  GD_CHECK(project_still_there(project));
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
  const std::string text = chat_file_text(entries);
  if (text.size() > kMaxChatBytes || kMaxChatBytes - text.size() < keep_free)
    return fail(kChatFullText);
  return write_stored_file(project.folder, kChatFile, text, kMaxChatBytes);
}

bool has_user_entry(const std::vector<ChatEntry>& entries) {
  for (const auto& entry : entries)
    if (entry.kind == "user") return true;
  return false;
}

}  // namespace gd

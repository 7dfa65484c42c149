// A project's chat history in .glimmerdeck/chat.json: layout, strict reading, durable saving.
#include "projects/chat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <memory>
#include <mutex>

#include "core/beneath.h"
#include "core/files.h"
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

namespace {

// Where each entry of one chat.json ends in its text, kept for the file as it was when it was
// checked: the same file (same inode, size and times) is not checked again, and a piece of it is
// cut from its own bytes. chat.json is only ever replaced through a rename, which makes a new
// inode, so a save is never mistaken for the file indexed before it.
struct ChatIndex {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  std::vector<std::uint32_t> ends;  // the offset just past each entry's closing brace

  bool same_file(const struct stat& st) const {
    return st.st_dev == dev && st.st_ino == ino && st.st_size == size &&
           st.st_mtim.tv_sec == mtime.tv_sec && st.st_mtim.tv_nsec == mtime.tv_nsec &&
           st.st_ctim.tv_sec == ctime.tv_sec && st.st_ctim.tv_nsec == ctime.tv_nsec;
  }
  // Where entry i's text starts (with the separator before it): just past the previous entry.
  std::size_t from(std::size_t i) const { return i == 0 ? 0 : ends[i - 1]; }
};

// The indexes of the files read last, the most recent first. An index takes four bytes an
// entry, so even a few full histories of the smallest entries keep a few megabytes.
constexpr std::size_t kIndexesKept = 4;
std::mutex indexes_mutex;
std::list<std::shared_ptr<const ChatIndex>> indexes;

std::shared_ptr<const ChatIndex> kept_index(const std::string& path, const struct stat& st) {
  std::lock_guard lock(indexes_mutex);
  for (auto it = indexes.begin(); it != indexes.end(); ++it) {
    if ((*it)->path != path) continue;
    if (!(*it)->same_file(st)) {
      indexes.erase(it);
      return nullptr;
    }
    indexes.splice(indexes.begin(), indexes, it);
    return indexes.front();
  }
  return nullptr;
}

void keep_index(std::shared_ptr<const ChatIndex> index) {
  std::lock_guard lock(indexes_mutex);
  indexes.remove_if([&](const auto& kept) { return kept->path == index->path; });
  indexes.push_front(std::move(index));
  if (indexes.size() > kIndexesKept) indexes.pop_back();
}

void forget_index(const std::string& path) {
  std::lock_guard lock(indexes_mutex);
  indexes.remove_if([&](const auto& kept) { return kept->path == path; });
}

// The entries of `text` between two entry boundaries of an index: the separator before the
// first ("[" or ",") is passed over and the piece read as an array of its own.
Result<std::vector<ChatEntry>> entries_of(std::string_view text, const std::string& path) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t'))
    ++i;
  if (i < text.size() && (text[i] == '[' || text[i] == ',')) ++i;
  std::string array = "[";
  array.append(text.substr(i));
  array += ']';
  auto read = read_json_text<std::vector<ChatEntry>>(array, chat_from_stored);
  if (auto* fault = std::get_if<JsonTextFault>(&read)) {
    if (fault->not_utf8) return fail("Could not read " + path + ": the file is not valid UTF-8");
    return fail(path + " is damaged: " + fault->message);
  }
  return std::move(std::get<std::vector<ChatEntry>>(read));
}

// Checks a whole chat.json as read_chat does and finds where each entry ends.
Result<std::vector<std::uint32_t>> index_chat(std::string_view text, const std::string& path) {
  std::vector<std::uint32_t> ends;
  auto read = read_json_text<bool>(text, [&](JsonReader& reader) -> Result<bool> {
    if (reader.next_kind() != JsonItem::Kind::array)
      return json_invalid_type(reader.take(), "a sequence");
    reader.enter();
    while (reader.next_item()) {
      auto entry = entry_from_stored(reader);
      if (!entry) return std::move(entry).take_error();
      const std::string_view line = reader.place().line_text;
      ends.push_back(static_cast<std::uint32_t>(line.data() + line.size() - text.data()));
    }
    return true;
  });
  if (auto* fault = std::get_if<JsonTextFault>(&read)) {
    if (fault->not_utf8) return fail("Could not read " + path + ": the file is not valid UTF-8");
    return fail(path + " is damaged: " + fault->message);
  }
  return ends;
}

// The first entry of the piece that ends before entry `end`: as many entries back as stay
// within the budget, at least one.
std::size_t piece_start(const ChatIndex& index, std::size_t end, std::uint64_t budget) {
  std::size_t start = end;
  std::uint64_t bytes = 0;
  while (start > 0) {
    const std::uint64_t size = index.ends[start - 1] - index.from(start - 1);
    if (start < end && bytes + size > budget) break;
    bytes += size;
    --start;
  }
  return start;
}

// Reads `count` bytes at `offset` of the open file; false when the file holds fewer there.
bool read_at(int fd, std::size_t offset, std::size_t count, std::string& out) {
  out.resize(count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, out.data() + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Result<ChatPiece> load_chat_piece(const ProjectStore& store, std::string_view project_id,
                                  std::size_t end, std::uint64_t budget) {
  GD_TRY(folder, project_dir(store, project_id));
  return load_chat_piece(folder, end, budget);
}

Result<ChatPiece> load_chat_piece(const fs::path& project, std::size_t end, std::uint64_t budget) {
  const std::string path = utf8_lossy((project / kChatFile).string());
  const auto unreadable = [&](int e) {
    return fail(fmt("Could not read {}: {}", path, beneath_error_text(e, kMaxChatBytes)));
  };
  BeneathFolder folder;
  UniqueFd file;
  int e = folder.open(project);
  if (e == 0)
    e = open_beneath(folder.fd(), kChatFile, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, file);
  if (e == ENOENT || e == ENOTDIR) return ChatPiece{};
  if (e != 0) return unreadable(e);
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return unreadable(errno);

  // The piece's bounds in the index: its first entry, and `last`, the one after it.
  ChatPiece piece;
  std::size_t last = 0;
  const auto cut = [&](const ChatIndex& index) {
    piece.total = index.ends.size();
    last = std::min(end, piece.total);
    piece.start = piece_start(index, last, budget);
  };

  // The same file as checked before: only the piece's own bytes are read.
  if (S_ISREG(st.st_mode)) {
    if (auto index = kept_index(path, st)) {
      cut(*index);
      if (last == piece.start) return piece;
      std::string bytes;
      const std::size_t from = index->from(piece.start);
      if (read_at(file.get(), from, index->ends[last - 1] - from, bytes)) {
        auto entries = entries_of(bytes, path);
        if (entries && entries->size() == last - piece.start) {
          piece.entries = std::move(*entries);
          return piece;
        }
      }
      // Changed since it was checked, in a way its inode, size and times did not tell: checked
      // again whole below, which gives the file's own message if it is damaged now.
      forget_index(path);
      piece = ChatPiece{};
    }
  }

  std::string text;
  if (int read = read_open_file(file.get(), text, kMaxChatBytes)) return unreadable(read);
  GD_TRY(ends, index_chat(text, path));
  auto index = std::make_shared<ChatIndex>();
  index->path = path;
  index->dev = st.st_dev;
  index->ino = st.st_ino;
  index->size = st.st_size;
  index->mtime = st.st_mtim;
  index->ctime = st.st_ctim;
  index->ends = std::move(ends);
  cut(*index);
  if (last > piece.start) {
    const std::size_t from = index->from(piece.start);
    GD_TRY(entries,
           entries_of(std::string_view(text).substr(from, index->ends[last - 1] - from), path));
    piece.entries = std::move(entries);
  }
  // Kept only when what was read is the file as it was looked at.
  if (static_cast<off_t>(text.size()) == st.st_size) keep_index(std::move(index));
  return piece;
}

bool has_user_entry(const std::vector<ChatEntry>& entries) {
  for (const auto& entry : entries)
    if (entry.kind == "user") return true;
  return false;
}

}  // namespace gd

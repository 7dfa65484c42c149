// A project's chat history: the entry record, chat.json's exact layout and reading rules, and
// the locked read-modify-write through which entries are added or replaced.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_lock.h"
#include "core/json.h"
#include "core/result.h"
#include "projects/project_store.h"
#include "projects/projects.h"

namespace gd {

struct ChatEntry {
  std::string id;    // random version-4 UUID, lower-case
  std::string kind;  // "user", "assistant" or "notice"
  std::string text;
  std::vector<std::string> activity;
  std::vector<std::string> attachments;  // "assets/{name}" paths of a user message
  std::int64_t at = 0;                   // milliseconds since the Unix epoch
};

// The entry as the file and the page see it: id, kind, text, activity, attachments (left out
// when empty), at.
Json chat_entry_to_json(const ChatEntry& entry);
Json chat_to_json(const std::vector<ChatEntry>& entries);

// The exact bytes of chat.json: two-space pretty JSON without a final newline, "[]" when empty.
std::string chat_file_text(const std::vector<ChatEntry>& entries);

// A fresh entry: new id, the kind and text, empty lists, `at` now.
ChatEntry new_chat_entry(std::string kind, std::string text);

// Where a project keeps its history, from the project folder.
inline constexpr const char* kChatFile = ".glimmerdeck/chat.json";
// A chat.json larger than this is refused unread, and a save that would make it larger is
// refused before anything is written. Far above years of turns in one project (a turn writes a
// few kilobytes), and still read in well under a second. Builds under the sanitizers, which
// only tests run, set a smaller limit at compile time (see CMakeLists.txt), so that their tests
// of a full chat do not spend many minutes moving 64 MB at a tenth of the usual speed.
#ifdef GD_SANITIZED_CHAT_LIMIT
inline constexpr std::uint64_t kMaxChatBytes = GD_SANITIZED_CHAT_LIMIT;
#else
inline constexpr std::uint64_t kMaxChatBytes = 64'000'000;
#endif

// A turn refused because chat.json has no room left for it. The page translates it whole.
inline constexpr const char* kChatFullText =
    "This video's chat is full, so it cannot take another message. Start a new video to go on.";

// What one entry adds to chat.json when it is appended: its pretty text and the separator.
std::uint64_t chat_entry_bytes(const ChatEntry& entry);

// The entry cut so that it adds at most `room` bytes to chat.json: the activity list keeps its
// first labels within a quarter of the room, the text its beginning, ended by "…" where it was
// cut. An entry that fits is returned as it is.
ChatEntry fit_chat_entry(ChatEntry entry, std::uint64_t room);

// The size of the project folder's chat.json as it stands, without reading it: 0 when it is
// missing or no regular file (reading it says what is wrong).
std::uint64_t chat_file_size(const std::filesystem::path& project);

// Reads the project folder's chat.json strictly, beneath the folder with no link followed:
// "Could not read {}: {}" (also for a link, a FIFO or a file over 64 MB) or "{} is damaged: {}".
Result<std::vector<ChatEntry>> read_chat(const std::filesystem::path& project);

// Replaces the project folder's chat.json through chat.json.tmp, flushed before the rename and
// the folder after, no link followed: "Could not save {}: {}" naming chat.json (also for a
// history larger than the read limit, before anything is written). Takes no lock.
Result<void> write_chat(const std::filesystem::path& project,
                        const std::vector<ChatEntry>& entries);

// The project's history; empty when chat.json does not exist (nor its folder). Takes no lock:
// a concurrent save is seen whole or not at all.
Result<std::vector<ChatEntry>> load_chat(const ProjectStore& store, std::string_view project_id);

// Under the store's work hold: reads the history (a damaged file fails with its message and is left
// alone), replaces the entry with the same id in place or appends it, and writes the file.
Result<void> save_chat_entry(ProjectStore& store, std::string_view project_id,
                             const ChatEntry& entry);

// The same two for a project already looked up; saving answers "That project no longer
// exists." when its folder has gone since. Saving answers kChatFullText, writing nothing, when
// the file would leave less than `keep_free` bytes below its read limit (or go past it); it
// waits for the work hold at most `wait`.
Result<std::vector<ChatEntry>> load_chat(const ProjectHandle& project);
Result<void> save_chat_entry(const ProjectHandle& project, const ChatEntry& entry,
                             std::uint64_t keep_free = 0,
                             std::chrono::milliseconds wait = kLockFileWaitLimit);

// A stretch of a project's history: its entries [start, start + entries.size()) of `total`.
struct ChatPiece {
  std::vector<ChatEntry> entries;
  std::size_t start = 0;
  std::size_t total = 0;
};

// What one piece of the history takes at most of chat.json's bytes (an entry larger than that
// comes alone): a few screens of a long chat, read and drawn in a few milliseconds however
// long the whole history is.
inline constexpr std::uint64_t kChatPieceBytes = 256'000;

// The newest entries before entry `end` (the whole history's count when it has fewer) whose
// stored text stays within `budget` bytes, at least one while there is any: chat.json is
// checked whole as read_chat checks it (with its messages), but only once while it stays the
// same file: where each entry ends is kept for the last few files read, and a later piece of
// the same file reads only its own bytes. Empty when chat.json does not exist. Takes no lock.
Result<ChatPiece> load_chat_piece(const ProjectStore& store, std::string_view project_id,
                                  std::size_t end, std::uint64_t budget = kChatPieceBytes);
Result<ChatPiece> load_chat_piece(const std::filesystem::path& project, std::size_t end,
                                  std::uint64_t budget = kChatPieceBytes);

// True when some entry's kind is exactly "user".
bool has_user_entry(const std::vector<ChatEntry>& entries);

}  // namespace gd

// Chat history: chat.json's reading rules and exact bytes, saving entries, damaged files left
// alone, and a writer killed at random moments that never leaves a damaged file behind.
#include "projects/chat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "core/files.h"
#include "projects_support.h"

using gd::ChatEntry;
using gdtest::TempStore;
namespace fs = std::filesystem;

namespace {

const char* kUser = R"({"id":"a","kind":"user","text":"hi","at":1})";

TEST(ChatFile, ReadTable) {
  gdtest::TempDir dir;
  fs::create_directories(dir / ".glimmerdeck");
  const fs::path path = dir.path() / gd::kChatFile;
  const std::string p = path.string();
  struct Case {
    std::string text;
    std::string error;  // empty: reads
    size_t count = 0;
  } cases[] = {
      {"", p + " is damaged: EOF while parsing a value at line 1 column 0"},
      {"[]x", p + " is damaged: trailing characters at line 1 column 3"},
      {"[],", p + " is damaged: trailing characters at line 1 column 3"},
      {"{}", p + " is damaged: invalid type: map, expected a sequence at line 1 column 2"},
      {"[5]",
       p + " is damaged: invalid type: integer `5`, expected struct ChatEntry at line 1 column 2"},
      {"[" + std::string(kUser) + ",]", p + " is damaged: trailing comma at line 1 column 46"},
      {R"([{"id":"a","kind":"user","text":"t","at":1,"attachments":null}])",
       p + " is damaged: invalid type: null, expected a sequence at line 1 column 61"},
      {R"([{"id":"a","kind":"user","text":"t","at":1,"activity":["x",1]}])",
       p + " is damaged: invalid type: integer `1`, expected a string at line 1 column 60"},
      {R"([{"id":"a","kind":"user","text":"t","at":1.5}])",
       p + " is damaged: invalid type: floating point `1.5`, expected i64 at line 1 column 44"},
      {R"([{"id":"a","kind":"user","text":"t","at":1e3}])",
       p + " is damaged: invalid type: floating point `1e3`, expected i64 at line 1 column 44"},
      {R"([{"id":"a","kind":"user","text":"t","text":"u","at":1}])",
       p + " is damaged: duplicate field `text` at line 1 column 42"},
      {"[\n  {\"id\":\"a\",\"kind\":\"user\",\"text\":\"t\"}\n]",
       p + " is damaged: missing field `at` at line 2 column 37"},
      {R"([{"id":"a","text":"t","at":1}])",
       p + " is damaged: missing field `kind` at line 1 column 29"},
      {R"([{"id":7,"kind":"user","text":"t","at":1}])",
       p + " is damaged: invalid type: integer `7`, expected a string at line 1 column 8"},
      {"\xFF[]", "Could not read " + p + ": the file is not valid UTF-8"},
      // Accepted shapes.
      {"[] \n\t\r\n", "", 0},
      {" [" + std::string(kUser) + "]", "", 1},
      {R"([{"id":"a","kind":"whatever","text":"","at":-1,"extra":{"x":[null]}},)" +
           std::string(kUser) + "]",
       "", 2},
  };
  for (const auto& c : cases) {
    gdtest::write_text(path, c.text);
    auto chat = gd::read_chat(dir.path());
    if (!c.error.empty()) {
      ASSERT_FALSE(chat) << c.text;
      EXPECT_EQ(chat.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(chat) << c.text << ": " << chat.error();
      EXPECT_EQ(chat->size(), c.count) << c.text;
    }
  }
  // Absent lists read as empty; at may be negative.
  gdtest::write_text(path, R"([{"id":"a","kind":"notice","text":"Stopped.","at":-1}])");
  auto chat = gd::read_chat(dir.path());
  ASSERT_TRUE(chat);
  EXPECT_TRUE((*chat)[0].activity.empty());
  EXPECT_TRUE((*chat)[0].attachments.empty());
  EXPECT_EQ((*chat)[0].at, -1);
  EXPECT_EQ((*chat)[0].kind, "notice");
}

std::vector<ChatEntry> sample_entries() {
  ChatEntry user{"11111111-1111-4111-8111-111111111111", "user", "Caf\xC3\xA9 \xF0\x9F\x8E\xAC", {},
                 {"assets/a.png", "assets/b c.mp4"},     5};
  ChatEntry assistant{
      "2", "assistant", "Done \"ok\"\nnext\t\x01", {"Built your video", "Checked it"}, {}, -1};
  ChatEntry notice{"3", "notice", "Stopped.", {}, {}, 9223372036854775807};
  return {user, assistant, notice};
}

TEST(ChatFile, ExactBytes) {
  const std::string expected =
      "[\n"
      "  {\n"
      "    \"id\": \"11111111-1111-4111-8111-111111111111\",\n"
      "    \"kind\": \"user\",\n"
      "    \"text\": \"Caf\xC3\xA9 \xF0\x9F\x8E\xAC\",\n"
      "    \"activity\": [],\n"
      "    \"attachments\": [\n"
      "      \"assets/a.png\",\n"
      "      \"assets/b c.mp4\"\n"
      "    ],\n"
      "    \"at\": 5\n"
      "  },\n"
      "  {\n"
      "    \"id\": \"2\",\n"
      "    \"kind\": \"assistant\",\n"
      "    \"text\": \"Done \\\"ok\\\"\\nnext\\t\\u0001\",\n"
      "    \"activity\": [\n"
      "      \"Built your video\",\n"
      "      \"Checked it\"\n"
      "    ],\n"
      "    \"at\": -1\n"
      "  },\n"
      "  {\n"
      "    \"id\": \"3\",\n"
      "    \"kind\": \"notice\",\n"
      "    \"text\": \"Stopped.\",\n"
      "    \"activity\": [],\n"
      "    \"at\": 9223372036854775807\n"
      "  }\n"
      "]";
  gdtest::TempDir dir;
  fs::create_directories(dir / ".glimmerdeck");
  const fs::path file = dir.path() / gd::kChatFile;
  ASSERT_TRUE(gd::write_chat(dir.path(), sample_entries()));
  EXPECT_EQ(gdtest::read_text(file), expected);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  ASSERT_TRUE(gd::write_chat(dir.path(), {}));
  EXPECT_EQ(gdtest::read_text(file), "[]");

  // The page receives the same record compactly, attachments left out when empty.
  EXPECT_EQ(
      gd::dump_compact(gd::chat_to_json({sample_entries()[2]})),
      R"([{"id":"3","kind":"notice","text":"Stopped.","activity":[],"at":9223372036854775807}])");

  // What is written reads back the same.
  ASSERT_TRUE(gd::write_chat(dir.path(), sample_entries()));
  auto back = gd::read_chat(dir.path());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[0].attachments, sample_entries()[0].attachments);
  EXPECT_EQ((*back)[1].text, sample_entries()[1].text);
  EXPECT_EQ((*back)[1].activity, sample_entries()[1].activity);
}

// An entry appended to a list makes the file grow by exactly what chat_entry_bytes counts.
TEST(ChatFile, EntryBytesAreWhatAnAppendAdds) {
  ChatEntry first{"a", "user", "hi", {}, {}, 1};
  ChatEntry second{"b", "assistant", "q\"\\\n\x01\xff", {"x", "y"}, {"assets/a.png"}, 2};
  EXPECT_EQ(gd::chat_file_text({second}).size(),
            gd::chat_file_text({}).size() + gd::chat_entry_bytes(second));
  EXPECT_EQ(gd::chat_file_text({first, second}).size(),
            gd::chat_file_text({first}).size() + gd::chat_entry_bytes(second));
}

// An entry cut to a room: it then takes at most the room and little less, keeps the start of
// its text (whole characters, "…" at the cut) and its first labels; one that fits stays as it
// is. Texts whose characters take more room in the file than in the text: escapes, control
// characters, invalid UTF-8, characters of several bytes.
TEST(ChatFile, FitEntryTable) {
  const std::string labels_text = "Looked around your project";
  struct Case {
    std::string name;
    std::string text;
    size_t labels;
    std::uint64_t room;
  };
  const std::vector<Case> cases = {
      {"plain", std::string(50'000, 'r'), 0, 10'000},
      {"quotes", std::string(50'000, '"'), 0, 10'000},
      {"control", std::string(50'000, '\x01'), 0, 10'000},
      {"invalid UTF-8", std::string(50'000, '\xff'), 0, 10'000},
      {"two-byte",
       [] {
         std::string t;
         for (int i = 0; i < 20'000; ++i) t += "\xc3\xa9";
         return t;
       }(),
       0, 10'001},
      {"mixed",
       [] {
         std::string t;
         for (int i = 0; i < 5'000; ++i) t += "a\"\xe2\x82\xac\n\x02";
         return t;
       }(),
       0, 9'999},
      {"labels", std::string(50'000, 'r'), 5'000, 20'000},
      {"labels only", "", 5'000, 20'000},
      {"fits", "short", 3, 20'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatEntry entry = gd::new_chat_entry("assistant", c.text);
    entry.activity.assign(c.labels, labels_text);
    const ChatEntry fit = gd::fit_chat_entry(entry, c.room);
    const std::uint64_t bytes = gd::chat_entry_bytes(fit);
    EXPECT_LE(bytes, c.room);
    EXPECT_EQ(fit.id, entry.id);
    if (gd::chat_entry_bytes(entry) <= c.room) {
      EXPECT_EQ(fit.text, entry.text);
      EXPECT_EQ(fit.activity, entry.activity);
      continue;
    }
    // The text takes what the labels leave, all but less than one character's escape.
    if (!c.text.empty()) {
      EXPECT_GE(bytes + 8, c.room);
    }
    ASSERT_LE(fit.activity.size(), entry.activity.size());
    EXPECT_TRUE(std::equal(fit.activity.begin(), fit.activity.end(), entry.activity.begin()));
    if (c.labels) {
      EXPECT_GT(fit.activity.size(), 0u);
    }
    if (c.text.empty()) {
      EXPECT_EQ(fit.text, "");
    } else {
      ASSERT_GE(fit.text.size(), 3u);
      EXPECT_EQ(fit.text.substr(fit.text.size() - 3), "\u2026");
      const std::string kept = fit.text.substr(0, fit.text.size() - 3);
      EXPECT_EQ(entry.text.compare(0, kept.size(), kept), 0);
      EXPECT_TRUE(kept.size() == entry.text.size() ||
                  (static_cast<unsigned char>(entry.text[kept.size()]) & 0xC0) != 0x80);
    }
  }
}

TEST(ChatHistory, SaveAppendsOrReplacesInPlace) {
  TempStore t;
  auto meta = t.create();
  fs::remove(t.chat_file(meta));
  auto empty = gd::load_chat(t.store(), meta.id);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(gd::has_user_entry(*empty));

  ChatEntry first = gd::new_chat_entry("user", "make a video");
  EXPECT_TRUE(gdtest::is_uuid_v4(first.id)) << first.id;
  EXPECT_GT(first.at, 0);
  ASSERT_TRUE(gd::save_chat_entry(t.store(), meta.id, first));
  ASSERT_EQ(gd::load_chat(t.store(), meta.id)->size(), 1u);

  ChatEntry reply = gd::new_chat_entry("assistant", "");
  ASSERT_TRUE(gd::save_chat_entry(t.store(), meta.id, reply));
  ChatEntry notice = gd::new_chat_entry("notice", "Stopped.");
  ASSERT_TRUE(gd::save_chat_entry(t.store(), meta.id, notice));
  reply.text = "Here it is.";
  reply.activity = {"Wrote index.html"};
  ASSERT_TRUE(gd::save_chat_entry(t.store(), meta.id, reply));

  auto chat = gd::load_chat(t.store(), meta.id);
  ASSERT_TRUE(chat);
  ASSERT_EQ(chat->size(), 3u);
  EXPECT_EQ((*chat)[0].id, first.id);
  EXPECT_EQ((*chat)[1].id, reply.id);
  EXPECT_EQ((*chat)[1].text, "Here it is.");
  EXPECT_EQ((*chat)[1].activity, reply.activity);
  EXPECT_EQ((*chat)[2].id, notice.id);
  EXPECT_TRUE(gd::has_user_entry(*chat));
  EXPECT_FALSE(gd::has_user_entry({notice, reply}));
}

TEST(ChatHistory, UnknownKeysAreDroppedAtTheNextSave) {
  TempStore t;
  auto meta = t.create();
  gdtest::write_text(t.chat_file(meta),
                     R"([{"id":"a","kind":"user","text":"t","at":1,"mood":"x"}])");
  ASSERT_EQ(gd::load_chat(t.store(), meta.id)->size(), 1u);
  ASSERT_TRUE(gd::save_chat_entry(t.store(), meta.id, gd::new_chat_entry("notice", "n")));
  EXPECT_EQ(gdtest::read_text(t.chat_file(meta)).find("mood"), std::string::npos);
}

TEST(ChatHistory, DamagedFileIsReportedAndNeverOverwritten) {
  TempStore t;
  auto meta = t.create();
  const std::string damaged = "[{\"id\":\"a\"";
  gdtest::write_text(t.chat_file(meta), damaged);
  const std::string message =
      t.chat_file(meta).string() + " is damaged: EOF while parsing an object at line 1 column 10";
  EXPECT_EQ(gd::load_chat(t.store(), meta.id).error(), message);
  auto saved = gd::save_chat_entry(t.store(), meta.id, gd::new_chat_entry("user", "x"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), message);
  EXPECT_EQ(gdtest::read_text(t.chat_file(meta)), damaged);
  EXPECT_FALSE(fs::exists(t.chat_file(meta).string() + ".tmp"));
}

TEST(ChatHistory, FailedWriteKeepsThePreviousList) {
  TempStore t;
  auto meta = t.create();
  ASSERT_TRUE(gd::save_chat_entry(t.store(), meta.id, gd::new_chat_entry("user", "one")));
  const std::string before = gdtest::read_text(t.chat_file(meta));
  fs::create_directories(t.chat_file(meta).string() + ".tmp/blocker");
  auto saved = gd::save_chat_entry(t.store(), meta.id, gd::new_chat_entry("user", "two"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Could not save " + t.chat_file(meta).string() + ": Is a directory");
  EXPECT_EQ(gdtest::read_text(t.chat_file(meta)), before);
}

// A history of `count` entries of varied sizes: some short, some long, with activity and
// attachments, and text that needs escapes.
std::vector<ChatEntry> varied_history(size_t count) {
  std::vector<ChatEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    ChatEntry e;
    e.id = "e" + std::to_string(i);
    e.kind = i % 3 == 0 ? "user" : i % 3 == 1 ? "assistant" : "notice";
    e.text = "Entry " + std::to_string(i) + " \"quoted\"\n" + std::string((i * 7919) % 3000, 'x');
    if (i % 3 == 1) e.activity = {"Wrote index.html", "Checked ✓"};
    if (i % 5 == 0) e.attachments = {"assets/a.png"};
    e.at = static_cast<std::int64_t>(i);
    entries.push_back(std::move(e));
  }
  return entries;
}

// The history walked back from its end a piece at a time, as the page reads it.
std::vector<ChatEntry> walk_back(const fs::path& project, std::uint64_t budget,
                                 std::vector<size_t>* sizes = nullptr) {
  std::vector<ChatEntry> all;
  size_t end = SIZE_MAX;
  for (int guard = 0; guard < 100000; ++guard) {
    auto piece = gd::load_chat_piece(project, end, budget);
    EXPECT_TRUE(piece) << piece.error();
    if (!piece) break;
    all.insert(all.begin(), piece->entries.begin(), piece->entries.end());
    if (sizes) sizes->push_back(piece->entries.size());
    EXPECT_EQ(piece->start + piece->entries.size(), std::min(end, piece->total));
    if (piece->start == 0) break;
    end = piece->start;
  }
  return all;
}

TEST(ChatPieces, WalkedBackTheyMakeTheWholeHistoryWithinTheirBudget) {
  TempStore t;
  auto meta = t.create();
  const auto history = varied_history(300);
  ASSERT_TRUE(gd::write_chat(t.folder(meta), history));
  const std::string file = gd::chat_file_text(history);
  for (std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{2000}, std::uint64_t{20000},
                               gd::kChatPieceBytes, std::uint64_t{100'000'000}}) {
    std::vector<size_t> sizes;
    const auto walked = walk_back(t.folder(meta), budget, &sizes);
    EXPECT_EQ(gd::chat_file_text(walked), file) << budget;
    // Every piece but one of a single entry stays within the budget.
    size_t end = history.size();
    for (size_t n : sizes) {
      std::vector<ChatEntry> piece(history.begin() + static_cast<long>(end - n),
                                   history.begin() + static_cast<long>(end));
      if (n > 1) {
        EXPECT_LE(gd::chat_file_text(piece).size(), budget + 4) << budget;
      }
      EXPECT_GE(n, 1u);
      end -= n;
    }
    if (budget == 1) {
      EXPECT_EQ(sizes.size(), history.size());
    }
    if (budget == 100'000'000) {
      EXPECT_EQ(sizes.size(), 1u);
    }
  }
  // A piece that ends past the history ends with it; one that ends at 0 is empty.
  auto past = gd::load_chat_piece(t.folder(meta), 5000, 1);
  ASSERT_TRUE(past);
  EXPECT_EQ(past->total, 300u);
  EXPECT_EQ(past->start, 299u);
  auto none = gd::load_chat_piece(t.folder(meta), 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  EXPECT_EQ(none->start, 0u);
}

TEST(ChatPieces, FollowTheFileThroughSavesAndChangesInPlace) {
  TempStore t;
  auto meta = t.create();
  const fs::path project = t.folder(meta);
  // No chat.json: an empty history.
  fs::remove(t.chat_file(meta));
  auto missing = gd::load_chat_piece(project, SIZE_MAX);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->total, 0u);

  ASSERT_TRUE(gd::write_chat(project, varied_history(40)));
  ASSERT_EQ(gd::load_chat_piece(project, SIZE_MAX)->total, 40u);
  // A save is seen at once, the entry replaced in place as well as one appended.
  ChatEntry changed = varied_history(40)[39];
  changed.text = "changed";
  ASSERT_TRUE(gd::save_chat_entry(t.store(), meta.id, changed));
  ASSERT_TRUE(gd::save_chat_entry(t.store(), meta.id, gd::new_chat_entry("notice", "Stopped.")));
  auto saved = gd::load_chat_piece(project, SIZE_MAX, 1);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->total, 41u);
  EXPECT_EQ(saved->entries.back().text, "Stopped.");
  EXPECT_EQ(gd::load_chat_piece(project, 40, 1)->entries.back().text, "changed");

  // Another program rewrites the file in place, same size: read again, not cut from the old
  // index. Damaged in place: the reader's message, as for the whole history.
  std::string text = gdtest::read_text(t.chat_file(meta));
  const auto at = text.find("\"changed\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 9, "\"CHANGED\"");
  ASSERT_EQ(gd::write_file_in_place(t.chat_file(meta), text), 0);
  EXPECT_EQ(gd::load_chat_piece(project, 40, 1)->entries.back().text, "CHANGED");
  text.replace(at, 9, "\"CHANGED ");
  ASSERT_EQ(gd::write_file_in_place(t.chat_file(meta), text), 0);
  auto damaged = gd::load_chat_piece(project, 40, 1);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), gd::load_chat(t.store(), meta.id).error());
  EXPECT_NE(damaged.error().find(" is damaged: "), std::string::npos) << damaged.error();
}

TEST(ChatPieces, RefuseWhatReadingTheHistoryRefuses) {
  TempStore t;
  auto meta = t.create();
  const fs::path project = t.folder(meta);
  const std::string valid = gd::chat_file_text(varied_history(3));
  struct Case {
    std::string text;
    bool link = false;
  } cases[] = {
      {""},
      {valid + "x"},
      {valid.substr(0, valid.size() - 1)},
      {"[" + std::string(kUser) + ",\xFF]"},
      {R"([{"id":"a","kind":"user","text":"t","at":1.5}])"},
      {valid, true},
  };
  for (const auto& c : cases) {
    fs::remove(t.chat_file(meta));
    if (c.link) {
      gdtest::write_text(project / "elsewhere.json", c.text);
      fs::create_symlink(project / "elsewhere.json", t.chat_file(meta));
    } else {
      gdtest::write_text(t.chat_file(meta), c.text);
    }
    auto whole = gd::load_chat(t.store(), meta.id);
    ASSERT_FALSE(whole) << c.text;
    auto piece = gd::load_chat_piece(project, SIZE_MAX);
    ASSERT_FALSE(piece) << c.text;
    EXPECT_EQ(piece.error(), whole.error());
  }
}

TEST(ChatHistory, ProjectIdMessagesPassThrough) {
  TempStore t;
  EXPECT_EQ(gd::load_chat(t.store(), "no/no").error(), "That project id is not valid.");
  EXPECT_EQ(gd::load_chat(t.store(), "abc").error(), "That project no longer exists.");
  EXPECT_EQ(gd::save_chat_entry(t.store(), "abc", gd::new_chat_entry("user", "x")).error(),
            "That project no longer exists.");
  EXPECT_FALSE(fs::exists(t.root() / "abc"));
}

// A writer killed with SIGKILL at random moments, many times: every kill leaves the project
// loadable through the bridge, with the chat and metadata of the last save or the one before.
TEST(ChatHistory, WriterKilledAtRandomMomentsNeverLeavesADamagedFile) {
  gdtest::PrivateHome home;
  gdtest::DriverSession driver(home.env());
  auto created = driver.call(1, "project_create");
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  const std::string id = created["ok"]["id"];
  gd::ProjectStore store(home.root());

  // Generation g writes (g % 5) + 1 entries, each holding g, and g as the project's time; the
  // entries are long so that a write takes long enough to be interrupted.
  const std::string padding(60'000, 'p');
  std::mt19937 random(12345);
  std::int64_t generation = 0;  // the next generation to write
  int interrupted_acks = 0;
  constexpr int kKills = 100;
  for (int kill = 0; kill < kKills; ++kill) {
    int acks[2];
    ASSERT_EQ(::pipe2(acks, O_CLOEXEC), 0);
    const std::int64_t first = generation;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acks[0]);
      for (std::int64_t g = first;; ++g) {
        std::vector<ChatEntry> entries;
        for (std::int64_t k = 0; k <= g % 5; ++k)
          entries.push_back(ChatEntry{
              "e" + std::to_string(k), "assistant", std::to_string(g) + padding, {"label"}, {}, g});
        auto folder = gd::project_dir(store, id);
        if (!folder || !gd::write_chat(*folder, entries)) ::_exit(3);
        const auto hold = store.hold_for_work();
        auto meta = gd::read_project_meta(*folder);
        if (!meta) ::_exit(5);
        meta->updatedAt = g;
        if (!gd::write_project_meta(*folder, *meta)) ::_exit(6);
        char ack = 1;
        if (::write(acks[1], &ack, 1) != 1) ::_exit(7);
      }
    }
    ::close(acks[1]);
    // Wait until the child has finished one save, then kill it a random moment later.
    char ack;
    ASSERT_EQ(::read(acks[0], &ack, 1), 1) << "the writer ended before its first save";
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with " << WEXITSTATUS(status);
    std::int64_t saves = 1;
    while (::read(acks[0], &ack, 1) == 1) ++saves;
    ::close(acks[0]);
    // Saves acknowledged: generations first .. first+saves-1. One more may have completed
    // (chat, or chat and metadata) before its acknowledgement was written.
    const std::int64_t last_acked = first + saves - 1;

    auto loaded = driver.call(100 + kill, "project_load", {{"id", id}});
    ASSERT_TRUE(loaded.contains("ok")) << "after kill " << kill << ": " << loaded.dump();
    const auto& chat = loaded["ok"]["chat"];
    ASSERT_FALSE(chat.empty());
    const std::int64_t g = chat[0]["at"];
    ASSERT_TRUE(g == last_acked || g == last_acked + 1) << g << " after " << last_acked;
    // A long history opens with its newest piece; chatStart counts the entries before it.
    const size_t start = loaded["ok"].value("chatStart", size_t{0});
    ASSERT_EQ(start + chat.size(), static_cast<size_t>(g % 5 + 1));
    for (const auto& entry : chat) {
      ASSERT_EQ(entry["at"], g);
      ASSERT_EQ(entry["text"], std::to_string(g) + padding);
    }
    const std::int64_t updated = loaded["ok"]["meta"]["updatedAt"];
    ASSERT_TRUE(updated == last_acked || updated == last_acked + 1) << updated;
    if (g != last_acked) ++interrupted_acks;
    generation = std::max(g, updated) + 1;
  }
  driver.finish();
  // Not every kill lands between a rename and its acknowledgement; the counter only shows
  // the kills came at varied moments.
  RecordProperty("kills_after_unacknowledged_save", interrupted_acks);
}

}  // namespace

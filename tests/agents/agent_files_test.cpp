// What a turn writes before the agent starts: refusals, attachments, titles and the agent text.
#include <gtest/gtest.h>

#include <optional>

#include "agents/agent_turn.h"
#include "agents/agent_world.h"
#include "agents/attachments.h"
#include "agents/project_title.h"
#include "projects/chat.h"
#include "projects/projects.h"

using agenttest::AgentWorld;
using gd::Json;
namespace fs = std::filesystem;

namespace {

TEST(AgentFiles, TitleTable) {
  struct Case {
    std::string prompt, title;
  } cases[] = {
      {"make a short video about cats and dogs playing", "Make a short video about cats\u2026"},
      {"one two three four five six", "One two three four five six"},
      {"  one\ttwo\n\nthree\u3000four  ", "One two three four"},
      {"\u00dfig deal", "SSig deal"},
      {"\u01c6ungla", "\u01c4ungla"},
      {"\u00e9lan vital", "\u00c9lan vital"},
      {"\ufb01sh", "FIsh"},
      {"42 cats", "42 cats"},
      {"", "New video"},
      {" \t\u2003 ", "New video"},
      {"a\u200bb c", "A\u200bb c"},
      {"mIxEd CaSe stays", "MIxEd CaSe stays"},
      // Cut to 120 characters as a created or renamed title is, counted in characters.
      {std::string(300, 'w'), "W" + std::string(119, 'w')},
      {"data:" + std::string(200, 'A') + " more", "Data:" + std::string(115, 'A')},
      {std::string(60, 'a') + " " + std::string(100, 'b'),
       "A" + std::string(59, 'a') + " " + std::string(59, 'b')},
      // Ill-formed bytes are no white space and have no upper case.
      {"\xC3 caf\xC3\xA9", "\xC3 caf\xC3\xA9"},
      {"\xC3\xA9t\xE9 x\xE2\x80", "\xC3\x89t\xE9 x\xE2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::title_from_prompt(c.prompt), c.title) << c.prompt;
}

TEST(AgentFiles, AttachmentNameTable) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  } sources[] = {
      {"/home/u/My Photo (1).PNG", "My Photo (1).PNG"},
      {"a/b/", "b"},
      {"a/./", "a"},
      {"rel.png", "rel.png"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"x/..", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
  };
  for (const auto& c : sources) EXPECT_EQ(gd::attachment_source_name(c.path), c.name) << c.path;

  struct Clean {
    std::string in, out;
  } names[] = {
      {"My Photo (1).PNG", "My-Photo--1-.PNG"},
      {".env", "env"},
      {"\u65e5\u672c.png", "png"},
      {"----", "file"},
      {"..", "file"},
      {"a_b-c.d", "a_b-c.d"},
      {"caf\u00e9.jpg", "caf-.jpg"},
      {"\xff\xfe.png", "png"},
      {"x\xffy.png", "x-y.png"},
      {"tar.gz.", "tar.gz"},
  };
  for (const auto& c : names) EXPECT_EQ(gd::clean_attachment_name(c.in), c.out) << c.in;

  EXPECT_EQ(gd::prompt_with_attachments("hi", {}), "hi");
  EXPECT_EQ(gd::prompt_with_attachments("", {"assets/a.png", "assets/b.png"}),
            "Use the attached files in the video.\n\nI attached these files. They are in the "
            "project folder; use "
            "them with relative paths:\n- assets/a.png\n- assets/b.png");
}

TEST(AgentFiles, AttachmentsThroughTurns) {
  AgentWorld w;
  std::string id = w.new_project();
  fs::path src = w.outside() / "src";
  fs::create_directories(src / "one");
  fs::create_directories(src / "two");
  fs::create_directories(src / "three");
  gdtest::write_text(src / "My Photo (1).PNG", "photo");
  gdtest::write_text(src / "one/a.png", "a1");
  gdtest::write_text(src / "two/a.png", "a2");
  gdtest::write_text(src / "three/a.png", "a3");
  gdtest::write_text(src / ".env", "env");
  gdtest::write_text(src / "archive.tar.gz", "tgz");

  // An empty prompt with one attachment.
  auto turn = w.send(id, "   ", {(src / "My Photo (1).PNG").string()});
  EXPECT_TRUE(turn.reply["ok"].is_null()) << turn.reply.dump();
  Json chat = w.chat(id);
  EXPECT_EQ(chat[0]["text"], "");
  EXPECT_EQ(chat[0]["attachments"], Json::array({"assets/My-Photo--1-.PNG"}));
  EXPECT_EQ(w.calls()[0].stdin_text,
            "Use the attached files in the video.\n\nI attached these files. They are in the "
            "project folder; use "
            "them with relative paths:\n- assets/My-Photo--1-.PNG");
  EXPECT_EQ(gdtest::read_text(w.project(id) / "assets/My-Photo--1-.PNG"), "photo");
  EXPECT_EQ(w.meta(id)["title"], "New video");

  // Two a.png in one turn, a third in a later one; a stored archive meets another.
  gdtest::write_text(w.project(id) / "assets/archive.tar.gz", "old");
  w.send(id, "use these",
         {(src / "one/a.png").string(), (src / "two/a.png").string(), (src / ".env").string(),
          (src / "archive.tar.gz").string()});
  w.send(id, "and this", {(src / "three/a.png").string()});
  chat = w.chat(id);
  EXPECT_EQ(chat[1]["attachments"], Json::array({"assets/a.png", "assets/a-2.png", "assets/env",
                                                 "assets/archive.tar-2.gz"}));
  EXPECT_EQ(chat[2]["attachments"], Json::array({"assets/a-3.png"}));
  EXPECT_EQ(gdtest::read_text(w.project(id) / "assets/a.png"), "a1");
  EXPECT_EQ(gdtest::read_text(w.project(id) / "assets/a-2.png"), "a2");
  EXPECT_EQ(gdtest::read_text(w.project(id) / "assets/a-3.png"), "a3");
  EXPECT_EQ(gdtest::read_text(w.project(id) / "assets/archive.tar.gz"), "old");
  EXPECT_EQ(w.calls()[2].stdin_text,
            "and this\n\nI attached these files. They are in the project folder; use them with "
            "relative paths:\n"
            "- assets/a-3.png");
  // The first turn's empty prompt left the title; later prompts never set one.
  EXPECT_EQ(w.meta(id)["title"], "New video");
}

TEST(AgentFiles, AttachmentsNeverGoThroughLinksOutOfTheProject) {
  AgentWorld w;
  fs::path src = w.outside() / "pick.png";
  gdtest::write_text(src, "picked");
  fs::path outside_dir = w.outside() / "elsewhere";
  fs::create_directories(outside_dir);

  // A link planted in assets under the attachment's name, dangling or not: never written through.
  std::string id = w.new_project();
  fs::create_directories(w.project(id) / "assets");
  fs::create_symlink(outside_dir / "pick.png", w.project(id) / "assets/pick.png");
  fs::create_symlink(outside_dir / "existing.png", w.project(id) / "assets/pick-2.png");
  gdtest::write_text(outside_dir / "existing.png", "keep");
  auto turn = w.send(id, "look", {src.string()});
  EXPECT_TRUE(turn.reply["ok"].is_null()) << turn.reply.dump();
  EXPECT_EQ(w.chat(id)[0]["attachments"], Json::array({"assets/pick-3.png"}));
  EXPECT_FALSE(fs::exists(outside_dir / "pick.png"));
  EXPECT_EQ(gdtest::read_text(outside_dir / "existing.png"), "keep");
  EXPECT_EQ(gdtest::read_text(w.project(id) / "assets/pick-3.png"), "picked");

  // An assets folder that is a link out of the project: refused, nothing copied, no agent.
  std::string id2 = w.new_project();
  fs::create_symlink(outside_dir, w.project(id2) / "assets");
  turn = w.send(id2, "look", {src.string()});
  EXPECT_EQ(turn.reply["err"],
            "Could not create the assets folder: a link is in the way, and links inside a project "
            "are not followed");
  EXPECT_TRUE(turn.events.empty());
  EXPECT_EQ(fs::directory_iterator(outside_dir) == fs::directory_iterator(), false);
  EXPECT_FALSE(fs::exists(outside_dir / "pick.png"));
  EXPECT_EQ(w.chat(id2).size(), 0u);
  EXPECT_EQ(w.calls().size(), 1u);

  // No link is followed, not even one to a folder inside the project.
  std::string id3 = w.new_project();
  fs::create_directories(w.project(id3) / "media");
  fs::create_symlink("media", w.project(id3) / "assets");
  turn = w.send(id3, "look", {src.string()});
  EXPECT_EQ(turn.reply["err"],
            "Could not create the assets folder: a link is in the way, and links inside a project "
            "are not followed");
  EXPECT_FALSE(fs::exists(w.project(id3) / "media/pick.png"));

  // An attached FIFO is refused at once instead of read for ever.
  std::string id4 = w.new_project();
  gdtest::make_fifo(w.outside() / "pipe.png");
  w.driver().send(900, "agent_send",
                  Json{{"projectId", id4},
                       {"prompt", "look"},
                       {"attachments", {(w.outside() / "pipe.png").string()}},
                       {"onEvent", "__CHANNEL__:1900"}});
  EXPECT_EQ(w.driver().reply(900)["err"], "Could not attach " +
                                              (w.outside() / "pipe.png").string() +
                                              ": the file is not a regular file");
}

// The files a turn writes before the agent starts, replaced by an agent with FIFOs or with
// links out of the project: the turn is refused at once with a clear message, no agent starts
// and nothing outside the project changes.
TEST(AgentFiles, InstructionAndChatFilesThatAreFifosOrLinks) {
  AgentWorld w;
  const fs::path outside_dir = w.outside() / "elsewhere";
  fs::create_directories(outside_dir);
  gdtest::write_text(outside_dir / "notes.md", "the user's own notes");
  const auto before = gdtest::tree_snapshot(outside_dir);
  const std::string in_the_way =
      ": a link is in the way, and links inside a project are not followed";
  struct Case {
    const char* name;
    std::function<void(const fs::path& project)> plant;
    std::function<std::string(const fs::path& project)> error;
  } cases[] = {
      {"CLAUDE.md as a FIFO",
       [](const fs::path& p) {
         fs::remove(p / "CLAUDE.md");
         gdtest::make_fifo(p / "CLAUDE.md");
       },
       [](const fs::path&) {
         return std::string("Could not update CLAUDE.md: the file is not a regular file");
       }},
      {"CLAUDE.md as a link to a file outside",
       [&](const fs::path& p) {
         fs::remove(p / "CLAUDE.md");
         fs::create_symlink(outside_dir / "notes.md", p / "CLAUDE.md");
       },
       [&](const fs::path&) { return "Could not update CLAUDE.md" + in_the_way; }},
      {"AGENTS.md as a dangling link out of the project",
       [&](const fs::path& p) {
         fs::remove(p / "AGENTS.md");
         fs::create_symlink(outside_dir / "new.md", p / "AGENTS.md");
       },
       [&](const fs::path&) { return "Could not update AGENTS.md" + in_the_way; }},
      {"chat.json.tmp as a link to a file outside",
       [&](const fs::path& p) {
         fs::create_symlink(outside_dir / "notes.md", p / ".glimmerdeck/chat.json.tmp");
       },
       [&](const fs::path& p) {
         return "Could not save " + (p / ".glimmerdeck/chat.json").string() + in_the_way;
       }},
      {"chat.json as a FIFO",
       [](const fs::path& p) {
         fs::remove(p / ".glimmerdeck/chat.json");
         gdtest::make_fifo(p / ".glimmerdeck/chat.json");
       },
       [](const fs::path& p) {
         return "Could not read " + (p / ".glimmerdeck/chat.json").string() +
                ": the file is not a regular file";
       }},
  };
  int request = 500;
  for (const auto& c : cases) {
    const std::string id = w.new_project();
    c.plant(w.project(id));
    ++request;
    w.driver().send(request, "agent_send",
                    Json{{"projectId", id},
                         {"prompt", "make a video"},
                         {"onEvent", "__CHANNEL__:" + std::to_string(request + 1000)}});
    EXPECT_EQ(w.driver().reply(request)["err"], c.error(w.project(id))) << c.name;
    EXPECT_TRUE(w.driver().channel_events(request + 1000).empty()) << c.name;
    EXPECT_EQ(gdtest::tree_snapshot(outside_dir), before) << c.name;
  }
  EXPECT_TRUE(w.calls().empty());
}

// Every refusal: the message, no event, no agent, no chat entry.
TEST(AgentFiles, RefusalTable) {
  AgentWorld w;
  fs::path src = w.outside() / "ok.png";
  gdtest::write_text(src, "x");
  struct Case {
    const char* name;
    std::function<std::string(AgentWorld&)> setup;  // answers the project id to use
    std::string prompt;
    std::vector<std::string> attachments;
    std::string message;  // "{dir}" stands for the project folder, "{data}" for the data folder
    bool tools_written;   // whether the helper tools were written before the refusal
  } cases[] = {
      {"blank prompt",
       [](AgentWorld& w) { return w.new_project(); },
       " \t\n",
       {},
       "Write what the video should be about.",
       false},
      {"bad id",
       [](AgentWorld&) { return std::string("../x"); },
       "hi",
       {},
       "That project id is not valid.",
       false},
      {"missing project",
       [](AgentWorld&) { return std::string("abc-123"); },
       "hi",
       {},
       "That project no longer exists.",
       false},
      {"damaged project.json",
       [](AgentWorld& w) {
         auto id = w.new_project();
         gdtest::write_text(w.project(id) / ".glimmerdeck/project.json", "{");
         return id;
       },
       "hi",
       {},
       "",
       false},
      {"tools folder is a file",
       [](AgentWorld& w) {
         auto id = w.new_project();
         gdtest::write_text(w.data() / "tools", "not a folder");
         return id;
       },
       "hi",
       {},
       "Could not create {data}/tools: Not a directory",
       false},
      {"CLAUDE.md is a folder",
       [](AgentWorld& w) {
         fs::remove(w.data() / "tools");
         auto id = w.new_project();
         fs::remove(w.project(id) / "CLAUDE.md");
         fs::create_directories(w.project(id) / "CLAUDE.md");
         return id;
       },
       "hi",
       {},
       "Could not update CLAUDE.md: Is a directory",
       true},
      {"assets is a file",
       [](AgentWorld& w) {
         auto id = w.new_project();
         gdtest::write_text(w.project(id) / "assets", "x");
         return id;
       },
       "hi",
       {},
       "Could not create the assets folder: Not a directory",
       true},
      {"attachment without a name",
       [](AgentWorld& w) { return w.new_project(); },
       "hi",
       {"/"},
       "/ is not a file.",
       true},
      {"attachment ending in ..",
       [](AgentWorld& w) { return w.new_project(); },
       "",
       {"/tmp/.."},
       "/tmp/.. is not a file.",
       true},
      {"missing attachment",
       [](AgentWorld& w) { return w.new_project(); },
       "hi",
       {"/nonexistent/x.png"},
       "Could not attach /nonexistent/x.png: No such file or directory",
       true},
      {"folder attachment",
       [](AgentWorld& w) { return w.new_project(); },
       "hi",
       {"{outside}"},
       "Could not attach {outside}: Is a directory",
       true},
      {"damaged chat.json",
       [](AgentWorld& w) {
         auto id = w.new_project();
         gdtest::write_text(w.project(id) / ".glimmerdeck/chat.json", "[{]");
         return id;
       },
       "hi",
       {},
       "",
       true},
  };
  for (const auto& c : cases) {
    fs::remove_all(w.data() / "tools");
    std::string id = c.setup(w);
    std::vector<std::string> attachments;
    for (auto a : c.attachments) attachments.push_back(a == "{outside}" ? w.outside().string() : a);
    std::string chat_before;
    const bool has_project =
        fs::exists(w.project(id) / ".glimmerdeck/chat.json") && id.find('/') == std::string::npos;
    if (has_project) chat_before = gdtest::read_text(w.project(id) / ".glimmerdeck/chat.json");
    size_t calls_before = w.calls().size();

    auto turn = w.send(id, c.prompt, attachments);
    ASSERT_TRUE(turn.reply.contains("err")) << c.name << turn.reply.dump();
    std::string expected = c.message;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{data}", w.data().string()},
                              {"{outside}", w.outside().string()}}) {
      for (auto at = expected.find(key); at != std::string::npos; at = expected.find(key))
        expected.replace(at, key.size(), value);
    }
    if (expected.empty()) {
      EXPECT_NE(turn.reply["err"].get<std::string>().find(" is damaged: "), std::string::npos)
          << c.name;
    } else {
      EXPECT_EQ(turn.reply["err"], expected) << c.name;
    }
    EXPECT_TRUE(turn.events.empty()) << c.name;
    EXPECT_EQ(w.calls().size(), calls_before) << c.name;
    if (has_project) {
      EXPECT_EQ(gdtest::read_text(w.project(id) / ".glimmerdeck/chat.json"), chat_before) << c.name;
    }
    if (!c.tools_written) {
      EXPECT_FALSE(fs::exists(w.data() / "tools/glimmerdeck-voice.mjs")) << c.name;
    }
  }
}

TEST(AgentFiles, TitleOnlyForAnUnnamedProjectsFirstMessage) {
  AgentWorld w;
  std::string renamed = w.new_project();
  w.ok("project_rename", Json{{"id", renamed}, {"title", "My own name"}});
  w.send(renamed, "make a short video about cats and dogs playing");
  EXPECT_EQ(w.meta(renamed)["title"], "My own name");

  std::string fresh = w.new_project();
  w.send(fresh, "\u00dfig cats");
  EXPECT_EQ(w.meta(fresh)["title"], "SSig cats");
  w.ok("project_rename", Json{{"id", fresh}, {"title", "New video"}});
  w.send(fresh, "something else entirely");
  EXPECT_EQ(w.meta(fresh)["title"], "New video");
}

// One pasted word of a megabyte as the first prompt: the title is cut, so the project stays
// listed and loadable, and the next turn runs.
TEST(AgentFiles, AHugeFirstPromptNeverLocksTheProject) {
  AgentWorld w;
  const std::string id = w.new_project();
  const std::string word = "data:image/png;base64," + std::string(1'040'000, 'Q');
  auto first = w.send(id, word);
  EXPECT_TRUE(first.reply["ok"].is_null()) << first.reply.dump().substr(0, 300);
  const std::string title = w.meta(id)["title"];
  EXPECT_EQ(title, "Data:image/png;base64," + std::string(98, 'Q'));

  const Json list = w.ok("projects_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], id);
  const Json loaded = w.ok("project_load", Json{{"id", id}});
  ASSERT_EQ(loaded["chat"].size(), 1u);
  EXPECT_EQ(loaded["chat"][0]["text"], word);

  auto second = w.send(id, "now make it blue");
  EXPECT_TRUE(second.reply["ok"].is_null()) << second.reply.dump();
  ASSERT_EQ(w.calls().size(), 2u);
  EXPECT_EQ(w.calls()[1].stdin_text, "now make it blue");
  EXPECT_EQ(w.chat(id).size(), 2u);
}

// A chat.json of exactly `bytes` bytes: one earlier message whose text fills it. The text is
// put into the file text of the message written with a short text: the JSON writer, as this
// unoptimised test program links it, takes many seconds over tens of megabytes. The same is
// done for a short text and compared with what the writer makes of it.
std::string chat_of_size(std::uint64_t bytes) {
  gd::ChatEntry old{"5b0c2d3e-0000-4000-8000-000000000001", "user", "x", {}, {}, 1};
  const std::string one = gd::chat_file_text({old});
  const std::string filled = "\"x\"";
  const size_t at = one.find(filled);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no text in " << one;
    return one;
  }
  auto widened = [&](size_t extra) {
    std::string text = one;
    text.insert(at + 1, extra, 'x');
    return text;
  };
  old.text = "xxxx";
  EXPECT_EQ(widened(3), gd::chat_file_text({old}));
  std::string text = widened(bytes - one.size());
  EXPECT_EQ(text.size(), bytes);
  return text;
}

// The whole chat as the page reads it after a restart: project_load's newest piece, then the
// older pieces by project_chat. A reply may hold tens of megabytes, so it is read with the
// application's JSON reader that keeps no key order: the reader the tests' own calls use runs
// unoptimised in this test program and takes tens of seconds over 64 MB.
nlohmann::json loaded_chat(AgentWorld& w, const std::string& id) {
  auto answer = [&](const std::string& cmd, const Json& args) -> std::optional<nlohmann::json> {
    const int call = w.next_id();
    w.driver().send(call, cmd, args);
    auto reply = gd::parse_json_unordered(w.driver().reply_text(call, std::chrono::minutes(4)));
    if (!reply || !reply->contains("ok") || !(*reply)["ok"].contains("chat")) {
      ADD_FAILURE() << cmd << ": " << (reply ? reply->dump().substr(0, 300) : "no JSON");
      return std::nullopt;
    }
    return std::move((*reply)["ok"]);
  };
  auto loaded = answer("project_load", Json{{"id", id}});
  if (!loaded) return nlohmann::json::array();
  nlohmann::json chat = std::move((*loaded)["chat"]);
  size_t start = loaded->value("chatStart", size_t{0});
  while (start > 0) {
    auto piece = answer("project_chat", Json{{"id", id}, {"before", start}});
    if (!piece) break;
    const size_t next = piece->value("start", start);
    if (next >= start) {
      ADD_FAILURE() << "project_chat went no further back than " << start;
      break;
    }
    chat.insert(chat.begin(), (*piece)["chat"].begin(), (*piece)["chat"].end());
    start = next;
  }
  return chat;
}

// The agent changes a file of the project, then answers with a reply far larger than the room
// a turn keeps for it: 2 MB of text and 30,001 activity labels.
const char* kWorkAndLongReply = R"(echo changed > marker.txt
printf '%s\n' '{"type":"assistant","message":{"content":[{"type":"tool_use","name":"Write","input":{"file_path":"index.html"}}]}}'
i=0
while [ $i -lt 3 ]; do
  printf '{"type":"assistant","message":{"content":['
  j=0
  while [ $j -lt 9999 ]; do printf '{"type":"tool_use","name":"Glob","input":{}},'; j=$((j+1)); done
  printf '{"type":"tool_use","name":"Glob","input":{}}]}}\n'
  i=$((i+1))
done
printf '{"type":"assistant","message":{"content":[{"type":"text","text":"'
head -c 2000000 /dev/zero | tr '\0' 'r'
printf '"}]}}\n'
)";

// The room a turn needs in chat.json for this prompt: its message and the reply's room.
std::uint64_t room_for(const std::string& prompt) {
  return gd::chat_entry_bytes(gd::new_chat_entry("user", prompt)) + gd::kTurnReplyBytes +
         gd::kTurnNoticeBytes;
}

// A chat near its size limit: a turn whose message and the room kept for its reply would not
// fit is refused before anything is written or run, with a message that says what to do; one
// that fits runs, and its reply, however long, is cut to the room kept for it. Either way the
// project loads again after a restart. Cases just under, at and just over the room a turn
// needs, and 10,000 bytes under the limit (63,990,000 bytes lost replies); each reads and
// writes a chat of tens of megabytes several times, so each is a test of its own, and the test
// runner runs them side by side.
struct NearlyFullChat {
  const char* name;
  // The chat's size: `offset` bytes from the size limit, or from the largest chat that still
  // has room for the turn.
  bool from_limit;
  std::int64_t offset;
  bool runs;
};

// How a case is named in the test list.
void PrintTo(const NearlyFullChat& c, std::ostream* out) { *out << c.name; }

class ANearlyFullChatRefusesTheTurnBeforeItsAgentRuns
    : public ::testing::TestWithParam<NearlyFullChat> {};

TEST_P(ANearlyFullChatRefusesTheTurnBeforeItsAgentRuns, Chat) {
  const std::string prompt = "now make it blue";
  const std::uint64_t last_fit = gd::kMaxChatBytes - room_for(prompt);
  const NearlyFullChat& c = GetParam();
  const std::uint64_t chat_bytes = (c.from_limit ? gd::kMaxChatBytes : last_fit) + c.offset;
  SCOPED_TRACE(chat_bytes);
  AgentWorld w;
  // Each call below reads, checks or sends the whole chat: on a busy machine that takes far
  // longer than a reply's usual wait.
  w.driver().set_call_limit(std::chrono::minutes(4));
  const std::string id = w.new_project();
  const fs::path chat_file = w.project(id) / gd::kChatFile;
  const std::string full = chat_of_size(chat_bytes);
  gdtest::write_text(chat_file, full);
  const std::string meta_before = gdtest::read_text(w.project(id) / gd::kProjectMetaFile);
  w.play(kWorkAndLongReply);

  auto turn = w.send(id, prompt);
  if (!c.runs) {
    EXPECT_EQ(turn.reply["err"], gd::kChatFullText);
    EXPECT_TRUE(w.calls().empty());
    EXPECT_FALSE(fs::exists(w.project(id) / "marker.txt"));
    EXPECT_TRUE(gdtest::read_text(chat_file) == full);
    EXPECT_EQ(gdtest::read_text(w.project(id) / gd::kProjectMetaFile), meta_before);
    EXPECT_FALSE(fs::exists(w.project(id) / ".glimmerdeck/chat.json.tmp"));
    // Every later turn, after a restart too, is refused the same way, before its agent.
    w.restart();
    w.driver().set_call_limit(std::chrono::minutes(4));
    EXPECT_EQ(w.send(id, prompt).reply["err"], gd::kChatFullText);
    EXPECT_TRUE(w.calls().empty());
    EXPECT_EQ(loaded_chat(w, id).size(), 1u);
    return;
  }
  EXPECT_TRUE(turn.reply["ok"].is_null()) << turn.reply.dump().substr(0, 300);
  ASSERT_FALSE(turn.events.empty());
  EXPECT_EQ(turn.events.back()["type"], "done");
  EXPECT_TRUE(turn.events.back()["error"].is_null());
  EXPECT_TRUE(fs::exists(w.project(id) / "marker.txt"));
  EXPECT_LE(fs::file_size(chat_file), gd::kMaxChatBytes);

  w.restart();
  w.driver().set_call_limit(std::chrono::minutes(4));
  const nlohmann::json chat = loaded_chat(w, id);
  ASSERT_EQ(chat.size(), 3u);
  EXPECT_EQ(chat[1]["text"], prompt);
  const std::string reply = chat[2]["text"];
  EXPECT_GT(reply.size(), gd::kTurnReplyBytes / 2);
  EXPECT_EQ(reply.substr(reply.size() - 3), "\u2026");
  EXPECT_EQ(reply.find_first_not_of('r'), reply.size() - 3);
  EXPECT_EQ(chat[2]["activity"][0], "Built your video");
  EXPECT_GT(chat[2]["activity"].size(), 1000u);
  // The chat is now too full for another turn: refused before its agent.
  EXPECT_EQ(w.send(id, prompt).reply["err"], gd::kChatFullText);
  EXPECT_EQ(w.calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    AgentFiles, ANearlyFullChatRefusesTheTurnBeforeItsAgentRuns,
    ::testing::Values(NearlyFullChat{"TenThousandBytesUnderTheLimit", true, -10'000, false},
                      NearlyFullChat{"OneByteMoreThanHasRoom", false, 1, false},
                      NearlyFullChat{"TheLargestThatHasRoom", false, 0, true},
                      NearlyFullChat{"OneByteLessThanTheLargest", false, -1, true}),
    [](const ::testing::TestParamInfo<NearlyFullChat>& info) {
      return std::string(info.param.name);
    });

// A reply that cannot be saved after all (the agent itself filled chat.json while it worked)
// still answers the turn with the message, and the project loads after a restart.
TEST(AgentFiles, AReplyThatCannotBeSavedStillAnswersTheTurn) {
  AgentWorld w;
  w.driver().set_call_limit(std::chrono::minutes(4));
  const std::string id = w.new_project();
  const fs::path filled = w.outside() / "filled-chat.json";
  gdtest::write_text(filled, chat_of_size(gd::kMaxChatBytes - 100));
  w.play("cp " + agenttest::sh_quote(filled.string()) + " .glimmerdeck/chat.json\n" +
         agenttest::out_lines(
             {R"({"type":"assistant","message":{"content":[{"type":"text","text":"Done"}]}})"}));

  auto turn = w.send(id, "make a video");
  EXPECT_EQ(turn.reply["err"], gd::kChatFullText);
  EXPECT_EQ(w.calls().size(), 1u);

  w.restart();
  w.driver().set_call_limit(std::chrono::minutes(4));
  EXPECT_EQ(loaded_chat(w, id).size(), 1u);
  EXPECT_EQ(w.send(id, "again").reply["err"], gd::kChatFullText);
  EXPECT_EQ(w.calls().size(), 1u);
}

// A prompt too long to keep in the chat even of a new project is refused as such.
TEST(AgentFiles, APromptLongerThanAChatHoldsIsRefused) {
  AgentWorld w;
  w.driver().set_call_limit(std::chrono::minutes(4));
  const std::string id = w.new_project();
  const std::uint64_t frame = room_for("");
  const std::string longest(gd::kMaxChatBytes - 2 - frame, 'p');
  auto refused = w.send(id, longest + "p");
  EXPECT_EQ(refused.reply["err"], gd::kPromptTooLongText);
  EXPECT_TRUE(w.calls().empty());
  EXPECT_EQ(w.chat(id).size(), 0u);
}

TEST(AgentFiles, InstructionFilesRestoredBeforeEachTurn) {
  AgentWorld w;
  std::string id = w.new_project();
  gdtest::write_text(w.project(id) / "AGENTS.md", "edited by an agent");
  fs::remove(w.project(id) / "CLAUDE.md");
  gdtest::write_text(w.project(id) / "hyperframes.json", "{\"edited\":true}");
  w.send(id, "hi");
  EXPECT_EQ(gdtest::read_text(w.project(id) / "AGENTS.md"),
            gdtest::read_text(w.project(id) / "CLAUDE.md"));
  EXPECT_NE(gdtest::read_text(w.project(id) / "AGENTS.md"), "edited by an agent");
  EXPECT_EQ(gdtest::read_text(w.project(id) / "hyperframes.json"), "{\"edited\":true}");
}

}  // namespace

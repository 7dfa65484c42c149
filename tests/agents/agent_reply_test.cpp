// Replies far larger than a turn stores: the real bridge driver runs fake agents that print a
// reply of about 100 MB in the agents' own line formats. What is stored is cut as a reply of
// any length over the room is cut, the turn ends normally after the agent's last line, and the
// driver's memory does not follow the reply.
#include <gtest/gtest.h>

#include "agent_world.h"
#include "agents/agent_turn.h"
#include "core/text.h"
#include "projects/chat.h"

using namespace agenttest;

namespace {

constexpr long kMiB = 1024;  // in KiB

// The most memory the driver has held so far (its peak resident set, in KiB).
long peak_kib(int pid) {
  std::string text;
  if (gd::read_file("/proc/" + std::to_string(pid) + "/status", text) != 0) return -1;
  std::istringstream status(text);
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A start of the reply text the agent prints: "Grüße 0000000 " and so on, a character of two
// bytes in every piece, so that cuts fall inside characters too.
std::string reply_start(size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    char piece[32];
    std::snprintf(piece, sizeof piece,
                  "Gr\xC3\xBC\xC3\x9F"
                  "e %07d ",
                  i);
    out += piece;
  }
  out.resize(bytes);
  return out;
}

// A shell command that prints the same text as reply_start, `bytes` of it, with no line end.
std::string print_reply(size_t bytes) {
  return "awk 'BEGIN { for (i = 0; ; ++i) printf \"Gr\\303\\274\\303\\237e %07d \", i }' "
         "2>/dev/null | head -c " +
         std::to_string(bytes);
}

// What the store keeps of an assistant entry with this text and activity: the reply the agent
// printed is longer than the room, so the store keeps a start of it no longer than the room and
// only that start decides what is kept.
gd::ChatEntry stored_reply(const std::string& text_start, std::vector<std::string> activity) {
  gd::ChatEntry entry = gd::new_chat_entry("assistant", text_start);
  entry.activity = std::move(activity);
  return gd::fit_chat_entry(entry, gd::kTurnReplyBytes);
}

const char* kSessionBefore = "11111111-1111-4111-8111-111111111111";
const char* kSessionAfter = "22222222-2222-4222-8222-222222222222";

TEST(AgentReply, AReplyFarLargerThanTheRoomIsCutAndItsMemoryStaysBounded) {
  // Under the sanitizers, where reading the stream takes ten times as long, a reply eight
  // times the room still shows every cut.
  const size_t reply_bytes = gdtest::kSanitized ? 8'000'000 : 100'000'000;
  const std::string tool_line =
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Write","input":)"
      R"({"file_path":"index.html","content":"<p>x</p>"}}]}})";
  struct Case {
    const char* name;
    std::string agent;
    std::string play;
    std::string text_start;                 // of what the agent's reply text holds, when it has one
    size_t labels = 0;                      // how many activity labels the agent's lines ask for
    std::vector<std::string> labels_after;  // then these
  } cases[] = {
      {"claude, the whole reply on one line",
       "claude",
       "out '{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"" +
           std::string(kSessionBefore) +
           "\"}'\n"
           "printf '%s' '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\","
           "\"text\":\"'\n" +
           print_reply(reply_bytes) +
           "\n"
           "printf '\"}]}}\\n'\n"
           "out '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":"
           "\"ok\",\"session_id\":\"" +
           kSessionAfter + "\"}'\n",
       reply_start(2'000'000),
       0,
       {}},
      {"codex, a hundred messages of a megabyte",
       "codex",
       "out '{\"type\":\"thread.started\",\"thread_id\":\"" + std::string(kSessionAfter) +
           "\"}'\n"
           "i=0; while [ $i -lt " +
           std::to_string(reply_bytes / 1'000'000) +
           " ]; do cat \"$S/message\"; i=$((i+1)); done\n"
           "out '{\"type\":\"item.started\",\"item\":{\"type\":\"command_execution\","
           "\"command\":\"hyperframes lint .\"}}'\n"
           "out '{\"type\":\"turn.completed\"}'\n",
       {},
       0,
       {"Made sure it plays well"}},
      {"claude, a million tool lines",
       "claude",
       "out '{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"" +
           std::string(kSessionBefore) + "\"}'\n" + "yes " + sh_quote(tool_line) + " | head -n " +
           std::to_string(reply_bytes / (tool_line.size() + 1)) +
           "\n"
           "out '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\","
           "\"text\":\"Done.\"}]}}'\n"
           "out '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":"
           "\"ok\",\"session_id\":\"" +
           kSessionAfter + "\"}'\n",
       "Done.",
       reply_bytes / (tool_line.size() + 1),
       {}},
  };
  // Codex's messages: the same text, about a megabyte a line, each message a paragraph of the
  // reply.
  std::string message(gd::utf8_prefix(reply_start(1'000'010), 1'000'000));
  while (message.back() == ' ') message.pop_back();
  for (int i = 0; i < 3; ++i) cases[1].text_start += (i ? "\n\n" : "") + message;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentWorld w;
    w.driver().set_call_limit(gdtest::scaled(std::chrono::minutes(5)));
    gdtest::write_text(w.scenario() / "message",
                       gd::Json{{"type", "item.completed"},
                                {"item", {{"type", "agent_message"}, {"text", message}}}}
                               .dump() +
                           "\n");
    const std::string id = w.new_project(c.agent);

    // A small turn first: the driver's memory after it is what the large turn is measured from.
    w.play(
        out_lines(
            {c.agent == "codex"
                 ? R"({"type":"item.completed","item":{"type":"agent_message","text":"Hi"}})"
                 : R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hi"}]}})"}),
        1);
    AgentWorld::Turn small = w.send(id, "Say hi");
    ASSERT_TRUE(small.reply.contains("ok")) << small.reply.dump();
    const long before = peak_kib(w.driver().pid());
    ASSERT_GT(before, 0);

    w.play(c.play, 2);
    AgentWorld::Turn large = w.send(id, "Make it long");
    const long after = peak_kib(w.driver().pid());

    // The turn ended normally, after the agent's last line.
    EXPECT_TRUE(large.reply.contains("ok") && large.reply.at("ok").is_null()) << large.reply.dump();
    ASSERT_FALSE(large.events.empty());
    const Json& done = large.events.back();
    EXPECT_EQ(done.value("type", ""), "done");
    EXPECT_TRUE(done.contains("error") && done.at("error").is_null()) << done.dump();
    EXPECT_EQ(done.value("cancelled", true), false);
    EXPECT_EQ(w.meta(id)["sessionId"], kSessionAfter);

    // What is stored is what the store keeps of the whole reply, and no notice.
    std::vector<std::string> activity(std::min<size_t>(c.labels, 200'000), "Built your video");
    activity.insert(activity.end(), c.labels_after.begin(), c.labels_after.end());
    const gd::ChatEntry expected = stored_reply(c.text_start, activity);
    const Json chat = w.chat(id);
    ASSERT_EQ(chat.size(), 4u) << chat.back().dump().substr(0, 500);
    const Json& stored = chat[3];
    EXPECT_EQ(stored["kind"], "assistant");
    EXPECT_EQ(stored["text"].get<std::string>().size(), expected.text.size());
    EXPECT_TRUE(stored["text"] == expected.text) << "a different text was stored";
    EXPECT_EQ(stored["activity"].size(), expected.activity.size());
    EXPECT_TRUE(stored["activity"] == Json(expected.activity)) << "other labels were stored";
    EXPECT_LE(gd::chat_entry_bytes(expected), gd::kTurnReplyBytes);

    // The page was sent no more than the turn keeps.
    size_t sent_text = 0, sent_labels = 0;
    for (const auto& e : large.events) {
      if (e.value("type", "") == "text") sent_text += e.value("text", "").size();
      if (e.value("type", "") == "activity") ++sent_labels;
    }
    EXPECT_LE(sent_text, gd::kTurnReplyBytes + 1);
    EXPECT_LE(sent_labels, gd::kTurnReplyBytes / 12 + 1);

    // The driver's memory grew by a bounded amount, far below the reply's size. Sanitized
    // builds keep freed memory aside, so their figures say nothing of the code.
    if (!gdtest::kSanitized) {
      ASSERT_GT(after, 0);
      EXPECT_LT(after - before, 64 * kMiB)
          << "the driver grew from " << before << " KiB to " << after << " KiB";
    }
    EXPECT_EQ(w.driver().finish(), 0);
  }
}

}  // namespace

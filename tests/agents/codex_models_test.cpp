// The Codex model list: the catalogue's filter and order, and a real child that fails or hangs.
#include "agents/codex_models.h"

#include <gtest/gtest.h>

#include <thread>

#include "agents/agent_world.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

// Joins "slug:displayName " for each model, so an empty list gives "" and a single model leaves a
// trailing space.
std::string slugs(const Json& reply) {
  std::string out;
  for (const auto& m : reply)
    out += m["slug"].get<std::string>() + ":" + m["displayName"].get<std::string>() + " ";
  return out;
}

TEST(CodexModels, CatalogueTable) {
  // By the table, only objects with a string slug and a visibility of exactly "list" are kept.
  // They are ordered by ascending integer priority, with ties kept in input order. A missing or
  // string priority, 1.0 and a value past the 64-bit range sort after the rest, in input order. A
  // missing or null display name becomes the slug; an empty one stays empty. Output that is not
  // one object with a models array, trailing text included, gives an empty list.
  struct Case {
    const char* name;
    std::string output;
    std::string expect;
  } cases[] = {
      {"priority order, ties stable, missing last",
       R"({"models":[{"slug":"c","visibility":"list","priority":3},{"slug":"none","visibility":"list"},
          {"slug":"a","visibility":"list","priority":1,"display_name":"A"},{"slug":"b","visibility":"list","priority":2},
          {"slug":"a2","visibility":"list","priority":1}]})",
       "a:A a2:a2 b:b c:c none:none "},
      {"negative before zero, 1.0 and too large with the missing ones",
       R"({"models":[{"slug":"frac","visibility":"list","priority":1.0},{"slug":"zero","visibility":"list","priority":0},
          {"slug":"big","visibility":"list","priority":9223372036854775808},{"slug":"neg","visibility":"list","priority":-5},
          {"slug":"max","visibility":"list","priority":9223372036854775807},{"slug":"str","visibility":"list","priority":"1"}]})",
       "neg:neg zero:zero frac:frac big:big max:max str:str "},
      {"only listed models with string slugs",
       R"({"models":[{"slug":"hidden","visibility":"hide"},{"slug":"nov"},{"slug":"LIST","visibility":"List"},
          {"slug":5,"visibility":"list"},{"visibility":"list"},7,null,
          {"slug":"ok","visibility":"list","display_name":null},{"slug":"empty","visibility":"list","display_name":""}]})",
       "ok:ok empty: "},
      {"top-level array", R"([{"slug":"a","visibility":"list"}])", ""},
      {"models as an object", R"({"models":{"slug":"a","visibility":"list"}})", ""},
      {"no models", R"({"other":[]})", ""},
      {"trailing text", R"({"models":[{"slug":"a","visibility":"list"}]} x)", ""},
      {"white space around", " \n{\"models\":[{\"slug\":\"a\",\"visibility\":\"list\"}]}\n ",
       "a:a "},
      {"not JSON", "codex: command not found", ""},
  };
  for (const auto& c : cases) {
    // Whatever the output, the answer is an array, never null or an error.
    Json reply = gd::codex_models_from_output(c.output);
    ASSERT_TRUE(reply.is_array()) << c.name;
    EXPECT_EQ(slugs(reply), c.expect) << c.name;
  }
  // Each model carries only slug and displayName, in that order.
  EXPECT_EQ(gd::codex_models_from_output(
                R"({"models":[{"slug":"a","visibility":"list","display_name":"A"}]})")
                .dump(),
            R"([{"slug":"a","displayName":"A"}])");
}

// The command through the bridge, with a fake `codex` on the tool search path.
TEST(CodexModels, ThroughTheBridge) {
  // The script answers only when its first two arguments are "debug models" and exits 9 otherwise.
  // A non-zero exit gives [] even after a valid catalogue, and so does a missing codex.
  struct Case {
    const char* name;
    std::optional<std::string> script;  // nothing: no codex installed
    std::string reply;
  } cases[] = {
      {"listed models",
       "#!/bin/sh\n[ \"$1 $2\" = \"debug models\" ] || exit 9\n"
       "echo '{\"models\":[{\"slug\":\"b\",\"visibility\":\"list\",\"priority\":2},"
       "{\"slug\":\"a\",\"visibility\":\"list\",\"priority\":1,\"display_name\":\"Model A\"}]}'\n",
       R"([{"slug":"a","displayName":"Model A"},{"slug":"b","displayName":"b"}])"},
      {"exit 1 with a catalogue",
       "#!/bin/sh\necho '{\"models\":[{\"slug\":\"a\",\"visibility\":\"list\"}]}'\nexit 1\n", "[]"},
      {"no codex", std::nullopt, "[]"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so no earlier case's codex stays on the search path.
    gdtest::TempDir root;
    fs::create_directories(root / "home/.local/bin");
    if (c.script) gdtest::write_script(root / "home/.local/bin/codex", *c.script);
    // The driver finds codex through HOME/.local/bin.
    gdtest::DriverSession d(
        {{"HOME", (root / "home").string()}, {"XDG_DATA_HOME", (root / "xdg").string()}});
    d.send(1, "agent_codex_models");
    std::string reply = d.reply_text(1);
    // The raw reply text is compared, so key order and spacing matter.
    EXPECT_EQ(reply, R"({"id":1,"ok":)" + c.reply + "}") << c.name;
  }
}

// A Codex that hangs is ended, with everything it started, when the limit passes.
TEST(CodexModels, HangingCodexIsEndedAtTheLimit) {
  gdtest::TempDir root;
  fs::create_directories(root / "home/.local/bin");
  const fs::path pids = root / "pids";
  // The fake starts a background sleep and records its pid, writes its own pid through a temporary
  // file and mv so the file never appears half written, prints an empty catalogue and then waits
  // on the sleep, so it never exits by itself.
  gdtest::write_script(root / "home/.local/bin/codex",
                       "#!/bin/sh\nsleep 60 &\necho $! > " +
                           agenttest::sh_quote((root / "child").string()) + "\necho $$ > " +
                           agenttest::sh_quote((root / "tmp").string()) + "\nmv " +
                           agenttest::sh_quote((root / "tmp").string()) + " " +
                           agenttest::sh_quote(pids.string()) + "\necho '{\"models\":[]}'\nwait\n");
  // The runner is called directly in this process, so HOME must be set here for it to find the
  // fake.
  gdtest::EnvGuard home("HOME", (root / "home").string());
  // The limit leaves a busy machine time to start the fake and its child.
  Json reply = gd::agent_codex_models(gdtest::scaled(std::chrono::seconds(5)));
  // The catalogue printed before the hang is not returned; a run ended by the limit answers an
  // empty array.
  EXPECT_EQ(reply, Json::array());
  ASSERT_TRUE(fs::exists(pids)) << "the fake codex never ran";
  const int pid = std::stoi(gdtest::read_text(pids));
  const int child = std::stoi(gdtest::read_text(root / "child"));
  // The runner has ended the group by the time it answers; the kernel ends them a moment later.
  EXPECT_TRUE(gdtest::wait_process_ended(pid));
  EXPECT_TRUE(gdtest::wait_process_ended(child));
}

}  // namespace

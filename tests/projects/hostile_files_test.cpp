// Project files an agent replaced with FIFOs or links, met through the bridge: every command
// answers at once with a clear message, nothing outside the project is read into a message or
// changed, and the driver goes on answering.
#include <gtest/gtest.h>

#include <set>

#include "core/json.h"
#include "projects/templates.h"
#include "projects_support.h"

using gd::Json;
namespace fs = std::filesystem;

namespace {

// A command that blocks on a FIFO never answers: the limit (scaled) only tells that apart from a
// busy machine's slow answer.
constexpr auto kAtOnce = std::chrono::seconds(30);

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = std::make_unique<gdtest::DriverSession>(home.env());
    // The driver has started and answers before anything is timed.
    ASSERT_TRUE(call("settings_get").contains("ok"));
    fs::create_directories(outside());
  }

  Json call(const std::string& cmd, const Json& args = Json::object(),
            std::chrono::milliseconds limit = gdtest::kWaitLimit) {
    driver->send(++last_id, cmd, args);
    return driver->reply(last_id, limit);
  }
  std::string create() {
    Json reply = call("project_create");
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply["ok"]["id"];
  }
  fs::path folder(const std::string& id) const { return home.root() / id; }
  fs::path hidden(const std::string& id) const { return folder(id) / ".glimmerdeck"; }
  fs::path outside() const { return home.data().parent_path() / "outside"; }

  gdtest::PrivateHome home;
  std::unique_ptr<gdtest::DriverSession> driver;
  int last_id = 0;
};

TEST_F(HostileFiles, FifosAnswerAtOnceWithAClearMessage) {
  const std::string chat_fifo = create();
  fs::remove(hidden(chat_fifo) / "chat.json");
  gdtest::make_fifo(hidden(chat_fifo) / "chat.json");
  const std::string meta_fifo = create();
  fs::remove(hidden(meta_fifo) / "project.json");
  gdtest::make_fifo(hidden(meta_fifo) / "project.json");
  const std::string sound = create();

  const std::string not_regular = ": the file is not a regular file";
  EXPECT_EQ(call("project_load", {{"id", chat_fifo}}, kAtOnce)["err"],
            "Could not read " + (hidden(chat_fifo) / "chat.json").string() + not_regular);
  // The list leaves out the project it cannot read and shows the others.
  Json list = call("projects_list", Json::object(), kAtOnce);
  ASSERT_TRUE(list.contains("ok")) << list.dump();
  std::set<std::string> listed;
  for (const auto& meta : list["ok"]) listed.insert(meta["id"]);
  EXPECT_EQ(listed, (std::set<std::string>{chat_fifo, sound}));
  EXPECT_EQ(call("project_load", {{"id", meta_fifo}}, kAtOnce)["err"],
            "Could not read " + (hidden(meta_fifo) / "project.json").string() + not_regular);
  EXPECT_EQ(call("project_rename", {{"id", meta_fifo}, {"title", "x"}}, kAtOnce)["err"],
            "Could not read " + (hidden(meta_fifo) / "project.json").string() + not_regular);
  // A FIFO where a composition file would be is left out of the files.
  gdtest::make_fifo(folder(sound) / "index.html");
  EXPECT_EQ(call("project_files", {{"id", sound}}, kAtOnce)["ok"],
            (Json{{"gsap.min.js", std::string(gd::gsap_library())}}));

  // Still answering, and the FIFOs are where they were.
  EXPECT_TRUE(call("project_load", {{"id", sound}}, kAtOnce).contains("ok"));
  EXPECT_EQ(fs::status(hidden(chat_fifo) / "chat.json").type(), fs::file_type::fifo);
}

TEST_F(HostileFiles, LinksNeverLeadOutsideTheProject) {
  const std::string secret = "{\"id\": \"the secret content of another file\"}";
  gdtest::write_text(outside() / "secret.json", secret);
  const auto before = gdtest::tree_snapshot(outside());
  const std::string in_the_way =
      ": a link is in the way, and links inside a project are not followed";

  // project.json as a link to a file outside: refused, and its content never shown.
  const std::string meta_link = create();
  fs::remove(hidden(meta_link) / "project.json");
  fs::create_symlink(outside() / "secret.json", hidden(meta_link) / "project.json");
  Json loaded = call("project_load", {{"id", meta_link}});
  EXPECT_EQ(loaded["err"],
            "Could not read " + (hidden(meta_link) / "project.json").string() + in_the_way);
  EXPECT_EQ(call("project_rename", {{"id", meta_link}, {"title", "x"}})["err"], loaded["err"]);

  // .glimmerdeck as a link to a folder outside that holds project files of its own.
  const std::string folder_link = create();
  fs::copy(hidden(folder_link), outside() / "hidden");
  fs::remove_all(hidden(folder_link));
  fs::create_directory_symlink(outside() / "hidden", hidden(folder_link));
  const auto before_hidden = gdtest::tree_snapshot(outside());
  EXPECT_EQ(call("project_load", {{"id", folder_link}})["err"],
            "Could not read " + (hidden(folder_link) / "project.json").string() + in_the_way);
  EXPECT_EQ(call("project_set_agent", {{"id", folder_link}, {"agent", "codex"}})["err"],
            "Could not read " + (hidden(folder_link) / "project.json").string() + in_the_way);
  EXPECT_EQ(gdtest::tree_snapshot(outside()), before_hidden);

  // project.json.tmp as a link to a file outside: the save is refused, both files unchanged.
  const std::string temp_link = create();
  const std::string meta_before = gdtest::read_text(hidden(temp_link) / "project.json");
  fs::create_symlink(outside() / "secret.json", hidden(temp_link) / "project.json.tmp");
  EXPECT_EQ(call("project_rename", {{"id", temp_link}, {"title", "Renamed"}})["err"],
            "Could not save " + (hidden(temp_link) / "project.json").string() + in_the_way);
  EXPECT_EQ(gdtest::read_text(hidden(temp_link) / "project.json"), meta_before);

  // A new project in a data folder whose listing holds all of these still lists the sound ones.
  Json list = call("projects_list");
  ASSERT_TRUE(list.contains("ok"));
  std::set<std::string> listed;
  for (const auto& meta : list["ok"]) listed.insert(meta["id"]);
  EXPECT_EQ(listed, (std::set<std::string>{temp_link}));

  fs::remove_all(outside() / "hidden");
  EXPECT_EQ(gdtest::tree_snapshot(outside()), before);
  EXPECT_EQ(gdtest::read_text(outside() / "secret.json"), secret);
}

}  // namespace

// agent_cancel, agent_running and render_cancel through the headless bridge driver.
#include <gtest/gtest.h>

#include "runner_helpers.h"
#include "support/test_support.h"

using gd::Json;

namespace {

// Runs the process-wide test setup once, at static initialisation, before any test; the flag only
// forces the call.
[[maybe_unused]] const bool process_ready = runnertest::setup_test_process();

TEST(JobCommands, RepliesThroughTheBridge) {
  gdtest::PrivateHome home;
  gdtest::DriverSession driver(home.env());
  // With no job for p1, each command answers ok:false; an empty projectId, even next to an extra
  // key, is still accepted. A null or numeric projectId, or none at all, gives an err naming the
  // argument and the command.
  struct Case {
    const char* cmd;
    Json args;
    const char* reply;
  } cases[] = {
      {"agent_cancel", {{"projectId", "p1"}}, R"({"id":1,"ok":false})"},
      {"agent_running", {{"projectId", "p1"}}, R"({"id":1,"ok":false})"},
      {"render_cancel", {{"projectId", "p1"}}, R"({"id":1,"ok":false})"},
      {"agent_cancel", {{"projectId", ""}, {"other", 1}}, R"({"id":1,"ok":false})"},
      {"agent_cancel",
       {{"projectId", nullptr}},
       R"({"id":1,"err":"invalid args `projectId` for command `agent_cancel`: invalid type: null, expected a string"})"},
      {"agent_running",
       {{"projectId", 5}},
       R"({"id":1,"err":"invalid args `projectId` for command `agent_running`: invalid type: integer `5`, expected a string"})"},
      {"render_cancel",
       {{"projectId", nullptr}},
       R"({"id":1,"err":"invalid args `projectId` for command `render_cancel`: invalid type: null, expected a string"})"},
      {"render_cancel", Json::object(),
       R"({"id":1,"err":"invalid args `projectId` for command `render_cancel`: command render_cancel missing required key projectId"})"},
  };
  for (const auto& c : cases) {
    // Every case uses id 1; its reply is read before the next case sends id 1 again.
    driver.send(1, c.cmd, c.args);
    EXPECT_EQ(driver.reply_text(1), c.reply) << c.cmd << " " << c.args.dump();
  }
  // finish returns the driver's exit status, expected to be 0 after all the cases.
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace

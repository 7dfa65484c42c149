// A render whose engine cannot start: the runner's text comes back, no event is sent, and the
// project's key is free again.
#include <gtest/gtest.h>

#include "engine/engine_support.h"
#include "engine/render.h"

namespace fs = std::filesystem;

TEST(RenderRun, ChildThatCannotStart) {
  gdtest::TempDir tmp;
  const std::string id = "abc123";
  auto project = enginetest::write_project(tmp / "projects", id, "x");
  gd::ProjectStore store(tmp / "projects");
  gd::Jobs jobs;
  enginetest::RecordingChannel channel;
  gd::Command command = gd::new_command((tmp / "missing-node").string());
  auto handle = gd::open_project(store, id);
  ASSERT_TRUE(handle.ok()) << handle.error();
  auto result = gd::run_render(jobs, *handle, command, project / "renders" / "x.mp4", channel);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("Could not start the process: ")) << result.error();
  EXPECT_TRUE(channel.events().empty());
  EXPECT_FALSE(jobs.is_running(gd::render_job_key(id)));
}

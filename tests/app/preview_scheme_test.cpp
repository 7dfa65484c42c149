// The preview scheme's wiring to the application's state: the embedded runtime page with the
// loopback origin in its media policy, and a project's file as a span of the file it checked.
#include "app/preview_scheme.h"

#include <gtest/gtest.h>

#include <sstream>

#include "projects/projects.h"
#include "shell/headless_shell.h"
#include "support/test_support.h"

namespace gd {
namespace {

TEST(PreviewScheme, ServesTheRuntimePageAndProjectFiles) {
  gdtest::TempDir tmp;
  std::ostringstream out;
  HeadlessShell shell(out);
  Runtime runtime;
  App app(shell, runtime);
  HttpRequest runtime_page{"GET", "gdpreview://localhost/runtime.html", "/runtime.html", {}};
  EXPECT_EQ(serve_preview(app, runtime_page).status, 404);  // before the managed state exists

  app.projects = std::make_unique<ProjectStore>(tmp.path());
  auto meta = create_project(*app.projects, "Clip", "claude");
  ASSERT_TRUE(meta) << meta.error();
  gdtest::write_text(tmp / meta->id / "clip.webm", "0123456789");
  EXPECT_EQ(serve_preview(app, runtime_page).status, 404);  // no embedded page yet
  app.embedded_assets = [](std::string_view name) -> std::optional<EmbeddedAsset> {
    if (name != "runtime.html") return std::nullopt;
    return EmbeddedAsset{"<html>runtime</html>", "text/html", ""};
  };
  app.preview_media_base = "http://127.0.0.1:4711/" + std::string(64, 'a') + "/preview";

  auto page = serve_preview(app, runtime_page);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<html>runtime</html>");
  ASSERT_NE(page.header("Content-Security-Policy"), nullptr);
  EXPECT_NE(page.header("Content-Security-Policy")->find("http://127.0.0.1:4711;"),
            std::string::npos)
      << *page.header("Content-Security-Policy");

  HttpRequest clip{"GET", "", "/assets/" + meta->id + "/clip.webm", {{"Range", "bytes=2-4"}}};
  auto part = serve_preview(app, clip);
  EXPECT_EQ(part.status, 206);
  ASSERT_TRUE(part.file);
  EXPECT_EQ(part.file->read_all(), "234");
}

}  // namespace
}  // namespace gd

// The preview scheme's wiring to the application's state: the embedded runtime page with the
// loopback origin in its media policy, a project's file as a span of the file it checked, and
// the same answers over the loopback media endpoint.
#include "app/preview_scheme.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sstream>

#include "http/media_endpoint.h"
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

TEST(PreviewScheme, ProjectFilesOverLoopbackAreSandboxedDataForThePreviewOnly) {
  gdtest::TempDir tmp;
  std::ostringstream out;
  HeadlessShell shell(out);
  Runtime runtime;
  App app(shell, runtime);
  app.projects = std::make_unique<ProjectStore>(tmp.path());
  auto meta = create_project(*app.projects, "Clip", "claude");
  ASSERT_TRUE(meta) << meta.error();
  gdtest::write_text(tmp / meta->id / "drawing.svg",
                     "<svg xmlns='http://www.w3.org/2000/svg'><script>fetch('/')</script></svg>");
  MediaEndpoint media;
  media.add_route("preview", [&app](const HttpRequest& r) { return serve_preview(app, r); });
  ASSERT_TRUE(media.start());
  const std::string base = media.route_base("preview").substr(media.origin().size());
  httplib::Client client("127.0.0.1", media.port());
  // Asked by a document of any origin: only the opaque one of the preview's sandboxed frame
  // may read the file.
  struct Case {
    const char* origin;
    const char* allowed;
  } cases[] = {{nullptr, nullptr},
               {"http://evil.example", nullptr},
               {"gdpreview://localhost", nullptr},
               {"http://127.0.0.1", nullptr},
               {"*", nullptr},
               {"null", "null"}};
  for (const auto& c : cases) {
    httplib::Headers headers;
    if (c.origin) headers.emplace("Origin", c.origin);
    auto svg = client.Get(base + "/assets/" + meta->id + "/drawing.svg", headers);
    const std::string what = c.origin ? c.origin : "no origin";
    ASSERT_TRUE(svg) << what;
    EXPECT_EQ(svg->status, 200) << what;
    EXPECT_EQ(svg->get_header_value("Content-Type"), "image/svg+xml") << what;
    EXPECT_EQ(svg->get_header_value("Content-Security-Policy"), "sandbox; default-src 'none'")
        << what;
    EXPECT_EQ(svg->get_header_value("X-Content-Type-Options"), "nosniff") << what;
    EXPECT_EQ(svg->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.allowed : "")
        << what;
  }
  for (const std::string file : {"project.json", "chat.json"}) {
    auto record = client.Get(base + "/assets/" + meta->id + "/.glimmerdeck/" + file);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, 404) << file;
    EXPECT_EQ(record->body, "Not found") << file;
  }
}

}  // namespace
}  // namespace gd

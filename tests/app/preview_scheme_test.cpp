// The preview scheme's wiring to the application's state: the embedded runtime page with the
// loopback origin in its media policy, a project's file as a span of the file it checked, and
// the same answers over the loopback media endpoint.
#include "app/preview_scheme.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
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

  const std::string assets = "/assets/" + app.preview_grants.token_for(meta->id);
  HttpRequest clip{"GET", "", assets + "/clip.webm", {{"Range", "bytes=2-4"}}};
  auto part = serve_preview(app, clip);
  EXPECT_EQ(part.status, 206);
  ASSERT_TRUE(part.file);
  EXPECT_EQ(part.file->read_all(), "234");
  // The project's id in the token's place opens nothing.
  HttpRequest by_id{"GET", "", "/assets/" + meta->id + "/clip.webm", {}};
  EXPECT_EQ(serve_preview(app, by_id).status, 404);
}

// The page asks for each project's base address and hands it to that project's preview only.
TEST(PreviewScheme, EachProjectHasABaseAddressOfItsOwn) {
  gdtest::PrivateHome home;
  gdtest::DriverSession driver(home.env());
  int next = 0;
  auto ok = [&](const std::string& cmd, const Json& args = Json::object()) {
    Json reply = driver.call(++next, cmd, args);
    EXPECT_TRUE(reply.contains("ok")) << cmd << ": " << reply.dump();
    return reply.value("ok", Json());
  };
  const std::string a = ok("project_create")["id"];
  const std::string b = ok("project_create")["id"];
  const std::string base_a = ok("preview_assets_base", {{"id", a}});
  const std::string base_b = ok("preview_assets_base", {{"id", b}});
  // Without a loopback endpoint (the headless driver has none) the scheme's own address.
  const std::regex form("gdpreview://localhost/assets/[0-9a-f]{64}/");
  EXPECT_TRUE(std::regex_match(base_a, form)) << base_a;
  EXPECT_TRUE(std::regex_match(base_b, form)) << base_b;
  EXPECT_NE(base_a, base_b);
  EXPECT_EQ(base_a.find(a), std::string::npos);
  EXPECT_EQ(ok("preview_assets_base", {{"id", a}}), base_a);
  // An id that names no project gets the project rule's own words and no address.
  EXPECT_EQ(driver.call(++next, "preview_assets_base", {{"id", "../x"}}).value("err", ""),
            "That project id is not valid.");
  EXPECT_EQ(driver.call(++next, "preview_assets_base", {{"id", "abcdef"}}).value("err", ""),
            "That project no longer exists.");
  EXPECT_EQ(driver.call(++next, "preview_assets_base", Json::object()).value("err", ""),
            "invalid args `id` for command `preview_assets_base`: command preview_assets_base "
            "missing required key id");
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
  const std::string assets = "/assets/" + app.preview_grants.token_for(meta->id);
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
    auto svg = client.Get(base + assets + "/drawing.svg", headers);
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
    auto record = client.Get(base + assets + "/.glimmerdeck/" + file);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, 404) << file;
    EXPECT_EQ(record->body, "Not found") << file;
  }
}

}  // namespace
}  // namespace gd

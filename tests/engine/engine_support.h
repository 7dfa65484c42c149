// Helpers for the engine tests: a recording channel, fake engine folders and project folders.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "support/recording_channel.h"
#include "support/test_support.h"

namespace enginetest {

namespace fs = std::filesystem;

using gdtest::RecordingChannel;

inline void write_fake_engine(const fs::path& engine, const std::string& version,
                              const std::string& script) {
  const auto package = engine / "node_modules" / "hyperframes";
  fs::create_directories(package / "bin");
  gdtest::write_text(package / "package.json",
                     gd::dump_pretty(gd::Json{{"name", "hyperframes"}, {"version", version}}));
  gdtest::write_text(package / "bin" / "hyperframes.mjs", script);
}

// Creates projects_root/id, with .glimmerdeck/project.json in it and, unless with_index is false,
// a minimal index.html. It returns the project folder, so a test can build a project that has no
// page.
inline fs::path write_project(const fs::path& projects_root, const std::string& id,
                              const std::string& title, bool with_index = true) {
  const auto dir = projects_root / id;
  fs::create_directories(dir / ".glimmerdeck");
  if (with_index) gdtest::write_text(dir / "index.html", "<!doctype html><title>x</title>");
  // Timestamps are fixed at 1, and sessionId and lastRender are null, so the file's content
  // depends only on id and title.
  gd::Json meta = {
      {"id", id},          {"title", title},       {"createdAt", 1},       {"updatedAt", 1},
      {"agent", "claude"}, {"sessionId", nullptr}, {"lastRender", nullptr}};
  gdtest::write_text(dir / ".glimmerdeck" / "project.json", gd::dump_pretty(meta));
  return dir;
}

// Parses the project.json that write_project made, after the code under test may have rewritten
// it.
inline gd::Json read_project_json(const fs::path& projects_root, const std::string& id) {
  return gd::Json::parse(gdtest::read_text(projects_root / id / ".glimmerdeck" / "project.json"));
}

}  // namespace enginetest

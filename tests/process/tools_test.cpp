// Reading the tool probes' outputs: the first line, Node.js's version, FFmpeg's version word.
#include "process/tools.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Tools, FirstLineTable) {
  struct Case {
    std::optional<std::string> in, out;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  \t\n2.0", std::nullopt},
      {"v22.11.0", "v22.11.0"},
      {"  v22.1.0  \r\nsecond", "v22.1.0"},
      {"ffmpeg version 5.1\r", "ffmpeg version 5.1"},
      {"\xE2\x80\x83"
       "1.0.3 (Claude Code)\xC2\xA0",
       "1.0.3 (Claude Code)"},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::first_line(c.in), c.out) << c.in.value_or("<none>");
}

TEST(Tools, NodeVersionTable) {
  struct Case {
    std::optional<std::string> in;
    bool ok;
  } cases[] = {
      {"v22.0.0", true},
      {"v21.7.3", false},
      {"v100.1.0", true},
      {"22", true},
      {"vv22.1", true},
      {" v22.1.0 ", true},
      {"v.1", false},
      {"vx", false},
      {"", false},
      {std::nullopt, false},
      {"v+22.0", false},
      {"v-22", false},
      {"v99999999999999999999999.0", false},
      {"v18.20.4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gd::node_version_ok(c.in), c.ok) << c.in.value_or("<none>");
}

TEST(Tools, FfmpegWordTable) {
  struct Case {
    const char* output;
    std::optional<std::string> word;
  } cases[] = {
      {"ffmpeg version 7.1 Copyright (c) 2000-2024", "7.1"},
      {"ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\nbuilt with "
       "gcc",
       "5.1.9-0+deb12u1"},
      {"ffmpeg\tversion\t\tn6.0", "n6.0"},
      {"ffmpeg version", "ffmpeg version"},
      {"ffmpeg\xE2\x80\x83version\xC2\xA0"
       "6.1 x",
       "6.1"},
      {"", std::nullopt},
      // Ill-formed bytes are no white space: each stays in its word, a truncated sequence whole.
      {"ffmpeg version \xE2\x80 7.1", "\xE2\x80"},
      {"ffmpeg\xE2\x80version \xFF"
       "6.1",
       "ffmpeg\xE2\x80version \xFF"
       "6.1"},
      {"ffmpeg version 6.1\xF0\x9F\x8E", "6.1\xF0\x9F\x8E"},
      {"ffmpeg \xED\xA0\x80 version", "version"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gd::ffmpeg_version_word(gd::first_line(std::string(c.output))), c.word) << c.output;
}

}  // namespace

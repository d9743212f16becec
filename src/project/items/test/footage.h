#pragma once

// Small generated camera files for the project-item tests, one folder per
// test program.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "generator/generator.h"
#include "kor_test/shell.h"

namespace atelier_test {

inline std::string FootageDir() {
  static const std::string dir = [] {
    const std::string d = std::filesystem::path(testing::TempDir()) / "project_items";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A 64-pixel-high video without sound: `frames` at num/den frames per second.
inline korv::GeneratorOptions SmallClip(const std::string& name, int frames, int fps_num = 30, int fps_den = 1) {
  korv::GeneratorOptions o;
  o.out = FootageDir() + "/" + name;
  o.height = 64;
  o.frames = frames;
  o.fps_num = fps_num;
  o.fps_den = fps_den;
  o.audio = false;
  o.thumbnail = false;
  o.truth = false;
  return o;
}

inline korv::GenerateResult Generate(const korv::GeneratorOptions& o) {
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return result;
}

// ffprobe's duration of the first video stream in ms, truncated.
inline int64_t FfprobeDurationMs(const std::string& path) {
  const std::string out = kor_test::Shell(
      "ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" + path + "'");
  return out.empty() ? -1 : static_cast<int64_t>(std::stod(out) * 1000.0);
}

}  // namespace atelier_test

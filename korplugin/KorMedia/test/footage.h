#pragma once

// Small camera files for the plug-in's tests, made by the generator in a
// folder of each test program's own under the test temp dir.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "generator/generator.h"

namespace kormedia_test {

// <test temp dir>/<name>, made when missing.
inline std::filesystem::path TempFolder(const std::filesystem::path& name) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / name;
  std::filesystem::create_directories(dir);
  return dir;
}

// The options of a small camera file `name` in `dir` (160 rows).
inline korv::GeneratorOptions SmallFile(const std::filesystem::path& dir, const std::string& name, int frames,
                                        uint64_t seed) {
  korv::GeneratorOptions o;
  o.out = (dir / name).string();
  o.height = 160;
  o.frames = frames;
  o.seed = seed;
  return o;
}

// A KELO camera's file: its model and the status mode its trailer carries.
inline korv::GeneratorOptions AsKelo(korv::GeneratorOptions o) {
  o.camera_model = "Korvani KELO";
  o.meta["kelo_status_mode"] = 1;
  return o;
}

// Makes the file unless it is there already; its path.
inline std::string GenerateOnce(const korv::GeneratorOptions& o) {
  if (!std::filesystem::exists(o.out)) {
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  }
  return o.out;
}

}  // namespace kormedia_test

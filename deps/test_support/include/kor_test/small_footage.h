#pragma once

// The generator's options for a small camera file, for tests of targets
// that link korv_generator: 64 rows, three frames, no audio, truth panorama
// or thumbnail. Tests adjust what they need.
//
//   korv::GeneratorOptions o = kor_test::SmallFootageOptions(dir + "/VID_a.korv");
//   o.camera_model = "Korvani Kestra7";

#include <string>

#include "generator/generator.h"

namespace kor_test {

inline korv::GeneratorOptions SmallFootageOptions(const std::string& path,
                                                  korv::FileKind kind = korv::FileKind::kVideo) {
  korv::GeneratorOptions o;
  o.out = path;
  o.kind = kind;
  o.height = 64;
  o.frames = 3;
  o.audio = false;
  o.truth = false;
  o.thumbnail = false;
  return o;
}

}  // namespace kor_test

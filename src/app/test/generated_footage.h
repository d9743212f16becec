#pragma once

// The generator's options for a small camera file at `path`: 64 rows, three
// frames, no audio, truth panorama or thumbnail. Tests adjust what they need.

#include <string>

#include <QString>
#include <gtest/gtest.h>

#include "generator/generator.h"

namespace atelier {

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

// Such a small camera file in `folder`. The path, also when generation
// failed (the test has then failed already).
inline QString GenerateFootage(const QString& folder, const std::string& name,
                               korv::FileKind kind = korv::FileKind::kVideo) {
  const korv::GeneratorOptions o = SmallFootageOptions((folder + "/").toStdString() + name, kind);
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return QString::fromStdString(o.out);
}

}  // namespace atelier

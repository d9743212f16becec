#pragma once

// A small camera file of the generator in `folder`: 64 rows, three frames,
// no audio, truth panorama or thumbnail. The path, also when generation
// failed (the test has then failed already).

#include <string>

#include <QString>
#include <gtest/gtest.h>

#include "generator/generator.h"

namespace atelier {

inline QString GenerateFootage(const QString& folder, const std::string& name,
                               korv::FileKind kind = korv::FileKind::kVideo) {
  korv::GeneratorOptions o;
  o.out = (folder + "/").toStdString() + name;
  o.kind = kind;
  o.height = 64;
  o.frames = 3;
  o.audio = false;
  o.truth = false;
  o.thumbnail = false;
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return QString::fromStdString(o.out);
}

}  // namespace atelier

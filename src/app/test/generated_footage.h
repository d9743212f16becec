#pragma once

// Small camera files of the generator for the window's tests (see
// kor_test::SmallFootageOptions).

#include <string>

#include <QString>
#include <gtest/gtest.h>

#include "generator/generator.h"
#include "kor_test/small_footage.h"

namespace atelier {

using kor_test::SmallFootageOptions;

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

/*
 * Checks that the global image clip weaver exists under its expected name and has no active
 * threads when looked at.
 */
#include <gtest/gtest.h>

#include "editor2/media_globals.h"
#include "jobweaver/JobWeaver.h"

namespace kor {
namespace {

TEST(MediaGlobalsTest, ImageClipWeaverExistsWithoutThreads) {
  ASSERT_NE(GlobalImageClipReaderWeaver, nullptr);
  EXPECT_EQ(GlobalImageClipReaderWeaver->name(), "GlobalImageClipReader");
  EXPECT_EQ(GlobalImageClipReaderWeaver->ActiveThreadCount(), 0u);
}

}  // namespace
}  // namespace kor

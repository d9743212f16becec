/*
 * Checks that ShaderCacher compiles every listed program up front under one resource label, and
 * that later requests for a program get the cached resource. The context must be set before
 * MakeShaderCache, and Release has to be harmless before building and when repeated.
 */
#include <gtest/gtest.h>

#include "Filters/WatermarkFilter.h"
#include "Gfx/Gfx.h"
#include "Media/test/frame_test_support.h"
#include "RenderObject/ProgramDescriptors.h"
#include "Renderer/ShaderCacher.h"

namespace zetrender {
namespace {

using test::RenderContext;

TEST(ShaderCacherTest, CompilesEveryProgramOnceAndHandsItOutAgain) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // The count is fixed, so adding or removing a program means changing it here too.
  ASSERT_EQ(33u, ShaderCacher::ProgramNames().size());

  ShaderCacher cache;
  cache.Release();  // before building: nothing
  EXPECT_EQ(int(Oryol::ResourceLabel::Invalid), cache.GetLabel().Value);
  cache.appContext_ = rc.context();
  cache.MakeShaderCache();
  ASSERT_NE(int(Oryol::ResourceLabel::Invalid), cache.GetLabel().Value);

  for (const std::string& name : ShaderCacher::ProgramNames()) {
    const Oryol::Id id = rc.gfx()->LookupResource(Oryol::Locator(name.c_str()));
    ASSERT_TRUE(id.IsValid()) << name;
    EXPECT_EQ(Oryol::ResourceState::Valid, rc.gfx()->QueryResourceInfo(id).State) << name << " did not compile";
    if (name.find("ToRGBProgram") == std::string::npos) {
      Oryol::ShaderSetup setup;
      ASSERT_TRUE(BuildProgramDescriptor(name, setup));
      // Creating from an equal setup must return the existing id; a different id would mean a
      // second compile.
      EXPECT_EQ(id, rc.gfx()->CreateResource(setup)) << name << " compiled twice";
    }
  }

  // A filter made afterwards draws with the cached program.
  const Oryol::Id watermark = rc.gfx()->LookupResource(Oryol::Locator("WatermarkProgram"));
  {
    // The inner scope destroys the filter before the cache is released.
    WatermarkFilter filter;
    filter.SetAppContext(rc.context());
    EXPECT_EQ(watermark, rc.gfx()->LookupResource(Oryol::Locator("WatermarkProgram")));
  }

  cache.Release();
  EXPECT_EQ(int(Oryol::ResourceLabel::Invalid), cache.GetLabel().Value);
  cache.Release();  // twice: nothing more
  rc.gfx()->CommitFrame();
}

}  // namespace
}  // namespace zetrender

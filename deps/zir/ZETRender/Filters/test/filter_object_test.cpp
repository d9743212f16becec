// The filter base: the asset folder, the pass protocol (binding, moving to
// another context, targets, in-pass drawing, inputs), the viewport
// rounding and the quad's orientation, checked through OriginFilter.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Core/AppContext.h"
#include "Filters/LookFilters.h"
#include "Filters/test/filter_test_support.h"

namespace zetrender {
namespace {

using test::Rgba;

// Opens the draw state and the in-pass flag to the tests.
template <class F>
class Exposed : public F {
 public:
  using F::drawState_;
  // Set by a test to make the filter report itself as in-pass; false keeps the ordinary behaviour,
  // in which the filter opens its own pass.
  bool inPass = false;
  bool IsInPass() override { return inPass; }
};

// Free slots left in the pipeline pool. The tests compare differences, where one slot fewer means
// one more live pipeline, so the pool's size does not matter.
int FreePipelines(Oryol::Gfx* gfx) { return gfx->QueryFreeSlots(Oryol::GfxResourceType::Pipeline); }

TEST(FilterObjectTest, AssetFolderGetsOneTrailingSlash) {
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {{"", "./FilterAssets/"}, {"a", "a/"}, {"a/", "a/"}, {"/tmp/maps", "/tmp/maps/"}};
  // An empty path selects the default folder, a missing slash is added, and an existing one is not
  // doubled.
  for (const auto& c : cases) {
    SetFilterAssetsPath(c.given);
    EXPECT_EQ(GetFilterAssetsPath(), c.stored) << c.given;
  }
  // The path is shared by the whole process, so the default is put back for the tests that follow.
  SetFilterAssetsPath("");
}

TEST(FilterObjectTest, UnboundFilterNeedsNoEngine) {
  // constructed and destroyed without a context: no engine call (gfx()
  // would assert)
  auto filter = std::make_unique<OriginFilter>();
  EXPECT_EQ(filter->GetTypeName(), "OriginFilter");
  EXPECT_EQ(filter->GetDisplayName(), "Origin");
  EXPECT_EQ(filter->GetPassCount(), 1);
  EXPECT_FALSE(filter->IsInPass());
  EXPECT_FALSE(filter->IsOverlay());
  EXPECT_FALSE(filter->IsInited());
  EXPECT_EQ(filter->GetAppContext(), nullptr);
  filter.reset();
}

TEST(FilterObjectTest, OriginCopiesGradientAndFixtureExactlyKeepingOrientation) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const Rgba fixture = test::FixtureFrame();
  ASSERT_GT(fixture.width, 0);
  OriginFilter filter;
  filter.SetAppContext(rc.context());
  // The odd, unequal sides of 37x23 would expose swapped dimensions or a row stride that assumes
  // even widths.
  for (const Rgba& input : {test::Gradient(37, 23), fixture}) {
    const Oryol::Id texture = test::Upload(rc, input);
    filter.UpdateTextures({texture});
    const Rgba out = test::RenderFilter(rc, filter, input.width, input.height);
    // Input and target have the same size, so each pixel centre falls on a texel centre and the
    // copy must be exact, with no tolerance.
    EXPECT_EQ(test::MaxDiff(out, input), 0);
    // texture row 0 lands at the bottom row of the target, column 0 left
    EXPECT_EQ(0, std::memcmp(out.at(0, 0), input.at(0, 0), 4));
    EXPECT_EQ(0, std::memcmp(out.at(input.width - 1, input.height - 1), input.at(input.width - 1, input.height - 1), 4));
  }
}

TEST(FilterObjectTest, BindingTwiceCreatesNothingAndRebindingMovesTheResources) {
  test::RenderContext a, b;
  ASSERT_TRUE(a.IsValid() && b.IsValid());
  a.env().MakeCurrent();
  // Both counts are taken before the filter exists, as baselines for the one pipeline it takes on
  // whichever context it is bound to.
  const int freeA = FreePipelines(a.gfx()), freeB = FreePipelines(b.gfx());
  Exposed<OriginFilter> filter;
  filter.SetAppContext(a.context());
  EXPECT_TRUE(filter.IsInited());
  EXPECT_EQ(filter.GetAppContext(), a.context());
  EXPECT_EQ(FreePipelines(a.gfx()), freeA - 1);
  const Oryol::Id pipelineA = filter.drawState_.Pipeline;
  // Binding to the same context again must be a no-op: same free count and same pipeline id.
  filter.SetAppContext(a.context());
  EXPECT_EQ(FreePipelines(a.gfx()), freeA - 1);
  EXPECT_EQ(filter.drawState_.Pipeline, pipelineA);

  // The new context is made current before the filter is bound to it, since binding creates
  // resources there.
  b.env().MakeCurrent();
  filter.SetAppContext(b.context());
  // The old pipeline is not freed until its own context commits a frame, so a has to be current
  // again before the count can return to its baseline.
  a.env().MakeCurrent();
  a.gfx()->CommitFrame();  // destroys what was unregistered
  EXPECT_EQ(FreePipelines(a.gfx()), freeA);  // the old label is gone from a
  b.env().MakeCurrent();
  EXPECT_EQ(FreePipelines(b.gfx()), freeB - 1);
  const Rgba input = test::Gradient(8, 6, 3);
  // The old input texture belonged to no context here, so one is uploaded on b; the exact copy
  // then shows that the moved filter really draws.
  filter.UpdateTextures({test::Upload(b, input)});
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(b, filter, 8, 6), input), 0);
}

TEST(FilterObjectTest, ViewportIsRoundedHalfAwayFromZero) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  OriginFilter filter;
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(test::Upload(rc, test::Flat(4, 4, 255, 0, 0, 255)));
  // Two pixels larger each way than the drawn area, so undrawn columns and rows remain to be
  // checked around it.
  const int w = 642, h = 482;
  Oryol::RenderPassPool pool(rc.context(), 2);
  Oryol::PooledPass pass = pool.Obtain(w, h, true, false, Oryol::TextureWrapMode::ClampToEdge);
  // Origin and size are rounded separately: 0.5 becomes 1, 639.5 becomes 640 and 480.4 becomes
  // 480. Rounding the far edge instead, 0.5 + 639.5 = 640, would end at column 639 and leave
  // column 640 empty.
  filter.Render({0.5f, 0.0f, 639.5f, 480.4f}, {&pass});
  Rgba out = test::MakeImage(w, h);
  out.px = test::ReadPass(rc.gfx(), pass.pass, w, h);
  pool.Release(pass);
  // drawn: x 1..640, y 0..479
  EXPECT_EQ(out.at(0, 0)[0], 0);
  EXPECT_EQ(out.at(1, 0)[0], 255);
  EXPECT_EQ(out.at(640, 479)[0], 255);
  EXPECT_EQ(out.at(641, 479)[0], 0);
  EXPECT_EQ(out.at(640, 480)[0], 0);
}

TEST(FilterObjectTest, NullOrNoTargetDrawsTheDefaultFramebuffer) {
  // the offscreen environment's default framebuffer cannot be read back
  // here: the filter begins one default pass and leaves other targets alone
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  OriginFilter filter;
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(test::Upload(rc, test::Flat(4, 4, 255, 255, 255, 255)));
  Oryol::RenderPassPool pool(rc.context(), 2);
  Oryol::PooledPass other = pool.Obtain(4, 4, true, false, Oryol::TextureWrapMode::ClampToEdge);
  // Paints the bystander target blue first, so a white draw that strays into it would show in the
  // final comparison.
  rc.gfx()->BeginPass(other.pass, Oryol::PassAction::Clear(Oryol::GfxColor(0, 0, 1, 1)));
  rc.gfx()->EndPass();
  // A null target, an empty list, and a null followed by a real target. The last case shows that a
  // single-pass filter looks at the first entry alone.
  const std::vector<std::vector<Oryol::PooledPass*>> targetLists = {{nullptr}, {}, {nullptr, &other}};
  for (const auto& targets : targetLists) {
    // Read again for every list, because each Render adds one pass and one draw to the running
    // totals.
    const int passes = rc.gfx()->FrameInfo().NumPasses;
    const int draws = rc.gfx()->FrameInfo().NumDraw;
    filter.Render({0, 0, 2, 2}, targets);
    EXPECT_EQ(rc.gfx()->FrameInfo().NumPasses, passes + 1) << targets.size();
    EXPECT_EQ(rc.gfx()->FrameInfo().NumDraw, draws + 1) << targets.size();
  }
  Rgba untouched = test::MakeImage(4, 4);
  untouched.px = test::ReadPass(rc.gfx(), other.pass, 4, 4);
  EXPECT_EQ(test::MaxDiff(untouched, test::Flat(4, 4, 0, 0, 255, 255)), 0);
  pool.Release(other);
}

TEST(FilterObjectTest, InPassFilterDrawsIntoTheOpenPass) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  Exposed<OriginFilter> filter;
  filter.inPass = true;
  filter.SetAppContext(rc.context());
  const Rgba input = test::Gradient(16, 8, 2);
  filter.SetInputTexture(test::Upload(rc, input));
  Oryol::RenderPassPool pool(rc.context(), 2);
  Oryol::PooledPass pass = pool.Obtain(16, 8, true, false, Oryol::TextureWrapMode::ClampToEdge);
  // The test owns this pass: it opens and ends it, and the filter may only add a draw in between.
  rc.gfx()->BeginPass(pass.pass, Oryol::PassAction::Clear(Oryol::GfxColor(0, 0, 1, 1)));
  const int passes = rc.gfx()->FrameInfo().NumPasses;
  // For an ordinary filter a null target means the default framebuffer. Here the pass count must
  // stay the same and the pixels must land in the pass already open.
  filter.Render({0, 0, 8, 8}, {nullptr});  // left half only
  EXPECT_EQ(rc.gfx()->FrameInfo().NumPasses, passes);
  rc.gfx()->EndPass();
  Rgba out = test::MakeImage(16, 8);
  out.px = test::ReadPass(rc.gfx(), pass.pass, 16, 8);
  pool.Release(pass);
  // left half: the input squeezed in; right half: the pass's clear colour
  EXPECT_EQ(out.at(12, 4)[2], 255);
  EXPECT_EQ(out.at(12, 4)[0], 0);
  // Pixel 4 of the half-width viewport samples between input columns 8 and 9, whose blue values in
  // row 4 are 49 and 60, far from the clear colour's 255.
  EXPECT_NE(out.at(4, 4)[2], 255);
}

TEST(FilterObjectTest, UpdateTexturesTakesTheFirstElementAndIgnoresAnEmptyList) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  OriginFilter filter;
  filter.SetAppContext(rc.context());
  const Rgba first = test::Flat(4, 4, 10, 20, 30, 255), second = test::Flat(4, 4, 200, 100, 50, 255);
  const Oryol::Id a = test::Upload(rc, first), b = test::Upload(rc, second), c = test::Upload(rc, first);
  filter.UpdateTextures({a});
  // An empty list must keep the texture set before it, so the next render still shows the first
  // colour.
  filter.UpdateTextures({});
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(rc, filter, 4, 4), first), 0);
  // Only b may be used; the further entries hold the other colour, so picking one of them would
  // fail the comparison.
  filter.UpdateTextures({b, c, a});
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(rc, filter, 4, 4), second), 0);
}

}  // namespace
}  // namespace zetrender

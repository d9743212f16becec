/*
 * Checks which passes SceneRenderer opens for a model, its filters and its sub-models, and when it
 * converts media textures to RGB. The doubles record the size of the pass around each draw, so a
 * 400 wide pass points to the output or a full-viewport pass, and other sizes to offscreen ones.
 * Pixel read-backs confirm that the clear colour reaches the output, and the pool and cache sizes
 * show what is kept between calls.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Gfx/Gfx.h"
#include "Media/test/frame_test_support.h"
#include "RenderModel/CompositeRenderModel.h"
#include "Renderer/SceneRenderer.h"
#include "Renderer/test/renderer_test_support.h"

namespace zetrender {
namespace {

using test::RecordingFilter;
using test::RecordingModel;
using test::RenderContext;

// A scene renderer bound to a 400 x 100 output pass of its own.
struct Fixture {
  // The output pass must be obtained before scene.Init, which is given its address; output
  // therefore has to stay in place for as long as the scene is in use. The clear colour is set to
  // green, so a 255 in channel 1 marks an area the scene has cleared or copied.
  Fixture() : pool(rc.context(), 2) {
    output = pool.Obtain(400, 100, true, false, Oryol::TextureWrapMode::ClampToEdge);
    scene.Init(rc.context(), &output);
    scene.clearColor_[0] = 0.0f;
    scene.clearColor_[1] = 1.0f;
    scene.clearColor_[2] = 0.0f;
  }
  // Reverse of the setup: the scene lets go of the output before the pass returns to its pool.
  ~Fixture() {
    scene.Deinit();
    pool.Release(output);
  }
  // Reads the whole pass back on every call and returns a pointer into the pixels member. The next
  // call replaces that vector, so use a result before asking for another. Pixel (10, 10) starts at
  // byte (10 * 400 + 10) * 4 = 16040.
  const uint8_t* Pixel(int x, int y) {
    pixels = test::ReadPass(rc.gfx(), output.pass, 400, 100);
    return &pixels[(size_t(y) * 400 + x) * 4];
  }

  RenderContext rc;
  Oryol::RenderPassPool pool;
  Oryol::PooledPass output;
  SceneRenderer scene;
  std::vector<uint8_t> pixels;
};

TEST(SceneRendererTest, ModelWithoutFiltersIsDrawnStraightIntoTheOutput) {
  Fixture f;
  ASSERT_TRUE(f.rc.IsValid());
  auto model = std::make_shared<RecordingModel>();
  // The scene does not ready the model here; the test inits it on the same context before the
  // first Render.
  model->Init(f.rc.context());
  f.scene.Render({0, 0, 400, 100}, model);
  ASSERT_EQ(1u, model->draws.size());
  EXPECT_EQ(400, model->draws[0].passWidth);
  EXPECT_EQ(glm::vec4(0, 0, 400, 100), model->draws[0].rect);
  EXPECT_EQ(0u, f.scene.passPool()->Size()) << "no offscreen pass for a model without filters";
  const uint8_t* px = f.Pixel(10, 10);
  EXPECT_EQ(0, px[0]);
  EXPECT_EQ(255, px[1]);

  // No model: the output is only cleared.
  f.scene.clearColor_[0] = 1.0f;
  f.scene.Render({0, 0, 400, 100}, nullptr);
  EXPECT_EQ(255, f.Pixel(10, 10)[0]);
}

TEST(SceneRendererTest, FilterChainDrawsTheModelAtItsContentSize) {
  struct Case {
    bool overlayFirst;
    int modelPassWidth;
  };
  // A 2:1 picture in a 400 x 100 viewport covers (100, 0, 200, 100); an
  // overlay first filter asks for the whole viewport instead.
  for (const Case& c : {Case{false, 200}, Case{true, 400}}) {
    // A new fixture for each case keeps passes pooled by the first case from affecting the second.
    Fixture f;
    ASSERT_TRUE(f.rc.IsValid());
    // The ratio 2.0 is what narrows the content: at height 100 the width is 200, centred at x =
    // (400 - 200) / 2 = 100. A model with the default ratio of 0 fills the viewport, as the
    // in-pass test shows.
    auto model = std::make_shared<RecordingModel>(2.0f);
    auto first = std::make_shared<RecordingFilter>(false, c.overlayFirst, "first");
    auto last = std::make_shared<RecordingFilter>(false, false, "last");
    model->SetFilters({first, last});
    model->Init(f.rc.context());
    f.scene.Render({0, 0, 400, 100}, model);

    ASSERT_EQ(1u, model->draws.size());
    EXPECT_EQ(c.modelPassWidth, model->draws[0].passWidth);
    EXPECT_EQ(100, model->draws[0].passHeight);
    // Between model and output the picture stays at the model's size; the last filter alone places
    // it within the 400 wide output.
    ASSERT_EQ(1u, first->calls.size());
    EXPECT_EQ(c.modelPassWidth, first->calls[0].passWidth) << "first filter's pass";
    ASSERT_EQ(1u, last->calls.size());
    EXPECT_EQ(400, last->calls[0].passWidth) << "last filter draws into the output";
    if (!c.overlayFirst) {
      EXPECT_FLOAT_EQ(100.0f, last->calls[0].viewport.x);
      EXPECT_FLOAT_EQ(200.0f, last->calls[0].viewport.width);
      // The model's clear colour, copied through both filters, inside the
      // content rectangle only.
      EXPECT_EQ(255, f.Pixel(200, 50)[1]);
      // x = 50 lies left of the content, which spans 100 to 300, so the model's green must not
      // show there. In the overlay case the same point is covered.
      EXPECT_NE(255, f.Pixel(50, 50)[1]);
    } else {
      EXPECT_FLOAT_EQ(400.0f, last->calls[0].viewport.width);
      EXPECT_EQ(255, f.Pixel(50, 50)[1]);
    }
    EXPECT_GE(f.scene.passPool()->Size(), 1u) << "passes go back to the pool";
  }
}

TEST(SceneRendererTest, InPassFirstFilterDrawsInTheModelPass) {
  Fixture f;
  ASSERT_TRUE(f.rc.IsValid());
  auto model = std::make_shared<RecordingModel>();
  auto overlay = std::make_shared<RecordingFilter>(true, false, "inpass");
  model->SetFilters({overlay});
  model->Init(f.rc.context());
  f.scene.Render({0, 0, 400, 100}, model);
  ASSERT_EQ(1u, model->draws.size());
  ASSERT_EQ(1u, overlay->calls.size());
  // The filter sees the 400 wide output pass, and the pool stays empty: model and filter were
  // drawn without any offscreen pass.
  EXPECT_EQ(400, overlay->calls[0].passWidth);
  EXPECT_FLOAT_EQ(400.0f, overlay->calls[0].viewport.width);
  EXPECT_EQ(0u, f.scene.passPool()->Size());

  // Offscreen, the in-pass filter shares the model's pooled pass.
  std::vector<Oryol::Id> textures;
  // The rectangle of 300 x 60 differs from the output in both directions, so the recorded sizes
  // can only come from the offscreen pass. One plain model yields one texture.
  f.scene.RenderToTextures({0, 0, 300, 60}, model, textures);
  ASSERT_EQ(1u, textures.size());
  EXPECT_EQ(300, overlay->calls.back().passWidth);
  EXPECT_EQ(60, model->draws.back().passHeight);
}

TEST(SceneRendererTest, CompositeSubModelsGetPassesOfTheirLayoutSize) {
  Fixture f;
  ASSERT_TRUE(f.rc.IsValid());
  auto left = std::make_shared<RecordingModel>();
  auto right = std::make_shared<RecordingModel>();
  auto whole = std::make_shared<RecordingModel>();
  CompositeSetup setup;
  // Layouts are x, y, width and height as fractions of the viewport. For 400 x 100, left gets 200
  // x 100 and right gets 0.5 * 400 by 0.5 * 100 = 200 x 50, while the default layout takes all of
  // it.
  setup.subModels.emplace_back(left, SubModelLayout(0, 0, 0.5f, 1.0f), "left", std::vector<uint64_t>{});
  setup.subModels.emplace_back(right, SubModelLayout(0.5f, 0.0f, 0.5f, 0.5f), "right", std::vector<uint64_t>{});
  setup.subModels.emplace_back(whole, SubModelLayout(), "", std::vector<uint64_t>{});
  auto composite = std::make_shared<CompositeRenderModel>(setup);
  composite->Init(f.rc.context());
  f.scene.Render({0, 0, 400, 100}, composite);

  ASSERT_EQ(1u, left->draws.size());
  EXPECT_EQ(200, left->draws[0].passWidth);
  EXPECT_EQ(100, left->draws[0].passHeight);
  EXPECT_EQ(200, right->draws[0].passWidth);
  EXPECT_EQ(50, right->draws[0].passHeight);
  EXPECT_EQ(400, whole->draws[0].passWidth);
  // The sub-model pictures reach the composite as its frame textures, in the order of subModels,
  // so index 1 is the right one at 200 x 50.
  const auto& frame = composite->GetFrameTextureData();
  ASSERT_NE(nullptr, frame);
  ASSERT_EQ(3, frame->ImageTextureCount());
  EXPECT_EQ(200, frame->GetTextureByIndex(1)->mediaTexture_->GetWidth());
  EXPECT_EQ(50, frame->GetTextureByIndex(1)->mediaTexture_->GetHeight());
}

class ConversionTest : public ::testing::Test {
 protected:
  // Builds a texture from a generated bars picture, uploaded on the fixture's context, so it must
  // not be used after that fixture is gone. The planes come from the loaded frame and no ready RGB
  // texture is given. The null check is an EXPECT because ASSERT macros can't be used in a
  // function that returns a value.
  std::shared_ptr<MediaTexture> Texture(Fixture& f, int format, int width, int height) {
    auto frame = format == AV_PIX_FMT_RGBA ? test::MakeRgbaBarsFrame(width, height)
                                           : test::MakeBarsFrame(width, height, format, 1);
    auto textureFrame = test::LoadOnce(f.rc.context(), test::SampleOf(frame));
    EXPECT_NE(nullptr, textureFrame);
    return std::make_shared<MediaTexture>(f.rc.gfx(), width, height, textureFrame, Oryol::Id::InvalidId());
  }
};

TEST_F(ConversionTest, LoneNv12GroupStaysAndMixedGroupIsConvertedToRgb) {
  Fixture f;
  ASSERT_TRUE(f.rc.IsValid());
  auto nv12 = Texture(f, AV_PIX_FMT_NV12, 64, 32);
  auto rgba = Texture(f, AV_PIX_FMT_RGBA, 64, 32);
  // The rotation is there to be carried over: conversion must keep it as a property and not turn
  // the pixels, so the result below is still 64 x 32 with 90 degrees.
  nv12->SetRotation(90.0f);

  MediaTextureGroup lone(f.rc.gfx(), nullptr, {nv12});
  EXPECT_FALSE(SceneRenderer::NeedsConversion(lone));
  auto model = std::make_shared<RecordingModel>();
  model->Init(f.rc.context());
  // Comparing the texture pointer the model received shows that the very same object was passed
  // on.
  f.scene.UpdateFrameGroup(model, std::make_shared<MediaTextureGroup>(f.rc.gfx(), nullptr,
                                                                      std::vector<std::shared_ptr<MediaTexture>>{nv12}));
  ASSERT_EQ(1u, model->frames.size());
  EXPECT_EQ(nv12, model->frames[0]->GetTextureByIndex(0)->mediaTexture_) << "handed over unconverted";

  // The same NV12 texture as before, so it is the RGBA neighbour that makes conversion necessary.
  MediaTextureGroup mixed(f.rc.gfx(), nullptr, {nv12, rgba});
  ASSERT_TRUE(SceneRenderer::NeedsConversion(mixed));
  auto converted = f.scene.ConvertMediaTextureGroup(mixed);
  ASSERT_EQ(2u, converted->GetTextureList().size());
  const auto& rgb = converted->GetTextureList()[0];
  EXPECT_NE(nv12, rgb);
  // No sub-planes means a single RGB texture instead of separate luma and chroma planes.
  EXPECT_EQ(0, rgb->GetSubPlaneCount());
  EXPECT_EQ(64, rgb->GetWidth());
  EXPECT_EQ(32, rgb->GetHeight());
  EXPECT_FLOAT_EQ(90.0f, rgb->GetRotation());
  EXPECT_EQ(rgba, converted->GetTextureList()[1]) << "RGB textures stay as they are";
  // The converted picture equals the converter's own output.
  const std::vector<uint8_t> reference = test::ConvertOnGpu(f.rc, nv12->GetTextureFrame());
  Oryol::Gfx* g = f.rc.gfx();
  // The label groups just the pass made for this read-back. Destroying by label then removes that
  // pass and leaves the converted texture, whose id is compared again further down.
  const Oryol::ResourceLabel label = g->PushResourceLabel();
  const Oryol::Id pass = g->CreateResource(Oryol::PassSetup::WithAttachments(rgb->GetTexture()));
  g->PopResourceLabel();
  std::vector<uint8_t> got = test::ReadPass(g, pass, 64, 32);
  g->DestroyResources(label);
  int worst = 0;
  for (size_t i = 0; i < got.size(); i++) {
    worst = std::max(worst, std::abs(int(got[i]) - int(reference[i])));
  }
  // One step per byte is allowed for rounding between the two conversions.
  EXPECT_LE(worst, 1);

  // The same sizes again reuse the target; a new size frees the old one.
  auto again = f.scene.ConvertMediaTextureGroup(mixed);
  // Equal texture ids prove the reuse; the MediaTexture wrapped around them may be a new object.
  EXPECT_EQ(rgb->GetTexture(), again->GetTextureList()[0]->GetTexture());
  EXPECT_EQ(1u, f.scene.converterCache()->Size());
  MediaTextureGroup bigger(f.rc.gfx(), nullptr, {Texture(f, AV_PIX_FMT_NV12, 128, 64), rgba});
  auto third = f.scene.ConvertMediaTextureGroup(bigger);
  EXPECT_EQ(128, third->GetTextureList()[0]->GetWidth());
  EXPECT_EQ(1u, f.scene.convertPassPool()->Size()) << "only this call's target is kept";
}

}  // namespace
}  // namespace zetrender

// The optical-flow stitch objects around their programs: construction and
// setters with what reaches the stitcher, one stitcher run per drawn frame,
// CPU images released after every success and kept after every failure,
// fusion textures re-made with the fusion maps' sizes, the colour map
// loaded once, and the external-maps pipelines without depth.
#include <gtest/gtest.h>

#include <functional>

#include "Gfx/Gfx.h"
#include "Gfx/private/gfxResourceContainer.h"
#include "Gfx/private/resource.h"
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/test/flow_stitch_test_support.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"

namespace zetrender {
namespace {

using test::RenderContext;
using namespace test::two_lens;
using namespace test::flow;

// The map size the objects are built for. The byte counts quoted in the failure messages follow
// from it: a full alpha map is 20 x 10 floats, or 800 bytes, and a full uv map has four floats a
// texel, or 3200 bytes.
const int kMapW = 20, kMapH = 10;

// Starting point for every object here. Each test changes only the fields it is about, so a value
// set here, such as stabilizerMode 0, holds wherever a test does not set its own.
FisheyeRenderParams Params(ImageLayout layout = ImageLayout::HORIZONTAL_MERGED) {
  FisheyeRenderParams params;
  params.fisheyeModel = Model(10, false);
  params.imageLayout = layout;
  params.mapWidth = kMapW;
  params.mapHeight = kMapH;
  params.sliceCount = 16;
  params.stackCount = 9;
  params.stabilizerMode = 0;
  return params;
}

// Returns the stdout text followed by the stderr text, so the order of messages across the two
// streams is lost and callers search for a substring. Calls must not nest: googletest allows one
// capture per stream at a time.
std::string Logged(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
}

// The texture bound to a sampler of the object's current variant.
Oryol::Id Bound(TextureRenderObject& object, Oryol::ShaderStage::Code stage, const char* sampler) {
  // The setup is that of the texture format now in use, since the variants need not give a sampler
  // the same slot.
  const Oryol::ShaderSetup setup = object.ShaderSetups()[object.GetTextureFormat()];
  const int index = setup.TextureIndexByStageAndName(stage, sampler);
  // A sampler the stage does not declare gives an invalid Id, the same answer as a slot with
  // nothing bound.
  if (index < 0) return Oryol::Id::InvalidId();
  const int slot = setup.TexBindSlot(index);
  // Vertex and fragment textures sit in separate arrays, so a slot number means something only
  // together with its stage.
  return Oryol::ShaderStage::VS == stage ? object.GetDrawState().VSTexture[slot] : object.GetDrawState().FSTexture[slot];
}

// Maps that fit the kMapW x kMapH textures, with an even weight of 0.5 for both lenses. The fusion
// maps default to a single texel; a test passes a size when the size matters.
Maps NeutralMaps(int fusionWidth = 1, int fusionHeight = 1) {
  Maps maps;
  maps.uv = ConstantMap(kMapW, kMapH, 4, glm::vec4(0.25f, 0.5f, 0.75f, 0.5f));
  maps.alpha = ConstantMap(kMapW, kMapH, 1, glm::vec4(0.5f));
  maps.leftFusion = maps.rightFusion = ConstantMap(fusionWidth, fusionHeight, 4, glm::vec4(1, 1, 1, 0));
  return maps;
}

// One decoded image, the count RequiredTextureCount gives for the merged layout that Params()
// picks by default.
test::TestFrame Frame(RenderContext& rc) { return test::MakeTestFrame(rc, {LensFrame(0, 2)}); }

// The picture is thrown away. Tests call this for what a draw does to the object: it lets the
// stitcher run again and brings the shader parameters up to date.
void Draw(RenderContext& rc, Oryol::RenderObject& object) {
  Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
  DrawSeenBy(rc, object, camera, 32, 16);
}

// No render context is made and Init is not called, so everything checked here has to work on a
// freshly constructed object.
TEST(FlowStitchObjectTest, ConstructionAndSettersReachTheStitcher) {
  FisheyeRenderParams params = Params();
  params.stabilizerMode = 1;
  params.blendAngle = 0.2f;
  // Of the option fields, the name must come out as the dump folder and the value 12 as the debug
  // level.
  params.stitchOptionEnabled = 1;
  params.stitchOptionByte = 1;
  params.stitchOptionValue = 12;
  params.stitchOptionName = "/tmp/dump";
  DynamicStatichDoubleFisheyeRenderObject sphere(params);
  EXPECT_EQ(sphere.GetName(), "DynamicStatichDoubleFisheyeRenderObject");
  // Taken once and read again after the setters, which shows that they change this stitcher and do
  // not replace it.
  StitcherImpl& impl = sphere.GetStitcher()->GetImpl();
  EXPECT_TRUE(impl.IsCudaAllowed());  // bit 0 of the flags 7
  EXPECT_EQ(impl.GetStitchWidth(), kMapW);
  // A tolerance is needed because 0.2f widened to double is about 0.200000003.
  EXPECT_NEAR(impl.GetBlendAngle(), 0.2, 1e-7);
  EXPECT_TRUE(impl.IsSteadixEnabled());
  EXPECT_EQ(impl.GetDebugDumpFolder(), "/tmp/dump");
  EXPECT_TRUE(impl.IsPerformanceTrace());
  EXPECT_EQ(impl.GetDebugLevel(), 12);

  std::string log = Logged([&] {
    sphere.SetDynamicStitchType(2);
    sphere.SetImageFusionEnable(true);
    sphere.SetColorAdjustEnable(false);
    sphere.SetDynamicStitchAccuracyLevel(1);
    sphere.SetBlenderFlag(true);
  });
  EXPECT_NE(log.find("enable image fusion ?  YES"), std::string::npos) << log;
  EXPECT_NE(log.find("enable color adjust ?  NO"), std::string::npos) << log;
  // Type 2 must stay silent about templates. The same text is expected as soon as type 3 is set,
  // so this line shows that the message depends on the type.
  EXPECT_EQ(log.find("use template stitch"), std::string::npos) << log;
  EXPECT_TRUE(impl.IsImageFusionEnabled());
  EXPECT_EQ(impl.GetDynamicStitchAccuracyLevel(), 1);
  // What SetBlenderFlag passes on is read back from the stitcher as its seam option.
  EXPECT_TRUE(impl.GetSeamOption());
  EXPECT_FALSE(impl.IsTemplateStitchOnly());
  log = Logged([&] { sphere.SetDynamicStitchType(3); });
  EXPECT_NE(log.find("use template stitch"), std::string::npos) << log;
  EXPECT_TRUE(impl.IsTemplateStitchOnly());

  // 6 is binary 110: bit 0 is clear, so CUDA is refused while the other two flags stay set.
  params.accelerationFlags = 6;
  params.stabilizerMode = 0;
  DynamicStitchDoubleFisheyeStitchObject flat(params);
  EXPECT_FALSE(flat.GetStitcher()->GetImpl().IsCudaAllowed());
  EXPECT_FALSE(flat.GetStitcher()->GetImpl().IsSteadixEnabled());

  // external maps: no stitcher, setters only store
  params.fisheyeModel = nullptr;
  // The external-maps flag makes a null fisheye model acceptable. Without the flag the same
  // parameters end the process, as the death tests below check.
  DynamicStitchDoubleFisheyeStitchObject dewarp(params, "dewarp", true);
  EXPECT_TRUE(dewarp.IsExternalMaps());
  EXPECT_EQ(dewarp.GetStitcher(), nullptr);
  log = Logged([&] {
    dewarp.SetDynamicStitchType(3);
    dewarp.SetImageFusionEnable(false);
    dewarp.SetDynamicStitchAccuracyLevel(1);
    dewarp.SetBlenderFlag(true);
  });
  // With no stitcher behind it, the object itself must have written these messages.
  EXPECT_NE(log.find("use template stitch"), std::string::npos) << log;
  EXPECT_NE(log.find("enable image fusion ?  NO"), std::string::npos) << log;
  EXPECT_EQ(dewarp.GetDynamicStitchType(), 3);
  EXPECT_EQ(dewarp.GetDynamicStitchAccuracyLevel(), 1);

  // Braces matter here: with parentheses, the statement would declare a new variable called params
  // instead of constructing an object from the existing one. The model is still null from the
  // external-maps block above.
  EXPECT_DEATH(DynamicStatichDoubleFisheyeRenderObject{params}, "nullptr != sphereSetup.fisheyeModel");
  EXPECT_DEATH(DynamicStitchDoubleFisheyeStitchObject{params}, "sphereSetup.fisheyeModel != nullptr");
  // The pattern is a regular expression, so the bars of the asserted condition are escaped. Death
  // tests run the statement in a child process, which leaves this process's sphere alone.
  EXPECT_DEATH(sphere.SetDynamicStitchAccuracyLevel(2), "0 == level \\|\\| 1 == level");
}

// Both objects go through Init in each layout, because the program names, texture counts and map
// textures are looked at after it.
TEST(FlowStitchObjectTest, LayoutPicksTexturesProgramsAndParameterCopy) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  for (ImageLayout layout : {ImageLayout::HORIZONTAL_MERGED, ImageLayout::RESPECTIVE_2_IMAGES}) {
    const bool two = layout == ImageLayout::RESPECTIVE_2_IMAGES;
    SCOPED_TRACE(two);
    DynamicStatichDoubleFisheyeRenderObject sphere(Params(layout));
    DynamicStitchDoubleFisheyeStitchObject flat(Params(layout));
    ASSERT_EQ(sphere.Init(rc.context()), 0);
    ASSERT_EQ(flat.Init(rc.context()), 0);
    EXPECT_EQ(sphere.RequiredTextureCount(), two ? 2 : 1);
    EXPECT_EQ(flat.RequiredTextureCount(), two ? 2 : 1);
    const auto sphereSetups = sphere.ShaderSetups(), flatSetups = flat.ShaderSetups();
    EXPECT_EQ(sphereSetups.size(), 3u);  // no "OES"
    EXPECT_STREQ(sphereSetups.at("NV12").Locator.Location().CStr(),
                 two ? "DynamicStitchDoubleFisheye2TextureRenderProgram_NV12" : "DynamicStitchDoubleFisheyeRenderProgram_NV12");
    EXPECT_STREQ(flatSetups.at("RGB").Locator.Location().CStr(),
                 two ? "DynamicStitchDoubleFisheye2TextureStitchProgram" : "DynamicStitchDoubleFisheyeStitchProgram");
    // the copy in use carries the map size
    EXPECT_EQ(sphere.GetVsParam()[8], glm::vec4(kMapW, kMapH, 0, 0));
    EXPECT_EQ(sphere.GetFsParam(), glm::vec4(kMapW, kMapH, 0, 0));
    // Whole vectors are compared, so the last two components must be 0 as well. In this one z is
    // the colour-adjust switch, which ColourMapLoadsOnce sees change between 0 and 1.
    EXPECT_EQ(flat.GetFsParam()[4], glm::vec4(kMapW, kMapH, 0, 0));
    for (auto* impl : {&sphere.GetStitcher()->GetImpl(), &flat.GetStitcher()->GetImpl()}) {
      EXPECT_TRUE(impl->HasGpuDewarp());
    }
    // The texture formats mirror the maps' channels: four floats a texel for the uv map, one for
    // the alpha map.
    const Oryol::TextureSetup uv = rc.gfx()->QueryTextureSetup(flat.GetMaps().UvLookup());
    EXPECT_EQ(uv.Width, kMapW);
    EXPECT_EQ(uv.ColorFormat, Oryol::PixelFormat::RGBA32F);
    EXPECT_EQ(rc.gfx()->QueryTextureSetup(sphere.GetMaps().Alpha()).ColorFormat, Oryol::PixelFormat::R32F);
  }
  // the sphere has one stack fewer than asked for: at least 2, within 16-bit indices
  for (int stacks : {1, 0}) {
    // Asking for 1 or 0 stacks leaves 0 or -1, which is no sphere. Init has to report that with a
    // non-zero result and a message. The default of 9 leaves 8.
    FisheyeRenderParams params = Params();
    params.stackCount = uint8_t(stacks);
    DynamicStatichDoubleFisheyeRenderObject sphere(params);
    const std::string log = Logged([&] { EXPECT_NE(sphere.Init(rc.context()), 0); });
    EXPECT_NE(log.find("cannot be built"), std::string::npos) << log;
  }
  // Roughly 2000 x 200 = 400,000 vertices, far more than the 65,536 a 16-bit index can address.
  FisheyeRenderParams wide = Params();
  wide.sliceCount = 2000;
  wide.stackCount = 200;
  DynamicStatichDoubleFisheyeRenderObject tooFine(wide);
  Logged([&] { EXPECT_NE(tooFine.Init(rc.context()), 0); });
}

TEST(FlowStitchObjectTest, ExternalMapsPipelinesTakeTheRenderTargetFormat) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  DynamicStitchDoubleFisheyeStitchObject dewarp(Params(), "dewarp", true);
  // Set before Init, which makes the pipelines, so that they are created with this format and
  // sample count.
  dewarp.SetRenderTargetFormat(Oryol::PixelFormat::None, 1);
  DynamicStitchDoubleFisheyeStitchObject plain(Params());
  ASSERT_EQ(dewarp.Init(rc.context()), 0);
  ASSERT_EQ(plain.Init(rc.context()), 0);
  // One pipeline for each shader variant, under the same keys as ShaderSetups.
  ASSERT_EQ(dewarp.GetPipelineGroup().size(), 3u);
  for (const auto& entry : dewarp.GetPipelineGroup()) {
    const Oryol::PipelineSetup& setup = rc.gfx()->resource()->lookupPipeline(entry.second)->Setup;
    EXPECT_EQ(setup.BlendState.DepthFormat, Oryol::PixelFormat::None) << entry.first;
    EXPECT_EQ(setup.RasterizerState.SampleCount, 1) << entry.first;
  }
  // The ordinary object as the counter-example: its pipeline has a depth format, so None above is
  // not simply the default.
  const Oryol::PipelineSetup& depth = rc.gfx()->resource()->lookupPipeline(plain.GetPipelineGroup().at("RGB"))->Setup;
  EXPECT_EQ(depth.BlendState.DepthFormat, Oryol::PixelFormat::DEPTH);

  // the caller's maps are drawn: a weight of 1 everywhere gives the left lens
  test::TestFrame frame = Frame(rc);
  Maps maps = NeutralMaps();
  maps.alpha = ConstantMap(kMapW, kMapH, 1, glm::vec4(1.0f));
  maps.AttachTo(*frame.data());
  ASSERT_TRUE(dewarp.UpdateMediaTextures(frame.data(), 0));
  EXPECT_TRUE(frame.data()->preprocessImageResults.empty());
}

TEST(FlowStitchObjectTest, OneStitcherRunPerDrawnFrame) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  DynamicStatichDoubleFisheyeRenderObject sphere(Params());
  DynamicStitchDoubleFisheyeStitchObject flat(Params());
  // Lets one loop check both objects. The stages differ because the sphere samples its uv, fusion
  // and colour maps in the vertex shader and the flat object in the fragment shader; both read the
  // alpha map in the fragment shader.
  struct Object {
    TextureRenderObject* object;
    StitcherImpl* impl;
    Oryol::ShaderStage::Code mapStage;
    const FlowStitchMaps* maps;
  };
  const Object objects[] = {
      {&sphere, &sphere.GetStitcher()->GetImpl(), Oryol::ShaderStage::VS, &sphere.GetMaps()},
      {&flat, &flat.GetStitcher()->GetImpl(), Oryol::ShaderStage::FS, &flat.GetMaps()},
  };
  sphere.SetDynamicStitchType(2);
  flat.SetDynamicStitchType(1);
  for (const Object& o : objects) {
    SCOPED_TRACE(o.object->GetName());
    ASSERT_EQ(o.object->Init(rc.context()), 0);
    test::TestFrame first = Frame(rc);
    // Success has to release this image too, although it is none of the stitch maps, so the empty
    // list checked below covers more than the images the object reads.
    first.data()->AddImageData(ConstantMap(2, 2, 1, glm::vec4(0)).ToImage(0));  // another usage
    ASSERT_TRUE(o.object->UpdateMediaTextures(first.data(), 10));
    const bool video = o.object == &sphere;  // the flat one stitches images
    // Only the video path records a source time. For the flat object -1 shows that the path was
    // not taken.
    EXPECT_EQ(o.impl->GetLastSourceTime(), video ? 10 : -1);
    EXPECT_TRUE(first.data()->preprocessImageResults.empty());
    EXPECT_EQ(Bound(*o.object, o.mapStage, "leftUVLookupMap"), o.maps->UvLookup());
    EXPECT_EQ(Bound(*o.object, Oryol::ShaderStage::FS, "leftAlphaLookupMap"), o.maps->Alpha());
    EXPECT_EQ(Bound(*o.object, o.mapStage, "rightFusionMap"), o.maps->RightFusion());
    EXPECT_EQ(Bound(*o.object, o.mapStage, "colorAdjustMap"), o.maps->ColorAdjust());
    EXPECT_TRUE(o.maps->RightFusion().IsValid());

    // a second frame before the draw: no stitching, the previous maps stay bound
    test::TestFrame second = Frame(rc);
    NeutralMaps().AttachTo(*second.data());
    bool ok = false;
    const std::string log = Logged([&] { ok = o.object->UpdateMediaTextures(second.data(), 20); });
    EXPECT_TRUE(ok);
    EXPECT_NE(log.find("dynamic stitcher cannot process because it can only process frame once before render commit"),
              std::string::npos)
        << log;
    // The time stays at 10 and does not become 20, which is the proof that the stitcher did not
    // run.
    EXPECT_EQ(o.impl->GetLastSourceTime(), video ? 10 : -1);
    // The skipped frame counts as a success, so the maps it brought are released although they
    // were not needed.
    EXPECT_TRUE(second.data()->preprocessImageResults.empty());
    EXPECT_EQ(Bound(*o.object, o.mapStage, "leftUVLookupMap"), o.maps->UvLookup());

    Draw(rc, *o.object);  // sets the permit again
    test::TestFrame third = Frame(rc);
    ASSERT_TRUE(o.object->UpdateMediaTextures(third.data(), 30));
    EXPECT_EQ(o.impl->GetLastSourceTime(), video ? 30 : -1);
    // Usage 2 is the uv look-up map, the number FailuresKeepTheFramesImages attaches it under.
    EXPECT_FALSE(third.data()->GetImageDataByUsage(2));
    Draw(rc, *o.object);
  }
}

TEST(FlowStitchObjectTest, FailuresKeepTheFramesImages) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  struct Case {
    const char* what;
    int object;  // 0 sphere, 1 flat with stitcher, 2 flat with external maps
    int type;
    // May be null, which leaves the frame without maps. The stitcher pointer is null for the
    // external-maps object.
    std::function<void(StitcherImpl*, FrameTextureData&)> prepare;
    const char* message;
  };
  const Case cases[] = {
      // a frame the stitcher refuses: no sample and no CPU image
      {"stitcher fails", 0, 2, [](StitcherImpl*, FrameTextureData& f) { f.imageTextures_[0]->sample_.reset(); },
       "no image or video data in frame"},
      {"stitcher fails", 1, 1, [](StitcherImpl*, FrameTextureData& f) { f.imageTextures_[0]->sample_.reset(); },
       "no image or video data in frame"},
      {"no maps", 1, 3, nullptr, "uvLookupMap or alphaMap is empty."},
      {"no maps", 2, 0, nullptr, "uvLookupMap or alphaMap is empty."},
      {"no fusion maps", 2, 0,
       [](StitcherImpl*, FrameTextureData& f) {
         // Only usages 2 and 3, uv and alpha, are attached. The missing fusion maps are reported
         // with the same message as missing look-up maps.
         f.AddImageData(NeutralMaps().uv.ToImage(2));
         f.AddImageData(NeutralMaps().alpha.ToImage(3));
       },
       "uvLookupMap or alphaMap is empty."},
      {"uv map of another size", 2, 0,
       [](StitcherImpl*, FrameTextureData& f) {
         Maps maps = NeutralMaps();
         // Half the width: 10 x 10 texels of four floats are 1600 bytes, as the expected message
         // says.
         maps.uv = ConstantMap(kMapW / 2, kMapH, 4, glm::vec4(0.25f));
         maps.AttachTo(f);
       },
       "uv look-up map of 10x10 (1600 bytes) does not fit its 20x10 texture"},
      {"alpha map short", 2, 0,
       [](StitcherImpl*, FrameTextureData& f) {
         Maps maps = NeutralMaps();
         // Drops one float, 800 - 4 = 796 bytes, while the stated size stays 20 x 10. The check
         // must therefore look at the byte count and not only at width and height.
         maps.alpha.texels.resize(maps.alpha.texels.size() - 1);
         maps.AttachTo(f);
       },
       "alpha map of 20x10 (796 bytes) does not fit"},
      {"type 3", 0, 3, nullptr, "Dynamic Stitch Type error!"},
      {"type 0", 0, 0, nullptr, "Dynamic Stitch Type error!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " object " << c.object);
    std::unique_ptr<TextureRenderObject> object;
    StitcherImpl* impl = nullptr;
    if (0 == c.object) {
      auto sphere = new DynamicStatichDoubleFisheyeRenderObject(Params());
      sphere->SetDynamicStitchType(c.type);
      impl = &sphere->GetStitcher()->GetImpl();
      object.reset(sphere);
    } else {
      auto flat = new DynamicStitchDoubleFisheyeStitchObject(Params(), "flat", 2 == c.object);
      flat->SetDynamicStitchType(c.type);
      // The external-maps object has no stitcher, so impl stays null for it. Otherwise it points
      // into the object, which owns the stitcher.
      if (flat->GetStitcher()) impl = &flat->GetStitcher()->GetImpl();
      object.reset(flat);
    }
    ASSERT_EQ(object->Init(rc.context()), 0);
    test::TestFrame frame = Frame(rc);
    // Gives every case at least one image that could be lost, including those that attach no maps.
    frame.data()->AddImageData(ConstantMap(2, 2, 1, glm::vec4(0)).ToImage(0));
    if (c.prepare) c.prepare(impl, *frame.data());
    // Counted after prepare, so that images added by the case itself must be kept as well.
    const size_t images = frame.data()->preprocessImageResults.size();
    bool ok = true;
    const std::string log = Logged([&] { ok = object->UpdateMediaTextures(frame.data(), 0); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(frame.data()->preprocessImageResults.size(), images);
    // The object is new and had no earlier success, so a failed update must leave the sampler with
    // no texture at all.
    EXPECT_FALSE(Bound(*object, Oryol::ShaderStage::FS, "leftAlphaLookupMap").IsValid());
  }
}

TEST(FlowStitchObjectTest, FusionTexturesFollowBothMapSizes) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  DynamicStitchDoubleFisheyeStitchObject dewarp(Params(), "dewarp", true);
  ASSERT_EQ(dewarp.Init(rc.context()), 0);
  const FlowStitchMaps& maps = dewarp.GetMaps();
  // Init alone makes no fusion textures; their size is known only when a frame brings its maps.
  EXPECT_EQ(maps.FusionLabel().Value, -1);
  struct Step {
    int leftW, leftH, rightW, rightH;
    bool remade;
  };
  // neutral, then full size (fusion switched on), the same again, then the
  // right map alone of another size
  const Step steps[] = {{1, 1, 1, 1, true}, {kMapW, kMapH, kMapW, kMapH, true}, {kMapW, kMapH, kMapW, kMapH, false},
                        {kMapW, kMapH, 1, 1, true}};
  // Both start invalid, so the textures made in the first step count as remade.
  Oryol::Id left, right;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.leftW << "x" << s.leftH << " " << s.rightW << "x" << s.rightH);
    test::TestFrame frame = Frame(rc);
    Maps m = NeutralMaps();
    m.leftFusion = ConstantMap(s.leftW, s.leftH, 4, glm::vec4(1, 1, 1, 0));
    m.rightFusion = ConstantMap(s.rightW, s.rightH, 4, glm::vec4(1, 1, 1, 0));
    m.AttachTo(*frame.data());
    ASSERT_TRUE(dewarp.UpdateMediaTextures(frame.data(), 0));
    // The two textures are replaced as a pair. In the last step the left map stays 20 x 10 and
    // only the right one shrinks to 1 x 1, yet the left Id must change too.
    EXPECT_EQ(maps.LeftFusion() != left, s.remade);
    EXPECT_EQ(maps.RightFusion() != right, s.remade);
    left = maps.LeftFusion();
    right = maps.RightFusion();
    EXPECT_EQ(rc.gfx()->QueryTextureSetup(left).Width, s.leftW);
    EXPECT_EQ(rc.gfx()->QueryTextureSetup(right).Height, s.rightH);
    EXPECT_EQ(Bound(dewarp, Oryol::ShaderStage::FS, "rightFusionMap"), right);
    Draw(rc, dewarp);
  }
}

TEST(FlowStitchObjectTest, ColourMapLoadsOnce) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  DynamicStitchDoubleFisheyeStitchObject flat(Params());
  // Type 3 uses the frame's own maps and runs no stitching, so the first update below finds no
  // colour map and fails even though every other map is attached.
  flat.SetDynamicStitchType(3);
  flat.SetColorAdjustEnable(true);
  ASSERT_EQ(flat.Init(rc.context()), 0);
  // the colour map is the blender's: none before a frame was stitched
  {
    test::TestFrame first = Frame(rc);
    NeutralMaps().AttachTo(*first.data());
    const std::string log = Logged([&] { EXPECT_FALSE(flat.UpdateMediaTextures(first.data(), 0)); });
    EXPECT_NE(log.find("color adjust map is empty."), std::string::npos) << log;
    Draw(rc, flat);
  }
  // Type 1 stitches the image, after which the blender has a colour map to hand over.
  flat.SetDynamicStitchType(1);
  // Four uploads for uv, alpha, left and right fusion on every frame, and a fifth for the colour
  // map on the first.
  const int uploads[] = {5, 4, 4};  // maps and fusion, and once the colour map
  test::TestFrame frame;
  for (int expected : uploads) {
    frame = Frame(rc);
    NeutralMaps().AttachTo(*frame.data());
    // Read after the frame is made and compared before the draw, so the difference counts only
    // what UpdateMediaTextures uploads.
    const int before = rc.gfx()->FrameInfo().NumUpdateTextures;
    ASSERT_TRUE(flat.UpdateMediaTextures(frame.data(), 0));
    EXPECT_EQ(rc.gfx()->FrameInfo().NumUpdateTextures - before, expected);
    EXPECT_TRUE(flat.GetMaps().colorMapLoaded);
    Draw(rc, flat);
    EXPECT_EQ(flat.GetFsParam()[4].z, 1.0f);
  }
  // The map stays loaded, but the switch alone turns its use off. The parameter is read after
  // another draw, with no new frame needed.
  flat.SetColorAdjustEnable(false);
  Draw(rc, flat);
  EXPECT_EQ(flat.GetFsParam()[4].z, 0.0f);
}

}  // namespace
}  // namespace zetrender

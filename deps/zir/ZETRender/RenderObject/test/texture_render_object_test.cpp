// The texture render object on a GL context: every written program
// compiles and links, NormalProgram draws RGB, NV12, YUV and 16-bit frames
// like the CPU references, frames bind their planes by sampler name (and
// refused frames change nothing), and the drawing sequence's calls.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Media/private/gl.h"
#include "RenderObject/ProgramDescriptors.h"
#include "RenderObject/test/render_test_support.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::RenderContext;

// Returns the text of stdout followed by that of stderr. gtest allows one capture per stream at a
// time, so the body must not start a capture of its own.
std::string CaptureBoth(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
}

TEST(TextureRenderObjectTest, WrittenProgramsCompileAndLink) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  int built = 0;
  for (const std::string& name : AllProgramNames()) {
    // Names listed without sources cannot be built and are passed over; the total at the end keeps
    // this from hiding a loss.
    if (!HasProgramSources(name)) continue;
    SCOPED_TRACE(name);
    Oryol::ShaderSetup setup;
    BuildProgramDescriptor(name, setup);
    Oryol::Id shader;
    const std::string log = CaptureBoth([&] { shader = rc.gfx()->CreateResource(setup); });
    EXPECT_EQ(rc.gfx()->QueryResourceInfo(shader).State, Oryol::ResourceState::Valid);
    // The log is searched as well as the resource state, so that a complaint about a single
    // uniform or sampler fails the test too.
    for (const char* bad : {"Could not compile shader", "Failed to link program", "Uniform '", "Sampler uniform '"}) {
      EXPECT_EQ(log.find(bad), std::string::npos) << log;
    }
    built++;
  }
  // An exact count notices a program that silently drops out of the loop above. Adding or removing
  // a program with sources means changing this number.
  EXPECT_EQ(built, 112);  // NormalProgram, EquiPlaneProgram, MercatorPlaneProgram x4; SimipleLine; the two-lens sphere and stitch families (plain and per-vertex); 34 filters;
                          // StickerFlattenProgram; the four optical-flow and the four single-lens families x4
}

// Frame's own colour matrix applied in double to the decoded samples
// (nearest chroma), as RGBA bytes.
std::vector<uint8_t> MatrixReference(const AVFrame* f, const TextureFrame& frame) {
  const int w = f->width, h = f->height;
  const bool semiPlanar = AV_PIX_FMT_NV12 == f->format || AV_PIX_FMT_P010LE == f->format;
  const bool wide = AV_PIX_FMT_P010LE == f->format || AV_PIX_FMT_YUV420P10LE == f->format;
  auto at = [&](int plane, int x, int y) -> double {
    // linesize counts bytes, so the row is found through a byte pointer before it is read as
    // 16-bit words.
    const uint8_t* row = f->data[plane] + int64_t(y) * f->linesize[plane];
    // Samples are scaled as a normalised texture would scale them, whatever bits they use. A full
    // 10-bit value in the low bits reads as 1023 / 65535, about 0.016, and in the high bits as
    // 65472 / 65535, about 0.999; any further scaling has to come from the frame's matrix.
    return wide ? reinterpret_cast<const uint16_t*>(row)[x] / 65535.0 : row[x] / 255.0;
  };
  const glm::mat4& m = frame.GetTextureMatrix();
  const double c = frame.GetFormatParam();
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const double Y = at(0, x, y);
      // Each chroma sample serves a 2 x 2 block. For x = 5 the interleaved plane is read at
      // elements 4 and 5, and the separate planes at element 2.
      const double U = semiPlanar ? at(1, 2 * (x / 2), y / 2) : at(1, x / 2, y / 2);
      const double V = semiPlanar ? at(1, 2 * (x / 2) + 1, y / 2) : at(2, x / 2, y / 2);
      // The offset centres the chroma on zero, and the constant 1 lets the matrix's last column
      // add its own offset.
      const double in[4] = {Y, U - c, V - c, 1.0};
      for (int r = 0; r < 4; r++) {
        double v = 0;
        for (int k = 0; k < 4; k++) v += double(m[k][r]) * in[k];
        // Clamped before the conversion, as the colour target does; a value above 1 would
        // otherwise wrap round in the byte.
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        out[(size_t(y) * w + x) * 4 + r] = uint8_t(std::lround(v * 255.0));
      }
    }
  }
  return out;
}

TEST(TextureRenderObjectTest, NormalProgramDrawsFramesLikeTheirReferences) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // One object draws all the frames of this test, so each update also has to switch to the variant
  // of the new format.
  auto object = std::make_shared<test::FullScreenObject>(test::NormalProgramSetups());
  ASSERT_EQ(object->Init(rc.context()), 0);

  // RGB: the texture itself
  auto rgba = test::MakeRgbaBarsFrame(64, 32);
  auto rgbFrame = test::MakeTestFrame(rc, {rgba});
  ASSERT_TRUE(object->UpdateMediaTextures(rgbFrame.data(), 0));
  const std::vector<uint8_t> drawn = test::DrawAndRead(rc, *object, 64, 32);
  // No flip is needed: the frame's first row is texture row 0, which the quad puts at the bottom,
  // and the read-back starts at the bottom. Rows are compared one by one because linesize may
  // include padding.
  for (int y = 0; y < 32; y++) {
    ASSERT_EQ(std::memcmp(&drawn[size_t(y) * 64 * 4], rgba->data[0] + y * rgba->linesize[0], 64 * 4), 0) << "row " << y;
  }

  struct Case {
    AVPixelFormat format;
    AVColorRange range;
    bool openCv;
  };
  // OpenCV's conversion expects 8-bit limited-range input, so only those two cases use it as an
  // independent reference. The full-range and 10-bit cases are checked against the frame's own
  // matrix evaluated on the CPU.
  const Case cases[] = {{AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, true},       {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, true},
                        {AV_PIX_FMT_NV12, AVCOL_RANGE_JPEG, false},      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, false},
                        {AV_PIX_FMT_P010LE, AVCOL_RANGE_MPEG, false},    {AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_MPEG, false},
                        {AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_JPEG, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " range " << c.range);
    auto bars = test::MakeBarsFrame(256, 128, c.format, c.range);
    auto frame = test::MakeTestFrame(rc, {bars});
    ASSERT_TRUE(object->UpdateMediaTextures(frame.data(), 0));
    const std::vector<uint8_t> gpu = test::DrawAndRead(rc, *object, 256, 128);
    const std::vector<uint8_t> reference = c.openCv ? test::CvToRgba(bars.get()) : MatrixReference(bars.get(), *frame.frames[0]);
    // Pixels at the bar edges are left out because the shader's chroma is filtered there while the
    // CPU references repeat it. Elsewhere 2 steps are allowed for rounding.
    EXPECT_LE(test::MaxDiffAwayFromBarEdges(gpu, reference, 256, 128), 2);
  }
}

TEST(TextureRenderObjectTest, FramesBindTheirPlanesBySamplerName) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto object = std::make_shared<test::FullScreenObject>(test::NormalProgramSetups());
  ASSERT_EQ(object->Init(rc.context()), 0);
  // Held by reference, so that each pass of the loop sees the state left by the latest update.
  const auto& ds = object->GetDrawState();
  struct Case {
    AVPixelFormat format;
    const char* key;
    int planes;
  };
  // The order matters: RGB comes after YUV, so the checks on slots 1 and 2 also prove that the
  // planes of the previous frame are cleared.
  for (const Case& c : {Case{AV_PIX_FMT_NV12, "NV12", 2}, Case{AV_PIX_FMT_YUV420P, "YUV", 3}, Case{AV_PIX_FMT_RGBA, "RGB", 1}}) {
    SCOPED_TRACE(c.key);
    auto frame = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, c.format, 32)});
    ASSERT_TRUE(object->UpdateMediaTextures(frame.data(), 5.0));
    EXPECT_EQ(object->GetTextureFormat(), c.key);
    EXPECT_EQ(ds.Pipeline, object->GetPipelineGroup().at(c.key));
    const auto texture = frame.group->GetTextureList()[0];
    EXPECT_EQ(ds.FSTexture[0], texture->GetTexture());
    // Slot 0 holds the frame's main texture and the sub-textures count from the second plane, so
    // sub-texture 0 belongs in slot 1. A slot the format does not use must be invalid.
    EXPECT_EQ(ds.FSTexture[1], c.planes > 1 ? texture->GetSubTexture(0) : Oryol::Id::InvalidId());
    EXPECT_EQ(ds.FSTexture[2], c.planes > 2 ? texture->GetSubTexture(1) : Oryol::Id::InvalidId());
    EXPECT_DOUBLE_EQ(object->GetFrameTime(), 5.0);
  }

  // an object without an NV12 variant refuses NV12 frames and keeps the
  // RGB frame bound
  auto rgbOnly = std::make_shared<test::FullScreenObject>(test::NormalProgramSetups({"RGB"}), 1, "RgbOnly");
  ASSERT_EQ(rgbOnly->Init(rc.context()), 0);
  auto rgb = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_RGBA, 32)});
  ASSERT_TRUE(rgbOnly->UpdateMediaTextures(rgb.data(), 1.0));
  // This draw uses up the mark that a new frame has arrived, so a mark seen later could come only
  // from the refused update.
  test::DrawAndRead(rc, *rgbOnly, 16, 8);
  // A copy, not a reference, since it has to keep the values from before the refused update.
  const Oryol::DrawState before = rgbOnly->GetDrawState();
  auto nv12 = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_NV12, 32)}, 1);
  // The event starts out signalled. Taking that signal here means that a later one can come only
  // from a draw.
  ASSERT_TRUE(nv12.frames[0]->GetGpuSyncEvent().ConsumeSignal(0));  // the initial state
  testing::internal::CaptureStderr();
  EXPECT_FALSE(rgbOnly->UpdateMediaTextures(nv12.data(), 2.0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("current render object RgbOnly not support texture frame format: NV12"),
            std::string::npos);
  EXPECT_EQ(rgbOnly->GetTextureFormat(), "RGB");
  EXPECT_EQ(rgbOnly->GetDrawState().FSTexture[0], before.FSTexture[0]);
  EXPECT_EQ(rgbOnly->GetDrawState().Pipeline, before.Pipeline);
  EXPECT_DOUBLE_EQ(rgbOnly->GetFrameTime(), 1.0);
  rgbOnly->updatedFlags.clear();
  test::DrawAndRead(rc, *rgbOnly, 16, 8);
  // The flag of 0 says that the redraw saw no new frame: the refusal did not mark the object as
  // updated.
  EXPECT_EQ(rgbOnly->updatedFlags, std::vector<int>{0});
  // the refused frame was not signalled as drawn
  EXPECT_FALSE(nv12.frames[0]->GetGpuSyncEvent().ConsumeSignal(0));
}

TEST(TextureRenderObjectTest, DrawingSequenceAndSyncSignals) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto object = std::make_shared<test::FullScreenObject>(test::NormalProgramSetups());
  ASSERT_EQ(object->Init(rc.context()), 0);
  // The pipelines exist by now, but without a bound frame OnRender stops before UpdateParams, so
  // no flag is recorded.
  test::DrawAndRead(rc, *object, 16, 8);  // no frame yet: nothing drawn
  EXPECT_TRUE(object->updatedFlags.empty());

  auto shared = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_NV12, 32)}, 1);
  GPUSyncEvent& event = shared.frames[0]->GetGpuSyncEvent();
  ASSERT_TRUE(event.ConsumeSignal(0));  // the initial state
  ASSERT_TRUE(object->UpdateMediaTextures(shared.data(), 0));
  test::DrawAndRead(rc, *object, 16, 8);
  EXPECT_TRUE(event.ConsumeSignal(0));  // signalled by the draw
  // Consuming takes the signal away, so a second attempt fails until another draw signals it
  // again.
  EXPECT_FALSE(event.ConsumeSignal(0));
  // Redrawing the same frame has to signal again, because every draw reads the shared texture
  // anew.
  test::DrawAndRead(rc, *object, 16, 8);
  EXPECT_TRUE(event.ConsumeSignal(0));
  auto next = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_NV12, 32)});
  ASSERT_TRUE(object->UpdateMediaTextures(next.data(), 0));
  test::DrawAndRead(rc, *object, 16, 8);
  // One entry for each draw with a frame: the first draw of the shared frame, its redraw, and the
  // first draw of the next frame.
  EXPECT_EQ(object->updatedFlags, (std::vector<int>{1, 0, 1}));
  // The texture parameters are applied at each of the three draws, redraw included, not just when
  // the frame changes.
  EXPECT_EQ(object->textureParamCalls, 3);
  EXPECT_FALSE(next.group->GetTextureList()[0]->NeedsGpuSync());
}

// An object that needs two textures but names one: it never draws one.
class TwoRequiredOneName : public test::FullScreenObject {
 public:
  TwoRequiredOneName() : FullScreenObject(test::NormalProgramSetups({"RGB"}), 2) {}
  std::vector<std::string> TextureNames() override { return {"samplerImage"}; }
};

std::map<std::string, Oryol::ShaderSetup> SyntheticSetups(std::vector<std::pair<const char*, Oryol::ShaderStage::Code>> textures) {
  Oryol::ShaderSetup setup;
  int slot[2] = {0, 0};
  // Slots are numbered separately for each stage, in declaration order. The stage code serves as
  // the index, so it has to be 0 or 1. The setup has no program source, which is enough for
  // looking up names but not for Init.
  for (const auto& t : textures) setup.AddTexture(t.first, Oryol::TextureType::Texture2D, t.second, slot[t.second]++);
  return {{"RGB", setup}};
}

TEST(TextureRenderObjectTest, SamplerNamesIndicesAndExtraTextures) {
  const auto FS = Oryol::ShaderStage::FS, VS = Oryol::ShaderStage::VS;
  // samplerImage is preferred wherever it is declared; without it a lone sampler is taken under
  // its own name.
  EXPECT_EQ(test::FullScreenObject(SyntheticSetups({{"tex", FS}, {"samplerImage", FS}})).TextureNames(),
            std::vector<std::string>{"samplerImage"});
  EXPECT_EQ(test::FullScreenObject(SyntheticSetups({{"tex", FS}})).TextureNames(), std::vector<std::string>{"tex"});
  // With two images the names come back left first, although the right one is declared first here.
  EXPECT_EQ(test::FullScreenObject(SyntheticSetups({{"samplerImageRight", FS}, {"texLeft", FS}}), 2).TextureNames(),
            (std::vector<std::string>{"texLeft", "samplerImageRight"}));
  // For three images there is no naming convention to fall back on, so the subclass must name them
  // itself.
  EXPECT_DEATH(test::FullScreenObject(SyntheticSetups({{"samplerImage", FS}}), 3, "Three").TextureNames(),
               "texture render object: Three no pre-defined texture name, require override TextureNames\\(\\)");
  EXPECT_DEATH(test::FullScreenObject({}).TextureNames(), "!shaderSetups.empty\\(\\)");

  test::FullScreenObject partial(SyntheticSetups({{"samplerImage", FS}, {"samplerImage_sub0", FS}}), 1, "Partial");
  testing::internal::CaptureStderr();
  // samplerImage takes index 0 and samplerImage_sub0 index 1, hence the single 1. A missing second
  // sub-plane or an unknown format gives an empty list and a log line instead of ending the
  // process.
  EXPECT_EQ(partial.TextureIndicesSubPlane("RGB", 0), std::vector<int>{1});
  EXPECT_TRUE(partial.TextureIndicesSubPlane("RGB", 1).empty());
  EXPECT_TRUE(partial.TextureIndices("OES").empty());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Partial: texture samplerImage_sub1 not found in RGB shader"), std::string::npos);
  EXPECT_NE(log.find("texture render object: Partial not support texture format: OES"), std::string::npos);

  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto object = std::make_shared<test::FullScreenObject>(test::NormalProgramSetups());
  ASSERT_EQ(object->Init(rc.context()), 0);
  testing::internal::CaptureStderr();
  // Before the first frame no format has been chosen, so there is no variant in which to look the
  // name up, and the bind is refused.
  EXPECT_FALSE(object->BindTexture(1, "samplerImage_sub1", Oryol::Id::InvalidId()));  // no frame yet
  auto frame = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_RGBA, 32)});
  ASSERT_TRUE(object->UpdateMediaTextures(frame.data(), 0));
  // Borrows the frame's own texture as a valid id; its contents play no part in these checks.
  const Oryol::Id extra = frame.group->GetTextureList()[0]->GetTexture();
  EXPECT_TRUE(object->BindTexture(1, "samplerImage_sub1", extra));
  // The RGB variant also has samplerImage_sub1, in slot 2. An RGB frame leaves that slot empty, so
  // a caller can put an extra texture there.
  EXPECT_EQ(object->GetDrawState().FSTexture[2], extra);
  // A stage number other than the vertex and fragment ones is refused, even with a name that
  // exists.
  EXPECT_FALSE(object->BindTexture(2, "samplerImage_sub1", extra));
  EXPECT_FALSE(object->BindTexture(0, "samplerImage", extra));  // not a vertex sampler
  EXPECT_FALSE(object->BindTexture(1, "lookupMap", extra));
  const std::string bindLog = testing::internal::GetCapturedStderr();
  EXPECT_NE(bindLog.find("can't bind texture: samplerImage_sub1, texture render object: FullScreenObject not support texture format: "),
            std::string::npos);
  EXPECT_NE(bindLog.find("can't bind texture: lookupMap, texture symbol not found"), std::string::npos);
  (void)VS;

  // two needed, one bound: nothing is drawn
  auto two = std::make_shared<TwoRequiredOneName>();
  ASSERT_EQ(two->Init(rc.context()), 0);
  // The update succeeds because one image meets one name; only the draw compares what is bound
  // with the required count of two.
  ASSERT_TRUE(two->UpdateMediaTextures(frame.data(), 0));
  test::DrawAndRead(rc, *two, 16, 8);
  EXPECT_TRUE(two->updatedFlags.empty());
}

TEST(TextureRenderObjectTest, PipelineFailuresAndMisuse) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto frame = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_NV12, 32)});
  auto uninitialised = std::make_shared<test::FullScreenObject>(test::NormalProgramSetups());
  // gtest runs the dying statement in a child process, so the objects here stay usable for the
  // checks that follow.
  EXPECT_DEATH(uninitialised->UpdateMediaTextures(frame.data(), 0), "Must call SetupPipelineGroup before render");

  auto object = std::make_shared<test::FullScreenObject>(test::NormalProgramSetups());
  ASSERT_EQ(object->Init(rc.context()), 0);
  auto pair = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_NV12, 32), kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_NV12, 32)});
  // Two images meet the single sampler name of this object. That counts as a misuse by the caller
  // and ends the process.
  EXPECT_DEATH(object->UpdateMediaTextures(pair.data(), 0), "mediaTextures->ImageTextureCount\\(\\) == textureIndices.size\\(\\)");
  // This pair has the wrong count as well, yet the update just returns false: the formats are
  // compared before the images are counted.
  auto mixed = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_NV12, 32), kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_YUV420P, 32)});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(object->UpdateMediaTextures(mixed.data(), 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("texture frames has different format"), std::string::npos);

  // Pushed and popped at once merely to obtain a label, which this MediaTexture constructor asks
  // for.
  const Oryol::ResourceLabel label = rc.gfx()->PushResourceLabel();
  rc.gfx()->PopResourceLabel();
  // A texture without a frame behind it and with an invalid id, to reach the check on the id
  // itself.
  auto invalid = std::make_shared<MediaTexture>(rc.gfx(), 4, 4, Oryol::Id::InvalidId(), label);
  auto invalidGroup = std::make_shared<MediaTextureGroup>(rc.gfx(), nullptr, std::vector<std::shared_ptr<MediaTexture>>{invalid});
  EXPECT_DEATH(object->UpdateMediaTextures(invalidGroup->GetSingleFrameTexture(), 0),
               "imageTexture->mediaTexture_->GetTexture\\(\\).IsValid\\(\\)");

  {
    auto gone = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, AV_PIX_FMT_NV12, 32)});
    ASSERT_TRUE(object->UpdateMediaTextures(gone.data(), 0));
  }
  Oryol::OrthographicCamera camera;
  // The object does not keep the bound frame alive. The frame went away with the block above, so
  // drawing ends the process; callers must hold a frame until its last draw is done.
  EXPECT_DEATH(object->OnRender(&camera), "nullptr != frame");

  // a broken source: the pipelines made before it stay (a context of its
  // own: shaders are shared by name within one)
  RenderContext fresh;
  ASSERT_TRUE(fresh.IsValid());
  auto setups = test::NormalProgramSetups();
  setups["RGB"].SetProgramFromSources(Oryol::ShaderLang::GLSL330, "#version 330\nvoid main() { nonsense }\n",
                                      "#version 330\nvoid main() {}\n");
  auto broken = std::make_shared<test::FullScreenObject>(setups);
  std::string log = CaptureBoth([&] { EXPECT_NE(broken->Init(fresh.context()), 0); });
  EXPECT_NE(log.find("failed create shader, NormalProgram"), std::string::npos);
  std::vector<std::string> kept;
  for (const auto& entry : broken->GetPipelineGroup()) kept.push_back(entry.first);
  // Pipelines are made in the map's key order: NV12, OES, RGB, YUV. The broken RGB source stops
  // the loop there, so the first two remain and YUV is not reached.
  EXPECT_EQ(kept, (std::vector<std::string>{"NV12", "OES"}));

}

}  // namespace
}  // namespace zetrender

namespace zetrender {
namespace {

// NormalProgram with a TexFormatParam of the test's choosing.
class FixedParams : public test::FullScreenObject {
 public:
  FixedParams(std::vector<std::string> keys, const glm::mat4& matrix, float offset)
      : FullScreenObject(test::NormalProgramSetups(keys)), matrix_(matrix), offset_(offset) {}
  void UpdateTextureParams(MediaTexture*) override {
    // The block is five vec4s, 80 bytes: the first 16 floats hold the matrix column by column,
    // element 16 holds the offset, and the last three stay zero.
    float block[20] = {};
    std::memcpy(block, &matrix_[0][0], 64);
    block[16] = offset_;
    gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0xde8ce8a4, block, sizeof(block));
  }

 private:
  glm::mat4 matrix_;
  float offset_;
};

TEST(TextureRenderObjectTest, SharedColourCode) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // RGB: the keep-alive term stays below half a quantum even with a
  // colour matrix and offset of ordinary size in the block
  glm::mat4 strong(1.0f);
  // A luma-like gain in the red channel would shift the bars visibly if the RGB variant applied
  // the matrix, so the exact comparison below also shows that it does not.
  strong[0][0] = 1.1643835f;
  FixedParams rgbObject({"RGB"}, strong, 0.50196f);
  ASSERT_EQ(rgbObject.Init(rc.context()), 0);
  auto rgba = test::MakeRgbaBarsFrame(32, 8);
  auto rgb = test::MakeTestFrame(rc, {rgba});
  ASSERT_TRUE(rgbObject.UpdateMediaTextures(rgb.data(), 0));
  const auto drawn = test::DrawAndRead(rc, rgbObject, 32, 8);
  for (int y = 0; y < 8; y++) {
    ASSERT_EQ(std::memcmp(&drawn[size_t(y) * 32 * 4], rgba->data[0] + y * rgba->linesize[0], 32 * 4), 0);
  }

  // NV12 with the identity matrix: (Y, U - c, V - c, 1); grey chroma
  // gives (Y, 0, 0, 1)
  FixedParams nv12Object({"RGB", "NV12"}, glm::mat4(1.0f), 0.50196f);
  // The identity matrix passes the shader's input straight through to the output, which makes the
  // offset subtraction directly visible. A chroma byte of 128 reads as 128 / 255 = 0.50196, so the
  // offset cancels it, while the luma comes back as 90.
  ASSERT_EQ(nv12Object.Init(rc.context()), 0);
  auto grey = test::MakeTestFrame(rc, {test::MakeFlatFrame(16, 8, AV_PIX_FMT_NV12, 90)});
  ASSERT_TRUE(nv12Object.UpdateMediaTextures(grey.data(), 0));
  const auto shaded = test::DrawAndRead(rc, nv12Object, 16, 8);
  for (size_t i = 0; i < shaded.size(); i += 4) {
    ASSERT_EQ(shaded[i], 90);
    ASSERT_EQ(shaded[i + 1], 0);
    ASSERT_EQ(shaded[i + 2], 0);
    ASSERT_EQ(shaded[i + 3], 255);
  }
}

// A two-image family with test sources that sample every declared
// sampler, so that all its variants link.
std::map<std::string, Oryol::ShaderSetup> TwoImageSetups() {
  std::map<std::string, Oryol::ShaderSetup> setups;
  for (const char* key : kPixelFormatKeys) {
    Oryol::ShaderSetup& setup = setups[key];
    // Fills in the real declaration of samplers and uniforms, so the slots under test are the
    // program's own; only the sources are replaced below.
    BuildProgramDescriptor(ProgramVariantName("DoubleFisheye2TexturesRenderProgram", key), setup);
    std::string fs = "#version 330\nuniform vec4 TexFormatParam[5];\nuniform vec4 FSParam[1];\n";
    // GLSL linkers drop uniforms that do not affect the output. Adding each one to the colour
    // keeps it active, so its location can be found.
    std::string sum = "TexFormatParam[4] + FSParam[0]";
    for (int i = 0; i < setup.NumTextures(); i++) {
      fs += std::string("uniform sampler2D ") + setup.TexName(i).CStr() + ";\n";
      sum += std::string(" + texture(") + setup.TexName(i).CStr() + ", vec2(0.5))";
    }
    fs += "out vec4 fragColor;\nvoid main() { fragColor = " + sum + "; }\n";
    // The vertex stage needs only to link. This family is used for binding checks and is not
    // drawn, so the resulting position does not matter.
    setup.SetProgramFromSources(Oryol::ShaderLang::GLSL330,
                                "#version 330\nuniform vec4 VSParam[4];\nin vec4 position;\n"
                                "void main() { gl_Position = VSParam[0] + position; }\n",
                                fs.c_str());
  }
  return setups;
}

TEST(TextureRenderObjectTest, TwoImagesAndExternalTextures) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto object = std::make_shared<test::FullScreenObject>(TwoImageSetups(), 2, "TwoImages");
  ASSERT_EQ(object->Init(rc.context()), 0);
  EXPECT_EQ(object->TextureNames(), (std::vector<std::string>{"samplerImageLeft", "samplerImageRight"}));
  struct Case {
    AVPixelFormat format;
    // Expected fragment slots of the planes of both images; -1 marks a plane that the format does
    // not have.
    int left, leftSub0, right, rightSub0, rightSub1;
  };
  // Each variant packs the left image's planes before the right one's, so the right image moves
  // with the format: slot 1 for RGB, 2 for NV12 and 3 for YUV.
  const Case cases[] = {{AV_PIX_FMT_RGBA, 0, -1, 1, -1, -1},
                        {AV_PIX_FMT_NV12, 0, 1, 2, 3, -1},
                        {AV_PIX_FMT_YUV420P, 0, 1, 3, 4, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto pair = test::MakeTestFrame(rc, {kor::NewVideoAVFrame(16, 8, c.format, 32), kor::NewVideoAVFrame(16, 8, c.format, 32)});
    ASSERT_TRUE(object->UpdateMediaTextures(pair.data(), 0));
    const auto& ds = object->GetDrawState();
    const auto left = pair.group->GetTextureList()[0], right = pair.group->GetTextureList()[1];
    EXPECT_EQ(ds.FSTexture[c.left], left->GetTexture());
    EXPECT_EQ(ds.FSTexture[c.right], right->GetTexture());
    if (c.leftSub0 >= 0) {
      EXPECT_EQ(ds.FSTexture[c.leftSub0], left->GetSubTexture(0));
    }
    if (c.rightSub0 >= 0) {
      EXPECT_EQ(ds.FSTexture[c.rightSub0], right->GetSubTexture(0));
    }
    if (c.rightSub1 >= 0) {
      EXPECT_EQ(ds.FSTexture[c.rightSub1], right->GetSubTexture(1));
    }
    if (AV_PIX_FMT_RGBA == c.format) {
      // RGB fills two slots only, and the next one has to stay empty.
      EXPECT_FALSE(ds.FSTexture[2].IsValid());
    }
  }

  // an external-image frame picks the OES variant; an object without one
  // refuses it
  GLuint name = 0;
  // Only a name is generated, with no storage behind it. That is enough because this texture gets
  // bound to an object but not drawn.
  glGenTextures(1, &name);
  std::vector<std::unique_ptr<STex>> planes;
  planes.emplace_back(new STex(name, 4, 0));
  auto external = std::make_shared<TextureFrame>(std::move(planes), 16, 8, RGBA, 0, 0, false, true);
  auto oesTexture = std::make_shared<MediaTexture>(rc.gfx(), 16, 8, external, Oryol::Id::InvalidId());
  // The frame is given the format RGBA, yet the external kind decides the name and so the variant.
  EXPECT_EQ(oesTexture->GetFormatName(), "OES");
  auto oesGroup = std::make_shared<MediaTextureGroup>(rc.gfx(), nullptr, std::vector<std::shared_ptr<MediaTexture>>{oesTexture});
  auto normal = std::make_shared<test::FullScreenObject>(test::NormalProgramSetups(), 1, "Normal");
  ASSERT_EQ(normal->Init(rc.context()), 0);
  ASSERT_TRUE(normal->UpdateMediaTextures(oesGroup->GetSingleFrameTexture(), 0));
  EXPECT_EQ(normal->GetTextureFormat(), "OES");
  EXPECT_EQ(normal->GetDrawState().Pipeline, normal->GetPipelineGroup().at("OES"));
  // Has every variant but OES, to show that an external frame is refused rather than drawn with
  // the RGB variant.
  auto noOes = std::make_shared<test::FullScreenObject>(test::NormalProgramSetups({"RGB", "NV12", "YUV"}), 1, "NoOes");
  ASSERT_EQ(noOes->Init(rc.context()), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(noOes->UpdateMediaTextures(oesGroup->GetSingleFrameTexture(), 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("current render object NoOes not support texture frame format: OES"),
            std::string::npos);
}

}  // namespace
}  // namespace zetrender

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace zetrender {
namespace {

// The same picture as NV12 (the chroma planes interleaved).
std::shared_ptr<AVFrame> ToNv12(const AVFrame* i420) {
  // Width and height are expected to be even, as the chroma planes are copied at exactly half of
  // each.
  auto nv12 = kor::NewVideoAVFrame(i420->width, i420->height, AV_PIX_FMT_NV12, 32);
  // Copied row by row because the two frames may have different line sizes.
  for (int y = 0; y < i420->height; y++) std::memcpy(nv12->data[0] + y * nv12->linesize[0], i420->data[0] + y * i420->linesize[0], i420->width);
  for (int y = 0; y < i420->height / 2; y++) {
    for (int x = 0; x < i420->width / 2; x++) {
      // Plane 1 goes to the even bytes and plane 2 to the odd ones: chroma column 3 lands at bytes
      // 6 and 7 of its row.
      nv12->data[1][y * nv12->linesize[1] + 2 * x] = i420->data[1][y * i420->linesize[1] + x];
      nv12->data[1][y * nv12->linesize[1] + 2 * x + 1] = i420->data[2][y * i420->linesize[2] + x];
    }
  }
  return nv12;
}

// Largest difference over the pixels whose 3 x 3 chroma neighbourhood is
// flat (within 1), where interpolated and repeated chroma agree.
int MaxDiffOnFlatChroma(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const AVFrame* i420) {
  const int w = i420->width, h = i420->height;
  auto flat = [&](int cx, int cy) {
    for (int p = 1; p <= 2; p++) {
      // Both chroma planes have to be flat. A difference of 1 is allowed, which barely moves the
      // converted colour.
      const int centre = i420->data[p][cy * i420->linesize[p] + cx];
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
          if (std::abs(i420->data[p][(cy + dy) * i420->linesize[p] + cx + dx] - centre) > 1) return false;
    }
    return true;
  };
  int worst = 0, counted = 0;
  // The border of 2 pixels keeps the neighbourhood inside the chroma plane: y = 2 looks at chroma
  // rows 0 to 2, and for a height of 8 the last y, 5, reaches row 3, the final one.
  for (int y = 2; y < h - 2; y++) {
    for (int x = 2; x < w - 2; x++) {
      if (!flat(x / 2, y / 2)) continue;
      counted++;
      for (int c = 0; c < 3; c++) {
        const size_t i = (size_t(y) * w + x) * 4 + c;
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
      }
    }
  }
  // Guards against passing on a handful of pixels; at 64 x 32 more than 256 have to qualify. A
  // failure here is recorded in the calling test, which still gets its result.
  EXPECT_GT(counted, w * h / 8);  // the comparison covers a fair part of the frame
  return worst;
}

TEST(TextureRenderObjectTest, DecodedCameraFrameMatchesOpenCv) {
  const char* path = std::getenv("KOR_FIXTURE_FOOTAGE");
  // The footage is required: without the variable the test fails instead of being skipped.
  ASSERT_NE(path, nullptr);
  auto decoded = test::DecodeFirstVideoFrame(path);
  ASSERT_NE(decoded, nullptr);
  // ToNv12 and the flatness check read three separate 8-bit planes, so another format must stop
  // the test here.
  ASSERT_EQ(decoded->format, AV_PIX_FMT_YUV420P);
  // A full-range picture would not suit the OpenCV reference, which assumes limited range.
  ASSERT_NE(decoded->color_range, AVCOL_RANGE_JPEG);
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto object = std::make_shared<test::FullScreenObject>(test::NormalProgramSetups());
  ASSERT_EQ(object->Init(rc.context()), 0);
  const int w = decoded->width, h = decoded->height;
  // The same picture goes through the three-plane and the two-plane variant, so both are held to
  // the same limit.
  for (const auto& input : {decoded, ToNv12(decoded.get())}) {
    SCOPED_TRACE(input->format);
    auto frame = test::MakeTestFrame(rc, {input});
    ASSERT_TRUE(object->UpdateMediaTextures(frame.data(), 0));
    const std::vector<uint8_t> gpu = test::DrawAndRead(rc, *object, w, h);
    // Flatness is judged on the decoded planar frame for both inputs, because the check needs its
    // chroma in separate planes. Where chroma is flat, the shader's filtering and OpenCV's
    // repetition agree, so a limit of 2 can hold.
    EXPECT_LE(MaxDiffOnFlatChroma(gpu, test::CvToRgba(input.get()), decoded.get()), 2);
  }
}

}  // namespace
}  // namespace zetrender

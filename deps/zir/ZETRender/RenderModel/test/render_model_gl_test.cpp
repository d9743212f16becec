// Render models drawn into a 512 x 256 pass of an offscreen context and
// read back: the flat equirectangular and Mercator views against CPU
// look-ups inside the fitted content rectangle, the sphere view from the
// camera controller against rays cast into the unit sphere, and the
// models' object handling (rebuilds, re-fed frames, orientation).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgproc.hpp>

#include "Base/MediaTexture.h"
#include "Engine/Render/RenderPassPool.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/SphereRenderModel.h"
#include "RenderObject/EquiRenderObjects.h"
#include "RenderObject/Fisheye/DoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeRenderObject.h"
#include "RenderObject/PlaneRenderObject.h"
#include "RenderObject/test/render_test_support.h"
#include "Stabilization/RawData.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Util/CameraController/CameraController.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::Bilinear;
using test::DirectionToEqui;
using test::RenderContext;
using T = RenderModelType;

constexpr double kPi = 3.14159265358979323846;
// The 2:1 size equals that of the chart and panoramas made at kW x kH, so an uncropped
// equirectangular view has one texel per pixel and needs no resampling.
constexpr int kW = 512, kH = 256;

// Draws the model into a cleared (1, 0, 1) w x h pass, rows bottom first.
std::vector<uint8_t> DrawModel(RenderContext& rc, RenderModel& model, int w = kW, int h = kH) {
  // The pass is read after EndPass and before Release, while this function still holds it; once
  // released, the pool may hand it out again. The checks here are non-fatal, so a failed draw
  // still returns pixels for the caller to compare.
  Oryol::RenderPassPool pool(rc.context(), 2);
  const Oryol::PooledPass pass = pool.Obtain(w, h, false, false, Oryol::TextureWrapMode::ClampToEdge);
  rc.gfx()->BeginPass(pass.pass, Oryol::PassAction::Clear(Oryol::GfxColor(1, 0, 1, 1)));
  EXPECT_EQ(model.RenderScene(TargetRect(0, 0, w, h)), 0);
  rc.gfx()->EndPass();
  std::vector<uint8_t> rgba = test::ReadPass(rc.gfx(), pass.pass, w, h);
  pool.Release(pass);
  rc.gfx()->CommitFrame();
  return rgba;
}

// A numbered chart: 16 x 8 cells of shifting colour, each with its number.
std::shared_ptr<AVFrame> NumberedChart(int w, int h) {
  // The matrix starts uninitialised and only the cells fill it, so w must be a multiple of 16 and
  // h of 8. At 512 x 256 the cells are 32 x 32 and leave no gap.
  cv::Mat m(h, w, CV_8UC4);
  const int cw = w / 16, ch = h / 8;
  for (int r = 0; r < 8; r++) {
    for (int c = 0; c < 16; c++) {
      // Channels are in RGBA order because the rows are copied unchanged into an RGBA frame. The
      // third channel reaches 200 - 135 - 70 = -5 in the last cell, which OpenCV saturates to 0.
      const cv::Scalar bg(40 + 13 * c, 40 + 25 * r, 200 - 9 * c - 10 * r, 255);
      cv::rectangle(m, cv::Rect(c * cw, r * ch, cw, ch), bg, cv::FILLED);
      cv::putText(m, std::to_string(r * 16 + c), cv::Point(c * cw + 3, r * ch + ch - 8), cv::FONT_HERSHEY_PLAIN,
                  1.0, cv::Scalar(255, 255, 255, 255), 1);
    }
  }
  auto f = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 32);
  // Copied row by row because the frame's linesize can be wider than w * 4 through alignment
  // padding.
  for (int y = 0; y < h; y++) std::memcpy(f->data[0] + y * f->linesize[0], m.ptr(y), size_t(w) * 4);
  return f;
}

// A smooth panorama with white marker disks at a few directions.
std::shared_ptr<AVFrame> MarkedPanorama(int w, int h) {
  cv::Mat m(h, w, CV_8UC4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // No background channel exceeds 190, so the threshold of 235 in MarkerCentroid picks out the
      // white disks alone. Red runs from 40 at the left edge to 189 at the right, which makes the
      // wrap-around seam a hard step.
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(uint8_t(40 + 150 * x / w), uint8_t(40 + 150 * y / h),
                                        uint8_t(110 + 60 * std::sin(2 * kPi * x / w)), 255);
    }
  }
  // Offsets are in pixels and suit a 512 x 256 panorama. In a 64 x 32 one some centres fall
  // outside, such as x = 32 - 70 = -38, and cv::circle clips them away.
  for (cv::Point p : {cv::Point(w / 2, h / 2), cv::Point(w / 2 + 40, h / 2 - 30), cv::Point(w / 4, h / 2 + 20),
                      cv::Point(3 * w / 4, h / 2), cv::Point(w / 2 - 70, h / 2 + 25)}) {
    cv::circle(m, p, 4, cv::Scalar(255, 255, 255, 255), cv::FILLED);
  }
  auto f = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < h; y++) std::memcpy(f->data[0] + y * f->linesize[0], m.ptr(y), size_t(w) * 4);
  return f;
}

// The reference image: the drawn pixels the lambda cannot judge stay, the
// others get the reference colour, or the clear colour where it returns a
// miss.
enum class Ref { kSkip, kHit, kClear };
std::vector<uint8_t> Reference(const std::vector<uint8_t>& drawn, int w, int h,
                               const std::function<Ref(int x, int y, glm::dvec3* rgb)>& f, int* judged) {
  // Starting from the drawn image gives skipped pixels zero error in a later PSNR. A lambda that
  // skipped everything would therefore score perfectly, so callers also check the judged count.
  std::vector<uint8_t> out = drawn;
  *judged = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // A lambda that returns kHit must have written all three channels; for kClear the value is
      // replaced below, and for kSkip it is not read.
      glm::dvec3 rgb;
      const Ref r = f(x, y, &rgb);
      if (r == Ref::kSkip) continue;
      (*judged)++;
      if (r == Ref::kClear) rgb = glm::dvec3(255, 0, 255);
      uint8_t* p = &out[(size_t(y) * w + x) * 4];
      // Clamped before the cast, since converting a rounded value such as 256 to uint8_t would
      // wrap to 0. Alpha stays as drawn.
      for (int c = 0; c < 3; c++) p[c] = uint8_t(std::lround(std::min(255.0, std::max(0.0, rgb[c]))));
    }
  }
  return out;
}

// Mean position of the white marker pixels (all channels above 235).
glm::dvec2 MarkerCentroid(const std::vector<uint8_t>& rgba, int w, int h, int* count) {
  glm::dvec2 sum(0.0);
  *count = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      // The magenta clear colour has green 0, so background pixels are not counted as markers.
      if (p[0] > 235 && p[1] > 235 && p[2] > 235) {
        sum += glm::dvec2(x, y);
        (*count)++;
      }
    }
  }
  // Without marker pixels the result is (0, 0), which looks like a valid position; the count tells
  // the two apart.
  return *count ? sum / double(*count) : sum;
}

// Wraps one CPU picture as a single-texture frame. The tests keep the returned object in scope
// while models draw from its data(), and several share one upload among models.
test::TestFrame Upload(RenderContext& rc, const std::shared_ptr<AVFrame>& in) {
  auto frame = test::MakeTestFrame(rc, {in});
  frame.group->GetTextureList()[0]->SetImageSourceFlag(false);
  return frame;
}

// Both lenses are copies of one description with its size replaced by 192 x 96. The last argument
// carries the lens type 13 in its low byte and 3 in the next: 3 * 256 + 13 = 781.
std::shared_ptr<FisheyeModel> TwoLenses() {
  FisheyeImageModel lens = FisheyeImageModel::FromLensType(13);
  lens.width = 192;
  lens.height = 96;
  return std::make_shared<FisheyeModel>(std::vector<FisheyeImageModel>{lens, lens}, 10, (3 << 8) | 13);
}

// Rounds the content rectangle (x, y, width, height) to whole pixels, so tests can compare it
// exactly and map a pixel back to its place in the content. In fill mode x or y can be negative.
glm::ivec4 Viewport(RenderModel& model) {
  const TargetRect v = model.GetContentRect(TargetRect(0, 0, kW, kH));
  return glm::ivec4(std::lround(v.x), std::lround(v.y), std::lround(v.z), std::lround(v.w));
}

}  // namespace

TEST(PlaneStitchingRenderModelGl, EquirectangularPassesTheChartThrough) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto model = std::make_shared<PlaneStitchingRenderModel>(T::PlaneEquirectangular(0));
  model->Init(rc.context());
  auto in = NumberedChart(kW, kH);
  auto frame = Upload(rc, in);
  EXPECT_TRUE(model->UpdateMediaTexture(frame.data(), 0));
  const std::vector<uint8_t> drawn = DrawModel(rc, *model);
  std::vector<uint8_t> chart(drawn.size());
  // The drawn rows run bottom first and the frame's top first, so drawn row 0 is compared with
  // chart row 255.
  for (int y = 0; y < kH; y++) std::memcpy(&chart[size_t(y) * kW * 4], in->data[0] + (kH - 1 - y) * in->linesize[0], kW * 4);
  // 40 dB allows a mean squared error of about 6.5 levels, so a shift that misplaces the digits or
  // cell borders should show up.
  EXPECT_GE(test::Psnr(drawn, chart), 40.0);
}

TEST(PlaneStitchingRenderModelGl, MercatorMatchesACpuReprojectionInEveryViewportMode) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto in = MarkedPanorama(kW, kH);
  auto frame = Upload(rc, in);
  // Half the height of the Mercator map, ln(sec 60° + tan 60°) = ln(2 + 1.732) = 1.317, for a
  // latitude limit of 1.0471976 rad.
  const double extent = std::log(1 / std::cos(1.0471976) + std::tan(1.0471976));
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    auto model = std::make_shared<PlaneStitchingRenderModel>(T::PlaneMercator(1.0471976f, 0, ImageLayout::HORIZONTAL_MERGED, mode));
    model->Init(rc.context());
    EXPECT_TRUE(model->UpdateMediaTexture(frame.data(), 0));
    const std::vector<uint8_t> drawn = DrawModel(rc, *model);
    const glm::ivec4 v = Viewport(*model);
    if (mode <= 1) {
      // The map's aspect is 2 * pi / (2 * 1.317) = 2.3855, so fitting 512 columns takes 512 /
      // 2.3855 = 214.6 rows, starting at (256 - 214.6) / 2 = 20.7.
      EXPECT_EQ(v, glm::ivec4(0, 21, 512, 215));
    } else if (mode == 3) {
      // Filling 256 rows takes 256 * 2.3855 = 610.7 columns, starting at (512 - 610.7) / 2 =
      // -49.3, so both sides are cut off.
      EXPECT_EQ(v, glm::ivec4(-49, 0, 611, 256));
    }
    int judged = 0;
    const std::vector<uint8_t> reference = Reference(drawn, kW, kH, [&](int x, int y, glm::dvec3* rgb) {
      // Pixel centres are taken relative to the viewport, not the pass. In fit mode row 20 gives
      // (20 - 21 + 0.5) / 215 < 0 and is a bar; in fill mode column 0 already lies at u = 49.5 /
      // 611 = 0.08.
      const double u = (x - v.x + 0.5) / v.z, s = (y - v.y + 0.5) / v.w;
      if (u < 0 || u > 1 || s < 0 || s > 1) return Ref::kClear;  // bars
      // The inverse Mercator formula gives the latitude, and phi is the angle from the zenith. At
      // the top edge s = 1, sinh(1.317) = 1.732 and the latitude is 60°, so phi is 30°; s = 0.5
      // gives the horizon.
      const double phi = kPi / 2 - std::atan(std::sinh((s - 0.5) * 2 * extent)), theta = u * 2 * kPi;
      const glm::dvec2 t = DirectionToEqui({-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta)});
      // Bilinear filtering near the seam can mix the first and last columns, whose red differs by
      // about 149, so 1.5 texels on either side are left out.
      if (t.x < 1.5 / kW || t.x > 1 - 1.5 / kW) return Ref::kSkip;  // the seam
      *rgb = Bilinear(in.get(), t.x, t.y);
      return Ref::kHit;
    }, &judged);
    // Bars count as judged too, so this also makes sure the clear colour around the content was
    // compared. The limit is 117964 of 131072 pixels.
    EXPECT_GT(judged, kW * kH * 9 / 10);
    EXPECT_GE(test::Psnr(drawn, reference), 35.0);
  }
}

TEST(SphereRenderModelGl, ViewMatchesRaysCastFromTheCamera) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto in = MarkedPanorama(kW, kH);
  auto frame = Upload(rc, in);
  // The trace below shows only the preset, so a failure in the first or the third case is reported
  // as preset 0 for both.
  struct Case { int preset; float yaw, pitch; } cases[] = {{0, 0.3f, -0.2f}, {3, -0.5f, 0.25f}, {0, 2.5f, 0.1f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.preset);
    auto controller = std::make_shared<CameraController>(SphereViewMode::OfType(k.preset, false));
    auto model = std::make_shared<SphereRenderModel>(T::SphereEquirectangular(0), controller, false);
    model->Init(rc.context());
    // The angles are set on the controller after the model was built and inited with it, so the
    // drawn view also shows that the model follows its controller at draw time.
    controller->SetYaw(k.yaw);
    controller->SetPitch(k.pitch);
    EXPECT_TRUE(model->UpdateMediaTexture(frame.data(), 0));
    const std::vector<uint8_t> drawn = DrawModel(rc, *model);
    // The aspect comes from the 512 x 256 target during RenderScene, so it can be checked, and the
    // controller's matrices compared with the picture, only after the draw.
    EXPECT_FLOAT_EQ(controller->GetAspect(), 2.0f);

    // This matrix is used as the camera's pose in the world, not as the usual world-to-camera
    // transform: its last column is the eye, and it turns camera directions into world directions.
    const glm::dmat4 view = glm::dmat4(controller->GetViewMatrix());
    const glm::dvec3 eye(view[3]);
    // Half the image height at distance 1, so the field of view is the vertical one; the
    // horizontal half extent is this times kW / kH.
    const double top = std::tan(controller->GetFov() / 2.0);
    int judged = 0;
    const std::vector<uint8_t> reference = Reference(drawn, kW, kH, [&](int x, int y, glm::dvec3* rgb) {
      // The fourth component is 0 so the eye's translation does not leak into the direction. The
      // products start in double, so kW / kH is not an integer division; y grows upwards, as the
      // rows do.
      const glm::dvec3 dir = glm::normalize(glm::dvec3(
          view * glm::dvec4((2 * (x + 0.5) / kW - 1) * top * kW / kH, (2 * (y + 0.5) / kH - 1) * top, -1, 0)));
      // the sphere's inner surface: the far crossing of the ray
      const double b = glm::dot(eye, dir), c = glm::dot(eye, eye) - 1, disc = b * b - c;
      if (disc < 0) return Ref::kClear;
      if (disc < 1e-3) return Ref::kSkip;  // the rim
      const glm::dvec2 t = DirectionToEqui(eye + (-b + std::sqrt(disc)) * dir);
      // Near the poles a small change in direction moves the look-up across many columns, so about
      // 13 rows at each end of the 256 are not compared.
      if (t.y < 0.05 || t.y > 0.95) return Ref::kSkip;  // poles
      *rgb = Bilinear(in.get(), t.x, t.y);
      return Ref::kHit;
    }, &judged);
    EXPECT_GT(judged, kW * kH / 2);
    EXPECT_GE(test::Psnr(drawn, reference), 30.0);
    int n = 0, m = 0;
    // A small shift barely lowers the PSNR of such a smooth panorama, but it moves the disks.
    // Comparing their centroids catches an error in yaw, pitch or field of view of about a pixel
    // and a half.
    const glm::dvec2 a = MarkerCentroid(drawn, kW, kH, &n), b = MarkerCentroid(reference, kW, kH, &m);
    EXPECT_GT(n, 10);
    EXPECT_NEAR(a.x, b.x, 1.5);
    EXPECT_NEAR(a.y, b.y, 1.5);
  }
}

// A model over an empty scene that counts its hooks.
class CountingModel : public RenderModel {
 public:
  CountingModel() : RenderModel(RenderModelType(T::PLANE_EQUIRECTANGULAR)) {}
  void UpdateModel(const RenderModelType&) override {}
  bool SupportModel(const RenderModelType&) override { return true; }
  // Asks for one texture, so the test's frames with none and with three sit on either side of the
  // required count.
  int32_t RequiredTextureCount() override { return 1; }
  Oryol::Camera* GetCamera() override { return &camera; }
  bool OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>&, double) override { return true; }
  void OnInit() override { inits++; }
  void OnPreRender(const TargetRect&) override { preRenders++; }
  void OnPostRender() override { postRenders++; }
  // GetCamera hands out a pointer to this member, so it is valid only while the model lives.
  Oryol::OrthographicCamera camera;
  int inits = 0, preRenders = 0, postRenders = 0;
};

TEST(RenderModelGl, InitOnceAndFramesWithoutOrWithExtraPictures) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  CountingModel model;
  model.Init(rc.context());
  model.Init(rc.context());  // the same context: nothing again
  EXPECT_EQ(model.inits, 1);
  EXPECT_TRUE(model.IsInited());
  EXPECT_EQ(model.GetAppContext(), rc.context());

  auto frame = std::make_shared<FrameTextureData>();
  for (int pictures : {0, 0, 3}) {  // none: counts are not compared; more than needed: drawn
    // Growing the vector adds null entries, which is enough here because only their number matters
    // and this model's hooks read no picture.
    frame->imageTextures_.resize(pictures);
    model.UpdateMediaTexture(frame, 0);
    EXPECT_EQ(model.RenderScene(TargetRect(0, 0, 64, 32)), 0);
  }
  // One call of each hook per RenderScene, for the frames with 0, 0 and 3 pictures.
  EXPECT_EQ(model.preRenders, 3);
  EXPECT_EQ(model.postRenders, 3);
  rc.gfx()->CommitFrame();
}

TEST(PlaneStitchingRenderModelGl, UpdateModelRebuildsAndRefeedsTheFrame) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto model = std::make_shared<PlaneStitchingRenderModel>(T::PlaneEquirectangular(0));
  model->Init(rc.context());
  auto frame = Upload(rc, MarkedPanorama(64, 32));
  // The frame and then the rotation are given before the type changes, so the object built by
  // UpdateModel can get them only from what the model stored.
  model->UpdateMediaTexture(frame.data(), 1234.0);
  const glm::mat4 r = glm::rotate(glm::mat4(1.0f), 0.6f, glm::vec3(0, 1, 0));
  model->SetModelRotation(r);
  model->UpdateModel(T::PlaneMercator(0.9f, 0));
  // The cast gives null if the equirectangular object was kept instead of being replaced.
  auto mercator = std::dynamic_pointer_cast<MercatorPlaneRenderObject>(model->GetProjectionObject());
  ASSERT_TRUE(mercator);
  EXPECT_EQ(mercator->GetFrameTime(), 1234.0);  // the stored frame, fed at once
  // One child means the old object left the scene when the new one was added; otherwise both would
  // be drawn.
  EXPECT_EQ(model->GetScene().Children().size(), 1u);
  EXPECT_EQ(mercator->GetOrientationMatrix(), r);

  // the facing turn goes after the model rotation
  model->SetFacing(1);
  EXPECT_EQ(mercator->GetOrientationMatrix(), r * model->GetModelType().GetFacingRotationMatrix(1));
  EXPECT_EQ(model->GetFacing(), 1);
  model->SetModelRotation(glm::mat4(1.0f));
  // With the rotation back at identity only the facing turn is left, which shows that the two are
  // stored apart and combined again when either changes.
  EXPECT_EQ(mercator->GetOrientationMatrix(), model->GetModelType().GetFacingRotationMatrix(1));

}

TEST(PlaneStitchingRenderModelGlDeathTest, UpdateModelMisuseStopsTheProgram) {
  // a fresh process for each: a forked GL context would hang
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The context is created inside the statement so that it belongs to the child process. A changed
  // image layout is refused even on an inited model.
  EXPECT_DEATH(
      {
        RenderContext inner;
        auto m = std::make_shared<PlaneStitchingRenderModel>(T::PlaneEquirectangular(0));
        m->Init(inner.context());
        m->UpdateModel(T::PlaneEquirectangular(0, ImageLayout::RESPECTIVE_2_IMAGES));
      },
      "ImageLayout cannot be updated via UpdateModel\\(\\)! Create new RenderModel instead.");
  // No context is needed here, because the check for a missing Init stops the program first.
  EXPECT_DEATH(
      {
        PlaneStitchingRenderModel m(T::PlaneEquirectangular(0));
        m.UpdateModel(T::PlaneMercator(0.9f, 0));
      },
      "IsInited\\(\\)");
}

TEST(PlaneStitchingRenderModelGl, FramesBeforeInitAreIgnored) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto model = std::make_shared<PlaneStitchingRenderModel>(T::PlaneEquirectangular(0));
  auto frame = Upload(rc, MarkedPanorama(64, 32));
  testing::internal::CaptureStderr();
  // False means the frame was not passed on to an object, but the model still keeps it together
  // with its time of 7.0.
  EXPECT_FALSE(model->UpdateMediaTexture(frame.data(), 7.0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ignored"), std::string::npos);
  // Init feeds the stored frame to the new object
  model->Init(rc.context());
  EXPECT_EQ(model->GetProjectionObject()->GetFrameTime(), 7.0);
}

TEST(SphereRenderModelGl, AspectFollowsTheTargetAndStabilizationRebuildsPerFrameMeshes) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto model = std::make_shared<SphereRenderModel>(T::SphereEquirectangular(0));
  model->Init(rc.context());
  Oryol::RenderPassPool pool(rc.context(), 2);
  const Oryol::PooledPass pass = pool.Obtain(192, 108, false, false, Oryol::TextureWrapMode::ClampToEdge);
  rc.gfx()->BeginPass(pass.pass);
  // Renders without any frame having been fed. The aspect comes from this rectangle, 1920 / 1080 =
  // 1.7778, which may be larger than the pass itself.
  EXPECT_EQ(model->RenderScene(TargetRect(0, 0, 1920, 1080)), 0);
  EXPECT_FLOAT_EQ(model->GetCameraController()->GetAspect(), 1.7777778f);
  EXPECT_FLOAT_EQ(model->PreferredContentAspectRatio(), 1.7777778f);
  rc.gfx()->EndPass();
  pool.Release(pass);
  rc.gfx()->CommitFrame();

  // without per-frame meshes the switch keeps the object and reaches it
  const auto object = model->GetProjectionObject();
  model->SetStabilizer(std::make_shared<test::FixedStabilizer>(glm::mat4(1.0f)));
  model->SetStabilizationEnabled(true);
  EXPECT_EQ(model->GetProjectionObject(), object);
  EXPECT_EQ(object->GetStabilizerMode(), 1);
  // no sequence stabilizer: no camera correction
  EXPECT_EQ(object->GetCameraFollow(), 0);
  EXPECT_EQ(model->GetCameraController()->GetBaseOrientation(), glm::quat(1, 0, 0, 0));
  model->SetStabilizationEnabled(false);
  EXPECT_EQ(object->GetStabilizerMode(), 0);

  // a per-frame type: switching rebuilds the object with the other mesh
  model->UpdateModel(T::SphereStitching(TwoLenses(), true));
  EXPECT_TRUE(std::dynamic_pointer_cast<DoubleFisheyeRenderObject>(model->GetProjectionObject()));
  model->SetStabilizationEnabled(true);
  EXPECT_TRUE(std::dynamic_pointer_cast<DynamicVertexDoubleFisheyeRenderObject>(model->GetProjectionObject()));
  // The rebuilt object starts with the stabilizer mode already on, without another call to the
  // setter.
  EXPECT_EQ(model->GetProjectionObject()->GetStabilizerMode(), 1);
  model->SetStabilizationEnabled(false);
  EXPECT_TRUE(std::dynamic_pointer_cast<DoubleFisheyeRenderObject>(model->GetProjectionObject()));
  EXPECT_EQ(model->GetScene().Children().size(), 1u);
}

// A still gyro record: a sequence stabilizer whose data is ready at once.
std::shared_ptr<SequenceStabilizer> StillSequenceStabilizer(StabType type) {
  std::vector<RawGyroItem> items(2000);
  // The samples differ only in their time, which runs from 1000 to 4998 in steps of 2; the first
  // equals the 1000 passed to the record below.
  for (int i = 0; i < 2000; ++i) items[i] = RawGyroItem{1000 + 2 * i, {0, 0, 0}, {0, 0, -9.81}};
  auto gyro = std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_TUMI2_GYRO, 1000,
                                                 std::make_shared<MemoryBuffer<RawGyroItem>>(items));
  auto stab = std::make_shared<SequenceStabilizer>(gyro, type, kor::Stabilizer::KOR_AKF_FILTER);
  // The data is loaded here, before a model gets the stabilizer, so the correction cases do not
  // depend on loading that is still under way.
  EXPECT_TRUE(stab->LoadData());
  return stab;
}

TEST(SphereRenderModelGl, CameraCorrectionOnlyWhenAllConditionsHold) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  RenderModelType skipping = T::SphereStitching(TwoLenses(), false);
  skipping.SetSkipCameraCorrection(true);
  // The first row meets all the conditions and each later row breaks exactly one, so a failing row
  // names the condition that is not respected.
  struct Case {
    const char* what;
    RenderModelType type;
    bool enabled, sequence;
    StabType stabType;
    bool corrected;
  } cases[] = {
      {"all hold", T::SphereStitching(TwoLenses(), false), true, true, kFullDirectional, true},
      {"stabilization off", T::SphereStitching(TwoLenses(), false), false, true, kFullDirectional, false},
      {"not a sequence stabilizer", T::SphereStitching(TwoLenses(), false), true, false, kFullDirectional, false},
      {"type skips it", skipping, true, true, kFullDirectional, false},
      {"equirectangular input", T::SphereEquirectangular(0), true, true, kFullDirectional, false},
      {"still stabilization", T::SphereStitching(TwoLenses(), false), true, true, kStill, false},
  };
  auto frame = Upload(rc, MarkedPanorama(384, 192));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A new controller for each case keeps one case's base orientation out of the next.
    auto controller = std::make_shared<CameraController>(SphereViewMode::MakeDefaultMode(false));
    auto model = std::make_shared<SphereRenderModel>(k.type, controller, false);
    model->Init(rc.context());
    if (k.sequence) {
      model->SetStabilizer(StillSequenceStabilizer(k.stabType));
    } else {
      model->SetStabilizer(std::make_shared<test::FixedStabilizer>(glm::mat4(1.0f)));
    }
    model->SetStabilizationEnabled(k.enabled);
    // a base left over from an earlier frame; a new frame re-decides it
    controller->SetBaseOrientation(glm::angleAxis(0.3f, glm::vec3(1, 0, 0)));
    EXPECT_TRUE(model->UpdateMediaTexture(frame.data(), 500.0));
    Oryol::RenderPassPool pool(rc.context(), 2);
    const Oryol::PooledPass pass = pool.Obtain(64, 32, false, false, Oryol::TextureWrapMode::ClampToEdge);
    rc.gfx()->BeginPass(pass.pass);
    // The pixels are not read back; drawing is needed because the follow flag and the base
    // orientation are checked as the frame leaves them.
    EXPECT_EQ(model->RenderScene(TargetRect(0, 0, 64, 32)), 0);
    rc.gfx()->EndPass();
    pool.Release(pass);
    rc.gfx()->CommitFrame();
    EXPECT_EQ(model->GetProjectionObject()->GetCameraFollow(), k.corrected ? 1 : 0);
    EXPECT_EQ(model->GetStabilizerFeature().IsCameraCorrectionActive(), k.corrected);
    // Without correction the base must be exactly the identity, as it is reset and not computed.
    // The check after it takes the absolute value of w because q and -q are the same rotation.
    if (!k.corrected) EXPECT_EQ(controller->GetBaseOrientation(), glm::quat(1, 0, 0, 0));
    // a still camera needs no correction: the base is (near) the identity either way
    EXPECT_NEAR(std::fabs(controller->GetBaseOrientation().w), 1.0f, 1e-4f);
  }
}

TEST(PlaneRenderModelGl, AspectOfTheTurnedPicture) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  RenderModelType type(T::PLANE);
  type.planeRotationDegree = 90;
  auto model = std::make_shared<PlaneRenderModel>(type);
  // Without a frame the size is unknown, and 0 stands for no preference.
  EXPECT_EQ(model->PreferredContentAspectRatio(), 0.0f);
  // a 1920 x 1080 picture's texture record, stored before Init (the
  // object would sample it); the plain model takes its size from there
  rc.gfx()->PushResourceLabel();
  const Oryol::ResourceLabel label = rc.gfx()->PopResourceLabel();
  auto frame = std::make_shared<FrameTextureData>();
  auto entry = std::make_shared<ImageTextureData>();
  // The texture id is invalid, as only the size and rotation are read. The type's 90° swaps the
  // sides: 1080 / 1920 = 0.5625.
  entry->mediaTexture_ = std::make_shared<MediaTexture>(rc.gfx(), 1920, 1080, Oryol::Id::InvalidId(), label);
  frame->imageTextures_.push_back(entry);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(model->UpdateMediaTexture(frame, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ignored"), std::string::npos);
  EXPECT_FLOAT_EQ(model->PreferredContentAspectRatio(), 0.5625f);
  entry->mediaTexture_->SetRotation(90.0f);  // a turned picture, turned back by the type
  EXPECT_FLOAT_EQ(model->PreferredContentAspectRatio(), 1.7777778f);
  // a frame without pictures has no preference
  model->UpdateMediaTexture(std::make_shared<FrameTextureData>(), 0);
  EXPECT_EQ(model->PreferredContentAspectRatio(), 0.0f);

  // By now the stored frame is the empty one, so Init has no picture with an invalid texture id to
  // feed to the new object.
  model->Init(rc.context());
  EXPECT_FLOAT_EQ(model->GetProjectionObject()->GetPlaneRotation(), 90 * 0.017453292f);
  RenderModelType turned = type;
  turned.planeRotationDegree = 180;
  model->UpdateModel(turned);
  EXPECT_EQ(model->GetModelType().planeRotationDegree, 90);  // types equal but for it: kept
  EXPECT_FLOAT_EQ(model->GetProjectionObject()->GetPlaneRotation(), 90 * 0.017453292f);
}

}  // namespace zetrender

// The render model base without a render context: the content rectangle
// for each viewport mode, the texture-count check that skips a frame, and
// the flat panorama model's aspect ratios, screen mapping and type checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/MediaTextureGroup.h"
#include "CameraModel/FisheyeModel.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/SphereRenderModel.h"
#include "Core/AppContext.h"
#include "Engine/Control/InteractionDispatcher.h"
#include "Util/CameraController/CameraController.h"

namespace zetrender {
namespace {

using T = RenderModelType;

// A model whose aspect and texture count are set by the test, so the base class's own arithmetic
// and checks can be tried without a context. It has no camera, and the tests using it do not get
// as far as drawing.
class StubModel : public RenderModel {
 public:
  explicit StubModel(const RenderModelType& type, float aspect = 2.0f) : RenderModel(type), aspect(aspect) {}
  void UpdateModel(const RenderModelType&) override {}
  bool SupportModel(const RenderModelType&) override { return true; }
  int32_t RequiredTextureCount() override { return required; }
  Oryol::Camera* GetCamera() override { return nullptr; }
  float PreferredContentAspectRatio() override { return aspect; }
  bool OnUpdateMediaTexture(const std::shared_ptr<FrameTextureData>&, double) override { return true; }
  void OnInit() override {}
  void OnPreRender(const TargetRect&) override { preRenders++; }

  float aspect;
  // One more than FrameWith(1) supplies, which triggers the count mismatch.
  int32_t required = 2;
  int preRenders = 0;
};

// Stores the mode as given; it is translated for the model type only when ResolveViewportMode or
// GetContentRect is called.
RenderModelType WithViewport(T::Type kind, int32_t mode) {
  RenderModelType t(kind);
  t.SetViewportMode(mode);
  return t;
}

// The entries hold no media texture, so such a frame is good for counting only.
std::shared_ptr<FrameTextureData> FrameWith(int textures) {
  auto f = std::make_shared<FrameTextureData>();
  for (int i = 0; i < textures; i++) f->imageTextures_.push_back(std::make_shared<ImageTextureData>());
  return f;
}

std::shared_ptr<FisheyeModel> TwoLenses() {
  FisheyeImageModel lens = FisheyeImageModel::FromLensType(13);
  lens.width = 192;
  lens.height = 96;
  return std::make_shared<FisheyeModel>(std::vector<FisheyeImageModel>{lens, lens}, 10, (3 << 8) | 13);
}

void ExpectRect(const TargetRect& a, const TargetRect& b) {
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(a[i], b[i]) << i;
}

}  // namespace

TEST(RenderModelBase, ContentRectFitsFillsOrKeepsTheTarget) {
  const TargetRect square(0, 0, 1000, 1000);
  // Aspect is width over height. Fit at 2.0 gives 1000 / 2 = 500 rows starting at (1000 - 500) / 2
  // = 250; fill gives 2000 columns starting at -500. In the last row y = 0.75 snaps to 0, but the
  // height of 998.5 is 1.5 short of the target and stays.
  struct Case { T::Type kind; int32_t mode; float aspect; TargetRect expected; } cases[] = {
      {T::PLANE_EQUIRECTANGULAR, 1, 2.0f, {0, 250, 1000, 500}},     // fit: bars top and bottom
      {T::PLANE_EQUIRECTANGULAR, 1, 0.5f, {250, 0, 500, 1000}},     // fit: bars left and right
      {T::PLANE_EQUIRECTANGULAR, 3, 2.0f, {-500, 0, 2000, 1000}},   // fill: cropped left and right
      {T::PLANE_EQUIRECTANGULAR, 3, 0.5f, {0, -500, 1000, 2000}},
      {T::PLANE_EQUIRECTANGULAR, 2, 2.0f, square},                  // stretch
      {T::PLANE_EQUIRECTANGULAR, 1, 0.0f, square},                  // no preference
      {T::PLANE_EQUIRECTANGULAR, 0, 2.0f, {0, 250, 1000, 500}},     // 0: the model's default, fit
      {T::SPHERE_EQUIRECTANGULAR, 1, 2.0f, {0, 250, 1000, 500}},    // sphere fit is 11
      {T::SPHERE_EQUIRECTANGULAR, 2, 2.0f, square},                 // sphere stretch is 10
      // values within a pixel of the target's snap to it, each on its own
      {T::PLANE_EQUIRECTANGULAR, 1, 0.9997f, square},
      {T::PLANE_EQUIRECTANGULAR, 1, 1.0015f, {0, 0, 1000, 1000 / 1.0015f}},
  };
  for (const Case& k : cases) {
    StubModel m(WithViewport(k.kind, k.mode), k.aspect);
    ExpectRect(m.GetContentRect(square), k.expected);
  }
  StubModel sphere(WithViewport(T::SPHERE_EQUIRECTANGULAR, 2));
  // Sphere types have their own numbers for the same modes, so 1 and 2 are translated to 11 and
  // 10, while a plane type turns 0 into 1.
  EXPECT_EQ(sphere.ResolveViewportMode(), 10);
  StubModel sphereFit(WithViewport(T::SPHERE_EQUIRECTANGULAR, 1));
  EXPECT_EQ(sphereFit.ResolveViewportMode(), 11);
  StubModel plane(WithViewport(T::PLANE_EQUIRECTANGULAR, 0));
  EXPECT_EQ(plane.ResolveViewportMode(), 1);
}

TEST(RenderModelBase, TooFewTexturesSkipTheFrameWithAThrottledWarning) {
  StubModel m(RenderModelType(T::PLANE_EQUIRECTANGULAR));
  m.UpdateMediaTexture(FrameWith(1), 40.0);
  // The time is recorded even though the frame has too few textures to be drawn.
  EXPECT_EQ(m.GetTimestamp(), 40.0);
  std::vector<std::string> lines;
  // With one warning per 100 mismatches, 201 calls are the fewest that show the first warning and
  // two repeats.
  for (int i = 0; i < 201; i++) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.RenderScene(TargetRect(0, 0, 64, 32)), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    if (err.find("require texture count: 2, now have: 1") != std::string::npos) {
      // Stores the call's index, with a mark if the repeat prefix was printed, so one comparison
      // checks both when the warnings appear and how they are worded.
      lines.push_back(std::to_string(i) + (err.find("[repeat 100 times] ") != std::string::npos ? " repeat" : ""));
    }
  }
  // the first, the 101st and the 201st mismatch
  EXPECT_EQ(lines, (std::vector<std::string>{"0", "100 repeat", "200 repeat"}));
  EXPECT_EQ(m.preRenders, 0);  // nothing drawn
}

TEST(PlaneStitchingRenderModel, PreferredAspectByType) {
  RenderModelType dewarp1 = T::PlaneFisheyeDewarp(TwoLenses(), 0, false, 1);
  RenderModelType dewarp0 = T::PlaneFisheyeDewarp(TwoLenses(), 0, false, 0);
  // The Mercator width is 2 * pi and the height 2 * ln(2 + sqrt(3)) = 2.634, which gives 2.3855. A
  // second argument of 1 halves the width, and so the aspect, as it does for the equirectangular
  // type.
  struct Case { RenderModelType type; float aspect; } cases[] = {
      {T::PlaneMercator(1.0471976f, 0), float(2 * M_PI / (2 * std::log(2 + std::sqrt(3.0))))},
      {T::PlaneMercator(1.0471976f, 1), float(M_PI / (2 * std::log(2 + std::sqrt(3.0))))},
      {T::PlaneEquirectangular(0), 2.0f},
      {T::PlaneEquirectangular(1), 1.0f},
      {dewarp1, 1.0f},
      {dewarp0, 2.0f},
      {T::PlaneStitching(TwoLenses(), false), 2.0f},
  };
  for (const Case& k : cases) {
    // No Init is needed: the aspect follows from the type alone, without a frame or an object.
    PlaneStitchingRenderModel m(k.type);
    EXPECT_NEAR(m.PreferredContentAspectRatio(), k.aspect, 1e-5f) << k.type.GetDescription();
  }
  PlaneStitchingRenderModel mercator(T::PlaneMercator(1.0471976f, 0));
  // A plain decimal beside the formula above, so a slip made in both the formula and the model
  // would still be seen.
  EXPECT_NEAR(mercator.PreferredContentAspectRatio(), 2.386f, 1e-3f);
}

TEST(PlaneStitchingRenderModel, EquirectangularScreenMapping) {
  PlaneStitchingRenderModel m(T::PlaneEquirectangular(0));
  // A zero matrix would collapse any direction multiplied by it, so the results below could not
  // come out right if the rotation were applied.
  m.SetModelRotation(glm::mat4(0.0f));  // the mapping ignores the model rotation
  glm::vec2 s;
  // The direction +z lies on the seam and maps to the left edge, halfway down.
  ASSERT_TRUE(m.SphereToScreen(glm::vec3(0, 0, 1), s));
  EXPECT_NEAR(s.x, 0.0f, 1e-6f);
  EXPECT_NEAR(s.y, 0.5f, 1e-6f);
  glm::vec3 p;
  // A quarter of the width is a turn of 90° from +z, which leads to -x.
  ASSERT_TRUE(m.ScreenToSphere(glm::vec2(0.25f, 0.5f), p));
  EXPECT_NEAR(p.x, -1.0f, 1e-6f);
  EXPECT_NEAR(p.y, 0.0f, 1e-6f);
  EXPECT_NEAR(p.z, 0.0f, 1e-6f);
  ASSERT_TRUE(m.ScreenToSphere(glm::vec2(0.0f, 0.0f), p));  // the top row is the zenith
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
  // These points lie away from the seam and the poles, where one direction has more than one
  // screen position and the round trip need not return the same one.
  for (glm::vec2 uv : {glm::vec2(0.1f, 0.3f), glm::vec2(0.7f, 0.8f)}) {
    ASSERT_TRUE(m.ScreenToSphere(uv, p));
    ASSERT_TRUE(m.SphereToScreen(p, s));
    EXPECT_NEAR(s.x, uv.x, 1e-5f);
    EXPECT_NEAR(s.y, uv.y, 1e-5f);
  }
}

TEST(RenderModelDeathTest, UnsupportedTypesStopTheProgram) {
  // The constructors check the type themselves, so building the model is enough to stop the
  // program.
  EXPECT_DEATH(PlaneStitchingRenderModel m(T::SphereEquirectangular(0)), "SupportModel\\(type\\)");
  EXPECT_DEATH(SphereRenderModel m(T::PlaneEquirectangular(0)), "SupportModel\\(type\\)");
  // type 14 passes the model's check but no factory makes an object for it
  RenderModelType fourteen = T::PlaneStitching(TwoLenses(), false);
  fourteen.SetType(static_cast<T::Type>(14));
  // Built with a supported type outside the death statement, so only the CreateObject call can be
  // what stops the program.
  PlaneStitchingRenderModel m(T::PlaneStitching(TwoLenses(), false));
  EXPECT_TRUE(m.SupportModel(fourteen));
  EXPECT_DEATH(m.CreateObject(fourteen, false), "RenderModelType is Not fisheye object !!!");
}

TEST(RenderModelInteraction, FlatPanoramaDragTurnsTheModelThroughTheDispatcher) {
  Oryol::AppContext ctx;
  Oryol::InteractionDispatcher d{&ctx, false};
  d.Activate();
  PlaneStitchingRenderModel m(T::PlaneEquirectangular(0));
  m.AttachInteraction(&d);
  // Attaching registers the model's rotate controller as a default area; the area with a rectangle
  // appears only after AdjustInteractionArea.
  ASSERT_EQ(d.DefaultAreas().Size(), 1);
  EXPECT_EQ(d.DefaultAreas()[0], m.GetRotateController());
  m.AdjustInteractionArea(&d, glm::vec4(0, 0, 800, 400), 3);
  ASSERT_EQ(d.Areas().Size(), 1);
  EXPECT_EQ(d.Areas()[0].rect, glm::vec4(0, 0, 800, 400));

  // The start position stays at (400, 200), the centre of the area, so only the current position
  // decides how far the drag has gone.
  auto pan = [](int type, float x, float y) {
    Oryol::InputEvent e(0);
    e.Type = type;
    e.TouchPosition[0] = glm::vec2(x, y);
    e.TouchStartPosition[0] = glm::vec2(400, 200);
    return e;
  };
  // inactive until enabled
  d.OnInputEvent(pan(Oryol::InputEvent::PanningStarted, 400, 200));
  d.OnInputEvent(pan(Oryol::InputEvent::Panning, 600, 200));
  EXPECT_EQ(m.GetModelRotation(), glm::mat4(1.0f));
  m.EnableDragRotation();
  // The gesture is started again after enabling, so the drag does not rely on a start event that
  // came while rotation was off.
  d.OnInputEvent(pan(Oryol::InputEvent::PanningStarted, 400, 200));
  d.OnInputEvent(pan(Oryol::InputEvent::Panning, 600, 200));
  // Dragging 200 pixels across an area 800 wide is a quarter of its width and turns the model by
  // 90°, taking -z to +x.
  const glm::vec3 forward = glm::vec3(m.GetModelRotation() * glm::vec4(0, 0, -1, 0));
  EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
  EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
  // Detaching must clear both lists, or the dispatcher would keep pointers to a controller owned
  // by a model that may be gone.
  m.DetachInteraction(&d);
  EXPECT_EQ(d.Areas().Size(), 0);
  EXPECT_EQ(d.DefaultAreas().Size(), 0);
}

TEST(RenderModelInteraction, SphereModelRegistersItsControllerOnlyWhenAllowed) {
  Oryol::AppContext ctx;
  Oryol::InteractionDispatcher d{&ctx, false};
  SphereRenderModel own(T::SphereEquirectangular(0));
  own.AttachInteraction(&d);
  ASSERT_EQ(d.DefaultAreas().Size(), 1);
  // The controller is held as a CameraController but registered as an InteractionArea, so the
  // pointer is cast before the addresses are compared.
  EXPECT_EQ(d.DefaultAreas()[0], dynamic_cast<Oryol::InteractionArea*>(own.GetCameraController().get()));
  own.DetachInteraction(&d);
  EXPECT_EQ(d.DefaultAreas().Size(), 0);

  auto shared = std::make_shared<CameraController>(SphereViewMode::MakeDefaultMode(false));
  // The false keeps the passed-in controller out of the dispatcher; whoever shares it has to
  // register it if it is to receive input.
  SphereRenderModel eye(T::SphereEquirectangular(0), shared, false);
  eye.AttachInteraction(&d);
  EXPECT_EQ(d.DefaultAreas().Size(), 0);
  // the default controller starts in preset 0: 75 degrees, 0.6 from the centre
  EXPECT_NEAR(own.GetCameraController()->GetFov(), 1.3089969f, 1e-6f);
  EXPECT_NEAR(own.GetCameraController()->GetDistance(), 0.6f, 1e-6f);
}

}  // namespace zetrender

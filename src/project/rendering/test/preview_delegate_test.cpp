// The preview delegate on generated footage, run on a renderer that has not
// started (its render-thread steps called from the test): the render model
// for each kind of file and pano mode, the command batch order, the camera
// operations, the sphere's fov for the aspect ratio, gestures with the drag
// animation back to the keyframes, and the screenshot sizes.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <atomic>
#include <map>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "generator/generator.h"
#include "key_frame/key_frame.h"
#include "models/capture_options.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "project/items/project_source.h"
#include "project/rendering/project_render_delegate.h"
#include "project/rendering/test/preview_delegate_fixture.h"
#include "RenderModel/CompositeRenderModel.h"
#include "RenderModel/SphereRenderModel.h"
#include "Renderer/HybridRender.h"
#include "Stabilization/Stabilizer.h"
#include "Util/CameraController/CameraController.h"
#include "utilities/application_state.h"
#include "utilities/helpers.h"

namespace atelier {
namespace {

using preview_test::LinearPath;

using zetrender::RenderModelType;
// Degrees to radians, pi / 180. The camera controller works in radians, while limits and stored
// view values are written here in degrees.
constexpr double kDeg = 0.017453292519943295;

// Runs `body` and returns what it printed. All of stdout comes before all of stderr, so the order
// of the text says nothing about the order in time. Calls can't be nested, because gtest allows
// one capture per stream at a time.
std::string CaptureLog(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
}

// Generated once for the suite.
struct Footage {
  std::string dualFisheye;  // capture kind 1, 480 x 240
  std::string equirect;     // capture kind 3
  std::string zippa100;     // capture kind 2 at 100 fps
  std::string zippa60;
  std::string kelo;         // stereo (kelo_status_mode 1)
  std::string lensFile;     // one lens of a two-file recording: square
};

// Both are created in SetUpTestSuite and deleted in TearDownTestSuite, so they are valid inside
// the tests but not in static initializers.
QTemporaryDir* g_dir = nullptr;
Footage* g_footage = nullptr;

// Writes six frames of 240 lines without sound into the suite's directory. `edit` runs last and
// can override the defaults set before it, including the output path. A failed generation is
// recorded, but the path is still returned.
std::string Make(const std::string& name, const std::function<void(korv::GeneratorOptions&)>& edit) {
  korv::GeneratorOptions o;
  o.out = QDir(g_dir->path()).filePath(QString::fromStdString(name)).toStdString();
  o.height = 240;
  o.frames = 6;
  o.audio = false;
  o.thumbnail = false;
  o.truth = false;
  edit(o);
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return o.out;
}

class PreviewDelegateTest : public preview_test::PreviewDelegateFixture {
 protected:
  static void SetUpTestSuite() {
    g_dir = new QTemporaryDir();
    g_footage = new Footage;
    g_footage->dualFisheye = Make("fisheye.korv", [](korv::GeneratorOptions&) {});
    g_footage->equirect = Make("equirect.mp4", [](korv::GeneratorOptions& o) { o.kind = korv::FileKind::kEquirectVideo; });
    g_footage->zippa100 = Make("zippa100.korv", [](korv::GeneratorOptions& o) {
      o.camera_model = "Korvani Zippa";
      o.fps_num = 100;
    });
    g_footage->zippa60 = Make("zippa60.korv", [](korv::GeneratorOptions& o) {
      o.camera_model = "Korvani Zippa";
      o.fps_num = 60;
    });
    g_footage->kelo = Make("kelo.korv", [](korv::GeneratorOptions& o) {
      o.camera_model = "Korvani KELO";
      o.meta["kelo_status_mode"] = 1;
    });
    g_footage->lensFile = Make("VID_lens_00_1.korv", [](korv::GeneratorOptions& o) { o.lens_files = true; });
  }
  static void TearDownTestSuite() {
    delete g_footage;
    // Deleting the QTemporaryDir also removes the directory with the generated files.
    delete g_dir;
  }

};

TEST_F(PreviewDelegateTest, BuildsTheModelOfTheFileAndMode) {
  struct Case {
    const char* name;
    // A pointer to a member, so the table names a file of the footage and the path is looked up
    // when the case runs.
    std::string Footage::*file;
    int pano;  // -1: the default of the file
    bool preview;
    int type;
    int panoAfter;  // the stored last mode (4) for panoramas outside capture mode, else 0
  };
  const std::vector<Case> cases = {
      {"dual fisheye, flat", &Footage::dualFisheye, -1, false, RenderModelType::PLANE_STITCHING, 4},
      {"dual fisheye, sphere", &Footage::dualFisheye, 0, false, RenderModelType::SPHERE_STITCHING, 0},
      {"dual fisheye, capture mode", &Footage::dualFisheye, -1, true, RenderModelType::SPHERE_STITCHING, 0},
      {"equirect, flat", &Footage::equirect, -1, false, RenderModelType::PLANE, 4},
      {"equirect, capture mode", &Footage::equirect, -1, true, RenderModelType::SPHERE_EQUIRECTANGULAR, 0},
      {"equirect, sphere", &Footage::equirect, 0, false, RenderModelType::SPHERE_EQUIRECTANGULAR, 0},
      {"Zippa at 100 fps", &Footage::zippa100, -1, false, RenderModelType::PLANE, 0},
      {"Zippa at 60 fps", &Footage::zippa60, -1, false, RenderModelType::SPHERE_FISHEYE_DEWARP, 0},
  };
  for (const Case& c : cases) {
    // A fresh delegate for each case: a pano or preview mode left by the case before would change
    // which model is built.
    Reset();
    const std::string& path = (*g_footage).*(c.file);
    Preview(path);
    delegate_->SetPreviewModeEnabled(c.preview);
    RunFrame();  // the rebuild of the mode change finds no asset yet
    Frame(path, 0);
    if (c.pano >= 0) {
      // The mode change is queued, so the model has its new type only after the next RunFrame().
      // Cases with -1 skip this and check the model built by the first frame group.
      delegate_->SetPanoMode(c.pano);
      RunFrame();
    }
    EXPECT_EQ(RootType(), c.type) << c.name;
    EXPECT_EQ(delegate_->GetPanoMode(), c.panoAfter) << c.name;
  }
}

TEST_F(PreviewDelegateTest, StereoFootageGetsACompositeAndSquareLensesTheirOwnLayout) {
  Preview(g_footage->kelo);
  Frame(g_footage->kelo, 0);
  ASSERT_TRUE(delegate_->GetRootModel());
  EXPECT_TRUE(delegate_->GetRootModel()->AsComposite());

  Reset();
  Preview(g_footage->lensFile);
  Frame(g_footage->lensFile, 0);
  ASSERT_TRUE(delegate_->GetRootModel());
  // A square frame is taken as one lens of a pair, so the model expects two images. The 2:1 frame
  // of the dual-fisheye file below holds both lenses side by side and gets the merged layout.
  EXPECT_EQ(delegate_->GetRootModel()->GetModelType().GetImageLayout(), zetrender::ImageLayout::RESPECTIVE_2_IMAGES);
  Reset();
  Preview(g_footage->dualFisheye);
  Frame(g_footage->dualFisheye, 0);
  EXPECT_EQ(delegate_->GetRootModel()->GetModelType().GetImageLayout(), zetrender::ImageLayout::HORIZONTAL_MERGED);
}

TEST_F(PreviewDelegateTest, PanoModeChangesRebuildOnlyAcrossTheFlatMode) {
  Preview(g_footage->dualFisheye);
  Frame(g_footage->dualFisheye, 0);
  // The file starts in the flat mode, so going to 0 already replaces the model. The sphere used
  // for the comparisons is therefore fetched after this frame.
  delegate_->SetPanoMode(0);
  RunFrame();
  // Holding this reference keeps the old model alive, so a rebuilt one can't land on the same
  // address and pass for it in the pointer comparisons.
  const auto sphere = delegate_->GetRootModel();
  ASSERT_EQ(RootType(), RenderModelType::SPHERE_STITCHING);
  ASSERT_TRUE(Controller());
  EXPECT_EQ(Controller()->GetModeType(), 0) << "the default preset";

  delegate_->SetPanoMode(2);
  RunFrame();
  EXPECT_EQ(delegate_->GetRootModel(), sphere) << "0 to 2: the outside preset on the same model";
  EXPECT_EQ(Controller()->GetModeType(), 3);
  EXPECT_FLOAT_EQ(Controller()->GetLimits().distance.max, 1.8f);

  delegate_->SetPanoMode(1);
  RunFrame();
  EXPECT_EQ(Controller()->GetModeType(), 2) << "the top-down mode built here";
  EXPECT_FLOAT_EQ(Controller()->GetLimits().fov.max, float(150 * kDeg));

  delegate_->SetPanoMode(4);
  RunFrame();
  // Mode 4 needs a plane instead of a sphere, so here the model has to be replaced, and there is
  // no sphere or camera controller until the mode is left again.
  EXPECT_NE(delegate_->GetRootModel(), sphere);
  EXPECT_EQ(RootType(), RenderModelType::PLANE_STITCHING);
  EXPECT_FALSE(delegate_->GetSphereModel());
  delegate_->SetPanoMode(0);
  RunFrame();
  EXPECT_EQ(RootType(), RenderModelType::SPHERE_STITCHING);
}

TEST_F(PreviewDelegateTest, ABatchRunsHighestFirstAndAGroupWithoutAnAssetEmptiesIt) {
  Preview(g_footage->dualFisheye);
  Frame(g_footage->dualFisheye, 0);
  std::vector<int> applied;
  // Records the kinds in the order the frame applies them, not in the order they were queued.
  delegate_->SetCommandObserver([&](int32_t kind) { applied.push_back(kind); });
  delegate_->SetLogoPath("/nowhere/logo.png");
  delegate_->SetStabilizationEnabled(true);
  delegate_->SetPanoMode(0);
  delegate_->SetLogoEnabled(true);
  delegate_->SetLogoEnabled(false);
  delegate_->ReloadOffset();
  delegate_->UpdateProjection();
  delegate_->RebuildRenderModel();
  delegate_->SetPreviewModeEnabled(false);  // unchanged: nothing queued
  RunFrame();
  // The eight calls that change something end as five commands, sorted from the highest kind to
  // the lowest whatever the order of the calls. Requests of the same kind are merged, so a command
  // reads the state as it stands when the frame runs. That is why the logo ends up off.
  EXPECT_EQ(applied, (std::vector<int>{13, 12, 4, 2, 1}));
  EXPECT_FALSE(delegate_->IsLogoEnabled()) << "switched on and off before the frame: off";
  EXPECT_EQ(delegate_->GetLogoPath(), "/nowhere/logo.png");
  EXPECT_EQ(delegate_->PendingCommands(), 0u);

  // The same asset and file again with preview mode off: the camera stays.
  delegate_->SetPanoMode(0);
  RunFrame();
  // The view is written between Lock() and Unlock(), as the controller is shared with the render
  // thread in a running renderer.
  Controller()->Lock();
  Controller()->SetViewAngle(0.5f, 0.25f, 0.0f, 0.6f);
  Controller()->Unlock();
  Frame(g_footage->dualFisheye, 40);
  EXPECT_FLOAT_EQ(Controller()->GetYaw(), 0.5f);

  // An untagged frame group carries neither asset nor url. The delegate must then let go of the
  // asset it had, not go on drawing the old file.
  std::string log = CaptureLog([&] { Frame(g_footage->dualFisheye, 80, false); });
  EXPECT_NE(log.find("Rendering asset is empty!"), std::string::npos) << log;
  EXPECT_FALSE(delegate_->GetAsset());
}

TEST_F(PreviewDelegateTest, StabilizationTypeFollowsTheLockAndTheKind) {
  auto settings = Preview(g_footage->dualFisheye);
  // These are the settings of the previewed file's own group, the project the delegate reads, so
  // changing them here reaches it without another call.
  settings->getStitchingPrefs()->stabilization_enabled = true;
  Frame(g_footage->dualFisheye, 0);
  ASSERT_TRUE(delegate_->GetStabilizer());
  delegate_->SetStabilizationEnabled(true);
  RunFrame();
  EXPECT_EQ(delegate_->GetStabilizer()->GetStabType(), zetrender::kStill) << "a 360 video without the lock";
  settings->getStitchingPrefs()->directional_lock = true;
  delegate_->SetLockDirection(false);  // the project's lock wins
  RunFrame();
  EXPECT_TRUE(delegate_->IsLockDirection());
  EXPECT_EQ(delegate_->GetStabilizer()->GetStabType(), zetrender::kZDirectional);
}

TEST_F(PreviewDelegateTest, CameraOperationsKeepLimitsAndTheSphereFovFollowsTheAspect) {
  auto settings = Preview(g_footage->dualFisheye);
  Frame(g_footage->dualFisheye, 0);
  delegate_->SetPanoMode(0);
  RunFrame();
  ASSERT_TRUE(Controller());
  // The values are chosen so that each can be told apart when read back. The controller ends up
  // with roll 0 although 0.4 was passed.
  delegate_->ApplyCamera(0.3f, 0.2f, 0.4f, 1.0f, 0.5f);
  // A negative value means leave as it is, so the fov stays 1.0 and the distance 0.5.
  delegate_->SetFovAndDistance(-1, -1);
  EXPECT_FLOAT_EQ(Controller()->GetFov(), 1.0f);
  EXPECT_FLOAT_EQ(Controller()->GetDistance(), 0.5f);
  EXPECT_FLOAT_EQ(Controller()->GetYaw(), 0.3f);
  EXPECT_FLOAT_EQ(Controller()->GetRoll(), 0.0f);
  delegate_->SetFovAndDistance(1.2f, 5.0f);
  EXPECT_FLOAT_EQ(Controller()->GetDistance(), 1.8f) << "capped at the controller's maximum";
  EXPECT_FLOAT_EQ(Controller()->GetFov(), 1.2f);

  // The base keyframe's fov and distance through commands 8 and 9.
  KeyFrame base(QStringLiteral("point0"), 0, SphericalRenderInfo());
  SphericalRenderInfo camera;
  camera.fov = 1.1;
  camera.distance = 0.9;
  base.SetCamera(camera);
  // A single keyframe without transitions is enough to be the base keyframe.
  settings->getTimelineModel()->recording.SetKeyframes({}, {std::make_shared<KeyFrame>(base)});
  // The 99 must not reach the camera: with a base keyframe in the recording, its fov of 1.1 and
  // distance of 0.9 are applied instead.
  delegate_->SetFov(99.0f);
  RunFrame();
  EXPECT_FLOAT_EQ(Controller()->GetFov(), 1.1f);
  EXPECT_FLOAT_EQ(Controller()->GetDistance(), 0.9f);

  // 9:16: the vertical fov of the horizontal default.
  settings->getTimelineModel()->aspect_type = 2;
  delegate_->UpdateAspectRatio();
  RunFrame();
  const double f = meta_->GetViewDefaults().fov;
  // The tangent of the half angle grows by 16/9, not the angle. A default of 60 degrees would
  // become 2 * atan(0.577 * 1.778), about 91.5 degrees. The upper limit checked next stays at the
  // metadata's own maximum and isn't scaled.
  EXPECT_NEAR(Controller()->GetFov(), 2 * std::atan(std::tan(f / 2) * 16.0 / 9.0), 1e-5);
  EXPECT_FLOAT_EQ(Controller()->GetLimits().fov.max, float(meta_->GetViewDefaults().max_fov));

  // Command 14: the project's stored view values.
  auto& t = *settings->getTimelineModel();
  // The project stores angles in degrees and the controller takes radians. The distance has a
  // scale of its own: 400 comes out as 0.5.
  t.view_yaw = 30;
  t.view_pitch = -10;
  t.view_roll = 5;
  t.view_vertical_fov = 60;
  t.view_distance = 400;
  delegate_->ApplyViewValues();
  RunFrame();
  EXPECT_NEAR(Controller()->GetYaw(), 30 * kDeg, 1e-6);
  EXPECT_NEAR(Controller()->GetPitch(), -10 * kDeg, 1e-6);
  EXPECT_NEAR(Controller()->GetRoll(), 5 * kDeg, 1e-6);
  EXPECT_NEAR(Controller()->GetFov(), 60 * kDeg, 1e-6);
  EXPECT_FLOAT_EQ(Controller()->GetDistance(), 0.5f);

  // The keyframe takes the time it is given and the camera as it is now, so it must show the view
  // applied just above.
  const auto keyframe = delegate_->GetCameraKeyframe(1234);
  EXPECT_EQ(keyframe->GetTime(), 1234u);
  EXPECT_NEAR(keyframe->GetCamera().pan, 30 * kDeg, 1e-6);
  EXPECT_NEAR(keyframe->GetCamera().distance, 0.5, 1e-6);
}

// Keyframes: pan 0 at 0 s, pan 1 at 20 s, linear.

TEST_F(PreviewDelegateTest, AGestureHoldsTheUsersViewThenBlendsBackToTheKeyframes) {
  auto settings = Preview(g_footage->dualFisheye);
  // Along this path pan is the time in ms / 20000: 0.5 at 10 s, 0.65 at 13 s. The expected values
  // below come from this.
  LinearPath(settings->getTimelineModel()->recording);
  const auto& path = g_footage->dualFisheye;
  delegate_->SetPreviewModeEnabled(true);
  Frame(path, 0);
  RunFrame();
  delegate_->SetPlaying(true);
  Frame(path, 10000);
  RunFrame();
  ASSERT_TRUE(Controller());
  EXPECT_NEAR(Controller()->GetYaw(), 0.5, 1e-4) << "following the keyframes";

  // The user turns the view to pan -0.5.
  Controller()->Lock();
  Controller()->SetViewAngle(-0.5f, 0.0f, 0.0f, 0.6f);
  Controller()->Unlock();
  // Tells the delegate that the user moved the view. It comes after SetViewAngle, so that pan -0.5
  // is the view to hold and to blend from.
  delegate_->OnCameraControllerChanged(Controller().get());
  const auto drag = delegate_->GetDragAnimation();
  ASSERT_TRUE(drag);
  std::map<int, double> yaw;
  // The gesture at 10000 holds for 1000 ms and then blends for 2000 ms. So 10900 is still in the
  // hold, 12000 is the middle of the blend, and by 13100 the animation is over. Time advances
  // through the frame groups, so no real waiting is needed.
  for (int t = 10000; t <= 14000; t += 100) {
    Frame(path, t);
    RunFrame();
    yaw[t] = Controller()->GetYaw();
  }
  EXPECT_NEAR(yaw[10900], -0.5, 1e-4) << "held";
  // Halfway between the user's view and the keyframe camera at 13 s (0.65).
  EXPECT_NEAR(yaw[12000], (-0.5 + 0.65) / 2, 1e-3);
  EXPECT_NEAR(yaw[13100], 0.655, 1e-3) << "the keyframes lead again";
  EXPECT_FALSE(delegate_->GetDragAnimation());

  // A second gesture 500 ms into the hold keeps the animation; one in the
  // blend replaces it.
  delegate_->OnCameraControllerChanged(Controller().get());
  // The last frame was at 14000, so the hold of this animation lasts until 15000. The reference
  // also keeps it alive for the pointer comparisons.
  const auto first = delegate_->GetDragAnimation();
  Frame(path, 14500);
  delegate_->OnCameraControllerChanged(Controller().get());
  EXPECT_EQ(delegate_->GetDragAnimation(), first);
  EXPECT_EQ(first->Elapsed(), 0) << "the hold restarts";
  // The hold was restarted at 14500, so 16000 is 1500 ms in and past the 1000 ms hold. A gesture
  // in the blend has to start from the view reached so far, which takes a new animation.
  Frame(path, 16000);
  delegate_->OnCameraControllerChanged(Controller().get());
  EXPECT_NE(delegate_->GetDragAnimation(), first);

  // Selecting a keyframe drops the gesture's animation and re-applies the
  // keyframes; clearing the selection queues nothing.
  const size_t queued = delegate_->PendingCommands();
  delegate_->SetKeyframeSelected(false);
  EXPECT_TRUE(delegate_->GetDragAnimation());
  EXPECT_EQ(delegate_->PendingCommands(), queued);
  delegate_->SetKeyframeSelected(true);
  EXPECT_FALSE(delegate_->GetDragAnimation());
  EXPECT_EQ(delegate_->PendingCommands(), queued + 1);

  // With keyframes selected a gesture only reports the view.
  delegate_->StopDragAnimation();
  QSignalSpy spy(delegate_.get(), &ProjectRenderDelegate::cameraTransformChanged);
  // The selection that counts for a gesture is the one in ApplicationState, not the
  // SetKeyframeSelected() call above.
  ApplicationState::Instance().SetKeyframeSelection({QStringLiteral("point1")});
  delegate_->OnCameraControllerChanged(Controller().get());
  EXPECT_EQ(spy.count(), 1);
  EXPECT_FALSE(delegate_->GetDragAnimation());
  EXPECT_NEAR(spy.first().first().value<SphericalRenderInfo>().pan, Controller()->GetYaw(), 1e-6);
}

// Paused in the reframing mode on the camera path's view: a rebuilt model
// (a lens-offset reload, a projection change) and new sphere limits (an
// aspect-ratio change) keep that view instead of the preset's level one.
TEST_F(PreviewDelegateTest, ReframingKeepsThePathsViewThroughRebuilds) {
  auto settings = Preview(g_footage->dualFisheye);
  LinearPath(settings->getTimelineModel()->recording);
  const auto& path = g_footage->dualFisheye;
  delegate_->SetPreviewModeEnabled(true);
  // Builds the model away from the tested position, so the view at 10000 must come from following
  // the path and not from the first build.
  Frame(path, 9000);
  RunFrame();
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"ReloadOffset", [&] { delegate_->ReloadOffset(); }},
      {"UpdateProjection", [&] { delegate_->UpdateProjection(); }},
      {"UpdateAspectRatio", [&] { delegate_->UpdateAspectRatio(); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Play is never started here. Going back to 10000 before each change puts the camera on the
    // path at pan 0.5, whatever the change before it left behind.
    Frame(path, 10000);
    RunFrame();
    ASSERT_TRUE(Controller());
    ASSERT_NEAR(Controller()->GetYaw(), 0.5, 1e-4) << "following the keyframes";
    const auto model = delegate_->GetRootModel();
    change();
    RunFrame();
    // An aspect-ratio change sets new limits on the existing sphere, so a new model is required
    // just for the other two.
    if (std::string(what) != "UpdateAspectRatio") EXPECT_NE(delegate_->GetRootModel(), model) << "rebuilt";
    ASSERT_TRUE(Controller());
    EXPECT_NEAR(Controller()->GetYaw(), 0.5, 1e-4);
  }
}

TEST_F(PreviewDelegateTest, PausedGestureBlendsAtOnceWhenPlayResumes) {
  auto settings = Preview(g_footage->dualFisheye);
  LinearPath(settings->getTimelineModel()->recording);
  const auto& path = g_footage->dualFisheye;
  delegate_->SetPreviewModeEnabled(true);
  Frame(path, 0);
  RunFrame();
  Frame(path, 4000);
  RunFrame();
  Controller()->Lock();
  Controller()->SetViewAngle(0.8f, 0.0f, 0.0f, 0.6f);
  Controller()->Unlock();
  delegate_->OnCameraControllerChanged(Controller().get());
  // The frame time stands still while paused, so however often the frame is drawn, the hold must
  // not run out and pull the view back.
  for (int t = 0; t < 3; ++t) {
    Frame(path, 4000);
    RunFrame();
  }
  EXPECT_NEAR(Controller()->GetYaw(), 0.8, 1e-4) << "paused: the user's view stays";
  delegate_->SetPlaying(true);
  // Starting to play skips the hold: the animation is set to its end, 1000 ms, and the next frame
  // already blends.
  EXPECT_EQ(delegate_->GetDragAnimation()->Elapsed(), 1000);
  // One second of play takes the animation from 1000 to 2000 ms, the middle of a blend that ends
  // at 3000. Halfway between 0.8 and 0.3 is 0.55.
  Frame(path, 5000);
  RunFrame();
  // Target: the keyframes at 4000 - 1000 + 3000 = 6000 ms, pan 0.3.
  EXPECT_NEAR(Controller()->GetYaw(), (0.8 + 0.3) / 2, 1e-3);
}

TEST_F(PreviewDelegateTest, ScreenshotSizes) {
  // With no metadata, asset or project to measure, the size falls back to a fixed one.
  EXPECT_EQ(ProjectRenderDelegate::ScreenshotSize(nullptr, nullptr, nullptr, 0), std::make_pair(1920, 1080));
  struct Case {
    std::string Footage::*file;
    int mode;
    std::pair<int, int> size;
  };
  auto settings = std::make_shared<ProjectSettings>();
  const auto kestra = MetadataCache::Instance().Get(QString::fromStdString(g_footage->dualFisheye));
  const std::vector<Case> cases = {
      {&Footage::dualFisheye, 0, {480, 240}},
      {&Footage::lensFile, 0, {480, 240}},  // a square frame: twice as wide
      {&Footage::zippa60, 0, {1920, 1280}},
      {&Footage::dualFisheye, 1,
       AspectRatio::GetTargetResolution(kestra->GetAsset()->GetCameraModel(), int(settings->getTimelineModel()->aspect_type),
                                        true, true)},
  };
  for (const Case& c : cases) {
    const auto meta = MetadataCache::Instance().Get(QString::fromStdString((*g_footage).*(c.file)));
    EXPECT_EQ(ProjectRenderDelegate::ScreenshotSize(meta, meta->GetAsset(), settings, c.mode), c.size)
        << (*g_footage).*(c.file);
  }
  // A Kelo frame (480 x 240) follows the project's projection layout.
  const auto kelo = MetadataCache::Instance().Get(QString::fromStdString(g_footage->kelo));
  // The sizes in the table are worked out from this frame size, so stop here if the generated
  // footage differs.
  ASSERT_EQ(std::make_pair(kelo->GetAsset()->GetWidth(), kelo->GetAsset()->GetHeight()), std::make_pair(480, 240));
  // From 480 x 240, 0x04 and 0x08 halve the width and double the height, 0x10 and 0x20 double just
  // the height, and 0x01 and 64 leave the frame as it is.
  const std::vector<std::pair<uint32_t, std::pair<int, int>>> layouts = {
      {0x04, {240, 480}}, {0x08, {240, 480}}, {0x10, {480, 480}}, {0x20, {480, 480}}, {0x01, {480, 240}}, {64, {480, 240}}};
  for (const auto& [layout, size] : layouts) {
    settings->getStitchingPrefs()->projection_layout = layout;
    EXPECT_EQ(ProjectRenderDelegate::ScreenshotSize(kelo, kelo->GetAsset(), settings, 0), size) << "layout " << layout;
  }
  EXPECT_EQ(ProjectRenderDelegate::ScreenshotSize(kelo, kelo->GetAsset(), nullptr, 0), std::make_pair(480, 240))
      << "no project: the frame's own size";
  // Nothing to take without an asset.
  delegate_->TakeScreenShot(QDir(g_dir->path()).filePath("none.png").toStdString());
  RunFrame();
  EXPECT_FALSE(QFileInfo::exists(QDir(g_dir->path()).filePath("none.png")));
}

}  // namespace
}  // namespace atelier

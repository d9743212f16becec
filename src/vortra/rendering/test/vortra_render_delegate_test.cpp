// The render delegate of auto-tracking clips: in the export form each new
// frame group turns a sphere model's camera onto the tracked subject (the
// red cap of a generated clip sits at the view's centre on every frame);
// on screen a screenshot is written at the auto-tracking export size.

#include "vortra/rendering/vortra_render_delegate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include "Core/private/qt/oryolWidget.h"
#include "Core/test/qt_test_main.h"
#include "Engine/Render/OffscreenEnv.h"
#include "RenderModel/SphereRenderModel.h"
#include "Renderer/HybridRender.h"
#include "Renderer/OffscreenRender.h"
#include "Source/Source.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "exporter/export_records.h"
#include "generator/objects.h"
#include "models/project_settings.h"
#include "video/single_video_reader.h"
#include "vortra/tracker/abstract_analyzer.h"

namespace {

using atelier::VorTraRenderDelegate;

// The track of a cap from the generator's truth: the view of its centre
// at every frame (render frame: d = (g.y, g.z, g.x) of the generator's g).
atelier::TracksObjectPtr TrackOfCap(const korv::CapTruth& cap, double fps) {
  auto track = std::make_shared<atelier::TracksObject>();
  track->ti = 1;
  for (size_t i = 0; i < cap.frames.size(); ++i) {
    const cv::Vec3d g = cap.frames[i].world;
    // With these angles, anglesToDirection gives back (g[1], g[2], g[0]) for a unit g, the
    // render-frame direction named above. The clamp matters because rounding can leave g[2]
    // slightly beyond 1, where acos returns NaN.
    const double azimuth = std::atan2(-g[1], g[0]), polar = std::acos(std::max(-1.0, std::min(1.0, g[2])));
    auto state = std::make_shared<atelier::ObjectState>();
    // Rounded to whole milliseconds: at 30 fps frames 0 to 3 get 0, 33, 67 and 100.
    state->t = std::llround(1000.0 * static_cast<double>(i) / fps);
    state->o = atelier::viewOrientationOfAngles(azimuth, polar);
    track->ss.push_back(state);
  }
  track->tsc = static_cast<int32_t>(track->ss.size());
  // front and back need at least one state, so the cap must come with at least one frame.
  track->st = track->ss.front()->t;
  track->et = track->ss.back()->t;
  return track;
}

// The bounds are loose, so the red may come out of decoding and sampling a little off. Alpha is
// not looked at.
bool IsRed(const uint8_t* rgba) { return rgba[0] > 180 && rgba[1] < 90 && rgba[2] < 90; }

TEST(VorTraRenderDelegate, ExportFormTurnsTheCameraOntoTheSubjectEveryFrame) {
  const char* path = std::getenv("VORTRA_CAPS");
  ASSERT_NE(nullptr, path);
  std::vector<korv::CapTruth> caps;
  std::string error;
  // The truth file lies beside the clip, under the clip's full name with ".truth.json" appended.
  ASSERT_TRUE(korv::LoadCapTruth(std::string(path) + ".truth.json", &caps, &error)) << error;
  ASSERT_EQ("red", caps[0].colour);
  // The 30.0 has to be the clip's real frame rate. With another value the track's state times
  // would drift away from the times the reader reports, and the camera would lag or lead the cap.
  const auto track = TrackOfCap(caps[0], 30.0);

  Oryol::OffscreenEnv env(nullptr);
  ASSERT_TRUE(env.IsValid());
  constexpr int kW = 192, kH = 108;
  auto render = std::make_shared<zetrender::OffscreenRender>(kW, kH, true);
  render->SetPreferOryolTextureReader(true);
  render->Init(env.GetAppContext(), nullptr);
  auto model = std::make_shared<zetrender::SphereRenderModel>(zetrender::RenderModelType::SphereEquirectangular(0));
  render->SetRootRenderModel(model);
  // With a null item the constructor skips the project lookup; the camera needs only the renderer
  // and the track.
  auto delegate = std::make_shared<VorTraRenderDelegate>(render, track, nullptr);
  zetrender::SequenceSource source(false);
  source.appContext = env.GetAppContext();
  source.Init();
  // The source gets a raw pointer. It is declared after the delegate and so is destroyed before
  // it.
  source.SetListener(delegate.get());

  kor::SingleVideoReader reader(path, 0, track->et, 0, false);
  ASSERT_FALSE(reader.Init(kor::VideoReaderConfig{true, false, 0.8f, 2.0f}));
  int frames = 0, centred = 0;
  for (int n = 0;; ++n) {
    std::shared_ptr<kor::MediaUnit> unit;
    ASSERT_FALSE(reader.ReadUnit(unit));
    // A null unit without an error is the end of the range.
    if (!unit) break;
    // One unit in ten is drawn, which keeps the test short while still covering the whole track.
    if (n % 10 != 0 || unit->samples.empty()) continue;
    // This stamp is the time the delegate is expected to report after the update, and so the time
    // at which it looks up the track.
    for (auto& sample : unit->samples) sample->GetMeta()->sampleTimeMs = static_cast<double>(unit->time);
    source.FeedSampleGroup(std::make_shared<kor::VideoSampleGroup>(unit->samples));
    ASSERT_TRUE(source.PrepareAndCheckUpdate());
    source.Update();  // tells the delegate, which turns the camera
    EXPECT_EQ(unit->time, delegate->GetCurrentFrameTime());
    // The textures are handed over after Update, so the camera already points at this frame's
    // subject when RenderToSample draws.
    render->UpdateFrameGroup(source.GetMediaTextureGroup());
    auto out = std::make_shared<kor::MediaSample>(kor::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32));
    ASSERT_TRUE(render->RenderToSample(out));
    env.RunLoops();
    const AVFrame* f = out->GetFrame().get();
    ++frames;
    // The centre pixel is row 54, column 96, thus 54 * linesize + 384 bytes into the plane. The
    // row step is linesize and not 192 * 4, since rows may be padded.
    if (IsRed(f->data[0] + (kH / 2) * f->linesize[0] + (kW / 2) * 4)) ++centred;
    else ADD_FAILURE() << "frame " << n << " at " << unit->time << " ms: the centre is not red";
  }
  // Fifteen checks need at least 141 units (n = 0, 10, ..., 140). Without this bound a reader that
  // ends at once would pass with 0 of 0 frames centred.
  EXPECT_GE(frames, 15);
  EXPECT_EQ(frames, centred);
  // The source and the model let go of their resources before the renderer shuts down, and env,
  // declared first, outlives them all.
  source.Deinit();
  render->SetRootRenderModel(nullptr);
  model.reset();
  render->Deinit();
  env.RunLoops();
}

TEST(VorTraRenderDelegate, ViewsOutsideTheTrackAndWithoutRenderer) {
  auto track = std::make_shared<atelier::TracksObject>();
  track->st = 1000;
  track->et = 2000;
  auto state = std::make_shared<atelier::ObjectState>();
  state->t = 1000;
  // Azimuth 0 and polar angle pi/2 give the direction (0, 0, 1), straight behind the forward axis,
  // hence the half turn checked below.
  state->o = atelier::viewOrientationOfAngles(0.0, M_PI / 2);
  track->ss = {state};
  const VorTraRenderDelegate thumbnails(std::shared_ptr<zetrender::HybridRender>(), track);
  // 999 is one millisecond before the track starts.
  EXPECT_EQ(glm::mat4(1.0f), thumbnails.viewMatrixAt(999));
  // 1500 lies inside the track but has no state of its own; the single state at 1000 is expected
  // to answer for it.
  const glm::mat4 m = thumbnails.viewMatrixAt(1500);
  EXPECT_NEAR(-1.0f, m[0][0], 1e-5f);  // a half turn about the vertical
  EXPECT_NEAR(-1.0f, m[2][2], 1e-5f);
  // A screenshot needs the on-screen renderer.
  VorTraRenderDelegate none(std::shared_ptr<zetrender::HybridRender>(), track);
  // TakeScreenShot returns before it stores the path, which is why the path stays empty.
  none.TakeScreenShot(testing::TempDir() + "/vortra_none.png");
  EXPECT_TRUE(none.screenShotPath().isEmpty());
}

TEST(VorTraRenderDelegate, SavingToANameWithoutImageFormatFailsAndLogs) {
  auto frame = kor::NewVideoAVFrame(8, 4, AV_PIX_FMT_RGBA, 32);
  // The image format is taken from the suffix, and no image writer goes by this one, so the save
  // fails whether or not the folder is writable.
  const QString bad = QString::fromStdString(testing::TempDir()) + "/vortra_shot.notanimage";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(VorTraRenderDelegate::SaveFrame(frame, bad));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("Failed to save screen shot: " + bad.toStdString())) << log;
  // A null frame is turned down before any image is made, and without a log line.
  EXPECT_FALSE(VorTraRenderDelegate::SaveFrame(nullptr, bad));
}

// Runs the Qt event loop in slices of up to 5 ms until `done` holds or the limit has passed.
// `done` is asked once more at the end, so it must be repeatable, and a condition met in the last
// slice still counts.
template <typename F>
bool PumpUntil(F done, int limitMs = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

TEST(VorTraRenderDelegate, OnScreenScreenshotHasTheAutoTrackingExportSize) {
  struct Case {
    int aspect;  // -1: no project settings
    int width, height;
  };
  // Without settings TakeScreenShot keeps its default type 6, which gives 1920 x 1080; type 0
  // gives the 1440 square.
  for (const Case& c : {Case{-1, 1920, 1080}, Case{0, 1440, 1440}}) {
    SCOPED_TRACE(c.aspect);
    std::shared_ptr<atelier::ProjectSettings> settings;
    if (c.aspect >= 0) {
      settings = std::make_shared<atelier::ProjectSettings>();
      settings->getVortraSettings()->aspect_type = c.aspect;
    }
    VorTraRenderDelegate::SetProjectSettingsSource([settings] { return settings; });
    Oryol::OryolWidget widget;
    // The widget is far smaller than both expected sizes, so an image of the right size cannot
    // simply be the widget's own.
    widget.resize(160, 90);
    auto render = std::make_shared<zetrender::HybridRender>();
    auto model = std::make_shared<zetrender::SphereRenderModel>(zetrender::RenderModelType::SphereEquirectangular(0));
    render->SetRootRenderModel(model);
    auto delegate = std::make_shared<VorTraRenderDelegate>(render, std::make_shared<atelier::TracksObject>());
    widget.setRenderer(render.get());
    widget.show();
    render->Start();
    const std::string shot = testing::TempDir() + "/vortra_screenshot_" + std::to_string(c.aspect) + ".png";
    // A file left by an earlier run would end the wait below before the new shot is written.
    QFile::remove(QString::fromStdString(shot));
    delegate->TakeScreenShot(shot);
    EXPECT_EQ(QString::fromStdString(shot), delegate->screenShotPath());
    ASSERT_TRUE(PumpUntil([&] { return !QImage(QString::fromStdString(shot)).isNull(); }));
    const QImage image(QString::fromStdString(shot));
    EXPECT_EQ(c.width, image.width());
    EXPECT_EQ(c.height, image.height());
    // The render loop is stopped first, then the widget drops its raw renderer pointer, and last
    // the delegate goes, which clears the loop callback.
    render->Quit();
    widget.removeRenderer();
    delegate.reset();
  }
  // The source is static state of the class; clearing it keeps the last case's settings out of
  // anything that runs later.
  VorTraRenderDelegate::SetProjectSettingsSource(nullptr);
}

}  // namespace

int main(int argc, char** argv) { return Oryol::RunTestsInQtApplication<QApplication>(argc, argv); }

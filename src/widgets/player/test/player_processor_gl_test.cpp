// The player panel on the software renderer, where the frames of a
// two-lens panorama come from the processor's stitch: with the project's
// default settings (dynamic stitching) and without dynamic stitching, the
// paused frame in the 360-degree panorama and in the reframed capture-mode
// view is the picture OpenGL draws of it and the generator's truth without
// a turn, and the playing file is not uploaded to OpenGL; a snapshot is the
// exported frame of the same time.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Core/private/qt/platform.h"
#include "Renderer/HybridRender.h"
#include "Source/Source.h"
#include "generator/generator.h"
#include "generator/truth.h"
#include "models/project_settings.h"
#include "project/rendering/previewer_base.h"
#include "project/rendering/project_render_delegate.h"
#include "project/rendering/test/export_task_run.h"
#include "test/support/export_run.h"
#include "widgets/kit/custom_button.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_switcher.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/player/rendering_widget.h"
#include "widgets/player/test/player_fixture.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using player_test::Previewed;

constexpr int kFileW = 960, kFileH = 480;

QString ClipPath() {
  return player_test::Footage("VID_processor.korv", [](korv::GeneratorOptions& o) {
    o.height = kFileH;
    o.frames = 30;
    o.truth = true;
    // turning, so that each frame is its own picture
    o.rotation.kind = korv::RotationKind::kConstant;
    o.rotation.axis = {1, 1, 0};
    o.rotation.rate_deg_per_s = 30;
  });
}

cv::Mat BgrOf(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat bgr;
  cv::cvtColor(cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.bits()), rgb.bytesPerLine()), bgr,
               cv::COLOR_RGB2BGR);
  return bgr;
}

// The roads' agreement as the export's tests measure it: PSNR of the two
// pictures low-passed alike, and the shift of b against a (phase
// correlation of the luma), pixels.
double RoadsPsnr(const cv::Mat& a, const cv::Mat& b) {
  return korv::SmoothPanoramaPsnr(a, b, cv::Mat(a.size(), CV_8U, cv::Scalar(255)));
}
double ShiftOf(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat ga, gb;
  cv::cvtColor(a, ga, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, gb, cv::COLOR_BGR2GRAY);
  ga.convertTo(ga, CV_32F);
  gb.convertTo(gb, CV_32F);
  const cv::Point2d shift = cv::phaseCorrelate(ga, gb);
  return std::hypot(shift.x, shift.y);
}

class PlayerProcessorGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Oryol::PlatformIsSoftwareRenderer()) GTEST_SKIP() << "the processor's pictures are a software renderer's";
    QDir().mkpath(wt::ScreenshotFolder());
    player_.resize(1000, 650);
    player_.show();
    ASSERT_TRUE(wt::WaitFor([&] { return player_.isVisible(); }));
  }
  void TearDown() override {
    zetrender::HybridRender::SetProcessorPictureAllowed(true);
    player_.OnFootageCleared();
  }

  // Previews the clip as the main window does, paused once prepared.
  void PreviewPaused(Previewed& previewed) {
    int prepared = 0;
    QObject::connect(&canvas(), &PlayerCanvas::playerPrepareFinished, [&] { ++prepared; });
    player_.SetProjectActive(true, previewed.record);
    player_.OnPreviewFile(previewed.record);
    ASSERT_TRUE(wt::WaitFor([&] { return prepared > 0; }, 60000));
    if (canvas().IsPlaying()) QTest::mouseClick(player_.GetToolBar()->GetPlayButton(), Qt::LeftButton);
    ASSERT_FALSE(canvas().IsPlaying());
  }
  PlayerCanvas& canvas() { return *player_.GetCanvas(); }
  zetrender::HybridRender& renderer() { return *canvas().GetPreviewer()->GetRenderer(); }
  // The view once the renderer rests after a frame drawn by the road asked
  // for (the processor's picture or OpenGL's), with the frame time it shows.
  cv::Mat Settled(bool processor, int64_t* timeMs = nullptr) {
    zetrender::HybridRender& render = renderer();
    const auto delegate = canvas().GetRenderDelegate();
    const auto road = [&] { return processor ? render.GetProcessorFramesDrawn() : render.GetFramesDrawn(); };
    const int64_t before = road();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
      QTest::qWait(20);
      if (road() <= before || !render.IsResting()) continue;
      const int64_t drawn = render.GetFramesDrawn(), time = delegate->GetCurrentFrameTime();
      const cv::Mat shown = BgrOf(canvas().GetRenderingWidget()->grabFramebuffer());
      if (render.IsResting() && render.GetFramesDrawn() == drawn && delegate->GetCurrentFrameTime() == time) {
        if (timeMs) *timeMs = time;
        return shown;
      }
    }
    ADD_FAILURE() << "the view did not settle";
    return {};
  }
  // The paused frame by both roads: the processor's, then OpenGL's.
  void BothRoads(cv::Mat* processor, cv::Mat* gl, int64_t* timeMs) {
    zetrender::HybridRender::SetProcessorPictureAllowed(true);
    renderer().RequestRedraw();
    *processor = Settled(true, timeMs);
    zetrender::HybridRender::SetProcessorPictureAllowed(false);
    *gl = Settled(false);
    zetrender::HybridRender::SetProcessorPictureAllowed(true);
  }

  wt::RecordingMainWindow window_;
  PlayerWidget player_;
};

// The analytic lens objects of a project without dynamic stitching.
void AnalyticStitching(Previewed& previewed) { previewed.project().getStitchingPrefs()->dynamic_stitching = false; }

// With the project's default settings (optical-flow dynamic stitching,
// true) and with dynamic stitching off (the analytic lens objects, false).
class PlayerProcessorSettings : public PlayerProcessorGlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlayerProcessorSettings, ProcessorPreviewIsTheGlPictureInThePanoramaAndTheReframedView) {
  Previewed previewed(ClipPath());
  if (!GetParam()) AnalyticStitching(previewed);
  PreviewPaused(previewed);
  const auto source = canvas().GetPreviewer()->GetSequenceSource();

  // Playing, the frames come from the processor and are not uploaded (the
  // first ones, which came before their render model, were).
  renderer().RequestRedraw();
  Settled(true);
  const int64_t uploadedBefore = source->UploadedGroupCount();
  const int64_t processorBefore = renderer().GetProcessorFramesDrawn();
  QTest::mouseClick(player_.GetToolBar()->GetPlayButton(), Qt::LeftButton);
  ASSERT_TRUE(wt::WaitFor([&] { return renderer().GetProcessorFramesDrawn() >= processorBefore + 10; }, 60000));
  QTest::mouseClick(player_.GetToolBar()->GetPlayButton(), Qt::LeftButton);
  ASSERT_FALSE(canvas().IsPlaying());
  EXPECT_EQ(source->UploadedGroupCount(), uploadedBefore);

  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(previewed.record.GetFirstFile().toStdString() + ".truth.json", &truth, &error)) << error;
  const cv::Mat scene = cv::imread(truth.scene_path);

  // The 360-degree panorama: OpenGL's picture, and the truth's without a turn.
  cv::Mat processor, gl;
  int64_t timeMs = -1;
  BothRoads(&processor, &gl, &timeMs);
  ASSERT_FALSE(processor.empty());
  ASSERT_EQ(processor.size(), gl.size());
  ASSERT_EQ(processor.cols, 2 * processor.rows) << "the view keeps the panorama's 2:1";
  const int frame = int(std::lround(timeMs * 30.0 / 1000.0));
  cv::Mat mask(processor.size(), CV_8U, cv::Scalar(0));
  mask.rowRange(processor.rows / 6, processor.rows * 5 / 6).setTo(255);
  const double truthPsnr =
      korv::SmoothPanoramaPsnr(processor, korv::ExpectedPanorama(truth, scene, frame, processor.size(), false), mask);
  std::printf("panorama %dx%d, frame %d: %.2f dB between the roads, shift %.3f; %.2f dB against the truth\n",
              processor.cols, processor.rows, frame, RoadsPsnr(processor, gl), ShiftOf(gl, processor), truthPsnr);
  EXPECT_GE(RoadsPsnr(processor, gl), 40.0);
  EXPECT_LT(ShiftOf(gl, processor), 0.1);
  EXPECT_GE(truthPsnr, 25.0);
  const std::string name = GetParam() ? "default" : "analytic";
  cv::imwrite(wt::ScreenshotFolder().toStdString() + "/player_processor_panorama_" + name + ".png", processor);

  // The reframed view of capture mode, from inside the sphere.
  QTest::mouseClick(player_.GetSwitcher()->GetCaptureModeButton(), Qt::LeftButton);
  ASSERT_EQ(player_.GetSwitcher()->GetPreviewerMode(), 1);
  ASSERT_TRUE(wt::WaitFor([&] { return canvas().GetRenderDelegate()->IsPreviewMode(); }));
  BothRoads(&processor, &gl, &timeMs);
  ASSERT_FALSE(processor.empty());
  ASSERT_EQ(processor.size(), gl.size());
  std::printf("reframed view %dx%d: %.2f dB between the roads, shift %.3f\n", processor.cols, processor.rows,
              RoadsPsnr(processor, gl), ShiftOf(gl, processor));
  EXPECT_GE(RoadsPsnr(processor, gl), 40.0);
  EXPECT_LT(ShiftOf(gl, processor), 0.1);
  cv::imwrite(wt::ScreenshotFolder().toStdString() + "/player_processor_view_" + name + ".png", processor);
}
INSTANTIATE_TEST_SUITE_P(Stitching, PlayerProcessorSettings, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "DefaultSettings" : "DynamicStitchingOff";
                         });

TEST_F(PlayerProcessorGlTest, ASnapshotIsTheExportedFrameOfItsTime) {
  Previewed previewed(ClipPath());
  AnalyticStitching(previewed);
  PreviewPaused(previewed);
  canvas().OnSeekPlayer(500);
  const auto delegate = canvas().GetRenderDelegate();
  ASSERT_TRUE(wt::WaitFor([&] { return delegate->GetCurrentFrameTime() >= 400; }, 30000)) << "the seeked frame";
  int64_t timeMs = -1;
  renderer().RequestRedraw();
  Settled(true, &timeMs);
  const QString shot = QDir(wt::ScreenshotFolder()).filePath("player_processor_snapshot.png");
  QFile::remove(shot);
  canvas().TakeSnapshot(shot);
  ASSERT_TRUE(wt::WaitFor([&] { return !QImage(shot).isNull(); }, 60000));
  const cv::Mat snapshot = BgrOf(QImage(shot));
  ASSERT_EQ(snapshot.size(), cv::Size(kFileW, kFileH));

  // The file exported at its own size, near losslessly.
  const std::string out = (atelier_export_test::OutDir() / "processor_snapshot.mp4").string();
  auto task = atelier_export_test::TaskRecord(previewed.record.GetFirstFile().toStdString(), out, 3, kFileW, kFileH);
  task->bitrate = 60000000;
  task->frame_rate = 30.0;
  task->start_time = 0.0;
  task->end_time = 1.0;
  const auto ends = atelier_export_test::RunTaskEnds(task);
  ASSERT_EQ(kor::Exporter::kStateComplete, ends->state) << ends->desc;
  const auto frames = kor_export_test::DecodedFrames(task->GetOutputPath().toStdString(), kFileW, kFileH);
  const int frame = int(std::lround(timeMs * 30.0 / 1000.0));
  ASSERT_GT(int(frames.size()), frame + 1);
  const double psnr = RoadsPsnr(snapshot, frames[size_t(frame)]);
  const double neighbour = RoadsPsnr(snapshot, frames[size_t(frame + 1)]);
  std::printf("snapshot at frame %d against the export: %.2f dB (the next frame %.2f dB), shift %.3f\n", frame, psnr,
              neighbour, ShiftOf(frames[size_t(frame)], snapshot));
  cv::imwrite(wt::ScreenshotFolder().toStdString() + "/player_processor_exported.png", frames[size_t(frame)]);
  EXPECT_GE(psnr, 40.0);
  EXPECT_LT(ShiftOf(frames[size_t(frame)], snapshot), 0.1);
  EXPECT_GT(psnr, neighbour) << "the snapshot's own time";
  std::filesystem::remove_all(atelier_export_test::OutDir());
}

}  // namespace
}  // namespace atelier

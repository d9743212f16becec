// The on-screen render loop in the engine's OpenGL widget under Xvfb: start,
// pause and stop, model and source hand-over on the render thread, the clear
// colour, resizes, snapshots and recordings; on the software renderer, the
// two-lens panorama drawn from the processor's picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTextureGroup.h"
#include "Core/private/qt/oryolWidget.h"
#include "Core/private/qt/platform.h"
#include "Core/test/qt_test_main.h"
#include "Filters/test/filter_test_support.h"
#include "Media/test/frame_test_support.h"
#include "Renderer/HybridRender.h"
#include "Renderer/HybridRenderCapturer.h"
#include "Renderer/OffscreenRender.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "Renderer/test/renderer_test_support.h"
#include "Source/Source.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "generator/truth.h"

namespace zetrender {
namespace {

using test::PictureModel;
using test::RecordingModel;

template <class F>
bool PumpUntil(F cond, int limitMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < limitMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return cond();
}

void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }

class CountingSource : public Source {
 public:
  void Init() override { inits++; }
  void Deinit() override { deinits++; }
  bool PrepareAndCheckUpdate() override {
    prepares++;
    return true;
  }
  void Update() override { updates++; }
  std::shared_ptr<MediaTextureGroup> GetMediaTextureGroup() override {
    return std::make_shared<MediaTextureGroup>(nullptr);
  }
  void SetLoaderOption(bool option) override { loaderOption = option; }

  std::atomic<int> inits{0}, deinits{0}, prepares{0}, updates{0};
  std::atomic<bool> loaderOption{false};
};

// A source with a frame only when one is handed to it; its update (where a
// listener publishes the new frame's time) records whether the renderer
// claimed to be resting at that moment.
class SteppedSource : public CountingSource {
 public:
  explicit SteppedSource(const HybridRender* render) : render_(render) {}
  bool PrepareAndCheckUpdate() override { return pending.exchange(false); }
  void Update() override {
    if (render_->IsResting()) restingOnUpdate++;
    CountingSource::Update();
  }
  std::atomic<bool> pending{false};
  std::atomic<int> restingOnUpdate{0};

 private:
  const HybridRender* render_;
};

// A loop in a 160 x 80 widget with a listener that records notifications.
class HybridRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widget.resize(160, 80);
    render.reset(new HybridRender());
    render->SetRenderStateListener([this](HybridRender::NotifyType type, int32_t, int32_t, const HybridRender::State&) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(type);
    });
    render->SetRenderLoopCallback([this] {
      loops++;
      std::function<void()> job;
      {
        std::lock_guard<std::mutex> lock(mutex);
        job.swap(onLoop);
      }
      if (job) job();
    });
  }
  void TearDown() override {
    if (render) {
      render->Quit();
      widget.removeRenderer();
    }
  }
  void Show() {
    widget.setRenderer(render.get());
    widget.show();
    ASSERT_TRUE(PumpUntil([&] { return Has(HybridRender::INITED); }));
  }
  bool Has(HybridRender::NotifyType type) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(events.begin(), events.end(), type) != events.end();
  }
  // Runs `job` from the loop callback on the render thread and waits for it.
  void OnRenderThread(std::function<void()> job) {
    std::atomic<bool> done{false};
    {
      std::lock_guard<std::mutex> lock(mutex);
      onLoop = [&] {
        job();
        done = true;
      };
    }
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  }
  QRgb Centre() {
    const QImage image = widget.grabFramebuffer();
    return image.pixel(image.width() / 2, image.height() / 2);
  }

  Oryol::OryolWidget widget;
  std::unique_ptr<HybridRender> render;
  std::mutex mutex;
  std::vector<HybridRender::NotifyType> events;
  std::function<void()> onLoop;
  std::atomic<int> loops{0};
};

TEST_F(HybridRenderTest, DrawsOnlyAfterStartAndHandsModelsOverOnTheRenderThread) {
  auto source = std::make_shared<CountingSource>();
  auto first = std::make_shared<RecordingModel>();
  render->SetSource(source);
  EXPECT_TRUE(source->loaderOption);
  render->SetRootRenderModel(first);
  Show();
  PumpFor(150);
  EXPECT_EQ(0, source->prepares) << "frames are skipped before Start";
  EXPECT_EQ(0, loops);
  EXPECT_EQ(0u, first->DrawCount());

  render->Start();
  EXPECT_EQ(2, render->GetRenderState());
  ASSERT_TRUE(PumpUntil([&] { return first->DrawCount() >= 3; }));
  EXPECT_TRUE(Has(HybridRender::SOURCE_PREPARED));
  EXPECT_EQ(1, source->inits);
  EXPECT_EQ(1, first->inits);
  EXPECT_GE(first->FrameCount(), 1u);

  // From the owner's thread after Start: refused.
  auto second = std::make_shared<RecordingModel>();
  const std::string log = test::CaptureLog([&] {
    render->SetRootRenderModel(second);
    EXPECT_EQ(first, render->GetRootRenderModel());
  });
  EXPECT_NE(std::string::npos, log.find("can't set render model in non-render thread after started")) << log;
  EXPECT_NE(std::string::npos, log.find("get render model outside render thread after started is not safe"));

  // From the loop callback: replaced, initialised and fed on that frame.
  size_t secondFramesAfter = 0;
  OnRenderThread([&] {
    render->SetRootRenderModel(second);
    secondFramesAfter = second->FrameCount();
  });
  ASSERT_TRUE(PumpUntil([&] { return second->DrawCount() >= 1; }));
  EXPECT_TRUE(Has(HybridRender::RENDERMODEL_DESTROYED));
  EXPECT_EQ(1, second->inits);
  EXPECT_EQ(0u, secondFramesAfter);
  EXPECT_GE(second->FrameCount(), 1u);
  const size_t firstDraws = first->DrawCount();
  PumpFor(100);
  EXPECT_EQ(firstDraws, first->DrawCount()) << "the old model is not drawn any more";

  // Pause twice, then start again.
  render->Pause();
  render->Pause();
  EXPECT_EQ(3, render->GetRenderState());
  // Drawing stops once the pause reached the render thread.
  ASSERT_TRUE(PumpUntil([&] {
    const size_t draws = second->DrawCount();
    PumpFor(200);
    return draws == second->DrawCount();
  }));
  const size_t pausedDraws = second->DrawCount();
  render->Start();
  ASSERT_TRUE(PumpUntil([&] { return second->DrawCount() > pausedDraws + 2; }));

  // A resize reaches the model's interaction area.
  widget.resize(200, 100);
  ASSERT_TRUE(PumpUntil([&] { return second->LastInteractionRect() == glm::vec4(0, 0, 200, 100); }));

  render->StopAndReset();
  EXPECT_EQ(1, render->GetRenderState());
  EXPECT_TRUE(Has(HybridRender::SOURCE_DESTROY));
  EXPECT_EQ(1, source->deinits);
  EXPECT_EQ(nullptr, render->GetSource());
  render->Quit();
  EXPECT_TRUE(Has(HybridRender::PRE_CLEANUP));
  widget.removeRenderer();
  render.reset();
}

// A resting renderer shows the picture of the frame it reports: from the
// moment a new frame is taken from the source it no longer rests, until
// that frame is drawn.
TEST_F(HybridRenderTest, ANewSourceFrameEndsTheRestBeforeItIsPublished) {
  auto source = std::make_shared<SteppedSource>(render.get());
  auto model = std::make_shared<RecordingModel>();
  render->SetSource(source);
  render->SetRootRenderModel(model);
  Show();
  render->Start();
  for (int frame = 1; frame <= 3; ++frame) {
    ASSERT_TRUE(PumpUntil([&] { return render->IsResting(); })) << frame;
    const int64_t drawn = render->GetFramesDrawn();
    source->pending = true;
    ASSERT_TRUE(PumpUntil([&] { return source->updates >= frame && render->IsResting(); })) << frame;
    EXPECT_EQ(0, source->restingOnUpdate) << "frame " << frame << " was published while the renderer rested";
    EXPECT_GT(render->GetFramesDrawn(), drawn) << frame;
  }
}

TEST_F(HybridRenderTest, NoModelClearsToTheClearColour) {
  render->SetClearColor(1, 0, 0, 1);
  Show();
  render->Start();
  ASSERT_TRUE(PumpUntil([&] { return loops > 3; }));
  ASSERT_TRUE(PumpUntil([&] {
    widget.update();
    const QRgb px = Centre();
    return qRed(px) == 255 && qGreen(px) == 0 && qBlue(px) == 0;
  }));
}

struct Captured {
  std::mutex mutex;
  std::vector<std::shared_ptr<AVFrame>> frames;
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
  SnapShotRequest::Callback Callback() {
    return [this](const std::shared_ptr<AVFrame>& frame) {
      std::lock_guard<std::mutex> lock(mutex);
      frames.push_back(frame);
    };
  }
};

TEST_F(HybridRenderTest, SnapshotGivesOneFrameAndRefusesASecondRequest) {
  render->SetRootRenderModel(std::make_shared<RecordingModel>());
  Show();
  Captured nv12, dropped, rgba;
  SnapShotRequest request(64, 32, nv12.Callback());
  request.pixelFormats = {AV_PIX_FMT_NV12, AV_PIX_FMT_RGBA};
  render->SnapShot(request);  // before Start: waits for the first frame
  const std::string log = test::CaptureLog([&] { render->SnapShot(SnapShotRequest(64, 32, dropped.Callback())); });
  EXPECT_NE(std::string::npos, log.find("There is still a running capturer!")) << log;
  render->Start();
  ASSERT_TRUE(PumpUntil([&] { return nv12.Count() == 1; }));
  const int loopsNow = loops;
  ASSERT_TRUE(PumpUntil([&] { return loops > loopsNow + 3; }));
  EXPECT_EQ(1u, nv12.Count());
  EXPECT_EQ(0u, dropped.Count());
  ASSERT_NE(nullptr, nv12.frames[0]);
  EXPECT_EQ(AV_PIX_FMT_NV12, nv12.frames[0]->format);
  EXPECT_EQ(64, nv12.frames[0]->width);
  EXPECT_EQ(32, nv12.frames[0]->height);

  render->SnapShot(SnapShotRequest(64, 32, rgba.Callback()));
  ASSERT_TRUE(PumpUntil([&] { return rgba.Count() == 1; }));
  ASSERT_NE(nullptr, rgba.frames[0]);
  EXPECT_EQ(AV_PIX_FMT_RGBA, rgba.frames[0]->format);

  // No format the reader can fill: an empty frame, nothing allocated.
  Captured none;
  SnapShotRequest bgra(64, 32, none.Callback());
  bgra.pixelFormats = {AV_PIX_FMT_BGRA};
  std::atomic<int> allocations{0};
  bgra.allocator = [&](int, int, int) {
    allocations++;
    return std::shared_ptr<AVFrame>();
  };
  render->SnapShot(bgra);
  ASSERT_TRUE(PumpUntil([&] { return none.Count() == 1; }));
  EXPECT_EQ(nullptr, none.frames[0]);
  EXPECT_EQ(0, allocations);
}

TEST_F(HybridRenderTest, RecordingRunsUntilStoppedOnTheRenderThread) {
  render->SetRootRenderModel(std::make_shared<RecordingModel>());
  Show();
  render->Start();
  Captured recorded;
  SnapShotRequest request(32, 16, recorded.Callback());
  request.frameCount = 0;
  std::string log = test::CaptureLog([&] { render->StartRecording(request); });
  EXPECT_NE(std::string::npos, log.find("can't StartRecording in non-render thread after started")) << log;
  OnRenderThread([&] { render->StartRecording(request); });
  ASSERT_TRUE(PumpUntil([&] { return recorded.Count() >= 5; }));
  log = test::CaptureLog([&] { render->StopRecording(); });
  EXPECT_NE(std::string::npos, log.find("can't StopRecording in non-render thread after started")) << log;
  OnRenderThread([&] { render->StopRecording(); });
  const size_t stopped = recorded.Count();
  const int loopsNow = loops;
  ASSERT_TRUE(PumpUntil([&] { return loops > loopsNow + 4; }));
  EXPECT_LE(recorded.Count(), stopped + 1);
}

double Psnr(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height) {
  double sum = 0;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width * 4; x++) {
      if (3 == x % 4) continue;
      const double d = double(a[size_t(y) * aStride + x]) - b[size_t(y) * bStride + x];
      sum += d * d;
    }
  }
  const double mse = sum / (double(width) * height * 3);
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(HybridRenderTest, OnScreenSnapshotMatchesTheOffscreenRender) {
  constexpr int kW = 128, kH = 64;
  std::vector<uint8_t> offscreen;
  {
    test::RenderContext rc;
    ASSERT_TRUE(rc.IsValid());
    OffscreenRender off(kW, kH, true);
    off.SetRootRenderModel(std::make_shared<PictureModel>());
    off.Init(rc.context(), nullptr);
    std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    frame->width = kW;
    frame->height = kH;
    frame->format = AV_PIX_FMT_RGBA;
    ASSERT_EQ(0, av_frame_get_buffer(frame.get(), 1));
    ASSERT_TRUE(off.RenderToSample(std::make_shared<kor::MediaSample>(frame)));
    offscreen.assign(frame->data[0], frame->data[0] + size_t(kW) * kH * 4);
    off.Deinit();
  }
  render->SetRootRenderModel(std::make_shared<PictureModel>());
  Show();
  render->Start();
  Captured shot;
  render->SnapShot(SnapShotRequest(kW, kH, shot.Callback()));
  ASSERT_TRUE(PumpUntil([&] { return shot.Count() == 1; }));
  const std::shared_ptr<AVFrame> frame = shot.frames[0];
  ASSERT_NE(nullptr, frame);
  ASSERT_EQ(AV_PIX_FMT_RGBA, frame->format);
  const double psnr = Psnr(frame->data[0], frame->linesize[0], offscreen.data(), kW * 4, kW, kH);
  EXPECT_GE(psnr, 40.0);
  // The player shows the picture too (its red ramp rises to the right).
  ASSERT_TRUE(PumpUntil([&] {
    widget.update();
    const QImage image = widget.grabFramebuffer();
    return qRed(image.pixel(image.width() - 4, image.height() / 2)) > 200 && qRed(image.pixel(3, image.height() / 2)) < 40;
  }));
}

// A generated two-lens frame, the generator's scene through its default
// camera's rig, as the YUV420P a decoder gives; and the rig's lens model.
struct TwoLensFrame {
  std::shared_ptr<AVFrame> frame;
  std::shared_ptr<FisheyeModel> model;
};
TwoLensFrame MakeTwoLensFrame(int height) {
  const korv::CameraModelInfo& info = korv::KnownCameraModels().front();
  const korv::LensRig rig = korv::MakeRig(height, info.lens_type, info.version, 1);
  cv::Mat rgba;
  cv::cvtColor(korv::FisheyeRenderer(rig).Render(korv::MakeScene(4 * height, 2 * height, 1), cv::Matx33d::eye()),
               rgba, cv::COLOR_BGR2RGBA);
  return {test::SwsFromRgba(rgba.data, rig.width, rig.height, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG),
          ZidaDuzuvuvaViv::UtilResolveFisheyeModel(rig.OffsetText())};
}

std::shared_ptr<kor::VideoSampleGroup> GroupOf(const std::shared_ptr<AVFrame>& frame) {
  return std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{test::SampleOf(frame)});
}

cv::Mat BgrOf(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat bgr;
  cv::cvtColor(cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.bits()), rgb.bytesPerLine()), bgr,
               cv::COLOR_RGB2BGR);
  return bgr;
}

cv::Mat BgrOf(const AVFrame& rgba) {
  cv::Mat bgr;
  cv::cvtColor(cv::Mat(rgba.height, rgba.width, CV_8UC4, rgba.data[0], size_t(rgba.linesize[0])), bgr,
               cv::COLOR_RGBA2BGR);
  return bgr;
}

// The roads' agreement as the export's tests measure it: PSNR of the two
// pictures low-passed alike (one-pixel lines alias apart between two
// samplings of one frame).
double RoadsPsnr(const cv::Mat& a, const cv::Mat& b) {
  return korv::SmoothPanoramaPsnr(a, b, cv::Mat(a.size(), CV_8U, cv::Scalar(255)));
}

// How far b lies from a (phase correlation of the luma), pixels.
double ShiftOf(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat ga, gb;
  cv::cvtColor(a, ga, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, gb, cv::COLOR_BGR2GRAY);
  ga.convertTo(ga, CV_32F);
  gb.convertTo(gb, CV_32F);
  const cv::Point2d shift = cv::phaseCorrelate(ga, gb);
  return std::hypot(shift.x, shift.y);
}

class HybridRenderProcessorTest : public HybridRenderTest {
 protected:
  void SetUp() override {
    if (!Oryol::PlatformIsSoftwareRenderer()) GTEST_SKIP() << "the processor's pictures are a software renderer's";
    HybridRenderTest::SetUp();
  }
  void TearDown() override {
    HybridRender::SetProcessorPictureAllowed(true);
    HybridRenderTest::TearDown();
  }
  // The display once the loop rests after a frame drawn by the road asked for.
  cv::Mat SettledDisplay(bool processor) {
    const auto road = [&] { return processor ? render->GetProcessorFramesDrawn() : render->GetFramesDrawn(); };
    const int64_t before = road();
    EXPECT_TRUE(PumpUntil([&] { return road() > before && render->IsResting(); }));
    return BgrOf(widget.grabFramebuffer());
  }
  cv::Mat Snapshot(int width, int height) {
    Captured shot;
    render->SnapShot(SnapShotRequest(width, height, shot.Callback()));
    EXPECT_TRUE(PumpUntil([&] { return shot.Count() == 1; }));
    return shot.Count() == 1 && shot.frames[0] ? BgrOf(*shot.frames[0]) : cv::Mat();
  }
};

// The flat panorama of the analytic lens objects (false) and of the
// optical-flow ones (true).
class HybridRenderProcessorRoads : public HybridRenderProcessorTest, public ::testing::WithParamInterface<bool> {};

// Where OpenGL is a software renderer the loop draws a two-lens panorama
// from the processor's picture, fitted between the bars of a display of
// another shape, and leaves the decoded frame unuploaded; its snapshot
// comes the same way. Both are OpenGL's pictures: with the road switched
// off the loop draws the frame again by OpenGL, uploading it then (the
// optical-flow object drawing the maps its stitcher gave the processor).
TEST_P(HybridRenderProcessorRoads, TwoLensPanoramaComesFromTheProcessorUnuploaded) {
  constexpr int kW = 320, kH = 200, kBar = 20;
  const TwoLensFrame input = MakeTwoLensFrame(128);
  widget.resize(kW, kH);
  auto source = std::make_shared<SequenceSource>(true);
  render->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  render->SetSource(source);
  RenderModelType type = RenderModelType::PlaneStitching(input.model, false);
  if (GetParam()) type.SetDynamicStitchType(2);
  render->SetRootRenderModel(std::make_shared<PlaneStitchingRenderModel>(type));
  Show();
  render->Start();
  // the model is up before the file's frames come, as the previewer's is
  ASSERT_TRUE(PumpUntil([&] { return render->GetFramesDrawn() > 0; }));
  source->FeedSampleGroup(GroupOf(input.frame));
  const cv::Mat processor = SettledDisplay(true);
  const cv::Mat processorShot = Snapshot(256, 128);
  EXPECT_EQ(0, source->UploadedGroupCount()) << "the processor reads the decoded frame";

  HybridRender::SetProcessorPictureAllowed(false);
  const int64_t processorFrames = render->GetProcessorFramesDrawn();
  const cv::Mat gl = SettledDisplay(false);
  const cv::Mat glShot = Snapshot(256, 128);
  EXPECT_EQ(processorFrames, render->GetProcessorFramesDrawn());
  EXPECT_EQ(1, source->UploadedGroupCount()) << "the frame OpenGL draws is uploaded";

  ASSERT_EQ(processor.size(), cv::Size(kW, kH));
  ASSERT_EQ(gl.size(), processor.size());
  for (const cv::Mat* display : {&processor, &gl}) {
    double top = 0, bottom = 0, content = 0;
    cv::minMaxLoc(display->rowRange(0, kBar).reshape(1), nullptr, &top);
    cv::minMaxLoc(display->rowRange(kH - kBar, kH).reshape(1), nullptr, &bottom);
    content = cv::mean(display->rowRange(kBar, kH - kBar))[1];
    EXPECT_EQ(0.0, top);
    EXPECT_EQ(0.0, bottom);
    EXPECT_GT(content, 20.0) << "the panorama between the bars";
  }
  const cv::Mat a = processor.rowRange(kBar, kH - kBar), b = gl.rowRange(kBar, kH - kBar);
  std::printf("display: %.2f dB, shift %.3f; snapshot: %.2f dB, shift %.3f\n", RoadsPsnr(a, b), ShiftOf(b, a),
              RoadsPsnr(processorShot, glShot), ShiftOf(glShot, processorShot));
  EXPECT_GE(RoadsPsnr(a, b), 40.0);
  EXPECT_LT(ShiftOf(b, a), 0.1);
  ASSERT_FALSE(processorShot.empty());
  ASSERT_FALSE(glShot.empty());
  EXPECT_GE(RoadsPsnr(processorShot, glShot), 40.0);
  EXPECT_LT(ShiftOf(glShot, processorShot), 0.1);
}
INSTANTIATE_TEST_SUITE_P(Objects, HybridRenderProcessorRoads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OpticalFlow" : "Analytic";
                         });

// Anything drawn over the panorama keeps it on OpenGL's road: with the
// model's logo on no frame comes from the processor, and the frame is
// uploaded ahead as on a hardware renderer.
TEST_F(HybridRenderProcessorTest, APanoramaWithALogoIsDrawnByOpenGl) {
  const TwoLensFrame input = MakeTwoLensFrame(64);
  auto source = std::make_shared<SequenceSource>(true);
  auto model = std::make_shared<PlaneStitchingRenderModel>(RenderModelType::PlaneStitching(input.model, false));
  model->SetLogoEnabled(true);
  render->SetSource(source);
  render->SetRootRenderModel(model);
  model.reset();
  Show();
  render->Start();
  ASSERT_TRUE(PumpUntil([&] { return render->GetFramesDrawn() > 0; }));
  source->FeedSampleGroup(GroupOf(input.frame));
  SettledDisplay(false);
  EXPECT_EQ(0, render->GetProcessorFramesDrawn());
  EXPECT_EQ(1, source->UploadedGroupCount());
}

}  // namespace
}  // namespace zetrender

int main(int argc, char** argv) {
  return Oryol::RunTestsInQtApplication<QApplication>(argc, argv);
}

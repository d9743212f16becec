/*
 * Feeds still-image units to an ImageComponent and checks the times, positions, pictures and
 * errors that come out. Two tests run a 500 ms clip through Export, which pulls units from the
 * image reader, hands them to ProcessUnit and drains NextOutputUnit after each one; the other two
 * build units by hand around ScriptedRender. The Export tests need the environment variable read
 * by Still to name an image 320 pixels wide.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "av_toolbox/frame_utils.h"
#include "component/image_component.h"
#include "exporter/exporter_clip.h"
#include "test/support/cpu_frame_render.h"
#include "video/image_readers.h"
#include "video/video_reader.h"

namespace {

using kor::ImageComponent;
using kor::MediaPosition;
using kor::MediaUnit;
using kor::SuperMediaUnit;
using Units = std::vector<std::shared_ptr<SuperMediaUnit>>;

constexpr int kWidth = 320;
constexpr int kHeight = 160;
// One tick is 1/30000 s, so a millisecond is 30 ticks and a frame at 30 fps is exactly 1000 ticks.
constexpr AVRational kTimeBase{1, 30000};
constexpr AVRational kRate{30, 1};

// An unset variable and an unreadable image both end as an empty matrix, whose cols is 0, so the
// width assertion at the start of the Export tests stops them before any rendering.
cv::Mat Still() {
  const char* path = std::getenv("KOR_IMAGE_STILL");
  return path ? cv::imread(path, cv::IMREAD_COLOR) : cv::Mat();
}

// The clip; a previous clip whose transition of `transitionMs` reaches into
// it makes its first frame repeat.
std::shared_ptr<kor::ClipItemInfo> ImageClip(int64_t transitionMs) {
  auto clip = std::make_shared<kor::ExporterImageClip>("still.jpg", 500);
  std::shared_ptr<kor::ExporterClip> previous;
  if (transitionMs > 0) {
    previous = std::make_shared<kor::ExporterImageClip>("before.jpg", 1000);
    previous->SetTransitionDuration(transitionMs);
  }
  return std::make_shared<kor::ClipItemInfo>(previous, clip);
}

// A renderer that can fail or give nothing.
class ScriptedRender : public kor_export_test::CpuFrameRender {
 public:
  ScriptedRender() : CpuFrameRender(kWidth, kHeight, AV_PIX_FMT_YUV420P) {}
  void RenderMediaSample(std::shared_ptr<kor::Error>& error, const MediaPosition& position,
                         std::shared_ptr<kor::MediaSample>& sample, int twoFrames, const bool* render) override {
    // Recorded before the failure check, so failing calls leave an entry too; a null pointer
    // counts as true. An empty list therefore proves that rendering was not reached.
    flags.push_back(render ? *render : true);
    if (failure) {
      error = failure;
      return;
    }
    if (!giveNothing) CpuFrameRender::RenderMediaSample(error, position, sample, twoFrames, render);
  }
  std::shared_ptr<kor::Error> failure;
  bool giveNothing = false;
  std::vector<bool> flags;
};

// What one export produced. The two filter lists grow together, one entry per position callback,
// while out also holds repeated copies, so index k there can differ from index k in out.
struct ExportRun {
  Units out;
  std::vector<int64_t> filterClipTimes;
  std::vector<int64_t> filterExportTimes;
  std::string log;
};

// Reads the still clip of 500 ms at 30 fps through the image reader and the
// component, as the exporter does.
ExportRun Export(const std::shared_ptr<ImageComponent>& component, int64_t clipStart) {
  ExportRun run;
  component->InitVideo(kTimeBase, kRate);
  component->SetStartTime(clipStart);
  EXPECT_EQ(component->Init(), nullptr);
  component->SetPositionCallback([&run](const MediaPosition& p) {
    run.filterClipTimes.push_back(p.outputTime);
    run.filterExportTimes.push_back(p.exportTime);
    return true;
  });
  kor::ImageToVideoReader reader(kWidth, kHeight, 30, 500);
  EXPECT_EQ(reader.Init(kor::VideoReaderConfig{}), nullptr);
  // Both streams are captured so the log text is found whichever one the logger writes to.
  // GoogleTest allows one capture per stream at a time, so each has to be fetched before the next
  // begins.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (;;) {
    std::shared_ptr<MediaUnit> unit;
    EXPECT_EQ(reader.ReadUnit(unit), nullptr);
    // A null unit without an error is the reader's end of stream.
    if (!unit) break;
    EXPECT_EQ(component->ProcessUnit(unit), nullptr);
    Units got;
    std::shared_ptr<kor::Error> error;
    while (component->NextOutputUnit(got, error)) {
      EXPECT_EQ(error, nullptr);
      run.out.insert(run.out.end(), got.begin(), got.end());
      // Emptied between calls so that units already copied to run.out cannot be added a second
      // time.
      got.clear();
    }
  }
  run.log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  return run;
}

int64_t Pts(const SuperMediaUnit& u) { return u.unit->samples.at(0)->GetFrame()->pts; }

TEST(ImageComponentTest, WithoutRepeatsEachFrameIsStampedWithItsUnitTime) {
  const cv::Mat still = Still();
  ASSERT_EQ(still.cols, kWidth);
  auto render = std::make_shared<kor_export_test::CpuFrameRender>(kWidth, kHeight, AV_PIX_FMT_YUV420P);
  render->still = still;
  auto component = std::make_shared<ImageComponent>(1, ImageClip(0), render);
  const ExportRun run = Export(component, 4000);
  ASSERT_EQ(run.out.size(), 16u);  // 0, 33, ... 500 ms
  for (size_t i = 0; i < run.out.size(); ++i) {
    // Integer division cuts the fraction off: frame 1 is at 33 ms and frame 2 at 66, not 67.
    const int64_t t = static_cast<int64_t>(i * 1000 / 30);
    const auto& u = *run.out[i];
    EXPECT_EQ(u.unit->time, t);
    EXPECT_EQ(u.unit->type, kor::kMediaUnitVideo);
    // The pts inherits that cut: 33 ms becomes 33 * 30 = 990 ticks, not the 1000 of an exact frame
    // grid.
    EXPECT_EQ(Pts(u), av_rescale_q(t, AVRational{1, 1000}, kTimeBase)) << i;
    EXPECT_EQ(u.position->outputTime, t);
    EXPECT_EQ(u.position->exportTime, t + 4000);
    EXPECT_EQ(run.filterClipTimes.at(i), t);
  }
  EXPECT_EQ(component->repeatDurationMs(), 0);
  EXPECT_EQ(run.log.find("repeat first frame"), std::string::npos);
  // The frames show the still.
  EXPECT_GE(cv::PSNR(kor_export_test::FrameToBgr(*run.out[7]->unit->samples[0]->GetFrame()), still), 30.0);
}

TEST(ImageComponentTest, RepeatedFirstFramesComeFirstAndTheFilterSeesTheWrittenTimes) {
  const cv::Mat still = Still();
  ASSERT_EQ(still.cols, kWidth);
  auto render = std::make_shared<kor_export_test::CpuFrameRender>(kWidth, kHeight, AV_PIX_FMT_YUV420P);
  render->still = still;
  // A 200 ms transition reaches 100 ms, three frames at 30 fps, before the clip.
  auto component = std::make_shared<ImageComponent>(2, ImageClip(200), render);
  const ExportRun run = Export(component, 4000);
  EXPECT_NE(run.log.find("clip 2 repeat first frame:3"), std::string::npos) << run.log;
  EXPECT_EQ(component->repeatDurationMs(), 100);
  ASSERT_EQ(run.out.size(), 19u);  // three copies, then the 16 units

  const AVFrame& first = *run.out[3]->unit->samples[0]->GetFrame();
  for (size_t i = 0; i < run.out.size(); ++i) {
    // Frame i of the clip's own grid: 0, 33, 67, 100, 133, 167, ... ms.
    const int64_t t = av_rescale_q(static_cast<int64_t>(i) * 1000, kTimeBase, AVRational{1, 1000});
    const auto& u = *run.out[i];
    EXPECT_EQ(u.unit->time, t) << i;
    // Here pts lies on the exact grid, 1000 for frame 1, where the test without repeats expects
    // 990.
    EXPECT_EQ(Pts(u), static_cast<int64_t>(i) * 1000) << i;
    EXPECT_EQ(u.position->outputTime, t) << i;
    EXPECT_EQ(u.position->exportTime, t + 4000) << i;
  }
  for (size_t i = 0; i < 3; ++i) {
    const AVFrame& copy = *run.out[i]->unit->samples[0]->GetFrame();
    // The infinity norm is the largest difference of any pixel channel, so 0 means identical
    // pictures.
    EXPECT_EQ(cv::norm(kor_export_test::FrameToBgr(copy), kor_export_test::FrameToBgr(first), cv::NORM_INF), 0.0);
  }
  // Every rendered unit reached the filter at the time it is written with.
  ASSERT_EQ(run.filterClipTimes.size(), 16u);
  // The callback ran 16 times for 19 outputs, so the copies did not ask it. Its first entry
  // belongs to unit 3: 100 ms on the clip and 4100 ms in the export.
  for (size_t k = 0; k < 16; ++k) {
    EXPECT_EQ(run.filterClipTimes[k], run.out[k + 3]->unit->time) << k;
    EXPECT_EQ(run.filterExportTimes[k], run.out[k + 3]->position->exportTime) << k;
  }
}

std::shared_ptr<MediaUnit> VideoUnit(int64_t t) { return std::make_shared<MediaUnit>(kor::kMediaUnitVideo, t); }

// One component goes through these cases in turn, so each step has to put the renderer's switches
// back before the next.
TEST(ImageComponentTest, RefusalsErrorsAndUnitsWithoutFrames) {
  auto render = std::make_shared<ScriptedRender>();
  auto component = std::make_shared<ImageComponent>(0, ImageClip(0), render);
  component->InitVideo(kTimeBase, kRate);
  ASSERT_EQ(component->Init(), nullptr);
  Units out;
  // A marker error shows that an empty NextOutputUnit leaves the caller's error alone;
  // RenderComponent clears it in the same case.
  auto untouched = kor::MakeError(7, "test", "left alone");
  std::shared_ptr<kor::Error> error = untouched;
  EXPECT_FALSE(component->NextOutputUnit(out, error));
  EXPECT_EQ(error, untouched);

  render->acceptUnits = false;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto refused = component->ProcessUnit(VideoUnit(0));
  const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->code, 225);
  EXPECT_STREQ(refused->domain, "RenderComponent");
  EXPECT_EQ(refused->desc, "update image unit");
  EXPECT_NE(log.find("update unit failed ~~~~"), std::string::npos) << log;
  // The refusal stops the unit before it is rendered.
  EXPECT_TRUE(render->flags.empty());
  render->acceptUnits = true;

  render->failure = kor::MakeError(-5, "renderer", "gl lost");
  // This compares pointers, so the renderer's own error object must come back unwrapped.
  EXPECT_EQ(component->ProcessUnit(VideoUnit(33)), render->failure);
  render->failure = nullptr;
  render->giveNothing = true;
  // No sample and no error counts as success, but nothing is queued.
  EXPECT_EQ(component->ProcessUnit(VideoUnit(66)), nullptr);
  EXPECT_FALSE(component->NextOutputUnit(out, error));
  render->giveNothing = false;

  // An audio unit drops what is pending.
  ASSERT_EQ(component->ProcessUnit(VideoUnit(100)), nullptr);
  ASSERT_EQ(component->ProcessUnit(VideoUnit(133)), nullptr);
  ASSERT_EQ(component->ProcessUnit(std::make_shared<MediaUnit>(kor::kMediaUnitAudio, 133)), nullptr);
  EXPECT_FALSE(component->NextOutputUnit(out, error));
  EXPECT_TRUE(out.empty());
}

TEST(ImageComponentTest, CutUnitKeepsThisClipsFrameProperties) {
  auto render = std::make_shared<ScriptedRender>();
  auto component = std::make_shared<ImageComponent>(3, ImageClip(0), render);
  component->InitVideo(kTimeBase, kRate);
  ASSERT_EQ(component->Init(), nullptr);

  // The numbers of the two units differ throughout, so a time, position or pts taken from the
  // wrong one shows up in the checks.
  auto previous = std::make_shared<SuperMediaUnit>(VideoUnit(900), std::make_shared<MediaPosition>(2, 900, 900, 4900));
  previous->unit->samples.push_back(kor_export_test::CodedSample(kWidth, kHeight, 1));
  previous->unit->samples[0]->GetFrame()->pts = 111;
  auto current = std::make_shared<SuperMediaUnit>(VideoUnit(66), std::make_shared<MediaPosition>(3, 66, 66, 5066));
  current->unit->samples.push_back(kor_export_test::CodedSample(kWidth, kHeight, 2));
  AVFrame* model = current->unit->samples[0]->GetFrame().get();
  model->pts = 777;
  // A newly allocated AVFrame has neither this range nor this aspect ratio, so finding them in the
  // output shows that the properties of the current frame were copied.
  model->color_range = AVCOL_RANGE_JPEG;
  model->sample_aspect_ratio = AVRational{4, 3};

  std::shared_ptr<SuperMediaUnit> output;
  ASSERT_EQ(component->RenderCutUnit(previous, current, output), nullptr);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(render->cuts.load(), 1);
  const AVFrame& frame = *output->unit->samples.at(0)->GetFrame();
  EXPECT_EQ(frame.pts, 777);
  EXPECT_EQ(frame.color_range, AVCOL_RANGE_JPEG);
  EXPECT_EQ(frame.sample_aspect_ratio.num, 4);
  EXPECT_EQ(output->unit->time, 66);
  EXPECT_EQ(output->position, current->position);
  component->EndCutRender();
  EXPECT_EQ(render->cutEnds.load(), 1);
}

}  // namespace

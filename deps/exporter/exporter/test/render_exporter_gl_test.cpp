// A generated dual-fisheye clip exported through a renderer that stitches
// with the offscreen GL renderer, as the application does: its GL context
// is made on the render queue at a clip's first unit and dropped by the
// clip-end hook, one render queue (and thread) per clip. The written frames
// are scored against the generator's truth panoramas.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Engine/Render/OffscreenEnv.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "Renderer/OffscreenRender.h"
#include "Source/Source.h"
#include "Source/VideoAsset.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "exporter/exporter_clip.h"
#include "exporter/render_exporter.h"
#include "generator/truth.h"
#include "kor_test/shell.h"
#include "test/support/cpu_frame_render.h"
#include "test/support/export_run.h"

namespace {

namespace fs = std::filesystem;
using kor::Exporter;

// The encoder settings, the GL read-back, the decoded frames and the expected panoramas share this
// size. They have to agree, since the pictures are compared pixel by pixel.
constexpr int kW = 960, kH = 480;

// Stitches every unit's lens frame with the offscreen GL renderer. All GL
// objects belong to the thread that made them: the render queue's.
class GlStitchRender : public kor::FrameRender {
 public:
  explicit GlStitchRender(zetrender::RenderModelType type) : type_(std::move(type)) {}

  int InterpolationMode() override { return 0; }
  // Discarded units are accepted without touching GL, so they neither open a context nor change
  // the picture.
  bool UpdateDiscardUnit(const kor::MediaPosition&, const std::shared_ptr<kor::MediaUnit>&, double, double) override {
    return true;
  }
  // Puts the unit's lens frame into the renderer's textures, and RenderMediaSample draws from them
  // afterwards. The first unit of a clip also builds the GL side, because only here is the code
  // sure to be on the thread that will render the clip.
  bool UpdateUnit(const std::shared_ptr<kor::MediaUnit>& unit) override {
    // A unit without a sample still counts as accepted and leaves the last texture in place.
    // Returning false would refuse the unit.
    if (unit->samples.empty() || !unit->samples.front()) return true;
    const auto& sample = unit->samples.front();
    Note(sample->GetMeta()->clipIndex);
    // ReleaseClip empties env_, so the next clip's first unit comes through here again and opens a
    // new context on its own thread.
    if (!env_ && !Open()) return false;
    // The source is fed samples that carry the unit's time, so the stamp has to be set before
    // FeedSampleGroup.
    sample->GetMeta()->sampleTimeMs = static_cast<double>(unit->time);
    source_->FeedSampleGroup(
        std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample}));
    if (!source_->PrepareAndCheckUpdate()) return false;
    source_->Update();
    // The texture group is fetched after Update, so that the renderer gets the textures of the
    // unit just fed and not those of the one before.
    render_->UpdateFrameGroup(source_->GetMediaTextureGroup());
    return true;
  }
  // Ignores the sample that comes in and replaces it with a read-back of the current textures. It
  // therefore depends on an earlier UpdateUnit in the same clip, and without one it reports an
  // error instead of drawing.
  void RenderMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& position,
                         std::shared_ptr<kor::MediaSample>& sample, int, const bool*) override {
    Note(position.clipIndex);
    if (!render_) {
      error = kor::MakeError(-1, "gl render", "no renderer");
      return;
    }
    // NV12 here has to match the format that the test's pixel format callback announces to the
    // exporter.
    auto out = std::make_shared<kor::MediaSample>(kor::NewVideoAVFrame(kW, kH, AV_PIX_FMT_NV12, 32));
    if (!render_->RenderToSample(out)) {
      error = kor::MakeError(-1, "gl render", "read-back failed");
      return;
    }
    env_->RunLoops();
    sample = out;
  }
  void RenderInsertedMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition&, cv::Mat&) override {
    error = kor::MakeError(-1, "gl render", "not used");
  }
  void WillRenderTurnBack() override {}
  void RenderTurnBackMediaSample(std::shared_ptr<kor::Error>&, const kor::MediaPosition&,
                                 const std::shared_ptr<kor::MediaSample>& input,
                                 std::shared_ptr<kor::MediaSample>& sample) override {
    // Turning back needs no GL work: the frame was already stitched in the forward pass and goes
    // through as it is.
    sample = input;
  }
  void ClipExtensionCVMatEnd() override {}
  std::shared_ptr<kor::MediaSample> RenderClipExtensionCVMat(const cv::Mat&) override { return nullptr; }
  void RenderCutMediaSample(std::shared_ptr<kor::Error>&, const kor::MediaPosition&,
                            const std::shared_ptr<kor::MediaUnit>&, const kor::MediaPosition&,
                            const std::shared_ptr<kor::MediaUnit>& b, std::shared_ptr<kor::MediaSample>& sample) override {
    // No blending: a cut shows the later clip's frame alone. The test has no transition, so this
    // only completes the interface.
    if (!b->samples.empty()) sample = b->samples.front();
  }
  void EndCutRender() override {}
  // The clip-end hook: everything GL goes with the thread that made it.
  void ReleaseClip() override {
    // The lock covers the counters and also the teardown, so Note can't run in the middle of it.
    std::lock_guard<std::mutex> lock(mutex_);
    ++releases;
    releaseThreads.insert(std::this_thread::get_id());
    // Deinit runs while the context still exists, and the objects go before env_, whose
    // application context they were given. The null checks let the hook run for a clip that never
    // opened a renderer.
    if (source_) source_->Deinit();
    if (render_) render_->Deinit();
    source_.reset();
    render_.reset();
    model_.reset();
    env_.reset();
  }
  void Init() override {}

  // Guards the records below, which the render threads of different clips write. The GL members
  // are left to the one thread that currently owns them.
  std::mutex mutex_;
  std::map<int, std::set<std::thread::id>> threads;  // by clip
  std::set<std::thread::id> releaseThreads;
  int opens = 0;
  int releases = 0;

 private:
  void Note(int clip) {
    std::lock_guard<std::mutex> lock(mutex_);
    threads[clip].insert(std::this_thread::get_id());
  }
  // Builds from the environment outwards: the renderer and the source both need its application
  // context, so it has to be valid before anything else is made. An attempt counts in opens only
  // once all of it has been set up.
  bool Open() {
    env_ = std::make_unique<Oryol::OffscreenEnv>();
    if (!env_->IsValid()) return false;
    model_ = std::make_shared<zetrender::PlaneStitchingRenderModel>(type_);
    render_ = std::make_unique<zetrender::OffscreenRender>(kW, kH, true);
    render_->SetPreferOryolTextureReader(true);
    render_->SetRootRenderModel(model_);
    render_->Init(env_->GetAppContext(), nullptr);
    source_ = std::make_unique<zetrender::SequenceSource>(false);
    source_->appContext = env_->GetAppContext();
    source_->Init();
    // Taken only for the counter, so that the GL set-up doesn't run under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    ++opens;
    return true;
  }

  zetrender::RenderModelType type_;
  std::unique_ptr<Oryol::OffscreenEnv> env_;
  std::shared_ptr<zetrender::PlaneStitchingRenderModel> model_;
  std::unique_ptr<zetrender::OffscreenRender> render_;
  std::unique_ptr<zetrender::SequenceSource> source_;
};

std::vector<cv::Mat> DecodedFrames(const std::string& path) { return kor_export_test::DecodedFrames(path, kW, kH); }

TEST(RenderExporterGl, StitchedFramesFollowTheirSourceFramesOneThreadPerClip) {
  const char* path = std::getenv("KOR_RENDER_FISHEYE");
  // The source clip has to be supplied. Without it the test fails and is not skipped, so a broken
  // set-up can't pass unnoticed.
  ASSERT_NE(nullptr, path);
  korv::Truth truth;
  std::string failure;
  ASSERT_TRUE(korv::LoadTruth(std::string(path) + ".truth.json", &truth, &failure)) << failure;
  const cv::Mat scene = cv::imread(truth.scene_path);
  ASSERT_FALSE(scene.empty());

  auto asset = std::make_shared<zetrender::VideoAsset>(path);
  ASSERT_TRUE(asset->Parse(zetrender::kAssetTrailer | zetrender::kAssetMedia));
  // The automatic type is resolved from the clip's own parsed data. The check below stops the test
  // if that gives anything but stitching, because GlStitchRender can build no other model.
  const auto type = zetrender::Source::ResolveRenderModelType(
      *asset, zetrender::RenderModelType(zetrender::RenderModelType::PLANE_AUTO));
  ASSERT_EQ(zetrender::RenderModelType::PLANE_STITCHING, type.GetType());
  auto render = std::make_shared<GlStitchRender>(type);

  // The process id keeps test processes that run side by side apart, and clearing the folder
  // removes what an earlier process with the same id left.
  const fs::path dir = fs::path(testing::TempDir()) / ("render_exporter_gl_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto info = std::make_shared<kor::ExporterInfo>();
  info->destFile = (dir / "out.mp4").string();
  info->cacheDir = dir.string();
  info->width = kW;
  info->height = kH;
  info->bitrate = 12000000;
  info->fps = 30;
  info->softwareEncoder = true;
  // Gives each clip its own render thread, which the thread checks further down depend on.
  info->renderQueuePerClip = true;
  // Two adjoining ranges of one file: 15 + 15 frames at 30 fps, with the cut at 500 ms. Output
  // frame k should therefore show source frame k right across the change of clip.
  const std::vector<std::shared_ptr<kor::ExporterClip>> clips = {
      std::make_shared<kor::ExporterFileClip>(path, 0, 500, std::vector<kor::SpeedSegment>{}),
      std::make_shared<kor::ExporterFileClip>(path, 500, 1000, std::vector<kor::SpeedSegment>{})};
  auto exporter = std::make_shared<kor::RenderExporter>(clips, std::vector<std::shared_ptr<kor::ExporterFileClip>>{},
                                                        0.0, info);
  exporter->SetFrameMapper(std::make_shared<kor_export_test::CpuFrameMapper>());
  exporter->SetPixelFormatCallback([](AVPixelFormat& f) { f = AV_PIX_FMT_NV12; });
  exporter->SetFrameRenderInfoCallback(
      [render](const kor::ClipInfo&, std::shared_ptr<kor::FrameRenderInfo>& r, const kor::TransformRenderInfo&) {
        r->frameRender = render;
        return true;
      });
  exporter->SetClipIndexCallback([render](int) {
    render->ReleaseClip();
    return true;
  });
  // A promise takes one value only, so a second end state would throw. Sharing it keeps it alive
  // for as long as the callback exists, even if the wait below gives up early.
  auto ended = std::make_shared<std::promise<Exporter::State>>();
  exporter->SetStateCallback([ended](Exporter::State s, int, const std::shared_ptr<kor::Error>& e) {
    if (e) std::fprintf(stderr, "export error %d %s\n", e->code, e->desc.c_str());
    ended->set_value(s);
  });
  exporter->Start();
  auto future = ended->get_future();
  ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(400)));
  EXPECT_EQ(Exporter::kStateComplete, future.get());
  exporter->Release();

  // A GL context per clip, made and dropped on that clip's render thread.
  EXPECT_EQ(2, render->opens);
  EXPECT_EQ(2, render->releases);
  ASSERT_EQ(2u, render->threads.size());
  for (const auto& [clip, ids] : render->threads) EXPECT_EQ(1u, ids.size()) << "clip " << clip;
  EXPECT_NE(*render->threads[0].begin(), *render->threads[1].begin());
  std::set<std::thread::id> renderThreads = {*render->threads[0].begin(), *render->threads[1].begin()};
  // The contexts were dropped on the same two threads that rendered. A release from the test's
  // thread or from a control thread would add an id to this set.
  EXPECT_EQ(renderThreads, render->releaseThreads);

  const auto frames = DecodedFrames(info->destFile);
  ASSERT_EQ(30u, frames.size());
  std::vector<cv::Mat> expected;
  for (int j = 0; j < 30; ++j) expected.push_back(korv::ExpectedPanorama(truth, scene, j, {kW, kH}, false));
  // Each frame is scored against its own truth and up to two neighbours on either side, so frame 0
  // looks at 0 to 2 and frame 10 at 8 to 12. Neighbours look alike, and a shift by one frame could
  // still pass the 18 dB limit alone. Requiring the best match to be k itself catches it.
  for (int k = 0; k < 30; ++k) {
    int best = -1;
    double bestScore = -1;
    for (int j = std::max(0, k - 2); j <= std::min(29, k + 2); ++j) {
      const double score = korv::PanoramaPsnr(frames[k], expected[j]);
      if (score > bestScore) {
        bestScore = score;
        best = j;
      }
    }
    EXPECT_EQ(k, best) << "frame " << k << " (" << bestScore << " dB)";
    EXPECT_GE(bestScore, 18.0) << "frame " << k;
  }
  // Keeps the first frame beside its expected picture for a look by eye, but only after a failure.
  if (::testing::Test::HasFailure()) {
    cv::imwrite((dir / "frame0_got.png").string(), frames[0]);
    cv::imwrite((dir / "frame0_want.png").string(), expected[0]);
    std::fprintf(stderr, "pictures written to %s\n", dir.c_str());
  }
}

}  // namespace

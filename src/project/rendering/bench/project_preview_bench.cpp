// The footage preview's frame rate, not a test: a 2880 x 1440 dual-fisheye
// clip (20 s by default, made once under the temporary folder) played by
// ProjectPreviewer in a 1280 x 640 widget: frames shown per second, the
// engine's "cost too much time" lines and Prepare's time on the GUI thread;
// beside the same frames fed as fast as taken into a bare HybridRender with
// a threaded SequenceSource and the flat stitching model.
//
//   xvfb-run -a build/src/project/rendering/project_preview_bench [seconds]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <opencv2/videoio.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "Core/private/qt/oryolWidget.h"
#include "Core/private/qt/platform.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "Renderer/HybridRender.h"
#include "Source/Source.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "generator/generator.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"
#include "project/items/project_source.h"
#include "project/rendering/project_previewer.h"
#include "project/rendering/project_render_delegate.h"
#include "utilities/application_state.h"
#include "utilities/frame_conversion.h"

namespace {

// Runs the GUI event loop until the condition holds or limitMs has passed, and returns the
// condition as read at the end. A condition that is constantly false turns it into a plain wait
// during which the widget still gets its events.
template <class F>
bool PumpUntil(F cond, int limitMs) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 2);
  return cond();
}

// Counts the lines holding `needle` that the program logs (standard output
// and standard error) while it lives.
class LogCounter {
 public:
  // Redirects descriptors 1 and 2 themselves, so output that bypasses stdio is caught too. The
  // flushes come first, or text buffered earlier would land in the log.
  explicit LogCounter(std::string path) : path_(std::move(path)) {
    fflush(stdout);
    fflush(stderr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    FILE* f = fopen(path_.c_str(), "w");
    // Both descriptors are duplicates of one open file and share its write position, so the two
    // streams do not overwrite each other. Closing f leaves the duplicates open.
    dup2(fileno(f), 1);
    dup2(fileno(f), 2);
    fclose(f);
  }
  // Ends the capture and counts the lines. Call it exactly once: it closes the saved descriptors,
  // and no destructor restores the output.
  int Stop(const std::string& needle) {
    // Buffered lines must reach the log before the descriptors are switched back.
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
    std::ifstream in(path_);
    int count = 0;
    // A line adds one however often it holds the needle.
    for (std::string line; std::getline(in, line);) count += line.find(needle) != std::string::npos;
    return count;
  }

 private:
  std::string path_;
  int savedOut_ = -1;
  int savedErr_ = -1;
};

// Plays the clip through the project stack and returns the frame groups shown per second.
// slowLines receives the matching log lines from Prepare to Release, prepareMs the time the
// Prepare call itself blocks, without the wait for playPrepareFinished.
double PreviewFps(const std::string& path, int seconds, int* slowLines, double* prepareMs) {
  using namespace atelier;
  auto groups = std::make_shared<SourceGroupManager>();
  SourceGroupManager::SetApplicationManager(groups);
  const QString name = QString::fromStdString(path);
  auto group = std::make_shared<SourceGroup>();
  group->AddFile(name);
  groups->Register(name, group);
  const PreviewFilePath record({name}, PreviewFilePath::kFile, 0, 0);
  ApplicationState::Instance().SetPreviewPath(record);
  auto project = std::make_shared<Project>();
  project->CreateProjectSource()->AddVideoClipItem(record, -1);

  Oryol::OryolWidget widget;
  widget.resize(1280, 640);
  widget.show();
  PumpUntil([&] { return widget.isVisible(); }, 5000);
  auto previewer = std::make_shared<ProjectPreviewer>(project, &widget);
  std::atomic<bool> prepared{false};
  // Connected without a context object, the lambda runs in whichever thread emits the signal,
  // hence the atomic flag.
  QObject::connect(previewer.get(), &PreviewerBase::playPrepareFinished, [&] { prepared = true; });
  LogCounter log(QDir::temp().filePath("project_preview_bench.log").toStdString());
  const auto start = std::chrono::steady_clock::now();
  previewer->Prepare();
  *prepareMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  PumpUntil([&] { return prepared.load(); }, 60000);
  const auto delegate = previewer->GetProjectRenderDelegate();
  previewer->Play();
  // The first second of playback is left out of the figure.
  PumpUntil([] { return false; }, 1000);
  const uint64_t before = delegate->FrameGroupsShown();
  const auto t0 = std::chrono::steady_clock::now();
  // With 20 s this measures 18 s after the 1 s lead-in, ending about a second before the clip
  // does.
  PumpUntil([] { return false; }, (seconds - 2) * 1000);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Divides by the time really spent, as the pump can overrun its limit: 540 groups in 18.0 s give
  // 30 fps.
  const double fps = (delegate->FrameGroupsShown() - before) / elapsed;
  // Stop and Release come before the log is closed, so lines they write are counted as well.
  previewer->Stop();
  previewer->Release();
  *slowLines = log.Stop("cost too much time");
  return fps;
}

// The comparison figure: the same clip drawn by a render and source without project or previewer,
// counted over a window of the same length. Returns 0 if no frame can be decoded.
double BareFps(const std::string& path, int seconds) {
  // The clip's first frames, decoded once, as NV12.
  cv::VideoCapture capture(path);
  std::vector<std::shared_ptr<AVFrame>> frames;
  cv::Mat bgr;
  // At most 60 frames, 2 s of the clip, are kept in memory, so decoding costs nothing during the
  // measurement.
  while (frames.size() < 60 && capture.read(bgr)) {
    frames.push_back(atelier::util::FrameConversion::MatToFrame(bgr, AV_PIX_FMT_NV12));
  }
  if (frames.empty()) return 0;
  Oryol::OryolWidget widget;
  widget.resize(1280, 640);
  auto render = std::make_unique<zetrender::HybridRender>();
  render->SetFps(30);
  auto source = std::make_shared<zetrender::SequenceSource>(true);
  std::atomic<int> shown{0};
  source->SetGroupUpdatedCallback([&](zetrender::SequenceSource*, const std::shared_ptr<kor::VideoSampleGroup>&,
                                      const std::shared_ptr<kor::VideoSampleGroup>&) { shown++; });
  render->SetSource(source);
  const auto metadata = atelier::MetadataCache::Instance().TryGet(QString::fromStdString(path));
  // The offset stays empty when the cache has no metadata for the clip.
  const std::string offset = metadata ? metadata->GetOffset() : std::string();
  render->SetRootRenderModel(std::make_shared<zetrender::PlaneStitchingRenderModel>(
      zetrender::RenderModelType::PlaneStitching(ZidaDuzuvuvaViv::UtilResolveFisheyeModel(offset), false)));
  std::atomic<bool> inited{false};
  // Set before the widget gets the renderer, so that INITED cannot arrive unheard.
  render->SetRenderStateListener([&](zetrender::HybridRender::NotifyType type, int32_t, int32_t,
                                     const zetrender::HybridRender::State&) {
    if (type == zetrender::HybridRender::INITED) inited = true;
  });
  widget.setRenderer(render.get());
  widget.show();
  PumpUntil([&] { return inited.load(); }, 20000);
  std::atomic<bool> stop{false};
  // Feeds from its own thread because this one has to pump GUI events. It holds references to
  // locals here, so it must be joined before they go.
  std::thread feeder([&] {
    // At the clip's 30 fps, as the engine would hand them over.
    for (size_t i = 0; !stop; ++i) {
      // The pictures repeat while the time stamps keep rising: i = 75 sends frame 15 stamped 2500
      // ms.
      auto sample = std::make_shared<kor::MediaSample>(frames[i % frames.size()]);
      sample->GetMeta()->sampleTimeMs = i * 1000.0 / 30;
      source->FeedSampleGroup(std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample}));
      // The sleep is a minimum and the loop's own work adds to it, so the feed stays at or just
      // under 30 groups a second.
      std::this_thread::sleep_for(std::chrono::microseconds(33333));
    }
  });
  render->Start();
  PumpUntil([] { return false; }, 1000);
  const int before = shown;
  const auto t0 = std::chrono::steady_clock::now();
  PumpUntil([] { return false; }, (seconds - 2) * 1000);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double fps = (shown - before) / elapsed;
  stop = true;
  source->RequestStop();
  render->Quit();
  feeder.join();
  // The widget was given a bare pointer, and render, declared later, is destroyed first, so it has
  // to be detached here.
  widget.removeRenderer();
  return fps;
}

}  // namespace

int main(int argc, char** argv) {
  // At least 4 s, which leaves a 2 s window after the subtraction in both measurements. Text that
  // is not a number reads as 0 and becomes 4.
  const int seconds = argc > 1 ? std::max(4, atoi(argv[1])) : 20;
  // Stage 0 has to precede the QApplication, stage 1 needs it to exist.
  Oryol::PlatformSetupStage0();
  QApplication app(argc, argv);
  Oryol::PlatformSetupStage1(&app);

  const QString folder = QDir::temp().filePath("project_preview_bench");
  QDir().mkpath(folder);
  korv::GeneratorOptions o;
  // The length is part of the name, so a run with another length does not pick up a clip of the
  // wrong size.
  o.out = QDir(folder).filePath(QString("clip_%1s.korv").arg(seconds)).toStdString();
  o.height = 1440;
  o.frames = seconds * 30;
  o.thumbnail = false;
  o.truth = false;
  if (!QFileInfo::exists(QString::fromStdString(o.out))) {
    korv::GenerateResult result;
    if (!korv::Generate(o, &result)) {
      fprintf(stderr, "cannot make the clip: %s\n", result.error.c_str());
      return 1;
    }
  }
  int slow = 0;
  double prepareMs = 0;
  const double preview = PreviewFps(o.out, seconds, &slow, &prepareMs);
  const double bare = BareFps(o.out, seconds);
  printf("2880 x 1440 dual fisheye, 1280 x 640 widget, %d s\n", seconds);
  printf("  ProjectPreviewer        %6.1f fps shown, %d \"cost too much time\" lines, Prepare %.0f ms on the GUI thread\n",
         preview, slow, prepareMs);
  printf("  bare HybridRender loop  %6.1f fps shown (threaded SequenceSource, the same frames at 30 fps)\n", bare);
  // For example, 27 fps against 30 prints 90.0 %; a bare rate of 0 prints 0.0 instead of dividing.
  printf("  preview / bare          %6.1f %%\n", bare > 0 ? 100.0 * preview / bare : 0.0);
  return 0;
}

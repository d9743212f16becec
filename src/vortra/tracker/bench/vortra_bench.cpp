// The analysis' main pass over a generated two-lens footage (1920 x 960, 60 s
// by default, three moving caps, the tests' panorama net as the detector),
// and beside it the ffmpeg program making the same 640 x 320 panoramas of
// every other frame. Not a test: run it under a display,
//   xvfb-run -a build/src/vortra/tracker/vortra_bench [seconds]
// Prints the frames per second of the whole pass, of reading and rendering
// alone, and of ffmpeg, and the pass's share of real time.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QGuiApplication>

#include "Core/private/qt/platform.h"
#include "generator/generator.h"
#include "kor_test/shell.h"
#include "onnx_nets.h"
#include "vortra/tracker/frame_parser.h"
#include "vortra/tracker/multi_target_analyzer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds as a double, fractions kept, since the results are divided into frame counts.
double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Counts frames; analyses nothing.
class CountingAnalyzer : public atelier::AbstractAnalyzer {
 public:
  // Accepts every set of options, so the parser's start cannot fail on this analyzer and the loop
  // runs with no detection cost.
  bool init(const atelier::AnalyzerOptions&) override { return true; }
  // Counts the calls, one for each unit the parser chose by its stride and managed to render or
  // pass on.
  void analyzeFrame(const std::shared_ptr<kor::VideoSampleGroup>&, int64_t) override { ++frames; }
  atelier::VortraCorePtr result() override { return nullptr; }
  int frames = 0;
};

struct Pass {
  double seconds = 0;
  bool ok = false;
};

// Runs one parse on the calling thread and times it whole, with opening the reader and
// initialising the analyzer included. parseFrames is synchronous and the lambda is called
// directly, so pass.ok holds the verdict once it returns. With just the multi-target slot filled,
// the parser skips its saliency pass.
Pass RunParser(const atelier::FrameParserConfig& config, const atelier::AnalyzerPtr& analyzer) {
  atelier::FrameParser parser(config);
  parser.setMultiTargetAnalyzer(analyzer);
  Pass pass;
  QObject::connect(&parser, &atelier::FrameParser::processingFinished, [&](bool ok) { pass.ok = ok; });
  const Clock::time_point start = Clock::now();
  parser.parseFrames();
  pass.seconds = SecondsSince(start);
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 from atoi and is raised to 1, so the footage has at least 30
  // frames and the divisions below a positive count.
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  Oryol::PlatformSetupStage0();
  QGuiApplication app(argc, argv);
  // The second stage takes the application object, so it has to follow its construction.
  Oryol::PlatformSetupStage1(&app);

  const std::string dir = QDir::tempPath().toStdString() + "/vortra_bench";
  QDir().mkpath(QString::fromStdString(dir));
  korv::GeneratorOptions options;
  options.out = dir + "/bench.korv";
  options.kind = korv::FileKind::kVideo;
  options.height = 960;
  // 30 frames a second: the default 60 s make 1800 frames.
  options.frames = seconds * 30;
  options.audio = false;
  options.backdrop = korv::Backdrop::kGrey;
  for (const char* cap : {"red,350,0,6,20,0", "green,120,15,6,0,0", "blue,240,-15,6,5,0"}) {
    korv::SphereCap parsed;
    korv::ParseSphereCap(cap, &parsed);
    options.objects.push_back(parsed);
  }
  std::printf("generating %d s of 1920 x 960 two-lens footage...\n", seconds);
  korv::GenerateResult generated;
  if (!korv::Generate(options, &generated)) {
    std::fprintf(stderr, "generator: %s\n", generated.error.c_str());
    return 1;
  }
  bva_test::PanoramaNetOptions net;
  net.tw = net.th = 1.0f;
  if (!bva_test::WritePanoramaNet(dir + "/net.onnx", net) || !bva_test::WritePanoramaNames(dir + "/net.names")) {
    std::fprintf(stderr, "cannot write the panorama net\n");
    return 1;
  }
  ::setenv("KOR_DETECTOR_MODEL", (dir + "/net.onnx").c_str(), 1);
  ::setenv("KOR_DETECTOR_CLASSES", (dir + "/net.names").c_str(), 1);

  atelier::FrameParserConfig config;
  config.files = {options.out};
  // The parser counts in milliseconds: 60 s become 60000.
  config.end_time = seconds * 1000;
  config.offset = generated.offset;
  // Must agree with the offset text: the parser renders panoramas only when this is false, and the
  // comparison with v360 rests on that rendering.
  config.no_offset = config.offset.empty();
  // The stride at 30 fps is 30 / 15 = 2 and frame 0 counts, hence the rounding up: 1800 frames
  // give 900, and 5 would give 3 (0, 2 and 4).
  const int analysed = (options.frames + 1) / 2;

  auto counter = std::make_shared<CountingAnalyzer>();
  // The same config with the counting analyzer leaves reading and rendering as the cost; the
  // difference to the next pass is detection and tracking.
  const Pass readRender = RunParser(config, counter);
  const Pass whole = RunParser(config, std::make_shared<atelier::MultiTargetAnalyzer>());

  // mod(n,2) is 0 for frames 0, 2, 4 and so on, the same choice as the parser's stride of 2.
  const std::string filter =
      "select='not(mod(n,2))',v360=dfisheye:e:ih_fov=190:iv_fov=190,scale=640:320";
  const Clock::time_point start = Clock::now();
  int status = 0;
  // Raw yuv420p frames sent to /dev/null keep encoding and disk writes out of the time, and -vsync
  // 0 stops ffmpeg from filling the gaps left by select with repeated frames.
  kor_test::Shell("ffmpeg -v error -nostdin -i '" + options.out + "' -vf \"" + filter +
                      "\" -vsync 0 -f rawvideo -pix_fmt yuv420p -y /dev/null",
                  &status);
  const double ffmpegSeconds = SecondsSince(start);

  std::printf("analysed frames: %d of %d (stride 2)\n", counter->frames, options.frames);
  // If 900 analysed frames of 60 s footage take 20 s, this prints 45.0 fps and 3.00 x real time.
  std::printf("main pass (read, render, detect, track): %.1f fps, %.2f x real time%s\n", analysed / whole.seconds,
              seconds / whole.seconds, whole.ok ? "" : " (FAILED)");
  std::printf("read + render alone:                     %.1f fps%s\n", analysed / readRender.seconds,
              readRender.ok ? "" : " (FAILED)");
  std::printf("ffmpeg (decode, v360, scale):            %.1f fps%s\n", analysed / ffmpegSeconds,
              status == 0 ? "" : " (FAILED)");
  return whole.ok && readRender.ok && status == 0 ? 0 : 1;
}

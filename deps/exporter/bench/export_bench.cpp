// export_bench: figures of the export engine's per-frame and per-sample
// work, each printed beside the FFmpeg program doing the same job.
//
//   build/deps/exporter/bench/export_bench [--exports]
//
//   crop + overlay of one 3840 x 1920 BGRA frame (ProcessFrame), ms per frame
//   mixing two 48 kHz stereo inputs (AudioSampleMixer), times real time
//   whole exports of 300 frames at 3840 x 1920 through the render exporter
//   (a dual-fisheye file stitched by the template blender, an equirectangular
//   one passed through) beside the ffmpeg program's v360 and format=nv12:
//   frames per second, wall and CPU time, peak memory (median of 3), the
//   engine's run and the ffmpeg program's taking turns so that a change in
//   the machine's load falls on both; the load average beside every pair

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <opencv2/core.hpp>

#include <libyuv.h>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "audio/audio_sample_mixer.h"
#include "av_toolbox/frame_utils.h"
#include "exporter/exporter_clip.h"
#include "exporter/render_exporter.h"
#include "generator/camera_rig.h"
#include "generator/truth.h"
#include "kor_test/shell.h"
#include "util/video_frame_insert.h"

namespace {

// Times the export engine and the ffmpeg program on matching work and prints the figures. Two
// in-process loops cover frames and audio, while whole exports run as child processes so that
// wait4 reports CPU time and peak memory for each run alone. For that the program starts itself
// again with --engine, and main branches to RunEngine before doing anything else. Scratch files
// shared with ffmpeg sit in a directory that main makes first and removes last; the generated
// fixtures sit in one beside it and outlast the run.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Wall time of a shell command, in seconds.
double Timed(const std::string& command) {
  // The time includes starting the shell and the program. A failed command still returns its
  // elapsed time, so the printed line is the one sign that a figure built on it means nothing.
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  kor_test::Shell(command, &status);
  if (status != 0) std::printf("  (command failed: %s)\n", command.c_str());
  return Seconds(start);
}

void FrameBench(const std::string& dir) {
  const int width = 3840, height = 1920, frames = 60;
  cv::Mat frame(height, width, CV_8UC4);
  cv::randu(frame, 0, 256);
  // cv::Mat takes rows before columns, so this is 600 wide and 400 high, the size given in
  // overlayRect and to ffmpeg's second input.
  cv::Mat overlay(400, 600, CV_8UC4);
  cv::randu(overlay, 0, 256);
  kor::FrameRenderInfo info;
  info.overlayRect = {200, 100, 600, 400};
  info.overlayImage = std::make_shared<cv::Mat>(overlay);
  kor::VideoFrameInsert insert(16, 16, 8, 8, kor::kRenderFormatBgra, true);
  insert.SetOverlay(info, nullptr);
  // Copying a cv::Mat copies its header alone; this image and frame share the same pixels.
  auto image = std::make_shared<cv::Mat>(frame);
  auto position = std::make_shared<kor::MediaPosition>(0, 0, 0, 0);
  // One call outside the clock keeps any first-call setup out of the average.
  insert.ProcessFrame(image, position);  // warm up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) insert.ProcessFrame(image, position);
  const double ours = Seconds(start) * 1000 / frames;

  // The same job for FFmpeg: crop, then overlay a 600 x 400 picture.
  const std::string raw = dir + "/frame.bgra", pic = dir + "/overlay.bgra";
  // total() counts pixels, hence the factor of 4 bytes for BGRA. A single write is enough because
  // a freshly allocated Mat has no gaps between its rows. The temporary stream closes at the end
  // of the statement, so the file is complete before ffmpeg opens it.
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(frame.data), frame.total() * 4);
  std::ofstream(pic, std::ios::binary).write(reinterpret_cast<const char*>(overlay.data), overlay.total() * 4);
  // stream_loop counts the extra passes over the one-frame file: 59 repeats after the first pass
  // give the same 60 frames that the loop above processes.
  const std::string input = "-f rawvideo -pix_fmt bgra -s 3840x1920 -stream_loop " + std::to_string(frames - 1) +
                            " -i '" + raw + "' -f rawvideo -pix_fmt bgra -s 600x400 -i '" + pic + "'";
  // The baseline run reads the same frames through a null filter. Subtracting it from the filtered
  // run leaves roughly the cost of the filters, without process start and file reading.
  const double plain = Timed("ffmpeg -v error " + input + " -filter_complex '[0:v]null' -f null - 2>&1");
  // The crop matches the insert's margins of 16, 16, 8 and 8: 3840 - 32 = 3808 wide and 1920 - 16
  // = 1904 high, starting at 16:8. Change both together or the two sides no longer do the same
  // work.
  const double filtered = Timed("ffmpeg -v error " + input +
                                " -filter_complex '[0:v]crop=3808:1904:16:8[c];[c][1:v]overlay=200:100' -f null - 2>&1");
  std::printf("crop + overlay, 3840x1920 BGRA: ProcessFrame %.2f ms/frame (target <= 8); "
              "ffmpeg crop,overlay %.2f ms/frame (its reading of the frames subtracted)\n",
              ours, (filtered - plain) * 1000 / frames);
}

void MixerBench(const std::string& dir) {
  const int seconds = 60, rate = 48000;
  const int64_t samples = static_cast<int64_t>(seconds) * rate;
  kor::AudioSampleMixer mixer(rate, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, AVRational{1, 1000000});
  // The weights are repeated in the amix command below and add up to 1, so two tones of amplitude
  // 0.4 mix to 0.4 at most.
  for (double w : {0.7, 0.3}) mixer.AddInput(rate, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, AVRational{1, 1000000}, w);
  // Init gives a value that tests true on failure.
  if (mixer.Init()) {
    std::printf("mixer: Init failed\n");
    return;
  }
  std::vector<std::shared_ptr<kor::MediaSample>> frames[2];
  std::ofstream raws[2] = {std::ofstream(dir + "/a.f32", std::ios::binary), std::ofstream(dir + "/b.f32", std::ios::binary)};
  for (int in = 0; in < 2; ++in) {
    // 60 s at 48 kHz are 2,880,000 samples, or 2812.5 blocks of 1024. The loop therefore makes
    // 2813 full blocks, the last one running 512 samples past the minute.
    for (int64_t at = 0; at < samples; at += 1024) {
      auto frame = kor::NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, rate, 1024, AV_SAMPLE_FMT_FLTP);
      for (int i = 0; i < 1024; ++i) {
        for (int c = 0; c < 2; ++c) {
          // Every channel gets its own tone: 300 and 350 Hz in the first input, 500 and 550 Hz in
          // the second. The phase comes from the absolute sample index, so the wave runs on across
          // block borders.
          const float v = static_cast<float>(0.4 * std::sin(2 * M_PI * (300 + 200 * in + 50 * c) * (at + i) / rate));
          reinterpret_cast<float*>(frame->data[c])[i] = v;
          // The frame is planar, but writing channel by channel inside the sample loop makes the
          // file interleaved, which is what f32le with two channels expects.
          raws[in].write(reinterpret_cast<const char*>(&v), sizeof(v));
        }
      }
      // Timestamps are in microseconds, the time base given to the mixer, and are cut to whole
      // units: the second block starts at 1024 * 1000000 / 48000 = 21333. Computing each from its
      // sample index keeps the rounding from adding up.
      frame->pts = at * 1000000 / rate;
      frames[in].push_back(kor::MakeFrameSample(frame));
    }
    // Closing flushes the samples to disk before ffmpeg reads the file.
    raws[in].close();
  }
  std::vector<std::shared_ptr<kor::MediaSample>> mixed;
  // All input frames exist by now, so the clock covers the mixer's work and not the making of the
  // tones.
  const auto start = std::chrono::steady_clock::now();
  for (size_t k = 0; k < frames[0].size(); ++k) {
    mixer.SendSample(0, frames[0][k]);
    mixer.SendSample(1, frames[1][k]);
    mixer.ReceiveSamples(&mixed);
  }
  // The end of input has to be signalled before the last receive, which then collects what the
  // mixer still holds; the clock stops after that.
  mixer.SendEOF();
  mixer.ReceiveSamples(&mixed);
  const double ours = Seconds(start);
  const double theirs = Timed("ffmpeg -v error -f f32le -ar 48000 -ac 2 -i '" + dir + "/a.f32' -f f32le -ar 48000 -ac 2 -i '" +
                              dir + "/b.f32' -filter_complex '[0:a][1:a]amix=inputs=2:duration=shortest:weights=0.7 0.3' "
                              "-f null - 2>&1");
  std::printf("mixing two 48 kHz stereo inputs: AudioSampleMixer %.0fx real time (target >= 100); "
              "ffmpeg amix %.0fx real time (file reading included)\n",
              seconds / ours, seconds / theirs);
}

// ---------------------------------------------------------------- whole exports

// The renderer of the export runs: the lens frame stitched by the CPU
// template blender in YUV 4:2:0 (code 9), or an equirectangular frame
// passed through, then NV12 for the encoder.
class BenchRender : public kor::FrameRender {
 public:
  BenchRender(bool stitch, const std::string& offset, int width, int height)
      : stitch_(stitch),
        width_(width),
        height_(height),
        pool_(width, height, AV_PIX_FMT_NV12, kAlign) {
    // The blender is made for stitching alone. Its init result is kept in ready_, because a
    // constructor has no return value to report it with; callers ask ready() before using the
    // renderer.
    if (stitch_) {
      blender_ = std::make_unique<kor::TemplateBlender>(9);
      blender_->setOutputSize(width, height);
      ready_ = blender_->init(offset);
    }
  }
  bool ready() const { return !stitch_ || ready_; }

  int InterpolationMode() override { return 0; }
  bool UpdateDiscardUnit(const kor::MediaPosition&, const std::shared_ptr<kor::MediaUnit>&, double, double) override {
    return true;
  }
  bool UpdateUnit(const std::shared_ptr<kor::MediaUnit>& unit) override {
    // Holding the unit keeps its samples alive until RenderMediaSample reads them, so this call
    // has to come first for each frame.
    unit_ = unit;
    return true;
  }
  void RenderMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition&,
                         std::shared_ptr<kor::MediaSample>& sample, int, const bool*) override {
    const AVFrame* in = unit_ && !unit_->samples.empty() ? unit_->samples.front()->GetFrame().get() : nullptr;
    // Both formats have the same planar 4:2:0 layout and differ in their nominal value range, so
    // the code below treats them alike and converts no range.
    if (!in || (in->format != AV_PIX_FMT_YUV420P && in->format != AV_PIX_FMT_YUVJ420P)) {
      error = kor::MakeError(-1, "bench render", "a YUV 4:2:0 frame is needed");
      return;
    }
    auto out = pool_.NewFrame();
    if (!out) {
      error = kor::MakeError(-1, "bench render", "no memory for the output frame");
      return;
    }
    if (stitch_) {
      // The lens frame's planes in; the panorama's luma straight into the
      // output frame, its chroma planes interleaved after.
      const int cw = in->width / 2, ch = in->height / 2;
      // These Mats wrap the decoded planes without copying. The line sizes are passed as steps
      // because a decoder may pad its rows beyond the visible width.
      const std::vector<cv::Mat> lenses = {
          cv::Mat(in->height, in->width, CV_8UC1, in->data[0], static_cast<size_t>(in->linesize[0])),
          cv::Mat(ch, cw, CV_8UC1, in->data[1], static_cast<size_t>(in->linesize[1])),
          cv::Mat(ch, cw, CV_8UC1, in->data[2], static_cast<size_t>(in->linesize[2]))};
      // The chroma planes are allocated on the first stitched frame and reused after that; the
      // output size never changes during a run.
      if (u_.empty()) {
        u_.create(height_ / 2, width_ / 2, CV_8UC1);
        v_.create(height_ / 2, width_ / 2, CV_8UC1);
      }
      // The entries share memory with the output frame and with u_ and v_. The blender must write
      // into them in place, since a plane it allocated anew would not reach the output.
      std::vector<cv::Mat> pano = {
          cv::Mat(height_, width_, CV_8UC1, out->data[0], static_cast<size_t>(out->linesize[0])), u_, v_};
      if (blender_->blendImage(lenses, pano) != 0) {
        error = kor::MakeError(-1, "bench render", "template blend failed");
        return;
      }
      // NV12 keeps chroma as one plane of alternating U and V bytes, so the two half-size planes
      // are woven together here, 1920 x 960 pairs for a 3840 x 1920 panorama.
      libyuv::MergeUVPlane(u_.ptr(0), static_cast<int>(u_.step), v_.ptr(0), static_cast<int>(v_.step), out->data[1],
                           out->linesize[1], width_ / 2, height_ / 2);
    } else {
      // Nothing is scaled: the input planes are read at the output's width and height, so the
      // source has to have that size.
      libyuv::I420ToNV12(in->data[0], in->linesize[0], in->data[1], in->linesize[1], in->data[2], in->linesize[2],
                         out->data[0], out->linesize[0], out->data[1], out->linesize[1], width_, height_);
    }
    sample = kor::MakeFrameSample(out);
  }
  void RenderInsertedMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition&, cv::Mat&) override {
    error = kor::MakeError(-1, "bench render", "not used");
  }
  void WillRenderTurnBack() override {}
  void RenderTurnBackMediaSample(std::shared_ptr<kor::Error>&, const kor::MediaPosition&,
                                 const std::shared_ptr<kor::MediaSample>& input,
                                 std::shared_ptr<kor::MediaSample>& sample) override {
    // Hands the same sample on without rendering or copying it.
    sample = input;
  }
  void ClipExtensionCVMatEnd() override {}
  std::shared_ptr<kor::MediaSample> RenderClipExtensionCVMat(const cv::Mat&) override { return nullptr; }
  void RenderCutMediaSample(std::shared_ptr<kor::Error>&, const kor::MediaPosition&, const std::shared_ptr<kor::MediaUnit>&,
                            const kor::MediaPosition&, const std::shared_ptr<kor::MediaUnit>&,
                            std::shared_ptr<kor::MediaSample>&) override {}
  void EndCutRender() override {}
  void ReleaseClip() override {}
  void Init() override {}

 private:
  static constexpr int kAlign = 32;

  // Members are initialised in the order declared here, whatever the order in the constructor's
  // list.
  bool stitch_;
  int width_;
  int height_;
  // NV12 output frames that come back when the encoder is done with them,
  // as a decoder's or a filter graph's frame pool does.
  kor::VideoFramePool pool_;
  bool ready_ = false;
  std::unique_ptr<kor::TemplateBlender> blender_;
  std::shared_ptr<kor::MediaUnit> unit_;
  cv::Mat u_;
  cv::Mat v_;
};

constexpr int kPanoWidth = 3840, kPanoHeight = 1920;

// One export in this process (the child the parent measures): 0 when complete.
int RunEngine(bool stitch, const std::string& input, const std::string& output, const std::string& offset) {
  auto info = std::make_shared<kor::ExporterInfo>();
  info->destFile = output;
  info->cacheDir = std::filesystem::path(output).parent_path().string();
  info->width = kPanoWidth;
  info->height = kPanoHeight;
  // Bitrate, GOP, preset and software encoding mirror the x264 options in ExportBench. A change on
  // one side has to be made on the other, or the pair compares different encodes.
  info->bitrate = 60000000;
  info->fps = 30;  // also the GOP
  info->softwareEncoder = true;
  info->softwareDecoder = true;
  info->encoderPreset = std::make_shared<std::string>("veryfast");
  auto render = std::make_shared<BenchRender>(stitch, offset, kPanoWidth, kPanoHeight);
  // Checked before the exporter exists, so a refused offset ends the child with its own exit code,
  // 2, instead of 1 for an export that did not complete.
  if (!render->ready()) {
    std::fprintf(stderr, "template blender refused the offset\n");
    return 2;
  }
  // The clip runs from 0 to 10000 ms, which is 300 frames at 30 per second, the count the frame
  // rates are worked out from.
  auto clip = std::make_shared<kor::ExporterFileClip>(input, 0, 10000, std::vector<kor::SpeedSegment>{});
  auto exporter = std::make_shared<kor::RenderExporter>(std::vector<std::shared_ptr<kor::ExporterClip>>{clip},
                                                        std::vector<std::shared_ptr<kor::ExporterFileClip>>{}, 0.0, info);
  exporter->SetPixelFormatCallback([](AVPixelFormat& f) { f = AV_PIX_FMT_NV12; });
  exporter->SetFrameRenderInfoCallback(
      [render](const kor::ClipInfo&, std::shared_ptr<kor::FrameRenderInfo>& r, const kor::TransformRenderInfo&) {
        // The lambda holds a shared reference, so the one renderer lives as long as the exporter
        // keeps the callback.
        r->frameRender = render;
        return true;
      });
  std::promise<int> ended;
  // The callback refers to a local promise, so this function must not return while the exporter
  // can still call it; waiting on the future and then releasing the exporter sees to that. A
  // promise accepts one value, so the code relies on a single state report per export.
  exporter->SetStateCallback([&ended](kor::Exporter::State s, int, const std::shared_ptr<kor::Error>& e) {
    if (e) std::fprintf(stderr, "export error %d %s\n", e->code, e->desc.c_str());
    ended.set_value(s == kor::Exporter::kStateComplete ? 0 : 1);
  });
  exporter->Start();
  const int result = ended.get_future().get();
  exporter->Release();
  return result;
}

struct Usage {
  double wall = 0;  // s
  double cpu = 0;   // s, user + system
  long rssKb = 0;   // peak
  bool ok = false;
};

// Runs argv as a child process and measures it.
Usage Measure(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which outlive the exec. execvp wants non-const
  // pointers and a null entry at the end. The list is built before fork, so the child has nothing
  // to allocate.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      // Output of the child is dropped, so its messages do not mix with the table; a failing run
      // shows up through its exit status alone.
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp(argv[0], argv.data());
    // Reached when exec fails. _exit skips the exit handlers and the stdio buffers inherited from
    // the parent, which would otherwise be printed twice.
    _exit(127);
  }
  Usage usage;
  int status = 0;
  struct rusage ru {};
  // wait4 reports on this one child and the descendants it has waited for, so an ffmpeg started
  // through sh is counted too. If fork or the wait fails, usage stays at zero with ok false.
  if (child > 0 && wait4(child, &status, 0, &ru) == child) {
    usage.wall = Seconds(start);
    usage.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    usage.rssKb = ru.ru_maxrss;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return usage;
}

// The median of runs by wall time; failed unless every run completed.
Usage MedianOf(std::vector<Usage> runs) {
  std::sort(runs.begin(), runs.end(), [](const Usage& a, const Usage& b) { return a.wall < b.wall; });
  // With three runs this is index 1. CPU time and memory are those of the run with the middle wall
  // time, not medians of their own. The list must not be empty.
  Usage median = runs[runs.size() / 2];
  for (const auto& r : runs) median.ok = median.ok && r.ok;
  return median;
}

void PrintUsage(const char* name, const Usage& u, int frames) {
  std::printf("  %-34s %6.1f fps  wall %6.2f s  cpu %7.2f s  peak RSS %5ld MiB%s\n", name, frames / u.wall, u.wall,
              u.cpu, u.rssKb / 1024, u.ok ? "" : "  (FAILED)");
}

std::string LoadAverage() {
  double load[3] = {0, 0, 0};
  char text[64] = "unknown";
  if (getloadavg(load, 3) == 3) std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Takes the first processor's entry and skips the colon and the space after it. Systems whose
    // cpuinfo has no such line report unknown.
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

// One pair of exports: a warm-up of each, then three rounds of the engine
// and the ffmpeg program in turn, the middle round the other way round so a
// load that rises or falls through the rounds favours neither. Prints both
// medians, every round's wall times, the median of the rounds' fps ratios
// (the figure a load change disturbs least) and the load average before and
// after.
void Pair(const char* engineName, const std::vector<std::string>& engine, const char* ffmpegName,
          const std::vector<std::string>& ffmpeg, int frames) {
  const std::string loadBefore = LoadAverage();
  // The results of the warm-up runs are thrown away; they bring files and programs into the page
  // cache for both sides.
  Measure(engine);
  Measure(ffmpeg);
  std::vector<Usage> ours, theirs;
  std::vector<double> ratios;
  std::string rounds;
  for (int i = 0; i < 3; ++i) {
    if (i == 1) {
      theirs.push_back(Measure(ffmpeg));
      ours.push_back(Measure(engine));
    } else {
      ours.push_back(Measure(engine));
      theirs.push_back(Measure(ffmpeg));
    }
    // Both sides export the same number of frames, so the inverse ratio of the wall times is the
    // ratio of the frame rates: 6 s for ffmpeg against 5 s for the engine gives 1.20, and above 1
    // the engine is faster.
    ratios.push_back(theirs.back().wall / ours.back().wall);
    char text[48];
    std::snprintf(text, sizeof(text), "%s%.2f / %.2f s", i ? ", " : "", ours.back().wall, theirs.back().wall);
    rounds += text;
  }
  PrintUsage(engineName, MedianOf(ours), frames);
  PrintUsage(ffmpegName, MedianOf(theirs), frames);
  std::sort(ratios.begin(), ratios.end());
  std::printf("  engine / ffmpeg fps: %.2f (median of the rounds %.2f, %.2f, %.2f; walls engine / ffmpeg %s)\n",
              ratios[1], ratios[0], ratios[1], ratios[2], rounds.c_str());
  std::printf("  load average %s -> %s\n", loadBefore.c_str(), LoadAverage().c_str());
}

// The generator's fixture, made once and kept between runs.
std::string Fixture(const std::string& dir, const std::string& name, const std::string& args) {
  const std::string path = dir + "/" + name;
  // The truth file marks a finished fixture. The arguments are not compared, so a change to them
  // takes effect only under a new name or after the old files are deleted.
  if (!std::filesystem::exists(path + ".truth.json")) {
    std::printf("generating %s (once) ...\n", name.c_str());
    // Flushed so the notice appears before the generator starts its work.
    std::fflush(stdout);
    int status = -1;
    kor_test::Shell(std::string(KOR_GENERATE_PROGRAM) + " --out '" + path + "' " + args + " 2>&1", &status);
    if (status != 0) return "";
  }
  return path;
}

void ExportBench(const char* self, const std::string& dir) {
  const std::string fixtures = (std::filesystem::temp_directory_path() / "export_bench_fixtures").string();
  std::filesystem::create_directories(fixtures);
  const std::string fisheye = Fixture(fixtures, "dual_fisheye_3840.korv", "--height 1920 --frames 300 --seed 5");
  const std::string equirect =
      Fixture(fixtures, "equirect_3840.korv", "--kind equirect-video --height 1920 --frames 300 --seed 6");
  korv::Truth truth;
  std::string error;
  // LoadTruth is reached only when both fixtures exist; otherwise error stays empty and the
  // message ends without a reason.
  if (fisheye.empty() || equirect.empty() || !korv::LoadTruth(fisheye + ".truth.json", &truth, &error)) {
    std::printf("export: fixtures could not be made %s\n", error.c_str());
    return;
  }
  const korv::CameraModelInfo* model = korv::FindCameraModelInfo(truth.camera_model);
  const double fov = model ? ZidaDuzuvuvaViv::GetLensFovDegree(model->lens_type) : 0.0;
  const std::string out = dir + "/out.mp4";
  // Both programs write to the same output path, one after the other, so -y is needed to let
  // ffmpeg replace the file already there.
  const std::string x264 = " -c:v libx264 -preset veryfast -b:v 60M -g 30 -c:a aac -b:a 128k -ar 48000 -ac 2 -y '" +
                           out + "'";
  char fovText[32];
  std::snprintf(fovText, sizeof(fovText), "%.1f", fov);
  std::printf("whole exports of 300 frames at 3840 x 1920, x264 veryfast 60 Mbit/s GOP 30 + AAC (a warm-up, then "
              "the median of 3 rounds, engine and ffmpeg in turn)\n");
  std::printf(" machine: %u threads (nproc), %s\n", std::thread::hardware_concurrency(), CpuModel().c_str());
  std::printf(" stitching a dual-fisheye file (lens field of view %s degrees):\n", fovText);
  Pair("engine, template blender 9", {self, "--engine", "stitch", fisheye, out, truth.offset}, "ffmpeg v360 dfisheye",
       {"sh", "-c",
        "ffmpeg -v error -i '" + fisheye + "' -vf v360=input=dfisheye:output=e:ih_fov=" + fovText +
            ":iv_fov=" + fovText + ":w=3840:h=1920,format=nv12" + x264},
       300);
  std::printf(" passing an equirectangular file through:\n");
  // The empty last argument stands in for the offset, which pass-through does not use. It must
  // stay, because main recognises the child by exactly six arguments.
  Pair("engine, pass-through", {self, "--engine", "pass", equirect, out, ""}, "ffmpeg format=nv12",
       {"sh", "-c", "ffmpeg -v error -i '" + equirect + "' -vf format=nv12" + x264}, 300);
  std::printf(" targets: engine >= ffmpeg with v360; pass-through >= 0.9 x ffmpeg\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Any mode word other than stitch selects pass-through. The return value becomes the exit status
  // that Measure checks.
  if (argc == 6 && std::string(argv[1]) == "--engine") {
    return RunEngine(std::string(argv[2]) == "stitch", argv[3], argv[4], argv[5]);
  }
  const std::string dir = (std::filesystem::temp_directory_path() / "export_bench").string();
  std::filesystem::create_directories(dir);
  // --exports: the whole exports alone.
  if (argc < 2 || std::string(argv[1]) != "--exports") {
    FrameBench(dir);
    MixerBench(dir);
  }
  ExportBench(argv[0], dir);
  // Only the scratch directory goes. The exit code is 0 even when a run failed; failures appear in
  // the printed lines.
  std::filesystem::remove_all(dir);
  return 0;
}

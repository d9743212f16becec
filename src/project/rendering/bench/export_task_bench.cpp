// The program's own video export (what Ctrl+B runs: the export thread
// RunnableExporter, the project exporter, the export frame renderer with
// its render delegate, the offscreen renderer and the writer, software x264
// veryfast) of a generated 3840 x 1920, 10 s, 30 fps dual-fisheye file,
// beside the ffmpeg program's v360 doing the same job with libx264 veryfast
// at the same bit rate and AAC:
//   360 degree panorama, stabilization on, at 3840 x 1920 and 1920 x 960
//   (v360 dfisheye -> e), and a reframed 16:9 view at 1920 x 1080 (v360
//   dfisheye -> flat).
// Each pair: a warm-up of both, then three rounds taking turns (the middle
// round the other way round), the medians, the median of the rounds' fps
// ratios and the load average before and after. The program is timed twice:
// its whole process (loading its libraries and the window system included)
// and its export step alone, from the task's start to its end, as the
// export queue's row shows it from "queued" to "Done" in a running program;
// ffmpeg's figure is always its whole process. The first export of each
// case is scored against the generator's truth: PSNR of a few frames and the
// shift of the picture (phase correlation) against the truth panorama.
// Not a test:
//   xvfb-run -a build/src/project/rendering/export_task_bench [--case pano|half|capture]...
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
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Core/private/qt/platform.h"
#include "Source/lens/LensTables.h"
#include "bench_task.h"
#include "generator/camera_rig.h"
#include "generator/truth.h"
#include "kor_test/shell.h"
#include "key_frame/key_frame.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "models/runnable_exporter.h"
#include "utilities/helpers.h"
#include "utilities/workspace_settings.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFrames = 300;
constexpr double kPi = 3.14159265358979323846;

using atelier_bench::Seconds;

struct Case {
  const char* name;  // --case
  int width, height;
  bool capture;  // a reframed flat view, else the panorama with stabilization
};
constexpr Case kCases[] = {{"pano", 3840, 1920, false}, {"half", 1920, 960, false}, {"capture", 1920, 1080, true}};

// The export dialog's proposed H.264 bit rate for the size, bits per second.
int64_t Bitrate(int width, int height) {
  return static_cast<int64_t>(atelier::util::Helpers::EstimateBitrate(width, height, 30.0f, false, false)) * 1000000;
}

// The reframed view: straight ahead, 90 degrees across.
std::shared_ptr<atelier::ProjectSettings> CaptureSettings() {
  auto settings = std::make_shared<atelier::ProjectSettings>();
  atelier::SphericalRenderInfo view;
  view.pan = 0.0;
  view.fov = kPi / 2;
  view.distance = 0.0;
  auto a = std::make_shared<atelier::KeyFrame>("point1", 0, view);
  auto b = std::make_shared<atelier::KeyFrame>("point2", 20000, view);
  settings->getTimelineModel()->recording.SetKeyframes({std::make_shared<atelier::Transition>("point1-point2", a, b)},
                                                       {a, b});
  return settings;
}

// Where the child leaves the seconds of its export step.
std::string StepFile(const std::string& output) { return output + ".step"; }

// One export task in this process (the child the parent measures).
int RunTask(const Case& c, const std::string& source, const std::string& output, int argc, char** argv) {
  const fs::path home = fs::path(output).parent_path() / "home";
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  Oryol::PlatformSetupStage0();
  QGuiApplication app(argc, argv);
  Oryol::PlatformSetupStage1(&app);
  QCoreApplication::setApplicationName("KorvaniAtelierBench");
  atelier::WorkspaceSettings::Instance().SetHardwareEncodingExport(false);
  atelier::WorkspaceSettings::Instance().SetHardwareDecodingExport(false);
  auto task = std::make_shared<PersistentExportParam>();
  task->source_path = QString::fromStdString(source);
  task->output_path = QString::fromStdString(output);
  task->task_type = 3;
  task->output_width = c.width;
  task->output_height = c.height;
  task->bitrate = Bitrate(c.width, c.height);
  task->frame_rate = 30.0;
  task->start_time = 0.0;
  task->end_time = (kFrames - 1) / 30.0;
  task->stabilization_enabled = true;
  task->capture_mode = c.capture;
  if (c.capture) task->project_settings = CaptureSettings();
  const atelier_bench::TaskEnd end = atelier_bench::RunTaskToEnd(task);
  if (end.state != 2) std::fprintf(stderr, "export ended in state %d: %s\n", end.state, end.desc.toStdString().c_str());
  // the export step's seconds for the parent, beside the output
  std::ofstream(StepFile(output)) << end.seconds << "\n";
  return end.state == 2 ? 0 : 1;
}

struct Usage {
  double wall = 0;  // s
  double cpu = 0;   // s, user + system
  double step = 0;  // s, the program's export step (0: the whole process only)
  bool ok = false;
};

// Runs argv as a child process and measures it.
Usage Measure(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Usage usage;
  int status = 0;
  struct rusage ru {};
  if (child > 0 && wait4(child, &status, 0, &ru) == child) {
    usage.wall = Seconds(start);
    usage.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return usage;
}

Usage MedianOf(std::vector<Usage> runs) {
  std::sort(runs.begin(), runs.end(), [](const Usage& a, const Usage& b) { return a.wall < b.wall; });
  Usage median = runs[runs.size() / 2];
  for (const auto& r : runs) median.ok = median.ok && r.ok;
  return median;
}

std::string LoadAverage() {
  double load[3] = {0, 0, 0};
  char text[64] = "unknown";
  if (getloadavg(load, 3) == 3) std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// The program's export: the process measured, and its step as the child reported it.
Usage MeasureExport(const std::vector<std::string>& args, const std::string& output) {
  fs::remove(StepFile(output));
  Usage usage = Measure(args);
  std::ifstream(StepFile(output)) >> usage.step;
  usage.ok = usage.ok && usage.step > 0;
  return usage;
}

void PrintUsage(const char* name, const Usage& u) {
  std::printf("  %-36s %6.1f fps  wall %6.2f s  cpu %7.2f s%s\n", name, kFrames / u.wall, u.wall, u.cpu,
              u.ok ? "" : "  (FAILED)");
  if (u.step > 0) std::printf("  %-36s %6.1f fps  wall %6.2f s\n", "  its export step", kFrames / u.step, u.step);
}

// Frames of a video as BGR pictures of its size.
std::vector<cv::Mat> Frames(const std::string& path, int width, int height, const std::vector<int>& indices) {
  std::vector<cv::Mat> out;
  const fs::path dir = fs::path(path).parent_path() / "frames";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string select;
  for (int i : indices) select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(i) + ")";
  kor_test::Shell("ffmpeg -v error -i '" + path + "' -vf \"select='" + select + "'\" -vsync 0 '" +
                  (dir / "f%03d.png").string() + "' 2>&1");
  for (size_t k = 0; k < indices.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof(name), "f%03zu.png", k + 1);
    cv::Mat frame = cv::imread((dir / name).string());
    if (frame.cols != width || frame.rows != height) frame = cv::Mat();
    out.push_back(frame);
  }
  return out;
}

// The panorama's score against the truth: PSNR (low-passed, the whole
// picture) of frames 0, 150 and 299, and the shift of frame 150 against
// the truth in pixels (phase correlation of the luma).
void ScorePanorama(const std::string& out, const korv::Truth& truth, const cv::Mat& scene, int width, int height) {
  const std::vector<int> indices = {0, 150, 299};
  const auto frames = Frames(out, width, height, indices);
  std::printf("  picture against the truth:");
  for (size_t k = 0; k < indices.size(); ++k) {
    if (frames[k].empty()) {
      std::printf(" frame %d missing", indices[k]);
      continue;
    }
    const cv::Mat want = korv::ExpectedPanorama(truth, scene, indices[k], {width, height}, true);
    std::printf(" frame %d %.2f dB", indices[k],
                korv::SmoothPanoramaPsnr(frames[k], want, cv::Mat(height, width, CV_8U, cv::Scalar(255))));
    if (k == 1) {
      cv::Mat a, b;
      cv::cvtColor(frames[k], a, cv::COLOR_BGR2GRAY);
      cv::cvtColor(want, b, cv::COLOR_BGR2GRAY);
      a.convertTo(a, CV_32F);
      b.convertTo(b, CV_32F);
      const cv::Point2d shift = cv::phaseCorrelate(b, a);
      std::printf(" (shift %+.2f, %+.2f px)", shift.x, shift.y);
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--task") {
    for (const Case& c : kCases) {
      if (c.name == std::string(argv[2])) return RunTask(c, argv[3], argv[4], argc, argv);
    }
    return 2;
  }
  std::vector<std::string> wanted;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--case") wanted.push_back(argv[++i]);
  }

  const fs::path work = fs::temp_directory_path() / "export_task_bench";
  fs::create_directories(work);
  const std::string source = (work / "VID_bench_fisheye_3840.mp4").string();
  if (!fs::exists(source + ".truth.json")) {
    std::printf("generating %s (once) ...\n", source.c_str());
    std::fflush(stdout);
    int status = -1;
    kor_test::Shell(std::string(KOR_GENERATE_PROGRAM) + " --out '" + source + "' --height 1920 --frames " +
                        std::to_string(kFrames) + " --seed 5 --no-thumbnail 2>&1",
                    &status);
    if (status != 0) {
      std::printf("the generator failed\n");
      return 1;
    }
  }
  korv::Truth truth;
  std::string error;
  if (!korv::LoadTruth(source + ".truth.json", &truth, &error)) {
    std::printf("no truth: %s\n", error.c_str());
    return 1;
  }
  const cv::Mat scene = cv::imread(truth.scene_path);
  const korv::CameraModelInfo* model = korv::FindCameraModelInfo(truth.camera_model);
  char fov[32];
  std::snprintf(fov, sizeof(fov), "%.1f", model ? ZidaDuzuvuvaViv::GetLensFovDegree(model->lens_type) : 0.0);
  std::printf("the program's export (RunnableExporter, software x264 veryfast, stabilization on) beside ffmpeg v360 + "
              "libx264 veryfast, %d frames of a 3840 x 1920 dual-fisheye file (lens field of view %s degrees), "
              "%u threads\n",
              kFrames, fov, std::thread::hardware_concurrency());
  std::fflush(stdout);

  int failures = 0;
  for (const Case& c : kCases) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) continue;
    const std::string ours = (work / ("ours_" + std::string(c.name) + ".mp4")).string();
    const std::string peer = (work / ("ffmpeg_" + std::string(c.name) + ".mp4")).string();
    const std::string size = "w=" + std::to_string(c.width) + ":h=" + std::to_string(c.height);
    const std::string filter = c.capture ? "v360=input=dfisheye:output=flat:ih_fov=" + std::string(fov) +
                                               ":iv_fov=" + fov + ":h_fov=90:v_fov=58.72:" + size
                                         : "v360=input=dfisheye:output=e:ih_fov=" + std::string(fov) +
                                               ":iv_fov=" + fov + ":" + size;
    const std::string ffmpeg = "ffmpeg -v error -y -i '" + source + "' -vf " + filter +
                               " -c:v libx264 -preset veryfast -b:v " + std::to_string(Bitrate(c.width, c.height)) +
                               " -c:a aac '" + peer + "'";
    const std::vector<std::string> engine = {argv[0], "--task", c.name, source, ours};
    const std::vector<std::string> theirs = {"sh", "-c", ffmpeg};

    std::printf("\n%s: %d x %d, %s, %.0f Mbit/s\n", c.name, c.width, c.height,
                c.capture ? "reframed 16:9 view (v360 output=flat)" : "360 panorama, stabilization on (v360 output=e)",
                Bitrate(c.width, c.height) / 1e6);
    std::fflush(stdout);
    const std::string loadBefore = LoadAverage();
    const Usage warm = MeasureExport(engine, ours);
    if (!warm.ok) {
      std::printf("  the program's export failed\n");
      ++failures;
      continue;
    }
    if (!c.capture && !scene.empty()) ScorePanorama(ours, truth, scene, c.width, c.height);
    Measure(theirs);
    std::vector<Usage> a, b;
    std::vector<double> ratios, stepRatios;
    std::string rounds;
    for (int i = 0; i < 3; ++i) {
      if (i == 1) {
        b.push_back(Measure(theirs));
        a.push_back(MeasureExport(engine, ours));
      } else {
        a.push_back(MeasureExport(engine, ours));
        b.push_back(Measure(theirs));
      }
      ratios.push_back(b.back().wall / a.back().wall);
      stepRatios.push_back(a.back().step > 0 ? b.back().wall / a.back().step : 0.0);
      char text[64];
      std::snprintf(text, sizeof(text), "%s%.1f (step %.1f) / %.1f s", i ? ", " : "", a.back().wall, a.back().step,
                    b.back().wall);
      rounds += text;
    }
    PrintUsage("the program's export", MedianOf(a));
    PrintUsage("ffmpeg v360 + libx264", MedianOf(b));
    std::sort(ratios.begin(), ratios.end());
    std::sort(stepRatios.begin(), stepRatios.end());
    std::printf("  program / ffmpeg fps, whole processes: %.2f (rounds %.2f, %.2f, %.2f; walls program / ffmpeg %s)\n",
                ratios[1], ratios[0], ratios[1], ratios[2], rounds.c_str());
    std::printf("  program's export step / ffmpeg fps: %.2f (rounds %.2f, %.2f, %.2f)\n", stepRatios[1],
                stepRatios[0], stepRatios[1], stepRatios[2]);
    std::printf("  load average %s -> %s\n", loadBefore.c_str(), LoadAverage().c_str());
    std::fflush(stdout);
    if (!MedianOf(a).ok) ++failures;
    fs::remove(ours);
    fs::remove(StepFile(ours));
    fs::remove(peer);
  }
  std::printf("\ntarget: program / ffmpeg >= 1.0 in every case (aim 1.5), the export step as in a running program\n");
  return failures ? 1 : 0;
}

// A person's video export, measured: the real window driven by atelier_drive
// (src/app/tools) in a child process with a fresh home each run, nothing set
// by hand (the new project's stitching and stabilization, the export
// dialog's proposed size, codec and bit rate), beside the ffmpeg program
// doing the same job with v360 + libx264 veryfast at the export's bit rate
// + AAC, on generated 10 s, 30 fps dual-fisheye files:
//   pano3840, pano1920: the 360 degree panorama of a 3840 x 1920 and a
//     1920 x 960 file at the dialog's size (v360 dfisheye -> e);
//   capture3840, capture1920: capture mode (atelier_drive --capture), the
//     default reframed 16:9 view at the dialog's 1920 x 1080 (v360
//     dfisheye -> flat of the view's extent on the sphere).
// Each case: a warm-up of both, then three rounds taking turns (the middle
// round the other way round), the medians and the load average before and
// after. The program is timed twice: its export step, from the task row's
// "queued" to its "Done" as atelier_drive reports them, and its whole
// process (start-up, import, preview and 1 s of play, the dialog, the
// export, the close); ffmpeg's figure is its whole process. The console
// log's "export clip:" line gives the frames stitched on the processor and
// the source frames uploaded to OpenGL. The first export of a panorama case
// is scored against the generator's truth.
// Not a test:
//   xvfb-run -a build/src/project/rendering/export_task_bench [--case pano3840|pano1920|capture3840|capture1920]...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Source/lens/LensTables.h"
#include "generator/camera_rig.h"
#include "generator/truth.h"
#include "key_frame/spherical_render_info.h"
#include "kor_test/shell.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFrames = 300;
constexpr double kPi = 3.14159265358979323846;

double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Case {
  const char* name;  // --case
  int sourceHeight;  // the generated file's rows
  bool capture;      // capture mode's reframed view, else the panorama
};
constexpr Case kCases[] = {
    {"pano3840", 1920, false}, {"pano1920", 960, false}, {"capture3840", 1920, true}, {"capture1920", 960, true}};

// What one run of the driver said and cost.
struct DriveRun {
  bool ok = false;
  double wall = 0, cpu = 0;  // the whole process, s
  double step = 0;           // "export: queued" to "export: Done", s
  int width = 0, height = 0, mbps = 0;  // the export dialog's proposal
  int cpuFrames = -1, uploaded = -1;     // the console log's "export clip:" counts
  std::string why;
};

struct Usage {
  double wall = 0, cpu = 0;
  bool ok = false;
};

double CpuOf(const rusage& ru) {
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// The peer: argv as a child process, its output dropped.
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
    usage.wall = SecondsSince(start);
    usage.cpu = CpuOf(ru);
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return usage;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "export dialog: 3840×1920, H.264, 90 Mbps kept; ..." (the × is two bytes).
bool ParseDialog(const std::string& line, DriveRun& run) {
  const char* p = line.c_str() + std::strlen("export dialog: ");
  char* end = nullptr;
  run.width = static_cast<int>(std::strtol(p, &end, 10));
  if (end == p || std::strncmp(end, "\u00d7", 2) != 0) return false;
  p = end + 2;
  run.height = static_cast<int>(std::strtol(p, &end, 10));
  const size_t at = line.find(" Mbps kept");
  if (at == std::string::npos) return false;
  size_t from = line.rfind(", ", at);
  if (from == std::string::npos) return false;
  run.mbps = std::atoi(line.c_str() + from + 2);
  return run.width > 0 && run.height > 0 && run.mbps > 0;
}

// "... export clip: N frames stitched on the processor, M source frames uploaded to OpenGL", summed over clips.
void ParseConsole(const std::string& path, DriveRun& run) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("export clip: ");
    if (at == std::string::npos) continue;
    int n = 0, m = 0;
    if (std::sscanf(line.c_str() + at, "export clip: %d frames stitched on the processor, %d source frames", &n,
                    &m) == 2) {
      run.cpuFrames = std::max(run.cpuFrames, 0) + n;
      run.uploaded = std::max(run.uploaded, 0) + m;
    }
  }
}

// atelier_drive [--capture] OUT FOOTAGE in a fresh home under `home`, its
// step lines timed as they arrive.
DriveRun Drive(const Case& c, const std::string& footage, const std::string& out, const fs::path& home) {
  DriveRun run;
  fs::remove_all(home);
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::remove(out);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  std::vector<std::string> args = {ATELIER_DRIVE_PROGRAM};
  if (c.capture) args.push_back("--capture");
  args.push_back(out);
  args.push_back(footage);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string errors = (home.parent_path() / (std::string(c.name) + ".drive.err")).string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], 1);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, 2);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  FILE* lines = fdopen(pipeFds[0], "r");
  double queued = -1, done = -1;
  std::string console;
  char buffer[4096];
  while (lines && std::fgets(buffer, sizeof buffer, lines)) {
    const double t = SecondsSince(start);
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (StartsWith(line, "export: queued")) queued = t;
    if (StartsWith(line, "export: Done")) done = t;
    if (StartsWith(line, "export dialog: ") && !ParseDialog(line, run)) run.why = "cannot read \"" + line + "\"";
    const size_t at = line.find("; console output in ");
    if (StartsWith(line, "start: ") && at != std::string::npos) console = line.substr(at + 20);
  }
  if (lines) std::fclose(lines);
  int status = 0;
  struct rusage ru {};
  if (child <= 0 || wait4(child, &status, 0, &ru) != child) return run;
  run.wall = SecondsSince(start);
  run.cpu = CpuOf(ru);
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!exited) {
    std::ifstream err(errors);
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    run.why = "atelier_drive ended with " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " +
              text.substr(text.size() > 400 ? text.size() - 400 : 0);
  }
  if (queued >= 0 && done > queued) run.step = done - queued;
  if (!console.empty()) ParseConsole(console, run);
  run.ok = exited && run.step > 0 && run.mbps > 0 && run.why.empty();
  return run;
}

std::string LoadAverage() {
  double load[3] = {0, 0, 0};
  char text[64] = "unknown";
  if (getloadavg(load, 3) == 3) std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

// The panorama's score against the truth (stabilized, as a new project
// exports): PSNR (low-passed, the whole picture) of frames 0, 150 and 299,
// and the shift of frame 150 against the truth in pixels (phase correlation
// of the luma).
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

// The angle from the sphere's centre, in degrees, of the point a ray at
// `angle` from the view's axis meets, for a camera `distance` behind the
// centre of the unit sphere.
double SphereAngle(double angle, double distance) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double t = distance * c + std::sqrt(distance * distance * c * c - distance * distance + 1.0);
  return std::atan2(t * s, t * c - distance) * 180.0 / kPi;
}

// The default reframed view's extent on the sphere (its vertical field of
// view and distance, at 16:9), for the peer's flat output.
void ViewExtent(int width, int height, double* hfov, double* vfov) {
  const double half = atelier::kDefaultFov / 2;
  const double halfAcross = std::atan(std::tan(half) * width / height);
  *vfov = 2 * SphereAngle(half, atelier::kDefaultDistance);
  *hfov = std::min(2 * SphereAngle(halfAcross, atelier::kDefaultDistance), 179.0);
}

// The footage of `height` rows, generated once.
bool Footage(const fs::path& work, int height, std::string* path, korv::Truth* truth) {
  *path = (work / ("VID_bench_" + std::to_string(height * 2) + ".mp4")).string();
  std::string error;
  if (korv::LoadTruth(*path + ".truth.json", truth, &error)) return true;
  std::printf("generating %s (once) ...\n", path->c_str());
  std::fflush(stdout);
  int status = -1;
  kor_test::Shell(std::string(KOR_GENERATE_PROGRAM) + " --out '" + *path + "' --height " + std::to_string(height) +
                      " --frames " + std::to_string(kFrames) + " --seed 5 --no-thumbnail 2>&1",
                  &status);
  return status == 0 && korv::LoadTruth(*path + ".truth.json", truth, &error);
}

void PrintRun(const char* name, double seconds, double cpu) {
  std::printf("  %-44s %6.1f fps  wall %6.2f s", name, kFrames / seconds, seconds);
  if (cpu > 0) std::printf("  cpu %7.2f s", cpu);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--case") wanted.push_back(argv[++i]);
  }
  const fs::path work = fs::temp_directory_path() / "export_task_bench";
  fs::create_directories(work);
  std::printf("a person's export: the window driven by atelier_drive in a fresh home, the dialog's proposals kept, "
              "beside ffmpeg v360 + libx264 veryfast + aac at the export's bit rate; %d frames of generated "
              "dual-fisheye files, %u threads\n",
              kFrames, std::thread::hardware_concurrency());
  std::fflush(stdout);

  int failures = 0;
  for (const Case& c : kCases) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) continue;
    std::string footage;
    korv::Truth truth;
    if (!Footage(work, c.sourceHeight, &footage, &truth)) {
      std::printf("%s: the generator failed\n", c.name);
      ++failures;
      continue;
    }
    const korv::CameraModelInfo* model = korv::FindCameraModelInfo(truth.camera_model);
    const double lensFov = model ? ZidaDuzuvuvaViv::GetLensFovDegree(model->lens_type) : 0.0;
    const std::string ours = (work / (std::string(c.name) + ".mp4")).string();
    const std::string peer = (work / (std::string(c.name) + "_ffmpeg.mp4")).string();
    const fs::path home = work / (std::string(c.name) + "_home");

    std::printf("\n%s: %d x %d source, %s\n", c.name, truth.width, truth.height,
                c.capture ? "capture mode, the default reframed 16:9 view (v360 output=flat)"
                          : "360 degree panorama (v360 output=e)");
    std::fflush(stdout);
    const std::string loadBefore = LoadAverage();
    const DriveRun warm = Drive(c, footage, ours, home);
    if (!warm.ok) {
      std::printf("  the program's export failed: %s\n", warm.why.c_str());
      ++failures;
      continue;
    }
    char fov[32];
    std::snprintf(fov, sizeof(fov), "%.1f", lensFov);
    char filter[256];
    if (c.capture) {
      double hfov = 0, vfov = 0;
      ViewExtent(warm.width, warm.height, &hfov, &vfov);
      std::snprintf(filter, sizeof(filter), "v360=input=dfisheye:output=flat:ih_fov=%s:iv_fov=%s:h_fov=%.2f:v_fov=%.2f:w=%d:h=%d",
                    fov, fov, hfov, vfov, warm.width, warm.height);
    } else {
      std::snprintf(filter, sizeof(filter), "v360=input=dfisheye:output=e:ih_fov=%s:iv_fov=%s:w=%d:h=%d", fov, fov,
                    warm.width, warm.height);
    }
    const std::string ffmpeg = "ffmpeg -v error -y -i '" + footage + "' -vf " + filter +
                               " -c:v libx264 -preset veryfast -b:v " + std::to_string(int64_t(warm.mbps) * 1000000) +
                               " -c:a aac '" + peer + "'";
    std::printf("  the dialog proposed %d x %d at %d Mbit/s; peer: %s\n", warm.width, warm.height, warm.mbps, filter);
    if (!c.capture) {
      const cv::Mat scene = cv::imread(truth.scene_path);
      if (!scene.empty()) ScorePanorama(ours, truth, scene, warm.width, warm.height);
    }
    const std::vector<std::string> theirs = {"sh", "-c", ffmpeg};
    Measure(theirs);
    std::vector<DriveRun> a;
    std::vector<Usage> b;
    std::string rounds;
    for (int i = 0; i < 3; ++i) {
      if (i == 1) {
        b.push_back(Measure(theirs));
        a.push_back(Drive(c, footage, ours, home));
      } else {
        a.push_back(Drive(c, footage, ours, home));
        b.push_back(Measure(theirs));
      }
      char text[96];
      std::snprintf(text, sizeof(text), "%s%.1f (step %.1f) / %.1f s", i ? ", " : "", a.back().wall, a.back().step,
                    b.back().wall);
      rounds += text;
    }
    bool ok = true;
    std::vector<double> steps, walls, cpus, peers, peerCpus;
    for (const DriveRun& r : a) {
      ok = ok && r.ok;
      steps.push_back(r.step);
      walls.push_back(r.wall);
      cpus.push_back(r.cpu);
    }
    for (const Usage& u : b) {
      ok = ok && u.ok;
      peers.push_back(u.wall);
      peerCpus.push_back(u.cpu);
    }
    PrintRun("the export step (task row \"queued\" to \"Done\")", Median(steps), 0);
    PrintRun("the whole atelier_drive process", Median(walls), Median(cpus));
    PrintRun("ffmpeg v360 + libx264", Median(peers), Median(peerCpus));
    std::printf("  export step / ffmpeg fps: %.2f; whole process / ffmpeg fps: %.2f (walls program (step) / ffmpeg: %s)\n",
                Median(peers) / Median(steps), Median(peers) / Median(walls), rounds.c_str());
    std::printf("  %d of %d frames stitched on the processor, %d source frames uploaded to OpenGL (console log)\n",
                a.back().cpuFrames, kFrames, a.back().uploaded);
    std::printf("  load average %s -> %s\n", loadBefore.c_str(), LoadAverage().c_str());
    if (!ok) {
      for (const DriveRun& r : a)
        if (!r.ok) std::printf("  a round failed: %s\n", r.why.c_str());
      ++failures;
    }
    std::fflush(stdout);
    fs::remove(ours);
    fs::remove(peer);
    fs::remove_all(home);
  }
  std::printf("\ntarget: the export step and the whole process at least ffmpeg's frame rate in every case\n");
  return failures ? 1 : 0;
}

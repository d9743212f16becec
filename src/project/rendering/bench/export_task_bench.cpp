// A footage-project export task run as the scheduler runs it (one
// RunnableExporter, software x264 veryfast), 1920 x 960 from a 1920 x 960
// dual-fisheye clip of 300 frames: frames per second, wall time and peak
// memory, beside the ffmpeg program's v360 dual-fisheye to equirectangular
// conversion with libx264 veryfast and the offscreen renderer alone
// (render_bench's flat-stitch NV12 case). Not a test:
//   xvfb-run -a build/src/project/rendering/export_task_bench
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QGuiApplication>

#include "Core/private/qt/platform.h"
#include "bench_task.h"
#include "kor_test/shell.h"
#include "models/persistent_export_param.h"
#include "models/runnable_exporter.h"
#include "utilities/workspace_settings.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFrames = 300;
constexpr int kW = 1920, kH = 960;

using atelier_bench::Seconds;

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = fs::current_path() / "export_task_bench_files";
  fs::create_directories(work);
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  Oryol::PlatformSetupStage0();
  QGuiApplication app(argc, argv);
  Oryol::PlatformSetupStage1(&app);
  QCoreApplication::setApplicationName("KorvaniAtelierBench");
  atelier::WorkspaceSettings::Instance().SetHardwareEncodingExport(false);
  atelier::WorkspaceSettings::Instance().SetHardwareDecodingExport(false);

  const std::string source = (work / "VID_bench_fisheye_1920.mp4").string();
  if (!fs::exists(source + ".truth.json")) {
    std::printf("generating %s (once) ...\n", source.c_str());
    std::fflush(stdout);
    int status = -1;
    kor_test::Shell(std::string(KOR_GENERATE_PROGRAM) + " --out '" + source + "' --height 960 --frames " +
                        std::to_string(kFrames) + " --seed 7 --no-thumbnail 2>&1",
                    &status);
    if (status != 0) {
      std::printf("the generator failed\n");
      return 1;
    }
  }

  auto task = std::make_shared<PersistentExportParam>();
  task->source_path = QString::fromStdString(source);
  task->output_path = QString::fromStdString((work / "task_out.mp4").string());
  task->task_type = 3;
  task->output_width = kW;
  task->output_height = kH;
  task->bitrate = 20000000;
  task->frame_rate = 30.0;
  task->start_time = 0.0;
  task->end_time = (kFrames - 1) / 30.0;
  std::printf("export task: %d frames of %d x %d ...\n", kFrames, kW, kH);
  std::fflush(stdout);
  const atelier_bench::TaskEnd end = atelier_bench::RunTaskToEnd(task);
  const int state = end.state;
  const QString& message = end.desc;
  const double taskWall = end.seconds;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const std::string frames =
      kor_test::Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
                      task->GetOutputPath().toStdString() + "' 2>&1");
  const int written = std::atoi(frames.c_str());

  std::printf("ffmpeg v360 + libx264 veryfast ...\n");
  std::fflush(stdout);
  const std::string peer = (work / "ffmpeg_out.mp4").string();
  const auto ffStart = std::chrono::steady_clock::now();
  const std::string ffOut = kor_test::Shell(
      "/usr/bin/time -f 'rss_kb=%M' ffmpeg -v error -y -i '" + source +
      "' -vf v360=input=dfisheye:output=e:w=" + std::to_string(kW) + ":h=" + std::to_string(kH) +
      " -c:v libx264 -preset veryfast -b:v 20M -an '" + peer + "' 2>&1");
  const double ffWall = Seconds(ffStart);
  const auto rssAt = ffOut.find("rss_kb=");
  const long ffRss = rssAt == std::string::npos ? 0 : std::atol(ffOut.c_str() + rssAt + 7);

  std::printf("\n%d x %d from a %d x %d dual-fisheye clip, %d frames\n", kW, kH, kW, kH, kFrames);
  std::printf("  %-40s %6.1f fps  wall %6.2f s  peak RSS %5ld MiB  (%d frames, %s)\n", "export task (RunnableExporter)",
              written / taskWall, taskWall, usage.ru_maxrss / 1024, written,
              state == 2 ? "finished" : message.toStdString().c_str());
  std::printf("  %-40s %6.1f fps  wall %6.2f s  peak RSS %5ld MiB\n", "ffmpeg v360 dfisheye->e + libx264", kFrames / ffWall,
              ffWall, ffRss / 1024);
  std::printf("\nthe offscreen renderer alone (render_bench, 3840 x 1920 fisheye -> 1920 x 960 NV12):\n");
  std::fflush(stdout);
  if (fs::exists(RENDER_BENCH_PROGRAM)) {
    std::printf("%s", kor_test::Shell(std::string(RENDER_BENCH_PROGRAM) +
                                      " --benchmark_filter='BM_Offscreen/equi:0/out:1' 2>&1 | grep -E 'BM_|Run'")
                          .c_str());
  } else {
    std::printf("  (render_bench not built)\n");
  }
  fs::remove(task->GetOutputPath().toStdString());
  fs::remove(peer);
  return state == 2 ? 0 : 1;
}

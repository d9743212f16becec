// Photo export tasks as the scheduler runs them (one RunnableExporter each)
// on a 6080 x 3040 camera photo and its 3040 x 6080 camera DNG: type 0 (the
// stitched JPEG), type 4 (the stitched DNG) and type 6 of a bracket of three
// JPEGs (the fused, stitched JPEG); wall time of each beside the same run's
// `dcraw_emu -T` of the DNG and OpenCV's Mertens fusion of the bracket.
// Not a test:
//   xvfb-run -a build/src/project/rendering/photo_export_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QGuiApplication>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/photo.hpp>

#include "Core/private/qt/platform.h"
#include "bench_task.h"
#include "generator/generator.h"
#include "kor_test/shell.h"
#include "models/persistent_export_param.h"
#include "models/runnable_exporter.h"
#include "models/source_group.h"

namespace {

namespace fs = std::filesystem;
constexpr int kW = 6080, kH = 3040;

using atelier_bench::Seconds;

bool Make(korv::GeneratorOptions o) {
  if (fs::exists(o.out)) return true;
  std::printf("generating %s (once) ...\n", o.out.c_str());
  std::fflush(stdout);
  o.truth = false;
  korv::GenerateResult made;
  if (!korv::Generate(o, &made)) {
    std::printf("the generator failed: %s\n", made.error.c_str());
    return false;
  }
  return true;
}

// Runs one task to its end; the wall time in seconds, negative on failure.
double RunTask(int type, const std::string& source, const std::string& output) {
  auto task = std::make_shared<PersistentExportParam>();
  task->source_path = QString::fromStdString(source);
  task->output_path = QString::fromStdString(output);
  task->output_folder = QString::fromStdString(fs::path(output).parent_path().string());
  task->task_type = type;
  task->output_width = kW;
  task->output_height = kH;
  const atelier_bench::TaskEnd end = atelier_bench::RunTaskToEnd(task);
  if (end.state != kor::Exporter::kStateComplete) {
    std::printf("  type %d failed: %s\n", type, end.desc.toStdString().c_str());
    return -1;
  }
  return end.seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = fs::current_path() / "photo_export_bench_files";
  fs::create_directories(work);
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  Oryol::PlatformSetupStage0();
  QGuiApplication app(argc, argv);
  Oryol::PlatformSetupStage1(&app);
  QCoreApplication::setApplicationName("KorvaniAtelierBench");

  korv::GeneratorOptions photo;
  photo.out = (work / "IMG_bench_photo.jpg").string();
  photo.kind = korv::FileKind::kPhoto;
  photo.height = kH;
  korv::GeneratorOptions raw;
  raw.out = (work / "IMG_bench_raw.dng").string();
  raw.kind = korv::FileKind::kRawDng;
  raw.height = kH;
  raw.dng_trailer = true;
  if (!Make(photo) || !Make(raw)) return 1;
  // The bracket: three copies of the camera photo (its trailer kept, so the
  // merge is stitched as the camera's own bracket is), and for OpenCV the
  // decoded photo at -1, 0 and +1 EV.
  std::vector<cv::Mat> exposures;
  QStringList bracket;
  const cv::Mat base = cv::imread(photo.out);
  for (int i = 0; i < 3; ++i) {
    const std::string path = (work / ("IMG_bench_bracket_" + std::to_string(i) + ".jpg")).string();
    if (!fs::exists(path)) fs::copy_file(photo.out, path);
    cv::Mat exposure;
    base.convertTo(exposure, -1, i == 0 ? 0.5 : i == 1 ? 1.0 : 2.0);
    exposures.push_back(exposure);
    bracket << QString::fromStdString(path);
  }
  auto group = std::make_shared<atelier::SourceGroup>();
  group->AddFiles(bracket);
  group->SetType(atelier::SourceGroup::kPhotoHdr);
  auto manager = std::make_shared<atelier::SourceGroupManager>();
  manager->Register("bracket", group);
  atelier::SourceGroupManager::SetApplicationManager(manager);

  std::printf("photo export tasks at %d x %d (wall time, s)\n", kW, kH);
  const double jpeg = RunTask(0, photo.out, (work / "out_photo.jpg").string());
  const double dng = RunTask(4, raw.out, (work / "out_raw.dng").string());
  const double merged = RunTask(6, "bracket", (work / "out_bracket.jpg").string());

  int status = -1;
  auto start = std::chrono::steady_clock::now();
  kor_test::Shell("dcraw_emu -T '" + raw.out + "' 2>&1", &status);
  const double dcraw = status == 0 ? Seconds(start) : -1;
  start = std::chrono::steady_clock::now();
  cv::Mat fused;
  cv::createMergeMertens()->process(exposures, fused);
  const double mertens = Seconds(start);

  std::printf("  type 0 (camera photo to stitched JPEG): %.2f\n", jpeg);
  std::printf("  type 4 (camera DNG to stitched DNG):    %.2f   dcraw_emu -T of the DNG: %.2f   ratio %.2f\n", dng,
              dcraw, dcraw > 0 ? dng / dcraw : 0.0);
  std::printf("  type 6 (3-JPEG bracket, fused):         %.2f   OpenCV Mertens of the bracket: %.2f   ratio %.2f\n",
              merged, mertens, mertens > 0 ? merged / mertens : 0.0);
  return 0;
}

// The stitching optimizer on its own thread: the signals' order and thread,
// a calibration of a generator rig photo, the fallbacks.
#include "utilities/stitching_optimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <opencv2/imgcodecs.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "generator/camera_rig.h"
#include "generator/generator.h"
#include "generator/truth.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "utilities/helpers.h"
#include "utilities/offset_utils.h"
#include "utilities/test/app_test_support.h"

namespace atelier {
namespace {

using test::Scratch;

struct OptimizerRun {
  std::vector<std::string> events;  // in arrival order, on the GUI thread
  bool on_gui_thread = true;
  QString result;
};

// Drives a run as the player does and waits for its result.
OptimizerRun Optimize(const std::string& path, int64_t ms) {
  OptimizerRun run;
  auto* optimizer = new StitchingOptimizer(path, ms);
  QThread thread;
  optimizer->moveToThread(&thread);
  QObject context;
  QObject::connect(&thread, &QThread::started, optimizer, &StitchingOptimizer::Optimize);
  QObject::connect(optimizer, &StitchingOptimizer::optimizationStarted, &context, [&] {
    run.events.push_back("started");
    run.on_gui_thread &= QThread::currentThread() == qApp->thread();
  }, Qt::QueuedConnection);
  QObject::connect(optimizer, &StitchingOptimizer::optimizationFinished, &context, [&](const QString& offset) {
    run.events.push_back("finished");
    run.on_gui_thread &= QThread::currentThread() == qApp->thread();
    run.result = offset;
  }, Qt::QueuedConnection);
  thread.start(QThread::InheritPriority);
  QElapsedTimer timer;
  timer.start();
  while (run.events.size() < 2 && timer.elapsed() < 240000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  thread.quit();
  thread.wait();
  delete optimizer;
  return run;
}

std::string RigPhoto(const Scratch& dir, const std::string& name, const std::string& model, int lens_type,
                     std::string* offset) {
  korv::GeneratorOptions o;
  o.out = dir / name;
  o.kind = korv::FileKind::kPhoto;
  o.height = 960;
  o.truth = false;
  o.camera_model = model;
  o.lens_type = lens_type;
  korv::GenerateResult made;
  EXPECT_TRUE(korv::Generate(o, &made)) << made.error;
  *offset = made.offset;
  return o.out;
}

TEST(StitchingOptimizer, CalibratesAPhotoOnItsWorkerThread) {
  Scratch dir("optimizer");
  std::string truth;
  const std::string path = RigPhoto(dir, "IMG_1.korp", "Korvani Kestra7", 19, &truth);
  testing::internal::CaptureStdout();
  const OptimizerRun run = Optimize(path, 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(run.events, (std::vector<std::string>{"started", "finished"}));
  EXPECT_TRUE(run.on_gui_thread);
  EXPECT_NE(printed.find("markerStitcher time:"), std::string::npos) << "the calibration ran";

  const OffsetHelper found(run.result.toStdString()), expected(truth);
  std::vector<float> fx, fy, fr, tx, ty, tr;
  found.params().getLensCircles(fx, fy, fr);
  expected.params().getLensCircles(tx, ty, tr);
  ASSERT_EQ(fx.size(), 2u) << run.result.toStdString();
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(fx[i], tx[i], 1.5) << i;
    EXPECT_NEAR(fy[i], ty[i], 1.5) << i;
  }
  EXPECT_EQ(found.lensType(), 19);
}

// A camera raw photo: its developed lenses are calibrated side by side and
// the offset comes back in the DNG's developed layout (code 12 for the
// Kestra7).
TEST(StitchingOptimizer, CalibratesACameraDngSideBySide) {
  Scratch dir("optimizer_dng");
  korv::GeneratorOptions o;
  o.out = dir / "IMG_3.dng";
  o.kind = korv::FileKind::kRawDng;
  o.height = 960;
  o.truth = false;
  o.camera_model = "Korvani Kestra7";
  o.dng_trailer = true;
  korv::GenerateResult made;
  ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
  const OptimizerRun run = Optimize(o.out, 0);
  ASSERT_EQ(run.events, (std::vector<std::string>{"started", "finished"}));
  EXPECT_TRUE(run.on_gui_thread);

  std::string developed;
  kor::convertOffsetByType(made.offset, developed, 12);
  ASSERT_NE(developed, made.offset);
  const OffsetHelper found(run.result.toStdString()), expected(developed);
  std::vector<float> fx, fy, fr, tx, ty, tr;
  found.params().getLensCircles(fx, fy, fr);
  expected.params().getLensCircles(tx, ty, tr);
  ASSERT_EQ(fx.size(), 2u) << run.result.toStdString();
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(fx[i], tx[i], 1.5) << i;
    EXPECT_NEAR(fy[i], ty[i], 1.5) << i;
  }
  // The side-by-side circles are elsewhere: the conversion was applied.
  std::vector<float> sx, sy, sr;
  OffsetHelper(made.offset).params().getLensCircles(sx, sy, sr);
  ASSERT_EQ(sx.size(), 2u);
  EXPECT_GT(std::abs(sx[0] - tx[0]) + std::abs(sy[0] - ty[0]) + std::abs(sx[1] - tx[1]) + std::abs(sy[1] - ty[1]), 6.f);
}

TEST(StitchingOptimizer, WithoutPictureReportsTheCurrentOffsetAndWithoutFootageNothing) {
  Scratch dir("fallback");
  std::string truth;
  const std::string path = RigPhoto(dir, "IMG_2.korp", "Korvani KESTRA", 13, &truth);
  {
    // The JPEG's start damaged: no picture, the trailer (and its offset) kept.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(64, '\0');
    file.write(zeros.data(), zeros.size());
  }
  ASSERT_TRUE(cv::imread(path).empty());
  OptimizerRun run = Optimize(path, 0);
  ASSERT_EQ(run.events, (std::vector<std::string>{"started", "finished"}));
  EXPECT_FALSE(run.result.isEmpty());
  OffsetHelper reported(run.result.toStdString());
  EXPECT_EQ(reported.lensType(), 13);

  run = Optimize(dir / "missing.korv", 0);
  ASSERT_EQ(run.events, (std::vector<std::string>{"started", "finished"}));
  EXPECT_TRUE(run.result.isEmpty());
}

// How well an offset places the pixels of a generated frame's overlap band:
// each pixel between 0.85 and 0.98 of its image circle's radius is taken
// along the ray the offset gives it and compared with the generator's scene
// along that ray (the seam band's PSNR against the truth, in the lenses'
// own pixels).
double SeamBandPsnr(const cv::Mat& frame, const std::string& offset, const korv::Truth& truth, const cv::Mat& scene) {
  const OffsetHelper helper(offset);
  std::vector<float> cx, cy, radius, rx, ry, rz;
  helper.params().getLensCircles(cx, cy, radius);
  helper.params().getRotations(rx, ry, rz);
  EXPECT_EQ(cx.size(), 2u) << offset;
  EXPECT_EQ(rx.size(), 2u) << offset;
  if (cx.size() != 2 || rx.size() != 2) return 0;
  korv::LensRig rig = korv::MakeRig(frame.rows, helper.lensType(), 3, 0);
  for (int i = 0; i < 2; ++i) rig.lenses[i] = {radius[i], cx[i], cy[i], rx[i], ry[i], rz[i]};
  const korv::FisheyeRenderer renderer(rig);
  const cv::Mat want = korv::RenderDirections(scene, korv::FrameOrientation(truth, 0), renderer.Directions());
  cv::Mat band(frame.size(), CV_8U, cv::Scalar(0));
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      const korv::Lens& lens = rig.lenses[x < frame.cols / 2 ? 0 : 1];
      const double r = std::hypot(x - lens.cx, y - lens.cy) / lens.radius;
      if (r > 0.85 && r < 0.98) band.at<uint8_t>(y, x) = 255;
    }
  }
  return korv::SmoothPanoramaPsnr(frame, want, band);
}

struct TurnedLensCase {
  const char* name;
  korv::FileKind kind;
  const char* model;
  int height;
};

// Lens 1 of a generated photo or video turned 0.7 degrees about Y in the
// metadata: the calibrated offset places the overlap band about as well as
// the generator's own rig and far better than the turned one. Kestra videos
// have whole image circles, found after the search for circles cut by the
// frame's top gives none; lens 0 keeps the offset's rotation, so the
// panorama stays where the file's offset puts it.
TEST(StitchingOptimizer, CalibrationMendsATurnedLens) {
  const TurnedLensCase cases[] = {
      {"photo", korv::FileKind::kPhoto, "Korvani Kestra7", 960},
      {"video", korv::FileKind::kVideo, "Korvani KESTRA", 480},
      {"video", korv::FileKind::kVideo, "Korvani KESTRA", 960},
  };
  Scratch dir("turned");
  for (const TurnedLensCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.model + " " + std::to_string(c.height));
    korv::GeneratorOptions o;
    o.out = dir / (std::string(c.kind == korv::FileKind::kPhoto ? "IMG_" : "VID_") + std::to_string(c.height) +
                   (c.kind == korv::FileKind::kPhoto ? ".korp" : ".korv"));
    o.kind = c.kind;
    o.height = c.height;
    o.frames = 8;
    o.camera_model = c.model;
    korv::GenerateResult made;
    ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
    korv::Truth truth;
    std::string error;
    ASSERT_TRUE(korv::LoadTruth(o.out + ".truth.json", &truth, &error)) << error;
    const cv::Mat scene = cv::imread(truth.scene_path);
    cv::Mat frame;
    util::Helpers::getSnapshot(QString::fromStdString(o.out), frame, 0);
    ASSERT_EQ(frame.size(), cv::Size(2 * c.height, c.height));

    const auto metadata = MetadataCache::Instance().Get(QString::fromStdString(o.out), true);
    ASSERT_EQ(metadata->GetOffset(), made.offset);
    QStringList tokens = QString::fromStdString(made.offset).split('_');
    tokens[11] = QString::number(tokens[11].toDouble() + 0.7, 'f', 3);
    const std::string turned = tokens.join('_').toStdString();
    metadata->SetOffset(turned);
    const OptimizerRun run = Optimize(o.out, 0);
    MetadataCache::Instance().Remove(QString::fromStdString(o.out));
    const std::string found = run.result.toStdString();
    ASSERT_NE(found, turned) << "the calibration ran";

    const double stored = SeamBandPsnr(frame, made.offset, truth, scene);
    const double before = SeamBandPsnr(frame, turned, truth, scene);
    const double after = SeamBandPsnr(frame, found, truth, scene);
    std::printf("%s %s %d: seam band %.2f dB turned, %.2f dB calibrated, %.2f dB stored\n", c.name, c.model,
                c.height, before, after, stored);
    EXPECT_GT(after, before + 1.0);
    EXPECT_GT(after, stored - 1.0);
  }
}

}  // namespace
}  // namespace atelier

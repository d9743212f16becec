// The stitching optimizer on its own thread: the signals' order and thread,
// a calibration of a generator rig photo, the fallbacks.
#include "utilities/stitching_optimizer.h"

#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <opencv2/imgcodecs.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetConversions.h"
#include "generator/generator.h"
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

}  // namespace
}  // namespace atelier

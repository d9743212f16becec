// The analysis task manager as the application drives it: results restored
// from sidecar files, a whole analysis of a generated footage with three
// moving caps (its signals, sidecar file and project clips, each view
// direction against the generator's truth), a failed analysis and its
// retry, and a removal in the middle of a run.

#include "vortra/tracker/analysis_task_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>

#include <Eigen/Geometry>

#include "generator/objects.h"
#include "models/source_group.h"
#include "onnx_nets.h"
#include "test_home.h"  // src/vortra/model/test
#include "utilities/path_resolver.h"
#include "vortra/model/object_tracks_serializer.h"
#include "vortra/tracker/frame_parser.h"

namespace {

using atelier::AnalysisTaskManager;
using atelier::ObjectTracksSerializer;

atelier::TracksObjectPtr Track(int id, int64_t st, int64_t et) {
  auto track = std::make_shared<atelier::TracksObject>();
  track->ti = id;
  track->st = st;
  track->et = et;
  return track;
}

QStringList Sidecars(const QString& path) { return atelier::util::PathResolver::GetTrackSidecarFiles(path); }

bool AnySidecar(const QString& path) {
  for (const QString& file : Sidecars(path)) {
    if (QFile::exists(file)) return true;
  }
  return false;
}

// The panorama net as the detector, written once per process.
void UsePanoramaNet() {
  const std::string dir = testing::TempDir() + "/vortra_net_" + std::to_string(::getpid());
  bva_test::PanoramaNetOptions options;
  options.tw = options.th = 1.0f;  // boxes of about a cap's size at the tracking anchors
  ASSERT_TRUE(bva_test::WritePanoramaNet(dir + ".onnx", options));
  ASSERT_TRUE(bva_test::WritePanoramaNames(dir + ".names"));
  ::setenv("KOR_DETECTOR_MODEL", (dir + ".onnx").c_str(), 1);
  ::setenv("KOR_DETECTOR_CLASSES", (dir + ".names").c_str(), 1);
}

// A footage registered as the program imports it: its own source group
// with a project file.
std::shared_ptr<atelier::SourceGroup> Import(const QString& path) {
  auto group = std::make_shared<atelier::SourceGroup>();
  group->AddFile(path);
  group->SetType(0);
  group->SetDisplayName(path);
  group->Initialize();
  return group;
}

// The manager's signals as a receiver on the GUI thread gets them (queued
// from the analysis thread), with the thread each arrived on.
struct Recorder {
  explicit Recorder(AnalysisTaskManager& manager) {
    QObject::connect(&manager, &AnalysisTaskManager::analysisStarted, &context,
                     [this](const QString& path) { started.push_back(path); });
    QObject::connect(&manager, &AnalysisTaskManager::analysisProgress, &context,
                     [this](const QString&, float p) { progress.push_back(p); });
    QObject::connect(&manager, &AnalysisTaskManager::analysisFinished, &context, [this](const QString& path, bool ok) {
      finished.emplace_back(path, ok);
      finishedOnGuiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
  }
  void clear() {
    started.clear();
    progress.clear();
    finished.clear();
    finishedOnGuiThread.clear();
  }
  QObject context;
  std::vector<QString> started;
  std::vector<float> progress;
  std::vector<std::pair<QString, bool>> finished;
  std::vector<bool> finishedOnGuiThread;
};

// Runs the event loop until `done` (generous bounds: the machine may be loaded).
bool WaitUntil(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 20 && !done(); ++i) QTest::qWait(50);
  return done();
}

class AnalysisTaskManagerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vortra_test::UseOwnHome("vortra_manager"); }
  void TearDown() override {
    manager().abortAllTasks();
    manager().waitForThreads();
  }
  static AnalysisTaskManager& manager() { return AnalysisTaskManager::instance(); }
};

TEST_F(AnalysisTaskManagerTest, RestoresEarlierResultsAtOnceWithoutAThread) {
  const QString path = "/nowhere/VID_restored.mp4";
  auto core = std::make_shared<atelier::VortraCore>();
  core->sequences = {Track(5, 0, 1000), Track(7, 0, 9000), Track(5, 0, 4000)};
  ASSERT_TRUE(ObjectTracksSerializer().saveTracksModel(path, core, nullptr, nullptr, nullptr));

  Recorder record(manager());
  const auto& finished = record.finished;
  manager().addAnalysisTask(path);
  ASSERT_EQ(1u, finished.size());  // before addAnalysisTask returned
  EXPECT_EQ(path, finished[0].first);
  EXPECT_TRUE(finished[0].second);
  auto task = manager().getAnalysisTask(path);
  ASSERT_TRUE(task);
  EXPECT_FALSE(task->thread);
  EXPECT_FALSE(task->frame_parser);
  EXPECT_TRUE(manager().isAnalysisFinished(path));
  EXPECT_FALSE(manager().hasUnfinishedTask());
  // Of equal ids the first in the longest-first order.
  ASSERT_TRUE(manager().GetAnalysisResult(path, 5));
  EXPECT_EQ(4000, manager().GetAnalysisResult(path, 5)->et);
  EXPECT_FALSE(manager().GetAnalysisResult(path, 6));
  EXPECT_FALSE(manager().GetAnalysisResult("/nowhere/other.mp4", 5));

  // Listed and empty paths are ignored.
  manager().addAnalysisTask(path);
  manager().addAnalysisTask(QString());
  manager().removeAnalysisTask(QString());
  EXPECT_EQ(1u, finished.size());
  EXPECT_FALSE(manager().containsTask(QString()));
  EXPECT_FALSE(manager().GetAnalysisResult(QString(), 5));

  // Removed: reported false; added again: restored at once.
  manager().removeAnalysisTask(path);
  ASSERT_EQ(2u, finished.size());
  EXPECT_FALSE(finished[1].second);
  EXPECT_FALSE(manager().containsTask(path));
  manager().addAnalysisTask(path);
  ASSERT_EQ(3u, finished.size());
  EXPECT_TRUE(finished[2].second);
  EXPECT_FALSE(manager().getAnalysisTask(path)->thread);

  // A result without sequences is a finished analysis too, with no clips.
  const QString empty = "/nowhere/VID_empty.mp4";
  ASSERT_TRUE(ObjectTracksSerializer().saveTracksModel(empty, std::make_shared<atelier::VortraCore>(), nullptr,
                                                       nullptr, nullptr));
  manager().addAnalysisTask(empty);
  ASSERT_EQ(4u, finished.size());
  EXPECT_TRUE(manager().isAnalysisFinished(empty));
  EXPECT_TRUE(manager().getAnalysisTask(empty)->tracks.empty());
}

// The direction a sample's view looks along, in the generator's frame of an
// unturned panorama.
cv::Vec3d LookDirection(const std::array<float, 4>& o) {
  const Eigen::Quaterniond q(o[3], o[0], o[1], o[2]);
  const Eigen::Vector3d d = q.conjugate() * Eigen::Vector3d(0, 0, -1);
  return cv::Vec3d(d.z(), d.x(), d.y());
}

double DegreesApart(const cv::Vec3d& a, const cv::Vec3d& b) {
  return std::acos(std::max(-1.0, std::min(1.0, a.dot(b) / cv::norm(a) / cv::norm(b)))) * 180 / M_PI;
}

TEST_F(AnalysisTaskManagerTest, AnalysesAFootageOnItsThreadAndRecordsItsClips) {
  const QString path = QString::fromLocal8Bit(std::getenv("VORTRA_CAPS"));
  ASSERT_FALSE(path.isEmpty());
  std::vector<korv::CapTruth> caps;
  std::string error;
  ASSERT_TRUE(korv::LoadCapTruth(path.toStdString() + ".truth.json", &caps, &error)) << error;
  ASSERT_EQ(3u, caps.size());
  auto group = Import(path);

  // Without a detector model the analysis fails, and counts as ended.
  ::setenv("KOR_DETECTOR_MODEL", "/nonexistent/model.onnx", 1);
  Recorder record(manager());
  manager().addAnalysisTask(path);
  ASSERT_TRUE(WaitUntil([&] { return !record.finished.empty(); }, 120));
  EXPECT_FALSE(record.finished[0].second);
  EXPECT_EQ(1u, record.started.size());
  EXPECT_TRUE(manager().containsTask(path));
  EXPECT_FALSE(manager().isAnalysisFinished(path));
  EXPECT_FALSE(manager().hasUnfinishedTask());
  EXPECT_FALSE(AnySidecar(path));

  // With the model a retry runs the whole analysis.
  UsePanoramaNet();
  record.clear();
  manager().addAnalysisTask(path);
  EXPECT_TRUE(manager().hasUnfinishedTask());
  ASSERT_TRUE(WaitUntil([&] { return !record.finished.empty(); }, 1200));
  ASSERT_EQ(1u, record.finished.size());
  ASSERT_TRUE(record.finished[0].second);
  EXPECT_TRUE(record.finishedOnGuiThread[0]);
  EXPECT_EQ(1u, record.started.size());
  const auto& progress = record.progress;
  ASSERT_GE(progress.size(), 2u);
  for (size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_LE(progress[i], 0.8f) << i;
  EXPECT_EQ(1.0f, progress.back());
  EXPECT_FALSE(manager().hasUnfinishedTask());

  // One sequence per cap, numbered from 1, longest first, each direction
  // within 4 degrees of its cap.
  bool parsed = false;
  const atelier::TracksList stored = ObjectTracksSerializer().loadTracksModel(path, &parsed);
  ASSERT_TRUE(QFile::exists(Sidecars(path)[0]));
  ASSERT_EQ(3u, stored.size());
  std::set<int> ids, matched;
  for (size_t s = 0; s < stored.size(); ++s) {
    const auto& track = stored[s];
    SCOPED_TRACE(track->ti);
    ids.insert(track->ti);
    if (s > 0) EXPECT_LE(track->duration(), stored[s - 1]->duration());
    ASSERT_FALSE(track->ss.empty());
    auto frameOf = [](int64_t t) { return static_cast<size_t>(std::llround(t * 30.0 / 1000.0)); };
    size_t cap = 0;
    double nearest = 360;
    for (size_t c = 0; c < caps.size(); ++c) {
      const double apart = DegreesApart(LookDirection(track->ss[0]->o), caps[c].frames[frameOf(track->ss[0]->t)].world);
      if (apart < nearest) nearest = apart, cap = c;
    }
    matched.insert(static_cast<int>(cap));
    double worst = 0;
    for (const auto& state : track->ss) {
      worst = std::max(worst, DegreesApart(LookDirection(state->o), caps[cap].frames[frameOf(state->t)].world));
    }
    EXPECT_LT(worst, 4.0) << caps[cap].colour;
  }
  EXPECT_EQ((std::set<int>{1, 2, 3}), ids);
  EXPECT_EQ(3u, matched.size());
  // The task holds the same sequences; the project one clip per sequence.
  ASSERT_EQ(3u, manager().getAnalysisTask(path)->tracks.size());
  const auto saved = atelier::ProjectSettings::FromFile(group->GetProjectFilePath().toLocal8Bit());
  ASSERT_TRUE(saved);
  const auto& clips = saved->getVortraSettings()->clips;
  ASSERT_EQ(3u, clips.size());
  for (const auto& clip : clips) {
    const auto track = manager().GetAnalysisResult(path, static_cast<int>(clip->id));
    ASSERT_TRUE(track) << clip->id;
    EXPECT_EQ(0, clip->trim_start);
    EXPECT_EQ(track->et - track->st, clip->trim_end);
    EXPECT_EQ(track->et - track->st, clip->clip_duration);
  }
}

// A camera file turning at 10 degrees a second: the stabilized panorama
// holds the world still, so each view looks at its cap's world direction.
TEST_F(AnalysisTaskManagerTest, AnalysesATurningCameraFileThroughTheStabilizedPanorama) {
  const QString path = QString::fromLocal8Bit(std::getenv("VORTRA_CAPS_KORV"));
  ASSERT_FALSE(path.isEmpty());
  std::vector<korv::CapTruth> caps;
  std::string error;
  ASSERT_TRUE(korv::LoadCapTruth(path.toStdString() + ".truth.json", &caps, &error)) << error;
  Import(path);
  UsePanoramaNet();
  Recorder record(manager());
  manager().addAnalysisTask(path);
  ASSERT_TRUE(manager().getAnalysisTask(path)->frame_parser);
  EXPECT_TRUE(manager().getAnalysisTask(path)->frame_parser->stabilizer_);
  ASSERT_TRUE(WaitUntil([&] { return !record.finished.empty(); }, 1200));
  ASSERT_TRUE(record.finished[0].second);
  const atelier::TracksList tracks = manager().getAnalysisTask(path)->tracks;
  ASSERT_EQ(caps.size(), tracks.size());
  std::set<size_t> matched;
  for (const auto& track : tracks) {
    SCOPED_TRACE(track->ti);
    ASSERT_FALSE(track->ss.empty());
    auto frameOf = [](int64_t t) { return static_cast<size_t>(std::llround(t * 30.0 / 1000.0)); };
    size_t cap = 0;
    double nearest = 360;
    for (size_t c = 0; c < caps.size(); ++c) {
      const double apart =
          DegreesApart(LookDirection(track->ss[0]->o), caps[c].frames[frameOf(track->ss[0]->t)].world);
      if (apart < nearest) nearest = apart, cap = c;
    }
    matched.insert(cap);
    double worst = 0;
    for (const auto& state : track->ss) {
      worst = std::max(worst, DegreesApart(LookDirection(state->o), caps[cap].frames[frameOf(state->t)].world));
    }
    EXPECT_LT(worst, 4.0) << caps[cap].colour;
  }
  EXPECT_EQ(caps.size(), matched.size());
}

TEST_F(AnalysisTaskManagerTest, ARemovedAnalysisStopsAndLeavesNothing) {
  const QString path = QString::fromLocal8Bit(std::getenv("VORTRA_CAPS"));
  ASSERT_FALSE(path.isEmpty());
  Import(path);
  UsePanoramaNet();
  for (const QString& file : Sidecars(path)) QFile::remove(file);
  Recorder record(manager());
  manager().addAnalysisTask(path);
  QPointer<QThread> thread = manager().getAnalysisTask(path)->thread;
  ASSERT_TRUE(thread);
  ASSERT_TRUE(WaitUntil([&] { return !record.progress.empty(); }, 240));
  manager().removeAnalysisTask(path);
  ASSERT_EQ(1u, record.finished.size());
  EXPECT_FALSE(record.finished[0].second);
  EXPECT_FALSE(manager().containsTask(path));
  // The thread ends and is deleted; nothing more is reported or written.
  EXPECT_TRUE(WaitUntil([&] { return thread.isNull(); }, 120));
  QTest::qWait(300);
  EXPECT_EQ(1u, record.finished.size());
  EXPECT_FALSE(AnySidecar(path));
}

}  // namespace

// The results of the analysis task manager asked for from other threads
// (thumbnails, export) while the GUI thread adds and removes entries.

#include "vortra/tracker/analysis_task_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QCoreApplication>

#include "test_home.h"  // src/vortra/model/test
#include "vortra/model/object_tracks_serializer.h"

namespace {

// Two reader threads keep asking the shared manager for results while the main thread adds and
// removes the same three paths 300 times. Records for the three paths are saved first, so a reader
// can tell from the values alone whether a track belongs to the id it asked for. A missing track
// is accepted, a mismatched one is counted in wrong.
TEST(AnalysisTaskManagerThreads, ResultsAreReadWhileEntriesChange) {
  vortra_test::UseOwnHome("vortra_manager_threads");
  auto& manager = atelier::AnalysisTaskManager::instance();
  const QStringList paths = {"/nowhere/A.mp4", "/nowhere/B.mp4", "/nowhere/C.mp4"};
  for (int p = 0; p < paths.size(); ++p) {
    auto core = std::make_shared<atelier::VortraCore>();
    for (int id = 1; id <= 3; ++id) {
      auto track = std::make_shared<atelier::TracksObject>();
      track->ti = id;
      track->et = 1000 * id;
      core->sequences.push_back(track);
    }
    ASSERT_TRUE(atelier::ObjectTracksSerializer().saveTracksModel(paths[p], core, nullptr, nullptr, nullptr));
  }

  std::atomic<bool> done{false};
  std::atomic<int> found{0}, wrong{0};
  auto reader = [&](int seed) {
    for (int i = seed; !done; ++i) {
      // With three paths, path and id move together: i = 4 asks for B.mp4 and id 2, whose et must
      // be 2000.
      const auto track = manager.GetAnalysisResult(paths[i % paths.size()], 1 + i % 3);
      if (!track) continue;
      ++found;
      if (track->ti != 1 + i % 3 || track->et != 1000 * track->ti) ++wrong;
    }
  };
  std::thread first(reader, 0), second(reader, 1);
  for (int round = 0; round < 300; ++round) {
    for (const QString& path : paths) manager.addAnalysisTask(path);
    for (const QString& path : paths) {
      EXPECT_TRUE(manager.isAnalysisFinished(path));
      manager.removeAnalysisTask(path);
    }
  }
  // Must come before the joins, since the readers loop until they see it.
  done = true;
  first.join();
  second.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_GT(found.load(), 0);
  EXPECT_FALSE(manager.hasUnfinishedTask());
}

}  // namespace

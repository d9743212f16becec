#pragma once

// The application-wide state the main window's tests start from, as the
// program has it: no previewed item and a source group registry of the
// test's own, both cleared again with the metadata cache afterwards.
//
//   class MyWindowTest : public atelier::WindowStateTest {};
//   class MyExportTest : public atelier::ExportQueueTest {};  // + out_

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "models/metadata_cache.h"
#include "models/source_group.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/export_tasks_list.h"

namespace atelier {

class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApplicationState::Instance().Reset();
    SourceGroupManager::SetApplicationManager(groups_);
  }
  void TearDown() override {
    ApplicationState::Instance().Reset();
    groups_->Clear();
    MetadataCache::Instance().Clear();
  }

  std::shared_ptr<SourceGroupManager> groups_ = std::make_shared<SourceGroupManager>();
};

// The same for tests of the export queue: silent completion sounds, and an
// empty output folder `out_` in the test's folder as the last visited one
// (where the export dialogs propose to write). The folder's name is all
// word characters, as the dialogs' folder field takes them.
class ExportQueueTest : public WindowStateTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    WindowStateTest::SetUp();
    ExportTasksList::SetSoundPlayer([](const QString&) {});
    out_ = dir_.path() + "/out";
    QDir().mkpath(out_);
    WorkspaceSettings::Instance().SetLastVisitDir(out_);
  }

  QTemporaryDir dir_{QDir::tempPath() + "/exportXXXXXX"};
  QString out_;
};

}  // namespace atelier

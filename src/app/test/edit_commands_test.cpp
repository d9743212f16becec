// The keyframe and trim commands of the main window against a previewed
// video trimmed to 2-5 s, and the snapshot check.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QSignalBlocker>
#include <QTimer>

#include "app/korvani_atelier.h"
#include "generated_footage.h"
#include "generator/generator.h"
#include "key_frame/keyframe_model.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "ui_korvani_atelier.h"
#include "utilities/application_state.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_list_widget.h"
#include "widgets/kit/toast_widget.h"
#include "widgets/testing/window_test.h"
#include "widgets/timeline/timeline_panel.h"
#include "widgets/timeline/timeline_quick_widget.h"
#include "widgets/timeline/timeline_tracks_model.h"
#include "window_state_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

class EditCommandsTest : public WindowStateTest {
 protected:
  void SetUp() override {
    WindowStateTest::SetUp();
    window_ = std::make_unique<KorvaniAtelier>();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    footage_ = dir_.path() + "/VID_edit.korv";
    korv::GeneratorOptions o = SmallFootageOptions(footage_.toStdString());
    o.frames = 240;  // 8 s
    korv::GenerateResult result;
    ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
    ASSERT_TRUE(window_->SetStartupFootage(footage_));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->importProgressDialog() == nullptr; }, 5000));
    // The import previews the footage; the window takes input again once
    // that preview is ready (its boxes are disabled until then).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isBusy() && window_->isEnabled(); }, 60000));
    const PreviewFilePath preview({footage_}, PreviewFilePath::kFile, 0, 0);
    ApplicationState::Instance().SetPreviewPath(preview);
    ApplicationState::Instance().SetPreviewerMode(ApplicationState::kCapture);
    ApplicationState::Instance().SetFootageListPage(ApplicationState::kFootagePage);
    window_->timelinePanel()->LoadPreviewFile(preview);
    project_ = ApplicationState::Instance().GetCurrentProjectSettings();
    ASSERT_NE(project_, nullptr);
    tracks()->setTrimIn(2.0);
    tracks()->setTrimOut(5.0);
    ASSERT_DOUBLE_EQ(tracks()->trimIn(), 2.0);
    ASSERT_DOUBLE_EQ(tracks()->trimOut(), 5.0);
    window_->setWindowModified(false);
  }
  void TearDown() override {
    if (window_) window_->setWindowModified(false);
    window_.reset();
    WindowStateTest::TearDown();
  }

  TimelineTracksModel* tracks() const { return window_->timelinePanel()->timeline()->tracksModel(); }
  KeyframeModel* keyframes() const { return window_->timelinePanel()->timeline()->keyframeModel(); }
  QStringList PointNames() const {
    QStringList names;
    for (const auto& row : keyframes()->Rows())
      if (row.type == KeyframeModel::kPoint) names << row.name;
    return names;
  }
  // Selects as a click does, without the seek that follows it (no player
  // here to seek).
  void Select(const QString& name) const {
    QSignalBlocker quiet(window_->timelinePanel()->timeline());
    keyframes()->setSelected(name);
  }
  // Runs `act`, answering the warning box it may show with OK; the box's
  // text, or "" when none came.
  static QString Answer(const std::function<void()>& act, const QString& button = "OK") {
    wt::ModalResponder boxes(30000);
    boxes.ClickButton(button);
    act();
    return boxes.Texts().value(0);
  }

  QTemporaryDir dir_;
  QString footage_;
  std::unique_ptr<KorvaniAtelier> window_;
  std::shared_ptr<ProjectSettings> project_;
};

TEST_F(EditCommandsTest, KeyframesOnlyInsideTheTrimAndOnePerMillisecond) {
  const QString outside = "Key frames should be located in the trim range!";
  const QString same = "Key frames should not locate at the same time point!";
  struct Case {
    int64_t ms;
    QString refusal;  // empty: added
  };
  const Case cases[] = {{1999, outside}, {2000, ""}, {2000, same}, {2001, ""}, {5000, ""}, {5001, outside}};
  int added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    const bool was_modified = window_->isWindowModified();
    bool ok = false;
    const QString box = Answer([&] { ok = window_->AddKeyframeAt(c.ms, QString()); });
    EXPECT_EQ(box, c.refusal);
    EXPECT_EQ(ok, c.refusal.isEmpty());
    added += ok;
    EXPECT_EQ(PointNames().size(), added);
    // A refusal changes nothing, the modified mark included.
    EXPECT_EQ(window_->isWindowModified(), ok || was_modified);
  }
  // Pasting has its own range message.
  EXPECT_EQ(Answer([&] { window_->AddKeyframeAt(6000, "x"); }), "Key frames should be pasted in the range of trimmers!");
}

TEST_F(EditCommandsTest, TrimMarksKeepTheKeyframesAndFollowThePlayRate) {
  ASSERT_TRUE(window_->AddKeyframeAt(3000, QString()));
  ASSERT_TRUE(window_->AddKeyframeAt(4000, QString()));
  // The trim start may sit on the first keyframe, not after it.
  EXPECT_EQ(Answer([&] { EXPECT_FALSE(window_->MarkTrimAt(3001, true)); }),
            "Trimmer range should contain all keyframes!");
  EXPECT_EQ(Answer([&] { EXPECT_TRUE(window_->MarkTrimAt(3000, true)); }), "");
  EXPECT_DOUBLE_EQ(tracks()->trimIn(), 3.0);
  EXPECT_EQ(Answer([&] { EXPECT_FALSE(window_->MarkTrimAt(3999, false)); }),
            "Trimmer range should contain all keyframes!");

  // Without keyframes: a start after the end and an end before the start.
  keyframes()->RemoveAllKeyframeNodes();
  EXPECT_EQ(Answer([&] { EXPECT_FALSE(window_->MarkTrimAt(5001, true)); }),
            "Start trimmer should be larger than end trimmer!");
  EXPECT_EQ(Answer([&] { EXPECT_FALSE(window_->MarkTrimAt(2999, false)); }),
            "Start trimmer should be larger than end trimmer!");

  // At play rate 2 the play position is half the source time: the end at
  // 3000 ms stores 6000 ms, and Jump to Trim End lands on 3000 ms again.
  project_->getStitchingPrefs()->play_rate = 2.0;
  tracks()->setTrimIn(0.0);
  tracks()->setTrimOut(8.0);
  EXPECT_TRUE(window_->MarkTrimAt(3000, false));
  EXPECT_EQ(project_->getTimelineModel()->trim_end, 6000);
  EXPECT_DOUBLE_EQ(tracks()->trimOut(), 3.0);
  EXPECT_EQ(window_->TrimTarget(false), 3000);
  // Outside the main list the previewed clip's trim (none here: 0).
  ApplicationState::Instance().SetFootageListPage(ApplicationState::kGroupPage);
  EXPECT_EQ(window_->TrimTarget(true), 0);
}

TEST_F(EditCommandsTest, DeleteClearAllAndTheEnableRule) {
  Ui_KorvaniAtelierClass* ui = window_->ui();
  // Clear All with no keyframe: a message, no question.
  {
    wt::ModalResponder boxes(30000);
    boxes.ClickButton("OK");
    boxes.ClickButton("Cancel");
    window_->OnClearAllKeyframes();
    EXPECT_EQ(boxes.Texts(), QStringList{"No keyframes need to be cleared!"});
  }
  ASSERT_TRUE(window_->AddKeyframeAt(2500, QString()));
  ASSERT_TRUE(window_->AddKeyframeAt(3500, QString()));
  keyframes()->ApplyToProject();
  const QStringList points = PointNames();
  ASSERT_EQ(points.size(), 2);

  // The Delete key acts only with the timeline focused; the pane's button
  // without.
  window_->footagePanel()->setFocus();
  Select(points[0]);
  ASSERT_EQ(ApplicationState::Instance().GetKeyframeSelection(), QSet<QString>{points[0]});
  window_->setWindowModified(false);
  window_->OnDelete();
  EXPECT_EQ(PointNames().size(), 2);
  EXPECT_FALSE(window_->isWindowModified());

  // Any transition in the selection refuses the whole delete.
  ApplicationState::Instance().SetKeyframeSelection({points[0], points[0] + "-" + points[1]});
  EXPECT_EQ(Answer([&] { window_->OnDeleteKeyframe(); }), "Transition can't be deleted manually!");
  EXPECT_EQ(PointNames().size(), 2);
  EXPECT_EQ(Answer([&] { window_->OnCopyKeyframe(); }), "More than one keyframe have been selected.");

  Select(points[0]);
  ASSERT_EQ(ApplicationState::Instance().GetKeyframeSelection(), QSet<QString>{points[0]});
  EXPECT_EQ(Answer([&] { window_->OnDeleteKeyframe(); }), "");
  EXPECT_EQ(PointNames(), QStringList{points[1]});
  EXPECT_TRUE(window_->isWindowModified());

  // Panorama mode disables the five keyframe actions, selection or not.
  Select(points[1]);
  ApplicationState::Instance().SetPreviewerMode(ApplicationState::kPanorama);
  window_->UpdateEditActions();
  for (QAction* action : {ui->action_clear_all, ui->action_add_keyframe, ui->action_copy_keyframe,
                          ui->action_paste_keyframe, ui->action_delete_keyframe})
    EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
  ApplicationState::Instance().SetPreviewerMode(ApplicationState::kCapture);
  window_->UpdateEditActions();
  EXPECT_TRUE(ui->action_add_keyframe->isEnabled());
  EXPECT_TRUE(ui->action_delete_keyframe->isEnabled());

  // Clear All asks; Ok empties the project's keyframes.
  keyframes()->ApplyToProject();
  EXPECT_EQ(Answer([&] { window_->OnClearAllKeyframes(); }), "Are you sure to clear all keyframes?");
  EXPECT_TRUE(PointNames().isEmpty());
  EXPECT_TRUE(project_->getTimelineModel()->recording.GetKeyframes().empty());
}

TEST_F(EditCommandsTest, SnapshotReportedWhenTheFileAppearsOrAfterFiveChecks) {
  const QString first = dir_.path() + "/first.jpg";
  const QString second = dir_.path() + "/second.jpg";
  window_->WatchSnapshot(first);
  window_->WatchSnapshot(second);
  // Both pending snapshots are reported, each by its own check.
  QTimer::singleShot(1500, [&] {
    QFile f(second);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  });
  // Toasts fade away on their own: every text seen is collected.
  QStringList texts;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (auto* toast : window_->findChildren<ToastWidget*>("snapshotToast"))
      if (!texts.contains(toast->label()->text())) texts << toast->label()->text();
  });
  watch.start(20);
  QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 2, 20000);
  EXPECT_EQ(texts, (QStringList{"Screen shot saved successfully", "Failed to save screen shot!"}));
  QTRY_VERIFY(window_->findChildren<QTimer*>("snapshotCheck").isEmpty());
  EXPECT_EQ(window_->snapshotTimer(), nullptr);
}

}  // namespace
}  // namespace atelier

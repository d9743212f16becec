// The timeline's keyframe row over the recording model of a registered
// project, with the recording main window behind the holder.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "kor_test/shell.h"
#include "key_frame/keyframe_model.h"
#include "llog/llog.h"
#include "models/project_settings.h"
#include "utilities/application_state.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

using Model = KeyframeModel;

// One path serves as the group's file, its display name, its key in the manager and the preview
// path, so that the model finds the project from the preview.
const QString kFootage = "/footage/VID_timeline.korv";

// "name type in out" per row, one string for the whole model.
QString RowsText(const Model& model) {
  QStringList rows;
  // Two points at 1000 and 3000 with a line give "point0 0 1000 1000 | point0-point1 1 1000 3000 |
  // point1 0 3000 3000". Type 0 is a point, whose two times are equal, and 1 is a line.
  for (const auto& row : model.Rows()) rows << QString("%1 %2 %3 %4").arg(row.name).arg(row.type).arg(row.inTime).arg(row.outTime);
  return rows.join(" | ");
}

class KeyframeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SourceGroupManager::SetApplicationManager(groups_);
    group_->AddFile(kFootage);
    group_->SetDisplayName(kFootage);
    groups_->Register(kFootage, group_);
    ApplicationState::Instance().Reset();
    // The preview path ties the model to the project: a test that puts an empty path here gets no
    // rows.
    ApplicationState::Instance().SetPreviewPath(PreviewFilePath({kFootage}, PreviewFilePath::kFile, 0, 0));
    // Most tests keep their keyframes well inside this range. Restoring can widen it, so tests
    // about the trim set their own values before the restore.
    timeline().trim_start = 0;
    timeline().trim_end = 10000;
  }
  void TearDown() override {
    // The state and the manager are shared by the whole process, so both are put back for the next
    // test.
    ApplicationState::Instance().Reset();
    SourceGroupManager::SetApplicationManager({});
  }

  // Goes through the group at each call, so it follows a project that a test swaps in with
  // SetProjectSettings.
  TimelineModel& timeline() { return *group_->GetProjectSettings()->getTimelineModel(); }
  RecordingModel& recording() { return timeline().recording; }

  // Keyframes named and timed as given, joined in order by transitions with
  // the given easings (an easing below 0 leaves that transition out).
  void SetPath(const std::vector<std::pair<QString, uint64_t>>& keys, const std::vector<int>& easings = {}) {
    KeyFrameList keyframes;
    for (const auto& [id, time] : keys) {
      SphericalRenderInfo camera;
      // The pan tells which keyframe a camera came from: the one at 3000 ms has pan 3.0. Tests use
      // this to see cameras being kept, copied or moved.
      camera.pan = 0.001 * static_cast<double>(time);
      keyframes.push_back(std::make_shared<KeyFrame>(id, time, camera));
    }
    TransitionList transitions;
    // Written as i + 1 < size because size - 1 would wrap around for an empty list. A pair without
    // a given easing gets 0.
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      const int easing = i < easings.size() ? easings[i] : 0;
      if (easing < 0) continue;
      auto t = std::make_shared<Transition>();
      // A line is found by its name, the two ids joined by a dash in time order. The transition
      // itself gets no keyframes here.
      t->SetConnection(keys[i].first + "-" + keys[i + 1].first);
      t->SetEasing(easing);
      transitions.push_back(t);
    }
    recording().SetKeyframes(transitions, keyframes);
  }

  std::shared_ptr<SourceGroupManager> groups_ = std::make_shared<SourceGroupManager>();
  std::shared_ptr<SourceGroup> group_ = std::make_shared<SourceGroup>();
  // Stands in for the main window: it lists the calls it receives and hands out capturedView as
  // the player's current camera.
  testing::RecordingMainWindow window_;
  Model model_;
  // Checks the model's row signals and indexes during each test and aborts on an inconsistency. It
  // is declared after model_, so it is destroyed before the model it watches.
  QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(KeyframeModelTest, RestoresPointsAndLinesAndNamesTheNextPoint) {
  SetPath({{"point0", 1000}, {"point1", 3000}});  // the recording puts "default" first
  ASSERT_EQ(recording().GetKeyframes().front()->GetId(), RecordingModel::DefaultName());
  // The spy is connected before the restore, and the signal must come once although three rows are
  // filled in.
  QSignalSpy begin(&model_, &Model::beginKeyframeTimeChanged);
  model_.RestoreFromProject();
  // The recording's "default" keyframe gets no row and does not count towards Counter().
  EXPECT_EQ(RowsText(model_), "point0 0 1000 1000 | point0-point1 1 1000 3000 | point1 0 3000 3000");
  EXPECT_EQ(model_.Counter(), 2);
  EXPECT_EQ(begin.count(), 1);
  EXPECT_EQ(model_.beginKeyframeTime(), 1000.0);
  EXPECT_EQ(model_.endKeyframeTime(), 3000.0);
  const QModelIndex line = model_.index(1, 0);
  EXPECT_EQ(model_.data(line, Model::kNameRole).toString(), "point0-point1");
  EXPECT_EQ(model_.data(line, Model::kOutTimeRole).toLongLong(), 3000);
  // Values are served through the named roles; the display role gives nothing.
  EXPECT_FALSE(model_.data(line, Qt::DisplayRole).isValid());
  EXPECT_EQ(model_.roleNames().value(Model::kTypeRole), "type");

  // The counter stands at 2, so the new point is named point2, and it comes last because 5000 lies
  // after both others.
  model_.AddKeyframe(5000, QString());
  EXPECT_EQ(model_.Rows().back().name, "point2");
}

TEST_F(KeyframeModelTest, RestoreSkipsAPairWithoutItsTransition) {
  QTemporaryDir dir;
  const std::string log = (dir.path() + "/model.log").toStdString();
  // The log is sent to a file before the restore, whose message is read back from there.
  ASSERT_FALSE(LogSettings::Get().Set(1, log));
  // The -1 leaves out A-B, while B-C exists. The row still holds C alone: a point whose line to
  // the next is missing is dropped, and B-C does not appear without B.
  SetPath({{"A", 1000}, {"B", 2000}, {"C", 3000}}, {-1, 0});
  model_.RestoreFromProject();
  EXPECT_EQ(RowsText(model_), "C 0 3000 3000");
  QFile file(QString::fromStdString(log));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("Invalid keyframe data: missing connected transition for A and B"));
}

TEST_F(KeyframeModelTest, RestoreWidensTheTrimToTheKeyframesButNotBelowZero) {
  struct Case {
    uint64_t first, last;
    int64_t trimStart, trimEnd, expectStart, expectEnd;
  };
  // A keyframe outside the trim range moves that edge to 100 ms beyond it: 1000 - 100 = 900 and
  // 6000 + 100 = 6100. An edge that already encloses the keyframes stays. For the keyframe at 50
  // the result would be -50, so the start stops at 0.
  for (const Case& c : {Case{1000, 3000, 2000, 5000, 900, 5000}, Case{1000, 6000, 0, 5000, 0, 6100},
                        Case{50, 3000, 500, 5000, 0, 5000}}) {
    SetPath({{"point0", c.first}, {"point1", c.last}});
    timeline().trim_start = c.trimStart;
    timeline().trim_end = c.trimEnd;
    model_.RestoreFromProject();
    EXPECT_EQ(timeline().trim_start, c.expectStart) << c.first;
    EXPECT_EQ(timeline().trim_end, c.expectEnd) << c.last;
  }
}

TEST_F(KeyframeModelTest, WithoutAProjectNothingHappens) {
  SetPath({{"point0", 1000}, {"point1", 3000}});
  ApplicationState::Instance().SetPreviewPath(PreviewFilePath());
  model_.RestoreFromProject();
  // The recording has keyframes, but without a preview no project is found. The bounds then fall
  // back to the widest range, 0 to 2^32 - 1, and the begin time to -1.
  EXPECT_EQ(model_.rowCount(), 0);
  EXPECT_EQ(model_.getPrecedingTimeForKeyframe("point0"), 0u);
  EXPECT_EQ(model_.getSuccessorTimeForKeyframe("point0"), 4294967295u);
  EXPECT_EQ(model_.beginKeyframeTime(), -1.0);
}

TEST_F(KeyframeModelTest, CanAddKeyframeAt) {
  EXPECT_TRUE(model_.canAddKeyframeAt(1000));  // no rows
  // A negative time is refused even when there are no rows to collide with.
  EXPECT_FALSE(model_.canAddKeyframeAt(-1));
  SetPath({{"point0", 1000}, {"point1", 3000}});
  model_.RestoreFromProject();
  // The exact time of an existing point is refused, while a free time between two points is
  // accepted.
  EXPECT_FALSE(model_.canAddKeyframeAt(1000));
  EXPECT_FALSE(model_.canAddKeyframeAt(-1));
  EXPECT_TRUE(model_.canAddKeyframeAt(2000));
}

TEST_F(KeyframeModelTest, AddingBetweenTwoPointsMakesTwoLinearLinesWithThePlayersCamera) {
  // The existing line has easing 4, so the test can see that neither new line inherits it.
  SetPath({{"point0", 1000}, {"point1", 3000}}, {4});
  model_.RestoreFromProject();
  // The recording window returns this keyframe when asked for the current view. Its pan of 0.7
  // differs from the 2.0 that the time 2000 would give in SetPath.
  window_.capturedView = std::make_shared<KeyFrame>();
  SphericalRenderInfo shown;
  shown.pan = 0.7;
  window_.capturedView->SetCamera(shown);
  QSignalSpy changed(&model_, &Model::keyframesChanged);
  model_.AddKeyframe(2000, QString());
  EXPECT_EQ(RowsText(model_), "point0 0 1000 1000 | point0-point2 1 1000 2000 | point2 0 2000 2000 | "
                              "point2-point1 1 2000 3000 | point1 0 3000 3000");
  // One signal covers the whole insertion, although a line is replaced and a point added.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(recording().GetTransition("point0-point2").GetEasing(), 0);
  EXPECT_EQ(recording().GetTransition("point2-point1").GetEasing(), 0);
  // A transition that does not exist comes back with an empty connection, which is how the test
  // sees that the old line is gone.
  EXPECT_TRUE(recording().GetTransition("point0-point1").GetConnection().isEmpty());
  EXPECT_DOUBLE_EQ(recording().GetKeyframe("point2").GetCamera().pan, 0.7);
  EXPECT_DOUBLE_EQ(recording().GetKeyframe("point0").GetCamera().pan, 1.0);  // kept
  EXPECT_TRUE(window_.calls.contains("CaptureCurrentView(2000)"));
  EXPECT_TRUE(window_.isWindowModified());
  // The new point becomes the selection, so that the edit actions apply to it.
  EXPECT_EQ(ApplicationState::Instance().GetKeyframeSelection(), QSet<QString>{"point2"});
  EXPECT_TRUE(window_.calls.contains("UpdateEditActions"));

  // A paste copies the camera of its source; before the first point it
  // gets one line to the next.
  model_.AddKeyframe(500, "point1");
  EXPECT_EQ(model_.Rows().front().name, "point3");
  EXPECT_EQ(model_.Rows()[1].name, "point3-point0");
  EXPECT_DOUBLE_EQ(recording().GetKeyframe("point3").GetCamera().pan, 3.0);
  // The recording must answer with the pasted camera at that time too, not just store it.
  EXPECT_EQ(recording().GetCameraTransform(500).pan, 3.0);
}

TEST_F(KeyframeModelTest, RemovingJoinsLinesKeepingTheEarlierEasing) {
  // Easings 3 and 4 differ, so the joined line shows which one survived.
  SetPath({{"point0", 1000}, {"point1", 2000}, {"point2", 3000}}, {3, 4});
  model_.RestoreFromProject();
  // Removing a keyframe that was copied must also empty the clipboard, or a later paste would name
  // a missing source.
  ApplicationState::Instance().SetCopiedKeyframe("point1");
  model_.RemoveKeyframe("point0-point1");  // a line: ignored
  EXPECT_EQ(model_.rowCount(), 5);
  model_.RemoveKeyframe("point1");
  // The line now runs from 1000 to 3000 under a new name, made from the two points that remain.
  EXPECT_EQ(RowsText(model_), "point0 0 1000 1000 | point0-point2 1 1000 3000 | point2 0 3000 3000");
  EXPECT_EQ(recording().GetTransition("point0-point2").GetEasing(), 3);
  EXPECT_TRUE(ApplicationState::Instance().GetCopiedKeyframe().isEmpty());
  EXPECT_TRUE(window_.isWindowModified());

  model_.RemoveKeyframe("point0");  // the first: it and its line
  EXPECT_EQ(RowsText(model_), "point2 0 3000 3000");
  model_.RemoveKeyframe("point2");
  EXPECT_EQ(model_.rowCount(), 0);
  EXPECT_EQ(model_.beginKeyframeTime(), -1.0);
  // Removing the last point clears the recording too, "default" included. RemoveAllKeyframeNodes
  // differs: it leaves the recording as it is.
  ASSERT_EQ(recording().GetKeyframes().size(), 0u);
}

TEST_F(KeyframeModelTest, GhostOfADraggedPointAndItsLines) {
  SetPath({{"point0", 1000}, {"point1", 4000}}, {2});
  model_.RestoreFromProject();
  const QString before = RowsText(model_);
  // A name without a row adds no ghost.
  model_.addSubstituteNode("nothing");
  EXPECT_EQ(RowsText(model_), before);
  model_.addSubstituteNode("point0");
  // Type 2 is the ghost and type 3 the link between it and its own point. The line on to point1
  // starts at the ghost and stays type 1, so the row previews how it would look after the drop.
  EXPECT_EQ(RowsText(model_), "point0 0 1000 1000 | point0-point0_substitute 3 1000 2000 | "
                              "point0_substitute 2 2000 2000 | point0_substitute-point1 1 2000 4000 | point1 0 4000 4000");
  // While the ghost sits beside the point, the bounds skip it.
  EXPECT_EQ(model_.getSuccessorTimeForKeyframe("point0"), 4000u);
  // The ghost at 2000 has its own point at 1000 before it, which must not limit the drag, so the
  // bound is the trim start.
  EXPECT_EQ(model_.getPrecedingTimeForKeyframe("point0_substitute"), 0u);
  // Moved before its point, the ghost changes places with it: the link is renamed with the ghost
  // first, and point0-point1 comes back as an ordinary line from 1000.
  model_.moveKeyFramePoint("point0_substitute", 500);
  EXPECT_EQ(RowsText(model_), "point0_substitute 2 500 500 | point0_substitute-point0 3 500 1000 | point0 0 1000 1000 | "
                              "point0-point1 1 1000 4000 | point1 0 4000 4000");
  EXPECT_EQ(model_.getPrecedingTimeForKeyframe("point0"), 0u);
  // Takes the name of the dragged point, not of the ghost, and puts the rows back as they were.
  model_.removeSubstituteNode("point0");
  EXPECT_EQ(RowsText(model_), before);
  // A drag changes rows alone until it is finished, so the recording keeps its times and easings.
  EXPECT_EQ(recording().GetKeyframe("point0").GetTime(), 1000u);  // untouched by the drag
  EXPECT_EQ(recording().GetTransition("point0-point1").GetEasing(), 2);
}

TEST_F(KeyframeModelTest, DragBounds) {
  SetPath({{"point0", 1500}, {"point1", 4000}, {"point2", 6000}});
  // Restoring leaves this range alone, as the keyframes with their margin span 1400 to 6100.
  timeline().trim_start = 200;
  timeline().trim_end = 9000;
  model_.RestoreFromProject();
  struct Case {
    const char* name;
    uint preceding, successor;
  };
  // A point may move between its neighbouring points, and the outer ones up to the trim. Empty and
  // unknown names get the trim range. A line also gets the trim end, but its lower bound is 0, not
  // 200.
  for (const Case& c : {Case{"point0", 200, 4000}, Case{"point1", 1500, 6000}, Case{"point2", 4000, 9000},
                        Case{"point0-point1", 0, 9000}, Case{"", 200, 9000}, Case{"unknown", 200, 9000}}) {
    EXPECT_EQ(model_.getPrecedingTimeForKeyframe(c.name), c.preceding) << c.name;
    EXPECT_EQ(model_.getSuccessorTimeForKeyframe(c.name), c.successor) << c.name;
  }
  // Bounds beyond the trim range are the trim's.
  timeline().trim_start = 2000;
  // Set after the restore, which would have widened the range again. For point1 the larger of 1500
  // and 2000 and the smaller of 6000 and 5000 apply.
  timeline().trim_end = 5000;
  EXPECT_EQ(model_.getPrecedingTimeForKeyframe("point1"), 2000u);
  EXPECT_EQ(model_.getSuccessorTimeForKeyframe("point1"), 5000u);
}

TEST_F(KeyframeModelTest, FinishedDragMovesTheKeyframeOnce) {
  SetPath({{"point0", 1000}, {"point1", 4000}, {"point2", 8000}});
  model_.RestoreFromProject();
  QSignalSpy changed(&model_, &Model::keyframesChanged);
  // A drop at the old time still selects the point and sends the signal, but does not mark the
  // project as changed.
  model_.onKeyframeDragged("point1", 4000);  // its own time
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(window_.isWindowModified());
  EXPECT_EQ(recording().GetKeyframe("point1").GetTime(), 4000u);
  EXPECT_EQ(ApplicationState::Instance().GetKeyframeSelection(), QSet<QString>{"point1"});

  model_.onKeyframeDragged("point1", 5000);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(recording().GetKeyframe("point1").GetTime(), 5000u);
  // Both lines that meet at point1 follow it, so the row has no gap or overlap.
  EXPECT_EQ(RowsText(model_), "point0 0 1000 1000 | point0-point1 1 1000 5000 | point1 0 5000 5000 | "
                              "point1-point2 1 5000 8000 | point2 0 8000 8000");
  EXPECT_DOUBLE_EQ(recording().GetCameraTransform(5000).pan, 4.0);  // the keyframe's camera, now at 5 s
  EXPECT_TRUE(window_.isWindowModified());

  // An empty name, an unknown one and a line are ignored without a signal, so the count stays at
  // 2.
  for (const QString& ignored : {QString(), QString("none"), QString("point0-point1")}) {
    model_.onKeyframeDragged(ignored, 100);
  }
  EXPECT_EQ(changed.count(), 2);

  // The pane moved a keyframe: only the row follows, and the player seeks.
  QSignalSpy seek(&model_, &Model::playerShouldSeek);
  // Unlike onKeyframeDragged, this changes the row and not the recording, where point2 stays at
  // 8000.
  model_.onKeyframeMoved("point2", 7000);
  EXPECT_EQ(model_.endKeyframeTime(), 7000.0);
  EXPECT_EQ(recording().GetKeyframe("point2").GetTime(), 8000u);
  ASSERT_EQ(seek.count(), 1);
  EXPECT_EQ(seek.at(0).at(0).toLongLong(), 7000);
}

TEST_F(KeyframeModelTest, RemoveAllAndCopy) {
  SetPath({{"point0", 1000}, {"point1", 3000}});
  model_.RestoreFromProject();
  model_.setSelected("point0");
  // An empty name copies nothing even while a point is selected. This runs before the real copy,
  // as the window's call list keeps growing.
  model_.copyKeyframe(QString());
  EXPECT_FALSE(window_.calls.contains("OnCopyKeyframe"));
  model_.copyKeyframe("point0");
  EXPECT_TRUE(window_.calls.contains("OnCopyKeyframe"));
  model_.RemoveAllKeyframeNodes();
  EXPECT_EQ(model_.rowCount(), 0);
  // The counter starts again at 0 and the selection is emptied together with the rows.
  EXPECT_EQ(model_.Counter(), 0);
  EXPECT_TRUE(ApplicationState::Instance().GetKeyframeSelection().isEmpty());
  EXPECT_EQ(recording().GetKeyframes().size(), 3u);  // "default" and both points stay
}

// The keyframe times a saved project holds, as xmllint reads them, and the
// same rows after loading it again.
TEST_F(KeyframeModelTest, SavedProjectHoldsThePanelsKeyframes) {
  // Starts without keyframes, so this also covers adding the first one. Each time is tested before
  // it is added, since an existing time is refused.
  for (uint64_t t : {2000, 5000, 8000}) {
    ASSERT_TRUE(model_.canAddKeyframeAt(static_cast<int64_t>(t)));
    model_.AddKeyframe(t, QString());
  }
  QTemporaryDir dir;
  const QString path = dir.path() + "/VID_timeline.korv.korprj";
  ASSERT_TRUE(group_->GetProjectSettings()->SaveToFile(path));
  // Starts as a failure, so a status that is not filled in cannot pass the check.
  int status = -1;
  // Error output is joined to the result, so a failed command shows its reason in the test
  // message.
  const std::string times =
      kor_test::Shell("xmllint --xpath '//keyframe/@time' '" + path.toStdString() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << times;
  // simplified() turns line breaks and repeated spaces into single spaces, so the way xmllint
  // separates the attributes does not matter.
  EXPECT_EQ(QString::fromStdString(times).simplified(), "time=\"2000\" time=\"5000\" time=\"8000\"");

  const QString rows = RowsText(model_);
  auto loaded = std::make_shared<ProjectSettings>();
  ASSERT_EQ(loaded->LoadFromFile(path), ProjectSettings::kOk);
  group_->SetProjectSettings(loaded);
  // A second model over the loaded project has no rows of its own, so what it shows was read from
  // the file.
  Model again;
  again.RestoreFromProject();
  EXPECT_EQ(RowsText(again), rows);
  // The restored counter must be 3, so that the next point does not reuse a name.
  EXPECT_EQ(again.Counter(), 3);
}

// ---- selection ----------------------------------------------------------

class KeyframeSelectionTest : public KeyframeModelTest {
 protected:
  void SetUp() override {
    // The base fixture registers the project first; SetPath and the restore both need it. Four
    // points give seven rows, with points on the even rows and lines on the odd ones.
    KeyframeModelTest::SetUp();
    SetPath({{"point0", 1000}, {"point1", 2000}, {"point2", 3000}, {"point3", 4000}});
    model_.RestoreFromProject();
  }
};

TEST_F(KeyframeSelectionTest, CtrlOnAPointWhileALineIsSelectedClearsFirst) {
  // Selected before the spy is connected, so this signal is not counted.
  model_.setSelected("point0-point1");
  QSignalSpy selected(&model_, &Model::keyframeSelected);
  model_.addSelected("point2");
  // Points and lines cannot be selected together. The line is dropped first, with an empty set and
  // time -1, and then point2 is reported with its time of 3000.
  ASSERT_EQ(selected.count(), 2);
  EXPECT_TRUE(selected.at(0).at(0).value<QSet<QString>>().isEmpty());
  EXPECT_EQ(selected.at(0).at(1).toLongLong(), -1);
  EXPECT_EQ(selected.at(1).at(0).value<QSet<QString>>(), QSet<QString>{"point2"});
  EXPECT_EQ(selected.at(1).at(1).toLongLong(), 3000);
  EXPECT_EQ(model_.Selection().mode, KeyframeSelection::kPoints);
  EXPECT_EQ(ApplicationState::Instance().GetKeyframeSelection(), QSet<QString>{"point2"});
}

TEST_F(KeyframeSelectionTest, CtrlTwiceOnAPointKeepsItAndALineReportsNoTime) {
  QSignalSpy selected(&model_, &Model::keyframeSelected);
  QSignalSpy single(&model_, &Model::singleSelected);
  model_.addSelected("point1");
  // Adding a selected point again does not remove it, but still sends a signal.
  model_.addSelected("point1");
  EXPECT_TRUE(model_.isSelected("point1"));
  EXPECT_EQ(selected.count(), 2);
  model_.addSelected("point3");
  EXPECT_FALSE(model_.isSingleSelected());
  EXPECT_FALSE(single.last().at(0).toBool());
  model_.setSelected("point1-point2");
  // A line spans two times, so the signal carries -1, as it does for an empty selection.
  EXPECT_EQ(selected.last().at(1).toLongLong(), -1);
  EXPECT_TRUE(model_.isSingleSelected());
  model_.clearSelected();
  // Having nothing selected also counts as single; the answer is false when several are selected.
  EXPECT_TRUE(model_.isSingleSelected());
  EXPECT_EQ(selected.last().at(1).toLongLong(), -1);
}

TEST_F(KeyframeSelectionTest, ShiftSelectsARunOfOneKindAndKeepsTheAnchors) {
  model_.selectSection("point2");  // nothing selected before: from the first row
  EXPECT_EQ(model_.Selection().selected, (QSet<QString>{"point0", "point1", "point2"}));
  // Selecting a run sets no anchor, so both stay at -1.
  EXPECT_EQ(model_.Selection().low, -1);
  EXPECT_EQ(model_.Selection().current, -1);

  // The anchor is a row number: point1 is row 2 because the line before it is row 1.
  model_.setSelected("point1");  // row 2
  model_.selectSection("point3");
  EXPECT_EQ(model_.Selection().selected, (QSet<QString>{"point1", "point2", "point3"}));
  // The run goes backwards from row 2 to row 0 and replaces the earlier one, so point2 and point3
  // drop out. The anchor stays at 2.
  model_.selectSection("point0");  // the same anchor
  EXPECT_EQ(model_.Selection().selected, (QSet<QString>{"point0", "point1"}));
  EXPECT_EQ(model_.Selection().current, 2);
  model_.setSelected("point0-point1");
  // Between rows 1 and 5 lie points as well; the run takes the lines because the anchor is a line.
  model_.selectSection("point2-point3");
  EXPECT_EQ(model_.Selection().selected, (QSet<QString>{"point0-point1", "point1-point2", "point2-point3"}));
}

TEST_F(KeyframeSelectionTest, DeleteSelectedRemovesItsPoints) {
  model_.setSelected("point1");
  model_.addSelected("point2");
  // Both neighbours go in one call, and the lines around them are joined into one from point0 to
  // point3.
  model_.deleteSelected();
  EXPECT_EQ(RowsText(model_), "point0 0 1000 1000 | point0-point3 1 1000 4000 | point3 0 4000 4000");
  EXPECT_TRUE(model_.Selection().selected.isEmpty());
  EXPECT_EQ(recording().GetKeyframes().size(), 3u);  // default, point0, point3
}

}  // namespace
}  // namespace atelier

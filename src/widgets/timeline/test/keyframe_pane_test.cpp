// The keyframe pane and the transition list, over the previewed project.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "widgets/kit/custom_double_spin_box.h"
#include "widgets/testing/readable_text.h"
#include "widgets/testing/window_test.h"
#include "widgets/timeline/keyframe_pane.h"
#include "widgets/timeline/test/timeline_fixture.h"

namespace atelier {
namespace {

using Dock = KeyFrameSettingsDock;
using timeline_test::Previewed;

// Tests drive the settings dock through its pane fields, its lists and directly emitted pane
// signals, then check the signals the dock sends, the recording model and the window's modified
// flag. A test first writes a path of keyframes into the previewed project, then sets the
// application-wide selection, and in most cases calls ShowSelection to load the fields. The
// selection and the loaded fields are separate state: edits go to whatever is selected at that
// moment, so both have to be set.
class KeyframePaneTest : public ::testing::Test {
 protected:
  // Keyframes at the given times, named k0, k1, ... and joined in order.
  void SetPath(const std::vector<uint64_t>& times, int preset = KeyFrame::kFisheye) {
    KeyFrameList keyframes;
    TransitionList transitions;
    for (size_t i = 0; i < times.size(); ++i) {
      // Times are in milliseconds. Each keyframe starts from a default camera, on which the preset
      // is then applied.
      auto keyframe = std::make_shared<KeyFrame>(QString("k%1").arg(i), times[i], SphericalRenderInfo());
      keyframe->ApplyProjection(preset);
      keyframes.push_back(keyframe);
      // The first keyframe has no predecessor, so n keyframes give n - 1 transitions.
      if (i > 0) {
        auto t = std::make_shared<Transition>();
        t->SetConnection(QString("k%1-k%2").arg(i - 1).arg(i));
        // The easing equals the index of the later keyframe, so k0-k1 gets 1 and k1-k2 gets 2,
        // which lets a test tell which transition was loaded.
        t->SetEasing(static_cast<int>(i));
        transitions.push_back(t);
      }
    }
    previewed_.timeline().recording.SetKeyframes(transitions, keyframes);
  }
  void Select(const QSet<QString>& names) { ApplicationState::Instance().SetKeyframeSelection(names); }
  RecordingModel& recording() { return previewed_.timeline().recording; }

  // Declared first, so the project and application state exist before the window and dock are
  // built and are torn down only after both are gone. The trim range of 0 to 200000 ms bounds the
  // outermost keyframes and may exceed the 10 s video.
  Previewed previewed_{0, 200000};
  testing::RecordingMainWindow window_;
  Dock dock_;
};

TEST_F(KeyframePaneTest, ShowsMinutesAndSecondsWithAFrameStep) {
  SetPath({125500, 3725000});
  // The last keyframe is bounded by the trim end, and 3725000 ms (62:05) lies beyond the fixture's
  // 200000 ms.
  previewed_.timeline().trim_end = 4000000;
  for (const auto& [name, minutes, seconds] : {std::tuple{"k0", 2.0, 5.5}, std::tuple{"k1", 62.0, 5.0}}) {
    Select({name});
    dock_.ShowSelection(name);
    EXPECT_EQ(dock_.pane()->Minute(), minutes) << name;
    EXPECT_DOUBLE_EQ(dock_.pane()->Second(), seconds) << name;
  }
  EXPECT_DOUBLE_EQ(dock_.pane()->secondField()->singleStep(), 0.1);  // the 10-frame video
  EXPECT_EQ(dock_.currentIndex(), 0);
  EXPECT_FALSE(dock_.isTabEnabled(1));
  EXPECT_FALSE(window_.isWindowModified());  // loading emits nothing

  // A photo has no frame rate: the step is one frame at 30.
  auto photo = std::make_shared<SourceGroup>();
  photo->AddFile("/footage/IMG_none_00_1.korp");
  photo->SetDisplayName("/footage/IMG_none_00_1.korp");
  // Sharing the video group's settings keeps the same project, and with it k0, current once the
  // preview switches to the photo.
  photo->SetProjectSettings(previewed_.group->GetProjectSettings());
  previewed_.groups->Register("/footage/IMG_none_00_1.korp", photo);
  ApplicationState::Instance().SetPreviewPath(PreviewFilePath({"/footage/IMG_none_00_1.korp"}, 0, 0, 0));
  Select({"k0"});
  dock_.pane()->SetTime(1000);
  EXPECT_DOUBLE_EQ(dock_.pane()->secondField()->singleStep(), 1.0 / 30.0);
}

TEST_F(KeyframePaneTest, SecondsStayBetweenTheNeighbours) {
  SetPath({10000, 15000, 20000});
  Select({"k1"});
  dock_.ShowSelection("k1");
  EXPECT_EQ(dock_.pane()->secondField()->minimum(), 10.0);
  EXPECT_EQ(dock_.pane()->secondField()->maximum(), 20.0);
  QSignalSpy moved(&dock_, &Dock::keyframeMoved);
  QSignalSpy params(&dock_, &Dock::keyframeParamsChanged);
  // Values beyond the field's range (as when the range lags behind).
  for (const auto& [seconds, expected] : {std::pair{25.0, 20000u}, {8.0, 10000u}, {12.25, 12250u}}) {
    // Emitting the pane's signal directly bypasses the spin box's own range, so the dock's
    // clamping is what gets tested: 25 s becomes 20000 ms, k2's time, and 8 s becomes 10000 ms,
    // k0's.
    emit dock_.pane()->SecondChanged(seconds);
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toString(), "k1");
    EXPECT_EQ(moved.last().at(1).toUInt(), expected) << seconds;
    EXPECT_EQ(params.last().at(0).value<KeyFrame>().GetTime(), expected);
  }
  EXPECT_DOUBLE_EQ(dock_.pane()->Second(), 12.25);
  EXPECT_TRUE(window_.isWindowModified());
  EXPECT_EQ(recording().GetKeyframe("k1").GetTime(), 15000u);  // the main window applies it

  // The seconds field still holds 12.25 from the last pass, so minute 1 means 72250 ms, which is
  // clamped to 20000.
  emit dock_.pane()->MinuteChanged(1);  // 1:12.25 is past the next keyframe
  EXPECT_EQ(moved.last().at(1).toUInt(), 20000u);
}

TEST_F(KeyframePaneTest, MinuteRangeFollowsTheSeconds) {
  SetPath({65000, 100000, 130000});
  Select({"k1"});
  dock_.ShowSelection("k1");
  // Bounds 1:05 and 2:10.
  for (const auto& [minute, seconds, min, max] :
       {std::tuple{1.0, 10.0, 1.0, 2.0}, {1.0, 15.0, 1.0, 1.0}, {2.0, 2.0, 2.0, 2.0}}) {
    // Wide ranges come first because the limits left by the previous row would restrict the new
    // values: the second row ends with a maximum of 1, and the third needs minute 2.
    dock_.pane()->SetMinuteRange(0, 1000);
    dock_.pane()->SetSecondRange(0, 60);
    dock_.pane()->SetMinute(minute);
    dock_.pane()->SetSecond(seconds);
    dock_.UpdateTimeRanges();
    EXPECT_EQ(dock_.pane()->minuteField()->minimum(), min) << seconds;
    EXPECT_EQ(dock_.pane()->minuteField()->maximum(), max) << seconds;
  }
}

TEST_F(KeyframePaneTest, CameraFieldsInDegreesAndThePreset) {
  SetPath({1000, 5000});
  Select({"k0"});
  dock_.ShowSelection("k0");
  QListWidget* presets = dock_.pane()->projectionList();
  ASSERT_EQ(presets->currentRow(), 0);  // fisheye
  presets->setCurrentRow(0);
  QSignalSpy params(&dock_, &Dock::keyframeParamsChanged);
  dock_.pane()->rollField()->setValue(10);
  EXPECT_DOUBLE_EQ(params.last().at(0).value<KeyFrame>().GetCamera().roll, 10 * 0.017453292519943295);
  EXPECT_EQ(presets->selectedItems().size(), 1);  // roll keeps the preset
  dock_.pane()->panField()->setValue(90);
  EXPECT_DOUBLE_EQ(params.last().at(0).value<KeyFrame>().GetCamera().pan, 1.5707963267948966);
  EXPECT_TRUE(presets->selectedItems().isEmpty());
  // Zero is not accepted as a field of view: the reported value is one degree in radians.
  dock_.pane()->fovField()->setValue(0);
  EXPECT_DOUBLE_EQ(params.last().at(0).value<KeyFrame>().GetCamera().fov, 0.017453292519943295);
  // The distance is limited too, so 2 arrives as 1.8.
  dock_.pane()->distanceField()->setValue(2);
  EXPECT_DOUBLE_EQ(params.last().at(0).value<KeyFrame>().GetCamera().distance, 1.8);
  // One signal per edit, including the two whose values were limited.
  EXPECT_EQ(params.count(), 4);

  // A preset goes into the recording model at once.
  QSignalSpy mode(&dock_, &Dock::panoModeChanged);
  emit dock_.pane()->ProjectionChanged(presets->item(1));
  ASSERT_EQ(mode.count(), 1);
  EXPECT_EQ(mode.at(0).at(0).value<KeyFrame::PanoViewMode>(), KeyFrame::kAsteroid);
  EXPECT_EQ(recording().GetKeyframe("k0").GetProjection(), KeyFrame::kAsteroid);

  // Nothing selected: no edit.
  Select({});
  // The field itself still changes, but with no keyframe selected the dock reports nothing and the
  // count stays at 4.
  dock_.pane()->tiltField()->setValue(30);
  EXPECT_EQ(params.count(), 4);
}

// At the width the timeline panel gives it, the pane shows whole angles,
// negative ones with their decimals included, and every label reads.
TEST_F(KeyframePaneTest, AnglesAndLabelsReadWholeAtThePanelsWidth) {
  SetPath({61500, 125000});
  Select({"k0"});
  QWidget host;
  host.setFixedWidth(230);  // the timeline panel's settings column, as the window lays it out
  auto* layout = new QVBoxLayout(&host);
  layout->setContentsMargins(0, 0, 0, 0);
  // A separate dock is made here because the fixture's has no parent to give it the column's
  // width; the host owns this one and deletes it.
  auto* dock = new Dock(&host);
  layout->addWidget(dock);
  host.show();
  // Text can only be judged once the window is shown and laid out, so the test stops here if it
  // never appears.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  dock->ShowSelection("k0");
  dock->pane()->panField()->setValue(-129.5);
  dock->pane()->tiltField()->setValue(-29.5);
  dock->pane()->rollField()->setValue(-179.5);
  EXPECT_EQ(dock->pane()->tiltField()->text(), "-29.5");
  const QStringList problems = testing::UnreadableTexts(&host);
  testing::SaveGrab(testing::Grab(&host), "keyframe_pane_angles", "keyframes");
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(KeyframePaneTest, TransitionRowAppliesToEverySelectedTransition) {
  SetPath({1000, 2000, 3000});
  Select({"k0-k1"});
  dock_.ShowSelection("k0-k1");
  EXPECT_EQ(dock_.currentIndex(), 1);
  EXPECT_FALSE(dock_.isTabEnabled(0));
  EXPECT_EQ(dock_.transitionList()->currentRow(), 1);  // its easing
  QSignalSpy changed(&dock_, &Dock::transitionParamsChanged);
  // The selection grows without another ShowSelection, so the row change must read the current
  // selection rather than the name that was loaded.
  Select({"k0-k1", "k1-k2"});
  dock_.transitionList()->setCurrentRow(4);
  ASSERT_EQ(changed.count(), 2);
  // Names are gathered in a set because the selection is an unordered set, so the order of the two
  // signals is not fixed.
  QSet<QString> names;
  for (const auto& args : changed) {
    EXPECT_EQ(args.at(0).value<Transition>().GetEasing(), 4);
    names << args.at(0).value<Transition>().GetConnection();
  }
  EXPECT_EQ(names, (QSet<QString>{"k0-k1", "k1-k2"}));
  dock_.HideAll();
  EXPECT_FALSE(dock_.isTabEnabled(0));
  EXPECT_FALSE(dock_.isTabEnabled(1));
}

TEST_F(KeyframePaneTest, PlayerCameraBecomesTheOneSelectedKeyframes) {
  SetPath({125500, 150000});
  SphericalRenderInfo camera;
  camera.pan = 0.5;
  // A transition and a pair of keyframes are both refused: the camera is taken only when exactly
  // one keyframe is selected.
  for (const QSet<QString>& ignored : {QSet<QString>{"k0-k1"}, QSet<QString>{"k0", "k1"}}) {
    Select(ignored);
    dock_.OnCameraTransformChanged(camera);
    EXPECT_DOUBLE_EQ(recording().GetKeyframe("k0").GetCamera().pan, 0.0);
  }
  EXPECT_FALSE(window_.isWindowModified());
  Select({"k0"});
  // ShowSelection is never called in this test, so the fields checked below are filled by this
  // call alone. Unlike a timestamp edit, the camera goes straight into the recording model.
  dock_.OnCameraTransformChanged(camera);
  EXPECT_DOUBLE_EQ(recording().GetKeyframe("k0").GetCamera().pan, 0.5);
  // 0.5 rad is about 28.648 degrees; the tolerance leaves room for a field that rounds to one
  // decimal.
  EXPECT_NEAR(dock_.pane()->panField()->value(), 28.6, 0.05);
  // The timestamp still shows the keyframe's own time.
  EXPECT_EQ(dock_.pane()->Minute(), 2.0);
  EXPECT_DOUBLE_EQ(dock_.pane()->Second(), 5.5);
  EXPECT_TRUE(window_.isWindowModified());
}

}  // namespace
}  // namespace atelier

// The timeline widget as the player and the user drive it: position, the
// player's time and the trim loop, wheel and Backspace, the ruler's text.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "key_frame/keyframe_model.h"
#include "widgets/timeline/test/timeline_fixture.h"
#include "widgets/timeline/timeline_quick_widget.h"
#include "widgets/timeline/timeline_tracks_model.h"

namespace atelier {
namespace {

using Widget = TimelineQuickWidget;
using timeline_test::Previewed;

// Uses the widget alone, without a panel, so zoom and scroll requests end in the signal spies and
// do not change the scale under test.
class TimelineWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.previewPath = previewed_.video;
    widget_.resize(800, 200);
    widget_.AddClip(0, previewed_.preview);
  }
  // `angle` is in eighths of a degree, 120 for one notch. `pixels` stays null unless given, as
  // with a plain mouse wheel.
  void SendWheel(QPoint angle, Qt::KeyboardModifiers modifiers, QPoint pixels = QPoint()) {
    QWheelEvent event(QPointF(50, 50), QPointF(50, 50), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(&widget_, &event);
  }
  TimelineTracksModel& tracks() { return *widget_.tracksModel(); }

  // The project's trims in milliseconds, which the tracks report as 2.0 and 6.0 seconds.
  Previewed previewed_{2000, 6000};
  testing::RecordingMainWindow window_;
  Widget widget_;
};

TEST_F(TimelineWidgetTest, PositionIsClampedToTheTrack) {
  ASSERT_NE(widget_.rootObject(), nullptr) << "the scene did not load";
  tracks().setTickInterval(80);  // 10 s at 80 px/s: 800 px
  ASSERT_EQ(tracks().tracksAreaLength(), 800);
  QSignalSpy position(&widget_, &Widget::positionChanged);
  widget_.setPosition(10000);
  EXPECT_EQ(widget_.position(), 800);
  ASSERT_EQ(position.count(), 1);
  // The signal carries time, not pixels: 800 px at 80 px a second is 10000 ms. That it equals the
  // argument of setPosition above is a coincidence.
  EXPECT_EQ(position.at(0).at(0).toLongLong(), 10000);
  EXPECT_EQ(widget_.CurrentTimeMs(), 10000);
  widget_.setPosition(120);
  // 120 / 80 = 1.5 s.
  EXPECT_EQ(position.at(1).at(0).toLongLong(), 1500);
}

TEST_F(TimelineWidgetTest, FollowsThePlayerAndLoopsInsideTheTrims) {
  ASSERT_DOUBLE_EQ(tracks().trimIn(), 2.0);
  ASSERT_DOUBLE_EQ(tracks().trimOut(), 6.0);
  QSignalSpy loop(&widget_, &Widget::loopPlayback);
  QSignalSpy cursor(&widget_, &Widget::updateTimelineCursor);

  widget_.setDraggingPlayHead(true);
  widget_.OnTimeCodeChanged(7000, true);
  // While the user drags the playhead, the player's time is ignored: neither a loop nor a cursor
  // update, even though 7000 is past the trim-out.
  EXPECT_EQ(loop.count() + cursor.count(), 0);
  widget_.setDraggingPlayHead(false);

  struct Case {
    qint64 time;
    bool playing, loops;
  };
  // With trims at 2000 and 6000, playback loops once it is past the trim-out or more than a second
  // before the trim-in: 999 loops, 1001 does not. A paused player never loops in these cases, so a
  // frame outside the trims can be looked at.
  for (const Case& c : {Case{6001, true, true}, Case{999, true, true}, Case{1001, true, false},
                        Case{6001, false, false}, Case{999, false, false}, Case{4000, true, false}}) {
    loop.clear();
    widget_.OnTimeCodeChanged(c.time, c.playing);
    ASSERT_EQ(loop.count(), c.loops ? 1 : 0) << c.time << " playing " << c.playing;
    if (c.loops) {
      EXPECT_EQ(loop.at(0).at(0).toLongLong(), 2000);
    }
    // The cursor is sent in each case, also when looping, and follows the reported time without
    // being held inside the trims.
    EXPECT_EQ(cursor.last().at(0).toDouble(), tracks().timeMs2PositionFloor(c.time));
  }
  // Past the trim-out the current time is the trim-out's, in milliseconds,
  // so a zoom puts the playhead there.
  widget_.OnTimeCodeChanged(8000, false);
  EXPECT_EQ(widget_.CurrentTimeMs(), 6000);
  widget_.OnTimeCodeChanged(4000, false);
  EXPECT_EQ(widget_.CurrentTimeMs(), 4000);

  // On the tracked-clip page the loop starts at the clip's trim.
  auto config = std::make_shared<VortraSettings::VortraClipConfig>();
  config->trim_start = 1234;
  // The project's trims stay at 2000 and 6000, so 6500 still counts as past the end; only the
  // target of the loop is taken from the clip.
  previewed_.project().getVortraSettings()->clips.push_back(config);
  ApplicationState::Instance().SetFootageListPage(ApplicationState::kTrackedClipsPage);
  loop.clear();
  widget_.OnTimeCodeChanged(6500, true);
  ASSERT_EQ(loop.count(), 1);
  EXPECT_EQ(loop.at(0).at(0).toLongLong(), 1234);
  // The playhead goes to the timeline's trim-in at 2000 ms, not to the clip's 1234.
  EXPECT_EQ(widget_.position(), tracks().timeMs2PositionCeil(2000));
}

TEST_F(TimelineWidgetTest, WheelBecomesZoomOrScroll) {
  QSignalSpy scale(&widget_, &Widget::shouldScaleTimeline);
  QSignalSpy scroll(&widget_, &Widget::shouldScrollTimeline);
  SendWheel({0, 120}, Qt::ControlModifier);
  ASSERT_EQ(scale.count(), 1);
  // 120 eighths of a degree are 15 degrees, and the signal carries degrees.
  EXPECT_EQ(scale.at(0).at(0).toInt(), 15);
  // Shift turns the wheel off for both purposes, alone and together with Ctrl.
  SendWheel({0, 120}, Qt::ShiftModifier);
  SendWheel({0, 120}, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(scale.count(), 1);
  EXPECT_EQ(scroll.count(), 0);
  SendWheel({120, 0}, Qt::NoModifier, {7, 0});
  ASSERT_EQ(scroll.count(), 1);
  EXPECT_EQ(scroll.at(0).at(0).toInt(), 0);
  // If the event has a pixel delta, the scroll uses it as it is and not the 15 degrees.
  EXPECT_EQ(scroll.at(0).at(1).toPoint(), QPoint(7, 0));
  // 3 eighths of a degree come to 0 whole degrees.
  SendWheel({3, 3}, Qt::NoModifier);  // below one degree: nothing
  EXPECT_EQ(scroll.count(), 1);
}

TEST_F(TimelineWidgetTest, BackspaceDeletesTheSelectedKeyframesInCaptureMode) {
  KeyframeModel& keyframes = *widget_.keyframeModel();
  auto& state = ApplicationState::Instance();
  keyframes.AddKeyframe(3000, QString());
  keyframes.AddKeyframe(5000, QString());
  // Adding keyframes may mark the window as modified. Resetting the flag makes the later checks
  // speak for the deletion alone.
  window_.setWindowModified(false);
  keyframes.setSelected("point0");

  QTest::keyClick(&widget_, Qt::Key_Backspace);  // panorama mode: nothing
  // Two keyframes and their transition make 3 rows.
  EXPECT_EQ(keyframes.rowCount(), 3);
  state.SetPreviewerMode(ApplicationState::kCapture);
  QTest::keyRelease(&widget_, Qt::Key_Delete);  // not the widget's key
  EXPECT_EQ(keyframes.rowCount(), 3);

  struct Refusal {
    QString select, message;
  };
  for (const Refusal& r : {Refusal{QString(), "Please select the key frame you want to delete!"},
                           Refusal{"point0-point1", "Transition can't be deleted manually!"}}) {
    // The two selections that cannot be deleted: none at all, and a transition. Each must show its
    // message and leave rows and window flag unchanged.
    r.select.isEmpty() ? keyframes.clearSelected() : keyframes.setSelected(r.select);
    testing::ModalResponder answer;
    // The answer is arranged before the key is sent, because a modal message box holds up the key
    // handler until it is closed.
    answer.ClickButton("OK");
    QTest::keyRelease(&widget_, Qt::Key_Backspace);
    EXPECT_EQ(answer.Texts(), QStringList{r.message});
    EXPECT_EQ(answer.Titles(), QStringList{"Korvani Atelier"});
    EXPECT_EQ(keyframes.rowCount(), 3);
  }
  EXPECT_FALSE(window_.isWindowModified());
  keyframes.setSelected("point1");
  // The widget acts on the release of the key, so no press is needed.
  QTest::keyRelease(&widget_, Qt::Key_Backspace);
  // point1 and the transition go, point0 stays.
  EXPECT_EQ(keyframes.rowCount(), 1);
  EXPECT_TRUE(window_.isWindowModified());
  EXPECT_TRUE(window_.calls.contains("UpdateWindowTitle(" + previewed_.video + ")"));
}

TEST_F(TimelineWidgetTest, TimecodeAndThePreviewerMode) {
  // The argument counts frames at 30 a second and the rest is cut off: 90 is 3 s, 44 is 1.47 s and
  // shows as 1, and 3725 s is 1 h 2 min 5 s.
  EXPECT_EQ(widget_.timecode(90), "00:00:03");
  EXPECT_EQ(widget_.timecode(44), "00:00:01");
  EXPECT_EQ(widget_.timecode(30 * 3725), "01:02:05");

  // Capture mode rebuilds the keyframe row and takes the project's trims.
  KeyFrameList keys{std::make_shared<KeyFrame>("point0", 3000, SphericalRenderInfo())};
  previewed_.timeline().recording.SetKeyframes({}, keys);
  // Changes the project behind the widget's back. The tracks still hold their earlier trim-in
  // until OnPreviewerModeChanged reads the project again.
  previewed_.timeline().trim_start = 1000;
  auto& state = ApplicationState::Instance();
  state.SetPreviewerMode(ApplicationState::kCapture);
  widget_.OnPreviewerModeChanged();
  EXPECT_EQ(widget_.keyframeModel()->rowCount(), 1);
  EXPECT_DOUBLE_EQ(tracks().StoredTrimIn(), 1.0);
  state.SetPreviewerMode(ApplicationState::kPanorama);
  widget_.OnPreviewerModeChanged();
  EXPECT_EQ(widget_.keyframeModel()->rowCount(), 0);
  EXPECT_EQ(previewed_.timeline().recording.GetKeyframes().size(), 2u);  // the project keeps them

  widget_.setPosition(200);
  widget_.RemoveAllClips();
  // Removing the clips takes the playhead back from 200 to 0, since an empty track has no other
  // valid position.
  EXPECT_EQ(widget_.position(), 0);
  EXPECT_EQ(tracks().rowCount(tracks().index(0, 0)), 0);
}

}  // namespace
}  // namespace atelier

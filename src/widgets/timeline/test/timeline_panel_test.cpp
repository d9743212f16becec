// The bottom panel with the real timeline scene, driven with the mouse,
// the wheel and the keys on the test X server; its pictures probed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "key_frame/keyframe_model.h"
#include "widgets/kit/custom_button.h"
#include "widgets/timeline/keyframe_pane.h"
#include "widgets/timeline/test/timeline_fixture.h"
#include "widgets/timeline/timeline_items.h"
#include "widgets/timeline/timeline_panel.h"
#include "widgets/timeline/timeline_quick_widget.h"
#include "widgets/timeline/timeline_tracks_model.h"

namespace atelier {
namespace {

using timeline_test::Previewed;

// Searches depth first through childItems(), the visual tree, where QObject::findChild would
// follow object ownership instead. The first item with the name wins. A null item gives null, so
// the root of a scene that did not load can be passed in.
QQuickItem* FindItem(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = FindItem(child, name)) return found;
  }
  return nullptr;
}

// ---- the zoomer, the selection and the waveform ---------------------------

class TimelinePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.previewPath = previewed_.video;
    panel_.resize(820, 250);
    panel_.show();
    panel_.activateWindow();
    // A fatal failure here ends SetUp, and gtest then skips the test body, so no test works on a
    // window that was never exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_));
    panel_.SetTimelineEnabled(true, previewed_.preview);
    ApplicationState::Instance().SetPreviewerMode(ApplicationState::kCapture);
    panel_.ApplyPreviewerMode();
    // Delivers the pending layout before the clip is loaded. The zoom level depends on the width
    // that capture mode leaves: the 10 s clip needs 600 px at level 0 and 500 px at level 1, and
    // the tests count on level 1.
    QApplication::processEvents();
    panel_.LoadPreviewFile(previewed_.preview);
  }

  TimelineQuickWidget& timeline() { return *panel_.timeline(); }
  TimelineTracksModel& tracks() { return *timeline().tracksModel(); }
  KeyframeModel& keyframes() { return *timeline().keyframeModel(); }
  QSlider& slider() { return *panel_.zoomer()->slider(); }
  // Searches from the root on each call, so that a test need not keep a pointer to a delegate
  // which a model change may have replaced.
  QQuickItem* Item(const QString& name) { return FindItem(timeline().rootObject(), name); }
  // The item's centre in the widget.
  QPoint Centre(const QString& name) {
    QQuickItem* item = Item(name);
    // ASSERT_* needs a function returning void, so a missing item is reported here and (0, 0)
    // returned. A click that follows then lands in the widget's top left corner.
    EXPECT_NE(item, nullptr) << name.toStdString();
    if (!item) return QPoint();
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }

  // Keyframes at `times` (ms), each with its own camera, as the main window adds them.
  void AddKeyframes(const std::vector<uint64_t>& times) {
    for (uint64_t t : times) {
      // ASSERT_* leaves only this helper. The calling test goes on with the keyframes added so
      // far.
      ASSERT_TRUE(keyframes().canAddKeyframeAt(static_cast<int64_t>(t)));
      auto view = std::make_shared<KeyFrame>();
      SphericalRenderInfo camera;
      // The pan tells the keyframes apart: 5000 ms gives 0.5, which the drag test reads back after
      // moving that keyframe.
      camera.pan = 0.0001 * static_cast<double>(t);
      view->SetCamera(camera);
      // The window has to hold the view before AddKeyframe is called, because the new keyframe's
      // camera comes from there. Each round makes its own KeyFrame, so no two times share a
      // camera.
      window_.capturedView = view;
      keyframes().AddKeyframe(t, QString());
    }
    QApplication::processEvents();
  }

  // Sends the event straight to the widget, so its handler has run when sendEvent returns;
  // processEvents then lets queued scene work finish. `button` is the one that caused the event
  // and `buttons` those held after it, which is why a press passes the same button twice and a
  // release passes NoButton.
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, at, timeline().mapToGlobal(at), button, buttons, modifiers);
    QCoreApplication::sendEvent(&timeline(), &event);
    QApplication::processEvents();
  }
  void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, at, button, button, modifiers);
  }
  // A move has no causing button, but the left one must be reported as held, or the scene would
  // see a hover and not a drag.
  void MoveTo(QPoint at) { Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
  void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
  }
  // Mind the argument order: modifiers come before the button here, while Press and Release take
  // the button first.
  void Click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton) {
    Press(at, button, modifiers);
    Release(at, button, modifiers);
  }
  // Runs pending events first, so that model changes made just before are in the picture.
  QImage GrabScene() {
    QApplication::processEvents();
    return timeline().grabFramebuffer();
  }
  // The project's own keyframes. Tests compare them with the model's rows to see when an edit is
  // really stored.
  RecordingModel& recording() { return previewed_.timeline().recording; }

  // Members are destroyed in reverse order, so the panel goes first, while the window and the
  // project it works with still exist.
  Previewed previewed_;
  testing::RecordingMainWindow window_;
  TimelinePanel panel_;
};

TEST_F(TimelinePanelTest, ZoomerStepsInsideItsRangeAndOnlyForVideos) {
  // Capture mode left 590 or so pixels: the 10 s clip fits at level 1.
  EXPECT_EQ(tracks().ZoomLevel(), 1);
  EXPECT_EQ(tracks().tickInterval(), 50);
  QSignalSpy changed(panel_.zoomer(), &TimelineZoomer::sliderChanged);
  // Zooming in lowers the slider's value, so at 1, the slider's lowest, the click changes nothing.
  panel_.zoomer()->onZoomInClicked();
  EXPECT_EQ(slider().value(), 1);
  slider().setValue(8);
  panel_.zoomer()->onZoomOutClicked();
  EXPECT_EQ(slider().value(), 8);
  // Only setValue(8) moved the slider. The clicks at the two ends, 1 and 8, emit no signal.
  EXPECT_EQ(changed.count(), 1);
  // At level 8 a second takes 30 px * 0.025 = 0.75 px.
  EXPECT_DOUBLE_EQ(tracks().tickTimeFactor(), 0.025);

  // The buttons are the kit's: the zoom-in click steps back.
  QTest::mouseClick(panel_.zoomer()->zoomInButton(), Qt::LeftButton);
  EXPECT_EQ(slider().value(), 7);

  // A photo has no time axis to zoom: the slider and its buttons are disabled while the timeline
  // itself stays enabled.
  PreviewFilePath photo({"/footage/IMG_none_00_1.korp"}, PreviewFilePath::kFile, 0, 0);
  panel_.SetTimelineEnabled(true, photo);
  EXPECT_FALSE(slider().isEnabled());
  EXPECT_FALSE(panel_.zoomer()->zoomOutButton()->isEnabled());
  EXPECT_TRUE(timeline().isEnabled());
  panel_.SetTimelineEnabled(false, previewed_.preview);
  // Disabling the timeline leaves the slider at 1, not at the 7 set above.
  EXPECT_EQ(slider().value(), 1);
  EXPECT_FALSE(timeline().isEnabled());
}

TEST_F(TimelinePanelTest, SelectionShowsThePaneOrTheTransitions) {
  AddKeyframes({2000, 5000, 8000});  // the last added stays selected
  KeyFrameSettingsDock& dock = *panel_.settingsDock();
  EXPECT_TRUE(panel_.settingsContainer()->isVisible());
  EXPECT_TRUE(dock.pane()->isVisible());
  EXPECT_EQ(dock.pane()->Second(), 8.0);

  QSignalSpy seek(&panel_, &TimelinePanel::playerShouldSeek);
  // setSelected replaces the selection and addSelected extends it. Keyframes are named point0,
  // point1 and so on, and a transition by its two ends, as in "point0-point1".
  keyframes().setSelected("point0");
  ASSERT_EQ(seek.count(), 1);
  EXPECT_EQ(seek.at(0).at(0).toLongLong(), 2000);
  keyframes().addSelected("point1");  // two keyframes: the pane goes
  EXPECT_FALSE(dock.pane()->isVisible());
  EXPECT_FALSE(dock.isTabEnabled(0));

  // Selecting keyframes emits seeks, so the spy is emptied to count only what the transitions
  // cause.
  seek.clear();
  keyframes().setSelected("point0-point1");
  keyframes().addSelected("point1-point2");
  EXPECT_TRUE(dock.transitionList()->isVisible());
  EXPECT_EQ(dock.currentIndex(), 1);
  EXPECT_TRUE(seek.isEmpty());  // a transition seeks nowhere

  panel_.OnSwitchFile();
  EXPECT_FALSE(panel_.settingsContainer()->isVisible());
  EXPECT_EQ(keyframes().rowCount(), 0);
}

TEST(TimelineWaveform, OutlineStopsAtTheLastLevelPair) {
  const QVariantList levels{10, 256, 128, 64, 0};
  // The level index is 8 / 100 * x. It reaches 4 at x = 50, where the pair would need levels[5],
  // so the curve ends half way across the 100 px.
  const QPainterPath path = TimelineWaveform::Outline(levels, 0, 8, 100, 40);
  // moveTo, the points x = 0 .. 49, the close on the base line.
  ASSERT_EQ(path.elementCount(), 52);
  EXPECT_EQ(path.elementAt(0).x, -1);
  EXPECT_EQ(path.elementAt(1).y, 0.0);  // max(levels 0 and 1) = 256: the top
  EXPECT_EQ(path.elementAt(50).x, 49);
  EXPECT_EQ(path.elementAt(51).x, 50);
  EXPECT_EQ(path.elementAt(51).y, 40);
  EXPECT_TRUE(TimelineWaveform::Outline({}, 0, 8, 100, 40).isEmpty());
}

// ---- a session on the timeline scene --------------------------------------

TEST_F(TimelinePanelTest, ScriptedSessionOnTheScene) {
  ASSERT_EQ(tracks().tickInterval(), 50);  // level 1: 50 px a second
  AddKeyframes({2000, 5000, 8000});
  // Three keyframes and the two transitions between them.
  ASSERT_EQ(keyframes().rowCount(), 5);

  // The points sit at 24 + F(t), 49 below the keyframe layer's top.
  QQuickItem* layer = Item("keyframeLayer");
  ASSERT_NE(layer, nullptr);
  const int layerY = static_cast<int>(layer->mapToScene(QPointF(0, 0)).y());
  for (const auto& [name, t] : {std::pair{"point0", 2000}, {"point1", 5000}, {"point2", 8000}}) {
    EXPECT_EQ(Centre(QString("keyframe_") + name), QPoint(24 + tracks().timeMs2PositionFloor(t), layerY + 49)) << name;
  }
  // Selects point2 alone, so the picture holds both colours: grey for the unselected point0 and
  // yellow for point2.
  keyframes().setSelected("point2");
  QImage scene = GrabScene();
  const QPoint p0(24 + tracks().timeMs2PositionFloor(2000), layerY + 49);
  const QPoint p2(24 + tracks().timeMs2PositionFloor(8000), layerY + 49);
  EXPECT_TRUE(testing::Near(testing::ColourAt(scene, p0), QColor(112, 112, 112), 2))
      << testing::ColourAt(scene, p0).name().toStdString();
  EXPECT_TRUE(testing::Near(testing::ColourAt(scene, p2), QColor(255, 209, 0), 2))
      << testing::ColourAt(scene, p2).name().toStdString();

  // A click on the background: the position and the playhead's line.
  QSignalSpy position(&timeline(), &TimelineQuickWidget::positionChanged);
  // x = 124 is 100 px past the 24 px margin, which at 50 px a second is 2000 ms.
  Click({124, 45});
  EXPECT_EQ(timeline().position(), 100);
  ASSERT_EQ(position.count(), 1);
  EXPECT_EQ(position.at(0).at(0).toLongLong(), 2000);
  scene = GrabScene();
  EXPECT_TRUE(testing::Near(testing::ColourAt(scene, {124, 150}), QColor("#707070"), 6))
      << testing::ColourAt(scene, {124, 150}).name().toStdString();

  // Dragging point1: 5 px adds no ghost, 6 px one ghost with the tool tip.
  const QPoint p1 = Centre("keyframe_point1");
  Press(p1);
  MoveTo(p1 + QPoint(5, 0));
  EXPECT_EQ(keyframes().rowCount(), 5);
  MoveTo(p1 + QPoint(6, 0));
  // The ghost is a fourth point and brings a third transition with it: 4 + 3 = 7 rows.
  EXPECT_EQ(keyframes().rowCount(), 7);
  QObject* tip = timeline().rootObject()->findChild<QObject*>("dragTip");
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->property("visible").toBool());
  // 5000 ms lies at 250 px; 6 px more is 256 / 50 = 5.12 s, shown with one decimal.
  EXPECT_EQ(tip->property("text").toString(), "Time: 5.1 ");
  MoveTo(p1 + QPoint(50, 0));  // the ghost follows: 6 s
  EXPECT_EQ(keyframes().rowCount(), 7);
  // Rows alternate between points and transitions in time order, so the ghost, third of the four
  // points, has index 4.
  EXPECT_EQ(keyframes().Rows()[4].name, "point1_substitute");
  scene = GrabScene();
  const QColor ghost = testing::ColourAt(scene, Centre("keyframe_point1_substitute"));
  // The bounds describe the yellow (255, 209, 0) mixed with a dark background: red well above the
  // background's but clearly below 255, and hardly any blue.
  EXPECT_GT(ghost.red(), 90);
  EXPECT_LT(ghost.blue(), 50);
  EXPECT_LT(ghost.red(), 200) << "the ghost is translucent";
  EXPECT_EQ(recording().GetKeyframe("point1").GetTime(), 5000u);  // not yet
  Release(p1 + QPoint(50, 0));
  EXPECT_EQ(keyframes().rowCount(), 5);
  EXPECT_FALSE(tip->property("visible").toBool());
  EXPECT_EQ(recording().GetKeyframe("point1").GetTime(), 6000u);
  // The camera moved along with the keyframe: 0.5 is the pan given to it at 5000 ms.
  EXPECT_DOUBLE_EQ(recording().GetCameraTransform(6000).pan, 0.5);
  EXPECT_TRUE(window_.isWindowModified());

  // Ctrl and Shift clicks.
  Click(Centre("keyframe_point0"));
  Click(Centre("keyframe_point2"), Qt::ControlModifier);
  EXPECT_EQ(keyframes().Selection().selected, (QSet<QString>{"point0", "point2"}));
  keyframes().clearSelected();
  // Nothing is selected at this point, yet the Shift click on point1 takes in point0 as well. The
  // transition between the two is left out.
  Click(Centre("keyframe_point1"), Qt::ShiftModifier);
  EXPECT_EQ(keyframes().Selection().selected, (QSet<QString>{"point0", "point1"}));

  // The point's menu: Copy only while one keyframe is selected.
  Click(Centre("keyframe_point0"), Qt::NoModifier, Qt::RightButton);
  QObject* menu = timeline().rootObject()->findChild<QObject*>("keyframeMenu");
  QQuickItem* copy = timeline().rootObject()->findChild<QQuickItem*>("menuCopy");
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(copy, nullptr);
  // The menu reports `opened` only when its opening is complete, so the test waits for it before
  // measuring.
  EXPECT_TRUE(testing::WaitFor([&] { return menu->property("opened").toBool(); }, 5000));
  EXPECT_EQ(copy->height(), 25);
  EXPECT_EQ(menu->property("height").toInt(), 50);
  keyframes().addSelected("point2");
  EXPECT_FALSE(keyframes().property("singleSelected").toBool());
  // Copy is hidden by giving it height 0, so the menu shrinks from two rows of 25 px to one.
  EXPECT_EQ(copy->height(), 0);
  EXPECT_EQ(menu->property("height").toInt(), 25);
  keyframes().setSelected("point0");
  // Copy must have its height back before its centre is computed, or the click would miss it.
  QApplication::processEvents();
  const QPoint copyAt = copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint();
  Click(copyAt);
  EXPECT_TRUE(window_.calls.contains("OnCopyKeyframe"));
  // Waits until the menu is gone, since an open popup could take the press that starts the next
  // drag.
  EXPECT_TRUE(testing::WaitFor([&] { return !menu->property("visible").toBool(); }, 5000));

  // A drag past the next keyframe stops there.
  const QPoint moved = Centre("keyframe_point1");
  Press(moved);
  // point1 stands at 6 s, 100 px before point2 at 8 s. The pointer goes on to 200 px in small
  // steps, and the keyframe must stay at 8000 ms.
  for (int dx = 20; dx <= 200; dx += 20) MoveTo(moved + QPoint(dx, 0));
  Release(moved + QPoint(200, 0));
  EXPECT_EQ(recording().GetKeyframe("point1").GetTime(), 8000u);

  // Delete on the keyframe row (point2 lies over point1 now).
  Click(Centre("keyframe_point2"));
  timeline().setFocus();
  // Delete is handled inside the scene by the item with the active focus, and focus arrives some
  // time after setFocus. A key sent too early would be lost.
  ASSERT_TRUE(testing::WaitFor([&] { return timeline().quickWindow()->activeFocusItem() == layer; }, 5000));
  QTest::keyClick(&timeline(), Qt::Key_Delete);
  // The deleted point takes one transition with it: 5 - 2 = 3 rows.
  EXPECT_EQ(keyframes().rowCount(), 3);
  EXPECT_EQ(recording().GetKeyframe("point2").GetId(), QString());

  // The trim-in handle stops at the first keyframe: F(2000) - 8.
  QQuickItem* trimIn = Item("trimIn");
  ASSERT_NE(trimIn, nullptr);
  scene = GrabScene();
  const QPoint border = trimIn->mapToScene(QPointF(1, trimIn->height() / 2)).toPoint();
  EXPECT_TRUE(testing::Near(testing::ColourAt(scene, border), QColor("#ffd200"), 6))
      << testing::ColourAt(scene, border).name().toStdString();
  const QPoint handle = Centre("trimIn");
  Press(handle);
  for (int dx = 20; dx <= 300; dx += 20) MoveTo(handle + QPoint(dx, 0));
  Release(handle + QPoint(300, 0));
  // 2000 ms is 100 px, so the handle stops at x = 92 although the pointer went 300 px, or 6 s, to
  // the right.
  EXPECT_EQ(trimIn->x(), tracks().timeMs2PositionFloor(2000) - 8);
  EXPECT_DOUBLE_EQ(tracks().StoredTrimIn(), 2.0);
  EXPECT_EQ(previewed_.timeline().trim_start, 2000);

  // Ctrl + one wheel notch forward widens the view one step.
  QWheelEvent wheel(QPointF(200, 100), QPointF(timeline().mapToGlobal(QPoint(200, 100))), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&timeline(), &wheel);
  EXPECT_EQ(slider().value(), 2);
  EXPECT_EQ(tracks().tickInterval(), 40);

  // At zoom level 4 the labels stand every third tick, 90 px apart.
  panel_.zoomer()->SetValue(4);
  QApplication::processEvents();
  // Level 4 has 30 px ticks at a factor of 0.5, so a tick stands for 2 s and three ticks for 6 s
  // and 90 px.
  const QStringList texts{"00:00:00", "00:00:06", "00:00:12"};
  for (int i = 0; i < 3; ++i) {
    QQuickItem* label = Item(QString("rulerLabel_%1").arg(3 * i));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), texts[i]);
    EXPECT_NEAR(label->mapToScene(QPointF(label->width() / 2, 0)).x(), 24 + 90 * i + 0.5, 1.0);
    // Marks under a label are 8 px high, those between labels 4 px.
    EXPECT_EQ(Item(QString("rulerMark_%1").arg(3 * i))->height(), 8);
    EXPECT_EQ(Item(QString("rulerMark_%1").arg(3 * i + 1))->height(), 4);
  }
  // Each tick has a label item, also where no text is shown; it is hidden there rather than
  // absent.
  EXPECT_FALSE(Item("rulerLabel_1")->isVisible());

  // The screenshot of the closing note: a transition selected, its tab shown.
  panel_.zoomer()->SetValue(1);
  // Back to 50 px a second. point0 at 2 s and point1 at 8 s are the only keyframes left, so the
  // one transition spans 300 px and its centre is easy to hit.
  QApplication::processEvents();
  Click(Centre("keyframe_point0-point1"));
  EXPECT_EQ(keyframes().Selection().selected, QSet<QString>{"point0-point1"});
  EXPECT_EQ(panel_.settingsDock()->currentIndex(), 1);
  QApplication::processEvents();
  EXPECT_FALSE(testing::SaveGrab(testing::Grab(&panel_), "timeline_transition_selected", "keyframes").isEmpty());
}

}  // namespace
}  // namespace atelier

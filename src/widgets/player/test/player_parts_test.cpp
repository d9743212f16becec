// The player panel's parts without playing anything: the time code, the
// volume control, the view resizer, the aspect menu, the switcher's modes,
// projections and view boxes, the engine view's input switch and the
// developer panel's field-of-view conversions.
#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QImageReader>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "project/items/project_item.h"
#include "project/items/project_source.h"
#include "utilities/workspace_settings.h"
#include "widgets/kit/custom_button.h"
#include "widgets/player/control_panel.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_switcher.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/player/rendering_widget.h"
#include "widgets/player/test/player_fixture.h"
#include "widgets/player/volume_control.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using player_test::Previewed;

// The input is milliseconds and the fraction is cut, not rounded: 59999 still shows 59 seconds.
// 3725400 is 3725 whole seconds, that is 3600 + 2 * 60 + 5, hence 01:02:05.
TEST(PlayerToolBarTest, TimeCodeAndPlayIcon) {
  const std::pair<int64_t, const char*> cases[] = {
      {3725400, "01:02:05"}, {999, "00:00:00"}, {1000, "00:00:01"}, {0, "00:00:00"}, {59999, "00:00:59"}};
  for (const auto& c : cases) EXPECT_EQ(PlayerToolBar::FormatTime(c.first), QString(c.second)) << c.first;

  PlayerToolBar bar;
  // Preparing gives the bar its duration in milliseconds, which becomes the right half of the
  // label while the position starts at zero. The button then carries the pause picture, as the
  // next click would stop the playing.
  bar.onPlayerPrepared(4000, true);
  EXPECT_EQ(bar.GetTimeLabel()->text(), "00:00:00/00:00:04");
  EXPECT_EQ(bar.GetPlayButton()->iconBasePath(), ":/player/pause");
  EXPECT_EQ(bar.GetDuration(), 4000);
  bar.onSetTimeCode(1500, 4000);
  EXPECT_EQ(bar.GetTimeLabel()->text(), "00:00:01/00:00:04");
  // A reset zeroes both halves of the label, the duration too, and turns the button back to play.
  bar.onResetStates();
  EXPECT_EQ(bar.GetTimeLabel()->text(), "00:00:00/00:00:00");
  EXPECT_EQ(bar.GetPlayButton()->iconBasePath(), ":/player/play");

  QSignalSpy clicks(&bar, &PlayerToolBar::playClicked);
  bar.onFakePlayClicked();
  EXPECT_EQ(clicks.count(), 1);
}

TEST(PlayerToolBarTest, PhotoModeAndActivation) {
  Previewed previewed(player_test::Photo());
  PlayerToolBar bar;
  bar.SetProjectActive(true, previewed.record);
  // Photo mode blanks the time by colour instead of hiding the label, so the label keeps its room
  // in the bar. Leaving the mode has to put the visible colour back, which is checked below.
  bar.SetImageMode(true);
  EXPECT_EQ(bar.GetTimeLabel()->styleSheet(), "color: transparent;");
  for (CustomButton* b : {bar.GetPlayButton(), bar.GetTrimBeginButton(), bar.GetTrimEndButton(),
                          bar.GetTrimLeftButton(), bar.GetTrimRightButton()}) {
    EXPECT_FALSE(b->isEnabled()) << b->toolTip().toStdString();
  }
  EXPECT_FALSE(bar.GetVolumeButton()->isEnabled()) << "a photo has no sound";
  EXPECT_TRUE(bar.GetSnapshotButton()->isEnabled());
  // The bar is not shown in this test, so isVisible() would be false whatever the mode did.
  // isHidden() tells whether the button itself was hidden.
  EXPECT_TRUE(bar.GetAspectButton()->isHidden());
  bar.SetImageMode(false);
  EXPECT_EQ(bar.GetTimeLabel()->styleSheet(), "color: rgba(255, 255, 255, 0.8);");
  EXPECT_TRUE(bar.GetPlayButton()->isEnabled());

  // Without an active project the actions that need a clip go off, while full screen stays usable.
  bar.SetProjectActive(false, previewed.record);
  EXPECT_FALSE(bar.GetSnapshotButton()->isEnabled());
  EXPECT_TRUE(bar.GetFullScreenButton()->isEnabled());
  EXPECT_FALSE(bar.GetMarkKeyframeButton()->isEnabled());
}

TEST(PlayerToolBarTest, AspectMenuStoresTheTypeByPage) {
  Previewed previewed(player_test::PanoramicVideo());
  wt::RecordingMainWindow window;
  PlayerToolBar bar;
  QList<int> emitted;
  QObject::connect(&bar, &PlayerToolBar::aspectRatioChanged, [&](int type) { emitted << type; });
  // Opens the menu's entries as the menu does before it shows, and picks one.
  auto choose = [&](const QString& text) {
    // The entries exist between these two signals: they are filled in on aboutToShow and cleared
    // on aboutToHide. So the action must be triggered before the second signal, and the texts are
    // copied out for the caller.
    emit bar.GetAspectMenu()->aboutToShow();
    QStringList texts;
    QAction* chosen = nullptr;
    for (QAction* action : bar.GetAspectMenu()->actions()) {
      texts << action->text();
      if (action->text() == text) chosen = action;
    }
    if (chosen) chosen->trigger();
    emit bar.GetAspectMenu()->aboutToHide();
    return texts;
  };
  auto& state = ApplicationState::Instance();
  // A reference into the project's settings, so what the menu writes later can be read through it.
  auto& vortra = *previewed.project().getVortraSettings();

  // The number stored is the ratio's type, not its place in the menu: 4:3 is stored as 5 in a menu
  // of five entries. The clip's timeline, the button's icon and the signal all follow one choice.
  EXPECT_EQ(choose("Ratio 4:3").size(), 5);
  EXPECT_EQ(previewed.timeline().aspect_type, 5u);
  EXPECT_EQ(bar.GetAspectButton()->iconBasePath(), ":/player/ratio4");
  choose("Ratio 2.35:1");
  EXPECT_EQ(previewed.timeline().aspect_type, 4u);
  EXPECT_TRUE(bar.GetAspectMenu()->actions().isEmpty()) << "emptied when hidden";

  // On this page the menu shrinks to three ratios and the choice goes to the project's own
  // settings object. The timeline keeps the 4 from the choice before, which shows that the two
  // stores are separate.
  state.SetFootageListPage(ApplicationState::kTrackedClipsPage);
  EXPECT_EQ(choose("Ratio 9:16"), (QStringList{"Ratio 1:1", "Ratio 9:16", "Ratio 16:9"}));
  EXPECT_EQ(vortra.aspect_type, 2);
  EXPECT_EQ(previewed.timeline().aspect_type, 4u) << "the clip's ratio, not the footage's";

  // Here the button and the signal still follow the choice, but neither store is touched: 2 and 4
  // are left from the earlier steps.
  state.SetFootageListPage(ApplicationState::kGroupPage);
  choose("Ratio 1:1");
  EXPECT_EQ(vortra.aspect_type, 2);
  EXPECT_EQ(previewed.timeline().aspect_type, 4u) << "a group list writes nothing";
  EXPECT_EQ(bar.GetAspectButton()->iconBasePath(), ":/player/ratio1");
  // One signal for each of the four choices, whichever page was current, in the order chosen: 4:3,
  // 2.35:1, 9:16, 1:1.
  EXPECT_EQ(emitted, (QList<int>{5, 4, 2, 0}));
}

TEST(VolumeControlTest, MuteRemembersTheLevel) {
  VolumeControl volume;
  QList<int> adjusted;
  QObject::connect(&volume, &VolumeControl::adjustVolume, [&](int v) { adjusted << v; });
  EXPECT_EQ(volume.GetVolume(), 40);
  // The first click keeps the current 40 and goes to 0; the second brings the 40 back. Both
  // changes are announced through adjustVolume, hence the list 0, 40.
  volume.GetMuteButton()->click();
  EXPECT_EQ(volume.GetSlider()->value(), 0);
  EXPECT_EQ(volume.GetLabel()->text(), "0%");
  EXPECT_EQ(volume.GetMuteButton()->iconBasePath(), ":/player/mute");
  volume.GetMuteButton()->click();
  EXPECT_EQ(volume.GetVolume(), 40);
  EXPECT_EQ(volume.GetLabel()->text(), "40%");
  EXPECT_EQ(adjusted, (QList<int>{0, 40}));

  // Muting at 0 remembers nothing: the next click mutes again.
  volume.SetVolume(0);
  // The level before this was 40, so a leftover memory of it would show up as 40 after the second
  // click.
  volume.GetMuteButton()->click();
  volume.GetMuteButton()->click();
  EXPECT_EQ(volume.GetVolume(), 0);

  // The volume moves in steps of one and stops at both ends: 100 stays 100 going up, then 99 going
  // down, and 0 stays 0.
  volume.SetVolume(100);
  volume.VolumeUp();
  EXPECT_EQ(volume.GetVolume(), 100);
  volume.VolumeDown();
  EXPECT_EQ(volume.GetVolume(), 99);
  EXPECT_EQ(volume.GetLabel()->text(), "99%");
  volume.SetVolume(0);
  volume.VolumeDown();
  EXPECT_EQ(volume.GetVolume(), 0);
}

TEST(PlayerToolBarTest, VolumeKeysAndIcon) {
  PlayerToolBar bar;
  QList<int> changed;
  QObject::connect(&bar, &PlayerToolBar::volumeChanged, [&](int v) { changed << v; });
  // The argument is a direction, not a level: 1 steps up, -1 steps down and 0 mutes. From the
  // starting 40 that gives 41, 40 and 0, each of them passed on through volumeChanged.
  bar.ApplyVolumeKey(1);
  bar.ApplyVolumeKey(-1);
  bar.ApplyVolumeKey(0);
  EXPECT_EQ(changed, (QList<int>{41, 40, 0}));
  EXPECT_EQ(bar.GetVolumeButton()->iconBasePath(), ":/player/mute");
  // The volume button follows whether there is sound, independently of the level, which is still 0
  // here.
  bar.OnAudioChanged(true);
  EXPECT_TRUE(bar.GetVolumeButton()->isEnabled());
  bar.OnAudioChanged(false);
  EXPECT_FALSE(bar.GetVolumeButton()->isEnabled());
}

TEST(PlayerResizerTest, FitsTheViewAtTheRatio) {
  PlayerCanvas canvas;
  canvas.resize(1000, 600);
  canvas.show();
  ASSERT_TRUE(wt::WaitFor([&] { return canvas.isVisible(); }));
  PlayerResizer resizer;
  resizer.SetTarget(&canvas);
  QWidget* view = canvas.GetRenderingWidget();

  // 3840:1920 is 2:1. At the full width of 1000 the view is 500 high, which leaves 100 of the 600,
  // split into 50 above and 50 below.
  resizer.SetRatio({3840, 1920}, QSize(1000, 600));
  EXPECT_EQ(view->geometry(), QRect(0, 50, 1000, 500));
  // Type 6 is 16:9: 1000 * 9 / 16 = 562.5, cut to 562. The 38 left over puts the view at y = 19.
  resizer.SetAspectType(6, QSize(1000, 600));
  EXPECT_EQ(view->size(), QSize(1000, 562));
  EXPECT_EQ(view->y(), (600 - 562) / 2);
  // Type 0 is 1:1. A square as wide as the area would be 1000 high, so the height of 600 decides
  // and 400 is left across, 200 on each side.
  resizer.SetAspectType(0, QSize(1000, 600));
  EXPECT_EQ(view->geometry(), QRect(200, 0, 600, 600)) << "height-bound: centred across";

  resizer.SetAspectType(3, QSize(1000, 600));
  EXPECT_EQ(view->size(), QSize(1000, 500));
  // A size the resizer would not choose itself. If it laid the view out again, the 10 by 10 would
  // turn back into 1000 by 500.
  view->resize(10, 10);
  resizer.SetAspectType(3, QSize(1000, 600));
  EXPECT_EQ(view->size(), QSize(10, 10)) << "the same ratio again changes nothing";
  // Type 3 had already set 2:1, so giving the same ratio as numbers is no change either: the check
  // covers both ways of setting it.
  resizer.SetRatio({2, 1}, QSize(1000, 600));
  EXPECT_EQ(view->size(), QSize(10, 10));
}

TEST(PlayerWidgetTest, ClearedFootageFallsBackToTwoToOne) {
  PlayerWidget player;
  player.resize(1000, 700);
  player.show();
  ASSERT_TRUE(wt::WaitFor([&] { return player.isVisible(); }));
  // Moves away from 2:1 first, so that the 2:1 found afterwards must come from the clearing and
  // not from the state the widget started in.
  player.GetResizer()->SetAspectType(6, player.GetCanvas()->GetViewportSize());
  player.OnFootageCleared();
  EXPECT_EQ(player.GetResizer()->GetRatio(), std::make_pair(2, 1));
  EXPECT_EQ(player.GetToolBar()->GetTimeLabel()->text(), "00:00:00/00:00:00");
  EXPECT_FALSE(player.GetCanvas()->GetPreviewer());
}

// The engine view with its handlers counted.
class CountingView : public RenderingWidget {
 public:
  // Handler calls by event type. A kind whose handler did not run has no entry, so comparing the
  // whole map also proves what was held back.
  std::map<QEvent::Type, int> seen;

 protected:
  // The overrides do not call the base class, so an event that gets through changes the count and
  // nothing in the view.
  void mousePressEvent(QMouseEvent*) override { seen[QEvent::MouseButtonPress]++; }
  void mouseReleaseEvent(QMouseEvent*) override { seen[QEvent::MouseButtonRelease]++; }
  void mouseDoubleClickEvent(QMouseEvent*) override { seen[QEvent::MouseButtonDblClick]++; }
  void mouseMoveEvent(QMouseEvent*) override { seen[QEvent::MouseMove]++; }
  void wheelEvent(QWheelEvent*) override { seen[QEvent::Wheel]++; }
  void keyPressEvent(QKeyEvent*) override { seen[QEvent::KeyPress]++; }
  void keyReleaseEvent(QKeyEvent*) override { seen[QEvent::KeyRelease]++; }
};

TEST(RenderingWidgetTest, InputSwitchBlocksGesturesButNotTheirEnd) {
  CountingView view;
  view.resize(200, 100);
  view.show();
  ASSERT_TRUE(wt::WaitFor([&] { return view.isVisible(); }));
  auto sendAll = [&] {
    const QPointF at(50, 50);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QKeyEvent keyPress(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QKeyEvent keyRelease(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
    for (QEvent* e : std::initializer_list<QEvent*>{&press, &move, &release, &dbl, &wheel, &keyPress, &keyRelease}) {
      // Starting from ignored, an event must be taken on the way. This holds for the blocked kinds
      // too: with input off they still count as handled.
      e->ignore();
      EXPECT_TRUE(QApplication::sendEvent(&view, e) || e->isAccepted());
    }
  };
  view.SetInputEnabled(false);
  sendAll();
  // With input off the press, the move, the wheel and both key events stop before their handlers.
  // The release still arrives, so a drag begun before the switch can end, and so does the double
  // click.
  EXPECT_EQ(view.seen, (std::map<QEvent::Type, int>{{QEvent::MouseButtonRelease, 1}, {QEvent::MouseButtonDblClick, 1}}));
  // Drops the two counts of the first round, which would otherwise hide a release or a double
  // click missing from the second.
  view.seen.clear();
  view.SetInputEnabled(true);
  sendAll();
  EXPECT_EQ(view.seen.size(), 7u) << "every kind reaches the view";
}

// ---- switcher ------------------------------------------------------------------

TEST(PlayerSwitcherTest, BulletTimeViewBoxes) {
  Previewed previewed(player_test::BulletTimeVideo(), /*withProject=*/false);
  // A precondition: there are no current project settings, so the boxes have to get their values
  // without them.
  ASSERT_FALSE(ApplicationState::Instance().GetCurrentProjectSettings());
  PlayerSwitcher switcher;
  // The visibility checks below need the parent on screen, as isVisible() is false for a child of
  // a window that is not shown.
  switcher.show();
  switcher.SetProjectActive(true, previewed.record);
  EXPECT_TRUE(switcher.GetFovBox()->isVisible());
  EXPECT_TRUE(switcher.GetDistanceLabel()->isVisible());
  EXPECT_DOUBLE_EQ(switcher.GetFovBox()->value(), 59.71);
  EXPECT_DOUBLE_EQ(switcher.GetDistanceBox()->value(), 0.81);  // two decimals shown
  switcher.ConfigureForFile(MetadataCache::Instance().TryGet(previewed.record.GetFirstFile()));
  EXPECT_TRUE(switcher.GetProjectionButton()->isHidden()) << "no projection choice for bullet time";
  EXPECT_EQ(switcher.GetProjectionButton()->iconBasePath(), ":/player/fisheye");
  // The button is hidden, yet its menu is narrowed as well: Fisheye is the one entry left enabled.
  for (QAction* action : switcher.GetProjectionMenu()->actions()) {
    EXPECT_EQ(action->isEnabled(), action->text() == "Fisheye") << action->text().toStdString();
  }

  QList<float> fovs, distances;
  QObject::connect(&switcher, &PlayerSwitcher::fovChanged, [&](float v) { fovs << v; });
  QObject::connect(&switcher, &PlayerSwitcher::distanceChanged, [&](float v) { distances << v; });
  // Sends the box one wheel event directly, without a real pointer; a delta of 120 is one notch of
  // a common wheel.
  auto wheel = [](QWidget* box, int delta) {
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &event);
  };
  // A notch down from 1.2 reaches past the minimum. The value is brought to 1.0 instead of the
  // step being refused, and the signal carries that 1.0, as the last line checks.
  switcher.GetFovBox()->setValue(1.2);
  wheel(switcher.GetFovBox(), -120);
  EXPECT_DOUBLE_EQ(switcher.GetFovBox()->value(), 1.0) << "clamped at the minimum";
  switcher.GetDistanceBox()->setValue(1.8);
  // Drops what setValue itself may have sent, so that the list holds the wheel's changes alone.
  distances.clear();
  wheel(switcher.GetDistanceBox(), 120);
  EXPECT_DOUBLE_EQ(switcher.GetDistanceBox()->value(), 1.8);
  EXPECT_TRUE(distances.isEmpty()) << "no change at the maximum";
  wheel(switcher.GetDistanceBox(), -120);
  // One notch moves the distance by 0.01, from 1.8 to 1.79. The result of a binary subtraction is
  // compared with a tolerance.
  EXPECT_NEAR(switcher.GetDistanceBox()->value(), 1.79, 1e-9);
  ASSERT_EQ(distances.size(), 1);
  EXPECT_FLOAT_EQ(fovs.last(), 1.0f);
}

TEST(PlayerSwitcherTest, ProjectionChoiceIsStoredAndEmitted) {
  PlayerSwitcher switcher;
  QList<int> modes;
  QObject::connect(&switcher, &PlayerSwitcher::projectionModeChanged, [&](KeyFrame::PanoViewMode m) { modes << m; });
  // The entries are there without opening the menu, unlike those of the tool bar's aspect menu, so
  // no aboutToShow is needed.
  auto pick = [&](const QString& text) {
    for (QAction* action : switcher.GetProjectionMenu()->actions()) {
      if (action->text() == text) action->trigger();
    }
  };
  auto& settings = WorkspaceSettings::Instance();
  // The stored number and the emitted one are the same: 0 for Fisheye, 4 for Equirectangular and 1
  // for Asteroid.
  pick("Fisheye");
  EXPECT_EQ(settings.GetLastPreviewPanoMode(), 0);
  EXPECT_EQ(switcher.GetProjectionButton()->iconBasePath(), ":/player/fisheye");
  pick("Equirectangular");
  EXPECT_EQ(settings.GetLastPreviewPanoMode(), 4);
  pick("Asteroid");
  EXPECT_EQ(settings.GetLastPreviewPanoMode(), 1);
  EXPECT_EQ(modes, (QList<int>{0, 4, 1}));

  // Back in pano mode the icon follows the stored choice.
  switcher.SetPreviewerMode(1);
  // Puts a foreign picture on the button, so that the asteroid icon found after the return to mode
  // 0 must have been set by the switch back.
  switcher.GetProjectionButton()->setIconBasePath(":/player/singlelen");
  switcher.SetPreviewerMode(0);
  EXPECT_EQ(switcher.GetProjectionButton()->iconBasePath(), ":/player/asteroid");
  // The settings are one instance for the whole process, so the last choice would otherwise carry
  // over into later tests.
  settings.SetLastPreviewPanoMode(4);
}

TEST(PlayerSwitcherTest, CaptureModeOnlyForPanoramicVideos) {
  struct Case {
    QString path;
    int page;
    QString message;  // empty: capture mode taken
  };
  const QString refused = "Screen capture doesn't support images, bullet time videos and non panoramic videos";
  const std::vector<Case> cases = {
      {player_test::PanoramicVideo(), ApplicationState::kFootagePage, ""},
      {player_test::PanoramicVideo(), ApplicationState::kTrackedClipsPage, "OmniFrame doesn't support Vortra clips"},
      {player_test::Photo(), ApplicationState::kFootagePage, refused},
      {player_test::BulletTimeVideo(), ApplicationState::kFootagePage, refused},
      {player_test::WideAngleVideo(), ApplicationState::kFootagePage, refused},
  };
  // The first two cases use the same video and differ in the page, so there the page alone
  // decides. The other three stay on the footage page and differ in the kind of file.
  for (const Case& c : cases) {
    Previewed previewed(c.path);
    ApplicationState::Instance().SetFootageListPage(c.page);
    PlayerSwitcher switcher;
    switcher.SetProjectActive(true, previewed.record);
    // Watched from here on, after the activation, so that just the mode changes caused by clicks
    // are counted.
    QSignalSpy changed(&switcher, &PlayerSwitcher::PreviewerModeChanged);
    // Must be in place before the click: the refusal is a modal message, and click() does not
    // return until it is closed.
    wt::ModalResponder responder(5000);
    if (!c.message.isEmpty()) responder.ClickButton("OK");
    switcher.GetCaptureModeButton()->click();
    const std::string name = QFileInfo(c.path).fileName().toStdString();
    if (c.message.isEmpty()) {
      EXPECT_EQ(switcher.GetPreviewerMode(), 1) << name;
      EXPECT_EQ(ApplicationState::Instance().PreviewerMode(), 1) << name;
      EXPECT_EQ(changed.count(), 1) << name;
      EXPECT_TRUE(switcher.GetProjectionButton()->isHidden());
      // The way back goes through the other button; it resets the shared mode to 0 and sends a
      // second signal.
      switcher.GetPanoModeButton()->click();
      EXPECT_EQ(ApplicationState::Instance().PreviewerMode(), 0);
      EXPECT_EQ(changed.count(), 2);
    } else {
      // Comparing the whole list also checks that the message came up once. The mode stays 0 and
      // nothing is emitted.
      EXPECT_EQ(responder.Texts(), QStringList{c.message}) << name;
      EXPECT_EQ(switcher.GetPreviewerMode(), 0) << name;
      EXPECT_EQ(changed.count(), 0) << name;
    }
  }
}

TEST(PlayerSwitcherTest, InactiveDisablesBothModesSilently) {
  Previewed previewed(player_test::PanoramicVideo());
  PlayerSwitcher switcher;
  switcher.SetProjectActive(true, previewed.record);
  // Enters capture mode before the spy exists, so the count below covers the deactivation alone.
  switcher.SetPreviewerMode(1);
  QSignalSpy changed(&switcher, &PlayerSwitcher::PreviewerModeChanged);
  switcher.SetProjectActive(false, previewed.record);
  EXPECT_FALSE(switcher.GetPanoModeButton()->isEnabled());
  EXPECT_FALSE(switcher.GetCaptureModeButton()->isEnabled());
  EXPECT_FALSE(switcher.GetProjectionButton()->isEnabled());
  // Deactivating also takes the shared mode from 1 back to 0, and listeners of
  // PreviewerModeChanged are not told.
  EXPECT_EQ(ApplicationState::Instance().PreviewerMode(), 0);
  EXPECT_EQ(changed.count(), 0);
}

// ---- canvas items ------------------------------------------------------------------

TEST(PlayerCanvasTest, EmptyPathKeepsEverything) {
  PlayerCanvas canvas;
  // An empty path makes no previewer and adds no item, so the getters below answer with null, zero
  // or false.
  canvas.SetPreviewPath(PreviewFilePath(), true);
  EXPECT_FALSE(canvas.GetPreviewer());
  EXPECT_EQ(canvas.GetProjectSource()->GetItemCount(), 0);
  EXPECT_EQ(canvas.GetDuration(), 0);
  EXPECT_FALSE(canvas.IsPlaying());
  EXPECT_FALSE(canvas.GetRenderDelegate());
  EXPECT_FALSE(canvas.CaptureKeyframe(0));
  canvas.OnPlayClicked();  // nothing to play: no signal, no crash
  canvas.OnVolumeLevelUp();
  canvas.OnSeekPlayer(100);
}

// ---- developer panel ---------------------------------------------------------------

TEST(ControlPanelTest, FieldsOfViewFollowEachOther) {
  Previewed previewed(player_test::PanoramicVideo());
  // The panel starts disabled and comes alive with the first metadata it is given.
  ControlPanel panel(nullptr, nullptr);
  EXPECT_FALSE(panel.isEnabled());
  panel.SetMetadata(MetadataCache::Instance().TryGet(previewed.record.GetFirstFile()));
  EXPECT_TRUE(panel.isEnabled());
  RenderParamDock& dock = *panel.GetRenderParamDock();
  QSignalSpy changed(&dock, &RenderParamDock::renderParamChanged);
  // A box reports nothing when set to the value it already has. Going through 90.5 makes sure that
  // the 90 is a change and is passed on.
  dock.GetBox(RenderParamDock::kHorizontalFov)->setValue(90.5);
  dock.GetBox(RenderParamDock::kHorizontalFov)->setValue(90);
  // The clip's aspect is 2:1 here: 2 * atan(tan(45°) / 2) = 2 * 26.565° = 53.13°.
  EXPECT_NEAR(dock.GetBox(RenderParamDock::kVerticalFov)->value(), 53.13, 0.01);
  EXPECT_NEAR(previewed.timeline().view_vertical_fov, 53.13, 0.01);
  // The same detour for the other direction: 2 * atan(2 * tan(26.565°)) gives 90° again. The
  // tolerance is wider, since 53.13 is itself rounded.
  dock.GetBox(RenderParamDock::kVerticalFov)->setValue(60);
  dock.GetBox(RenderParamDock::kVerticalFov)->setValue(53.13);
  EXPECT_NEAR(dock.GetBox(RenderParamDock::kHorizontalFov)->value(), 90.0, 0.02);
  EXPECT_NEAR(previewed.timeline().view_horizontal_fov, 90.0, 0.02);
  // Four values set by hand, four signals. The box that follows changes as well but sends none of
  // its own, so the two do not drive each other in circles.
  EXPECT_EQ(changed.count(), 4);

  // 1.23456 enters the conversion as 1234 : 1000.
  dock.GetBox(RenderParamDock::kAspect)->setValue(1.23456);
  // The timeline keeps all the digits; the cut to thousandths is for the conversion alone.
  EXPECT_NEAR(previewed.timeline().view_aspect, 1.23456, 1e-9);
  // With the horizontal field at 90° this is about 78.04. The uncut 1.23456 would give about
  // 78.02, which the tolerance of 0.01 tells apart.
  const double want = 2 * std::atan(std::tan(45.0 * M_PI / 180) * 1000 / 1234) * 180 / M_PI;
  EXPECT_NEAR(dock.GetBox(RenderParamDock::kVerticalFov)->value(), want, 0.01);

  // The offset goes on only when editing ends.
  auto metadata = MetadataCache::Instance().TryGet(previewed.record.GetFirstFile());
  // A copy of the offset, needed at the end: the panel writes into the metadata object that this
  // test and the cache share.
  const std::string before = metadata->GetOffset();
  QLineEdit* edit = panel.GetOffsetDock()->GetLineEdit();
  QSignalSpy offsets(panel.GetOffsetDock(), &OffsetDock::offsetChanged);
  edit->setText("2_1_2_3");
  EXPECT_EQ(offsets.count(), 0);
  EXPECT_EQ(metadata->GetOffset(), before);
  // setText() does not send this signal, so the test sends it in place of the user pressing Enter
  // or leaving the field.
  emit edit->editingFinished();
  EXPECT_EQ(metadata->GetOffset(), "2_1_2_3");
  metadata->SetOffset(before);

  // Sweep time and gyro delay go into the metadata together.
  panel.GetSweepTimeDock()->GetSweepTimeBox()->setValue(12.5);
  panel.GetSweepTimeDock()->GetGyroDelayBox()->setValue(-3.2);
  // A missing entry would read as 0 and fail the comparison as well.
  EXPECT_DOUBLE_EQ(metadata->GetTrailerDouble("sweep_time").value_or(0), 12.5);
  EXPECT_DOUBLE_EQ(metadata->GetTrailerDouble("gyro_delay_time").value_or(0), -3.2);

  // The blend angle reaches the footage's stitching preferences.
  panel.GetBlendAngleBox()->setValue(12.5);
  EXPECT_DOUBLE_EQ(previewed.project().getStitchingPrefs()->blend_angle, 12.5);
}

TEST(LoadingWidgetTest, FramelessWindowModalAndAnimating) {
  QWidget owner;
  LoadingWidget loading(&owner);
  EXPECT_TRUE(loading.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(loading.windowModality(), Qt::WindowModal);
  ASSERT_TRUE(loading.GetMovie());
  EXPECT_TRUE(loading.GetMovie()->isValid()) << "the picture at :/base/Loading";
  EXPECT_EQ(loading.GetMovie()->fileName(), ":/base/Loading");
  // The widget is not shown in this test, so the animation must already have been started by its
  // construction.
  EXPECT_NE(loading.GetMovie()->state(), QMovie::NotRunning);
  EXPECT_EQ(loading.GetMovie()->format(), "gif");
  EXPECT_EQ(loading.GetMovie()->frameCount(), 8);
  // Frame after frame the lit dot goes round: no two frames alike.
  QImageReader reader(":/base/Loading");
  QList<QImage> frames;
  // Each read() moves on to the next picture of the animation and gives a null image at the end.
  // An error ends the loop in the same way, which the count of 8 then catches.
  for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
    // Comparing two images takes their format into account, so all are brought to one format and a
    // difference then means different pixels.
    frames << frame.convertToFormat(QImage::Format_ARGB32);
  }
  ASSERT_EQ(frames.size(), 8);
  EXPECT_EQ(frames[0].size(), QSize(32, 32));
  // Starts at 1, as each frame is compared with the one before it: 8 frames make 7 comparisons.
  for (int i = 1; i < frames.size(); ++i) EXPECT_NE(frames[i], frames[i - 1]) << i;
}

}  // namespace
}  // namespace atelier

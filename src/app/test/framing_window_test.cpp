// What a person meets while framing a shot in the main window, each driven
// as a hand drives it (the control clicked where it is, the key pressed on
// the window that has the focus): a pause at the loop point, the camera
// path's view through the settings that rebuild the preview, the Key Frame
// pane after a view preset, File Properties without a ticked tile, full
// screen from a maximised window, the player's keys from the export task
// window, and what the batch dialog says it will export.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>

#include "Renderer/HybridRender.h"
#include "app/export_scheduler.h"
#include "app/korvani_atelier.h"
#include "app/tools/drive_kit.h"
#include "generated_footage.h"
#include "key_frame/keyframe_model.h"
#include "models/export_task_model.h"
#include "models/project_settings.h"
#include "project/rendering/previewer_base.h"
#include "project/rendering/project_render_delegate.h"
#include "ui_korvani_atelier.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/footage/thumbnail_containers.h"
#include "widgets/kit/custom_button.h"
#include "widgets/kit/custom_double_spin_box.h"
#include "widgets/kit/progress_button.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/player/rendering_widget.h"
#include "widgets/settings/calib_logo_docks.h"
#include "widgets/settings/option_docks.h"
#include "widgets/settings/stabilization_dock.h"
#include "widgets/settings/stitching_dock.h"
#include "widgets/settings/stitching_preference_panel.h"
#include "widgets/testing/readable_text.h"
#include "widgets/testing/window_test.h"
#include "widgets/timeline/keyframe_pane.h"
#include "widgets/timeline/timeline_panel.h"
#include "widgets/timeline/timeline_quick_widget.h"
#include "window_state_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

constexpr double kDegree = 0.017453292519943295;

// A press and a release at the middle of the control, once it can take them.
void Click(QWidget* control) {
  ASSERT_TRUE(wt::WaitFor([&] { return control->isVisible() && control->isEnabled(); }))
      << control->objectName().toStdString() << " " << control->toolTip().toStdString();
  QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

// `text` typed into a number field in place of what it shows, then Enter.
void TypeInto(QAbstractSpinBox* field, const QString& text) {
  ASSERT_TRUE(wt::WaitFor([&] { return field->isVisible() && field->isEnabled(); }));
  QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->height() / 2));
  QTest::keyClick(field, Qt::Key_End);
  for (int i = field->text().size(); i > 0; --i) QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
  QTest::keyClick(field, Qt::Key_Return);
}

// A check box or radio button takes clicks on its indicator and text only.
void ClickIndicator(QAbstractButton* button) {
  ASSERT_TRUE(wt::WaitFor([&] { return button->isVisible() && button->isEnabled(); })) << button->text().toStdString();
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
  const QRect indicator = button->style()->subElementRect(
      radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
  QTest::mouseClick(button, Qt::LeftButton, {}, indicator.center());
}

class FramingWindowTest : public ExportQueueTest {
 protected:
  void SetUp() override {
    qunsetenv("KOR_UPDATE_SERVER");
    ExportQueueTest::SetUp();
    // Queued exports stay pending: nothing is exported here.
    WorkspaceSettings::Instance().SetMaxExporterThread(0);
    WorkspaceSettings::Instance().SetLoopPlayback(true);
    WorkspaceSettings::Instance().SetFootageViewMode(1);  // the tiles
    WorkspaceSettings::Instance().SetDefaultLogoEnabled(false);
    window_ = std::make_unique<KorvaniAtelier>();
    window_->resize(1400, 900);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    if (window_) {
      canvas()->SetCompletionHold(nullptr);
      window_->setWindowModified(false);
    }
    window_.reset();
    WorkspaceSettings::Instance().SetLoopPlayback(true);
    WorkspaceSettings::Instance().SetMaxExporterThread(1);
    ExportQueueTest::TearDown();
  }

  // A camera file of `frames` frames at 30 fps in the test's folder.
  QString Make(const std::string& name, const std::string& camera, int frames,
               korv::FileKind kind = korv::FileKind::kVideo,
               const std::function<void(korv::GeneratorOptions&)>& adjust = {}) {
    korv::GeneratorOptions o = SmallFootageOptions((dir_.path() + "/").toStdString() + name, kind);
    o.camera_model = camera;
    o.frames = frames;
    o.thumbnail = true;
    if (adjust) adjust(o);
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    return QString::fromStdString(o.out);
  }
  // `path` (a file or the test's folder) imported; `previewed` on screen.
  void Import(const QString& path, const QString& previewed) {
    ASSERT_TRUE(window_->SetStartupFootage(path));
    ASSERT_TRUE(wt::WaitFor([&] { return ApplicationState::Instance().GetPreviewPathString() == previewed; }, 30000))
        << ApplicationState::Instance().GetPreviewPathString().toStdString();
    WaitPrepared();
  }
  QString Preview(const std::string& name, const std::string& camera, int frames) {
    const QString path = Make(name, camera, frames);
    Import(path, path);
    return path;
  }
  void WaitPrepared() {
    ASSERT_TRUE(
        wt::WaitFor([&] { return !window_->isBusy() && window_->isEnabled() && canvas()->GetPreviewer(); }, 60000));
  }
  // Paused at `ms`.
  void SeekTo(int64_t ms) {
    if (canvas()->IsPlaying()) {
      Click(tools()->GetPlayButton());
      ASSERT_TRUE(wt::WaitFor([&] { return !canvas()->IsPlaying(); }));
    }
    // Where a click on the timeline's ruler puts the playhead (the
    // keyframe selection goes).
    QSignalSpy seeked(canvas(), &PlayerCanvas::playerSeekCompleted);
    emit window_->timelinePanel()->timeline()->positionChanged(ms);
    // The sought frame on screen.
    const auto shown = [&] {
      const auto delegate = canvas()->GetRenderDelegate();
      return seeked.count() > 0 && (!delegate || std::llabs(delegate->GetCurrentFrameTime() - ms) <= 40);
    };
    ASSERT_TRUE(wt::WaitFor(shown)) << ms;
    ASSERT_LE(std::llabs(canvas()->GetCurrentTime() - ms), 40) << ms << " " << canvas()->GetCurrentTime();
  }
  // A key pressed on the window that has the focus.
  void Press(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key(key), modifiers);
  }
  void EnterCaptureMode() {
    Click(window_->playerPanel()->findChild<QWidget*>("captureMode"));
    ASSERT_TRUE(wt::WaitFor([] { return ApplicationState::Instance().PreviewerMode() == ApplicationState::kCapture; }));
    WaitPrepared();
  }

  // The view the player shows once no command waits and the renderer
  // rests: the commands have been applied and their picture drawn, and no
  // easing moves the view.
  SphericalRenderInfo SettledView() {
    const auto delegate = canvas()->GetRenderDelegate();
    const auto renderer = canvas()->GetPreviewer()->GetRenderer();
    EXPECT_TRUE(wt::WaitFor([&] { return delegate->PendingCommands() == 0 && renderer->IsResting(); }));
    return canvas()->CaptureKeyframe(0)->GetCamera();
  }
  // The keyframes on the timeline.
  int Points() const {
    int points = 0;
    for (const auto& row : keyframes()->Rows()) points += row.type == KeyframeModel::kPoint;
    return points;
  }
  RecordingModel& Recording() const {
    return ApplicationState::Instance().GetCurrentProjectSettings()->getTimelineModel()->recording;
  }

  PlayerCanvas* canvas() const { return window_->playerPanel()->GetCanvas(); }
  // The picture the tool bar's play button shows.
  std::string PlayIcon() const { return tools()->GetPlayButton()->iconBasePath().toStdString(); }
  PlayerToolBar* tools() const { return window_->playerPanel()->GetToolBar(); }
  KeyframeModel* keyframes() const { return window_->timelinePanel()->timeline()->keyframeModel(); }
  FootageThumbnailWidget* Tile(const QString& path) const {
    FootageThumbnailWidget* tile = window_->footagePanel()->Grid()->TileOf(path);
    EXPECT_TRUE(tile && wt::WaitFor([&] { return tile->isVisible(); })) << path.toStdString();
    return tile;
  }
  QImage Frame() const { return canvas()->GetRenderingWidget()->grabFramebuffer(); }

  std::unique_ptr<KorvaniAtelier> window_;
};

// Space pressed between the end of the file and the loop's restart: the
// restart is held until the pause is in. The pause wins, with Loop Playback
// on and off: the preview goes back to its start and stays paused under
// the play icon, and the next Space plays it.
TEST_F(FramingWindowTest, PauseAtTheLoopPointPauses) {
  const QString path = Preview("VID_20260101_120000_00_101.korv", "Korvani KESTRA", 30);
  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop ? "Loop Playback on" : "Loop Playback off");
    WorkspaceSettings::Instance().SetLoopPlayback(loop);
    std::function<void()> restart;
    canvas()->SetCompletionHold([&](std::function<void()> handle) { restart = std::move(handle); });
    if (!canvas()->IsPlaying()) Click(tools()->GetPlayButton());
    ASSERT_TRUE(wt::WaitFor([&] { return canvas()->IsPlaying(); }));
    ASSERT_TRUE(wt::WaitFor([&] { return bool(restart); }, 60000)) << "the end was never reached";
    EXPECT_EQ(PlayIcon(), ":/player/pause");

    Press(window_.get(), Qt::Key_Space);
    EXPECT_FALSE(canvas()->IsPlaying());
    EXPECT_EQ(PlayIcon(), ":/player/play");
    canvas()->SetCompletionHold(nullptr);
    restart();
    QApplication::processEvents();
    EXPECT_FALSE(canvas()->IsPlaying());
    EXPECT_EQ(PlayIcon(), ":/player/play");
    EXPECT_TRUE(wt::WaitFor([&] { return canvas()->GetCurrentTime() <= 40; })) << canvas()->GetCurrentTime();
    EXPECT_FALSE(canvas()->IsPlaying());
    wt::SaveGrab(wt::Grab(window_.get()), loop ? "paused_at_loop_point" : "paused_at_end", "mainwindow");

    Press(window_.get(), Qt::Key_Space);
    EXPECT_TRUE(canvas()->IsPlaying());
    EXPECT_EQ(PlayIcon(), ":/player/pause");
  }
  EXPECT_EQ(ApplicationState::Instance().GetPreviewPathString(), path);
}

// Capture mode, paused on the second of two keyframes with different views:
// Waterproof Case, Use Steadix off and on, and Use Bottom Logo each leave
// the player on the camera path's view at the playhead, the picture the one
// a seek away and back shows.
TEST_F(FramingWindowTest, SettingsKeepTheCameraPathsView) {
  // A camera turning at 20 degrees a second, so that the stabilizer's part
  // shows too.
  const QString path = Make("VID_20260101_120000_00_102.korv", "Korvani KESTRA", 150, korv::FileKind::kVideo,
                            [](korv::GeneratorOptions& o) {
                              o.rotation.kind = korv::RotationKind::kConstant;
                              o.rotation.rate_deg_per_s = 20;
                            });
  Import(path, path);
  EnterCaptureMode();
  SeekTo(1000);
  Click(tools()->GetMarkKeyframeButton());
  ASSERT_TRUE(wt::WaitFor([&] { return Points() == 1; }));
  SeekTo(3000);
  const int64_t at = canvas()->GetCurrentTime();
  Click(tools()->GetMarkKeyframeButton());
  ASSERT_TRUE(wt::WaitFor([&] { return Points() == 2; }));
  // The second keyframe, selected, looks elsewhere: its pan and tilt typed
  // into the Key Frame pane.
  KeyFramePane* pane = window_->timelinePanel()->settingsDock()->pane();
  TypeInto(pane->panField(), "60");
  TypeInto(pane->tiltField(), "-20");
  const SphericalRenderInfo first = Recording().GetCameraTransform(1000);
  const SphericalRenderInfo second = Recording().GetCameraTransform(at);
  ASSERT_NEAR(second.pan, 60 * kDegree, 1e-6);
  ASSERT_NEAR(second.tilt, -20 * kDegree, 1e-6);
  ASSERT_NEAR(first.pan, 0.0, 1e-6);
  const auto onSecond = [&](const SphericalRenderInfo& view) {
    return std::abs(view.pan - second.pan) < 0.5 * kDegree && std::abs(view.tilt - second.tilt) < 0.5 * kDegree;
  };

  StitchingPreferencePanel* panel = window_->settingsPanel();
  auto* scroll = panel->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  StabilizationDock* stabilization = panel->stitchingDock()->stabilizationDock();
  struct Step {
    const char* what;
    std::function<QAbstractButton*()> control;
  };
  const Step steps[] = {
      {"Waterproof Case", [&] { return panel->stitchingDock()->accessoryDock()->button(1); }},
      {"Use steadix (off)", [&] { return stabilization->steadixBox(); }},
      {"Use steadix (on)", [&] { return stabilization->steadixBox(); }},
      {"Use Bottom Logo", [&] { return panel->logoDock()->enabledBox(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Paused past the second keyframe, on its view, reached from the first.
    SeekTo(1000);
    SettledView();
    const QImage level = Frame();
    SeekTo(4000);
    const int64_t paused = canvas()->GetCurrentTime();
    ASSERT_TRUE(onSecond(SettledView())) << SettledView().pan << " " << second.pan;
    ASSERT_GT(drive::MeanDifference(Frame(), level), 20.0);
    QAbstractButton* control = step.control();
    ASSERT_NE(control, nullptr);
    const bool was = control->isChecked();
    scroll->ensureWidgetVisible(control);
    ClickIndicator(control);
    ASSERT_NE(control->isChecked(), was);
    const SphericalRenderInfo view = SettledView();
    EXPECT_TRUE(onSecond(view)) << "pan " << view.pan / kDegree << " tilt " << view.tilt / kDegree << ", second "
                                << second.pan / kDegree << " " << second.tilt / kDegree << ", first "
                                << first.pan / kDegree;
    EXPECT_EQ(canvas()->GetCurrentTime(), paused);
    const QImage after = Frame();
    wt::SaveGrab(after, QString("keyframe_view_after_%1").arg(&step - steps), "mainwindow");
    // What the paused frame shows once the user seeks away and back.
    SeekTo(1000);
    SeekTo(4000);
    SettledView();
    const QImage again = Frame();
    EXPECT_LT(drive::MeanDifference(after, again), 0.5) << "from the first keyframe's " << drive::MeanDifference(level, again);
  }
}

// A selected keyframe and the Key Frame pane's view presets: each click
// shows the preset's Tilt, Fov and Distance in the fields at once, as the
// keyframe now holds them; a field typed in afterwards changes that field
// only.
TEST_F(FramingWindowTest, PresetsShowInTheKeyFramePane) {
  Preview("VID_20260101_120000_00_103.korv", "Korvani KESTRA", 90);
  EnterCaptureMode();
  SeekTo(2000);
  Click(tools()->GetMarkKeyframeButton());
  ASSERT_TRUE(wt::WaitFor([&] { return Points() == 1; }));
  const QString name = *ApplicationState::Instance().GetKeyframeSelection().begin();
  KeyFramePane* pane = window_->timelinePanel()->settingsDock()->pane();
  TypeInto(pane->tiltField(), "-20");
  TypeInto(pane->fovField(), "100");
  ASSERT_NEAR(Recording().GetKeyframe(name).GetCamera().tilt, -20 * kDegree, 1e-6);

  struct Preset {
    const char* what;
    int row;
    double tilt, fov, distance;  // degrees, degrees, unitless
  };
  const Preset presets[] = {
      {"asteroid", 1, -90.0, 137.0, 1.0},
      {"crystal ball", 2, 0.0, 75.0, 1.8},
      {"fisheye", 0, 0.0, 75.0, 0.6},
      {"perspective", 3, 0.0, 90.0, 0.0},
  };
  QListWidget* list = pane->projectionList();
  for (const Preset& preset : presets) {
    SCOPED_TRACE(preset.what);
    QListWidgetItem* item = list->item(preset.row);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    EXPECT_NEAR(pane->tiltField()->value(), preset.tilt, 0.05);
    EXPECT_NEAR(pane->fovField()->value(), preset.fov, 0.05);
    EXPECT_NEAR(pane->distanceField()->value(), preset.distance, 0.005);
    EXPECT_EQ(list->currentRow(), preset.row);
    const SphericalRenderInfo held = Recording().GetKeyframe(name).GetCamera();
    EXPECT_NEAR(held.tilt, preset.tilt * kDegree, 1e-3);
    EXPECT_NEAR(held.fov, preset.fov * kDegree, 1e-3);
    EXPECT_NEAR(held.distance, preset.distance, 1e-6);
  }
  wt::SaveGrab(wt::Grab(window_->timelinePanel()), "key_frame_pane_after_preset", "mainwindow");

  // The pan typed after the perspective preset: its tilt, fov and distance
  // stay.
  TypeInto(pane->panField(), "30");
  const SphericalRenderInfo held = Recording().GetKeyframe(name).GetCamera();
  EXPECT_NEAR(held.pan, 30 * kDegree, 1e-6);
  EXPECT_NEAR(held.fov, 90 * kDegree, 1e-3);
  EXPECT_NEAR(held.distance, 0.0, 1e-6);
  EXPECT_NEAR(pane->fovField()->value(), 90.0, 0.05);
  EXPECT_NEAR(pane->distanceField()->value(), 0.0, 0.005);
}

// File Properties (Ctrl+I) with no tile ticked: the properties of the file
// on screen.
TEST_F(FramingWindowTest, FilePropertiesOfThePreviewedFile) {
  const QString path = Preview("VID_20260101_120000_00_104.korv", "Korvani KESTRA", 30);
  FootageThumbnailWidget* tile = Tile(path);
  ASSERT_NE(tile, nullptr);
  if (tile->IsChecked()) Click(tile);
  ASSERT_TRUE(window_->footagePanel()->GetSelectedFiles().isEmpty());
  ASSERT_TRUE(window_->ui()->action_file_properties->isEnabled());
  wt::ModalResponder dialog(20000);
  QString shown;
  dialog.DoWithDialog([&](QWidget* d) {
    if (auto* name = d->findChild<QLineEdit*>("fileName")) shown = name->text();
    wt::SaveGrab(wt::Grab(d), "file_properties_of_previewed", "mainwindow");
    static_cast<QDialog*>(d)->reject();
  });
  Press(window_.get(), Qt::Key_I, Qt::ControlModifier);
  ASSERT_TRUE(wt::WaitFor([&] { return dialog.Answered() == 1; })) << "no dialog";
  EXPECT_EQ(dialog.Titles(), QStringList{"File Properties"});
  EXPECT_EQ(shown, QFileInfo(path).fileName());
}

// The full-screen button, then Escape: the window comes back maximised
// when it was, and in its normal state when it was not.
TEST_F(FramingWindowTest, LeavingFullScreenRestoresTheWindowsState) {
  for (const bool maximised : {true, false}) {
    SCOPED_TRACE(maximised ? "maximised" : "normal");
    maximised ? window_->showMaximized() : window_->showNormal();
    ASSERT_TRUE(wt::WaitFor([&] { return window_->isMaximized() == maximised; }));
    Click(tools()->GetFullScreenButton());
    ASSERT_TRUE(wt::WaitFor([&] { return window_->isFullScreen(); }));
    Press(window_.get(), Qt::Key_Escape);
    EXPECT_TRUE(wt::WaitFor([&] { return !window_->isFullScreen(); }));
    EXPECT_EQ(window_->isMaximized(), maximised) << window_->windowState();
    EXPECT_TRUE(window_->menuBar()->isVisible());
    EXPECT_EQ(tools()->GetFullScreenButton()->iconBasePath(), ":/player/fullscreen");
  }
}

// Space and Ctrl+T pressed while the export task window has the focus play
// or pause the preview and take a snapshot, as from the main window.
TEST_F(FramingWindowTest, PlayerKeysFromTheExportTaskWindow) {
  Preview("VID_20260101_120000_00_106.korv", "Korvani KESTRA", 90);
  SeekTo(500);
  ExportTasksList* list = window_->exportTasksList();
  Click(window_->progressButton());
  ASSERT_TRUE(wt::WaitFor([&] { return list->isVisible(); }));
  Press(list, Qt::Key_Space);
  ASSERT_EQ(QApplication::activeWindow(), list);
  EXPECT_TRUE(wt::WaitFor([&] { return canvas()->IsPlaying(); }));
  EXPECT_EQ(PlayIcon(), ":/player/pause");
  Press(list, Qt::Key_Space);
  EXPECT_FALSE(canvas()->IsPlaying());
  EXPECT_EQ(PlayIcon(), ":/player/play");

  wt::ModalResponder save(20000);
  save.DoWithDialog([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  Press(list, Qt::Key_T, Qt::ControlModifier);
  ASSERT_TRUE(wt::WaitFor([&] { return save.Answered() == 1; })) << "no snapshot dialog";
  EXPECT_EQ(save.Titles(), QStringList{"Save Screenshots"});
}

// Ctrl+B with tiles ticked: the batch dialog names the files it will export,
// and OK queues exactly those. A double click previews a photo and makes it
// the only ticked tile (the tiles' own rule), so it is named too.
TEST_F(FramingWindowTest, BatchDialogNamesWhatItExports) {
  const QString first = Make("VID_20260101_120000_00_107.korv", "Korvani KESTRA", 30);
  const QString second = Make("VID_20260101_120000_00_108.korv", "Korvani KESTRA", 30);
  const QString photo = Make("IMG_20260101_120000_00_109.jpg", "Korvani KESTRA", 1, korv::FileKind::kPhoto);
  ASSERT_TRUE(window_->SetStartupFootage(dir_.path()));
  WaitPrepared();
  // Each tile double-clicked to preview it (the last the photo).
  for (const QString& path : {first, photo}) {
    FootageThumbnailWidget* tile = Tile(path);
    ASSERT_NE(tile, nullptr);
    QTest::mouseDClick(tile, Qt::LeftButton, {}, tile->rect().center());
    ASSERT_TRUE(wt::WaitFor([&] { return ApplicationState::Instance().GetPreviewPathString() == path; }, 30000));
    WaitPrepared();
    EXPECT_EQ(window_->footagePanel()->GetSelectedFiles(), QStringList{path});
  }
  FootageThumbnailWidget* photoTile = Tile(photo);
  for (const QString& video : {first, second}) Click(Tile(video));
  ASSERT_EQ(window_->footagePanel()->GetSelectedFiles().size(), 3);

  // The rows the dialog shows, then Cancel or OK.
  const auto batch = [&](const char* button) {
    QStringList rows;
    QString title;
    wt::ModalResponder dialog(30000);
    dialog.DoWithDialog([&](QWidget* d) {
      auto* list = d->findChild<QListWidget*>("batchFileList");
      auto* heading = d->findChild<QLabel*>("batchFilesTitle");
      if (list && list->isVisible()) {
        for (int row = 0; row < list->count(); ++row) rows << list->item(row)->text();
      }
      if (heading && heading->isVisible()) title = heading->text();
      wt::SaveGrab(wt::Grab(d), QString("batch_dialog_%1_files").arg(rows.size()), "mainwindow");
      const QStringList unreadable = wt::UnreadableTexts(d);
      EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join("\n").toStdString();
      d->findChild<QPushButton*>(button)->click();
    });
    Press(window_.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(wt::WaitFor([&] { return dialog.Answered() == 1; })) << dialog.Errors().join("|").toStdString();
    EXPECT_EQ(dialog.Titles().value(0), "Batch Exporting Settings");
    return rows.join("|") + " / " + title;
  };
  const auto name = [](const QString& path) { return QFileInfo(path).fileName(); };
  EXPECT_EQ(batch("batchCancelButton"),
            name(photo) + "|" + name(first) + "|" + name(second) + " / 3 file(s) to export");
  EXPECT_EQ(window_->exportScheduler()->PendingCount(), 0u);

  Click(photoTile);
  ASSERT_EQ(window_->footagePanel()->GetSelectedFiles(), (QStringList{first, second}));
  EXPECT_EQ(batch("batchOkButton"), name(first) + "|" + name(second) + " / 2 file(s) to export");
  ExportTasksList* tasks = window_->exportTasksList();
  EXPECT_EQ(tasks->model()->rowCount(), 2);
  EXPECT_NE(tasks->FindTaskRow(out_ + "/" + QFileInfo(first).completeBaseName() + ".mp4"), -1);
  EXPECT_NE(tasks->FindTaskRow(out_ + "/" + QFileInfo(second).completeBaseName() + ".mp4"), -1);
}

}  // namespace
}  // namespace atelier

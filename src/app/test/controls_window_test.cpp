// Every control of the main window, clicked where it is on screen as a
// person clicks it: the player tool bar's buttons, the settings panel's
// choices and the footage panel's entries, each checked for the effect it
// names (a dialog opens, a keyframe at the playhead, a trim moves, the
// player's frame changes shape, the sound changes). Also the program's
// keys from its export task window, and the corner button after failures.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStackedWidget>
#include <QUndoStack>
#include <QGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>

#include "app/korvani_atelier.h"
#include "av_toolbox/audio/audio_render.h"
#include "generated_footage.h"
#include "key_frame/keyframe_model.h"
#include "models/capture_options.h"
#include "models/export_task_model.h"
#include "models/korva_metadata.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "project/rendering/previewer_base.h"
#include "ui_korvani_atelier.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "utilities/path_resolver.h"
#include "utilities/stitching_optimizer.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/footage/thumbnail_containers.h"
#include "widgets/kit/combo_box.h"
#include "widgets/kit/custom_button.h"
#include "widgets/kit/progress_button.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/player/rendering_widget.h"
#include "RenderModel/RenderModel.h"
#include "RenderModel/RenderModelFeatures.h"
#include "project/rendering/project_render_delegate.h"
#include "widgets/settings/calib_logo_docks.h"
#include "widgets/settings/option_docks.h"
#include "widgets/settings/stabilization_dock.h"
#include "widgets/settings/stitching_dock.h"
#include "widgets/settings/stitching_preference_panel.h"
#include "widgets/testing/window_test.h"
#include "widgets/timeline/timeline_panel.h"
#include "widgets/timeline/timeline_quick_widget.h"
#include "widgets/timeline/timeline_tracks_model.h"
#include "window_state_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

// Where the previews' sound goes in these tests: every sample kept.
class HeardSound : public kor::AudioRender {
 public:
  int Configure(int, int) override { return 0; }
  void Start() override {}
  void Pause() override {}
  void Flush() override {}
  void Release() override {}
  void Play(const unsigned char* data, int size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    heard_.insert(heard_.end(), samples, samples + size / 2);
  }
  int GetLantencyUs() override { return 0; }
  void SetGain(double) override {}
  double GetGain() override { return 1.0; }

  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_.size();
  }
  // The root mean square of the samples heard from `from` on.
  double Rms(size_t from) {
    std::lock_guard<std::mutex> lock(mutex_);
    double sum = 0;
    for (size_t i = from; i < heard_.size(); ++i) sum += double(heard_[i]) * heard_[i];
    return heard_.size() > from ? std::sqrt(sum / double(heard_.size() - from)) : 0.0;
  }

 private:
  std::mutex mutex_;
  std::vector<int16_t> heard_;
};

// A press and a release at the middle of the control.
void Click(QWidget* control) {
  ASSERT_TRUE(wt::WaitFor([&] { return control->isVisible() && control->isEnabled(); }))
      << control->objectName().toStdString() << " " << control->toolTip().toStdString();
  QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

double Ratio(QSize size) { return size.height() > 0 ? double(size.width()) / size.height() : 0.0; }

class ControlsWindowTest : public WindowStateTest {
 protected:
  void SetUp() override {
    qunsetenv("KOR_UPDATE_SERVER");
    WindowStateTest::SetUp();
    WorkspaceSettings::Instance().SetLoopPlayback(false);
    WorkspaceSettings::Instance().SetFootageViewMode(1);  // the tiles
    PreviewerBase::SetAudioRenderFactory([this] { return sound_; });
    window_ = std::make_unique<KorvaniAtelier>();
    window_->resize(1400, 900);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    if (window_) window_->setWindowModified(false);
    window_.reset();
    PreviewerBase::SetAudioRenderFactory(nullptr);
    WindowStateTest::TearDown();
  }

  // A camera file of `seconds` imported and previewed (what the generator
  // made in `made`, when given).
  QString Preview(const std::string& name, const std::string& camera, int seconds = 8,
                  korv::GenerateResult* made = nullptr) {
    korv::GeneratorOptions o = SmallFootageOptions((dir_.path() + "/").toStdString() + name);
    o.camera_model = camera;
    o.frames = 30 * seconds;
    o.audio = true;  // two tones, 440 and 660 Hz
    o.thumbnail = true;
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    if (made) *made = result;
    const QString path = QString::fromStdString(o.out);
    PreviewAgain(path);
    return path;
  }
  // A file imported and previewed in the window as it is now.
  void PreviewAgain(const QString& path) {
    EXPECT_TRUE(window_->SetStartupFootage(path));
    EXPECT_TRUE(wt::WaitFor([&] { return ApplicationState::Instance().GetPreviewPathString() == path; }, 30000));
    WaitPrepared();
  }
  // A click on a control of the settings panel, scrolled to as a hand
  // scrolls; a check box is clicked on its box.
  void ClickInSettings(QWidget* control) {
    window_->settingsPanel()->findChild<QScrollArea*>()->ensureWidgetVisible(control);
    auto* box = qobject_cast<QCheckBox*>(control);
    if (!box) return Click(control);
    ASSERT_TRUE(wt::WaitFor([&] { return box->isVisible() && box->isEnabled(); })) << box->text().toStdString();
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
  }
  // The program started again over the same home: a new window, and
  // nothing of the last one's left in memory (previewed item, source
  // groups, camera metadata).
  void Restart() {
    window_->setWindowModified(false);
    window_.reset();
    ApplicationState::Instance().Reset();
    groups_->Clear();
    MetadataCache::Instance().Clear();
    window_ = std::make_unique<KorvaniAtelier>();
    window_->resize(1400, 900);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void WaitPrepared() {
    ASSERT_TRUE(wt::WaitFor(
        [&] { return !window_->isBusy() && window_->isEnabled() && canvas()->GetRenderDelegate(); }, 60000));
  }
  // Paused at `ms` (a prepared preview may be playing).
  void SeekTo(int64_t ms) {
    if (canvas()->IsPlaying()) {
      Click(tools()->GetPlayButton());
      ASSERT_TRUE(wt::WaitFor([&] { return !canvas()->IsPlaying(); }));
    }
    canvas()->OnSeekPlayer(ms);
    ASSERT_TRUE(wt::WaitFor([&] { return std::llabs(canvas()->GetCurrentTime() - ms) <= 40; }))
        << ms << " " << canvas()->GetCurrentTime();
  }

  PlayerCanvas* canvas() const { return window_->playerPanel()->GetCanvas(); }
  PlayerToolBar* tools() const { return window_->playerPanel()->GetToolBar(); }
  TimelineTracksModel* tracks() const { return window_->timelinePanel()->timeline()->tracksModel(); }
  KeyframeModel* keyframes() const { return window_->timelinePanel()->timeline()->keyframeModel(); }
  QSize Frame() const { return canvas()->GetRenderingWidget()->size(); }
  std::vector<int64_t> KeyframeTimes() const {
    std::vector<int64_t> times;
    for (const auto& row : keyframes()->Rows())
      if (row.type == KeyframeModel::kPoint) times.push_back(row.inTime);
    return times;
  }

  QTemporaryDir dir_;
  std::shared_ptr<HeardSound> sound_ = std::make_shared<HeardSound>();
  std::unique_ptr<KorvaniAtelier> window_;
};

// The tool bar's buttons, left to right, on a panoramic video in capture
// mode (where keyframes are made): each click and the effect it must have.
TEST_F(ControlsWindowTest, EveryToolBarButtonDoesWhatItShows) {
  Preview("VID_20260101_120000_00_010.korv", "Korvani KESTRA");
  Click(window_->playerPanel()->findChild<QWidget*>("captureMode"));
  ASSERT_TRUE(wt::WaitFor([] { return ApplicationState::Instance().PreviewerMode() == ApplicationState::kCapture; }));
  WaitPrepared();

  struct Step {
    const char* what;
    std::function<CustomButton*()> button;
    std::function<void()> before;  // puts the playhead where the step needs it
    std::function<void()> effect;  // checks what the click did
  };
  int64_t at = 0;  // the playhead when the button was clicked
  QStringList dialogs;
  wt::ModalResponder snapshot(30000);
  const Step steps[] = {
      {"Mark as key frame", [&] { return tools()->GetMarkKeyframeButton(); },
       [&] { SeekTo(3000); at = canvas()->GetCurrentTime(); },
       [&] {
         ASSERT_TRUE(wt::WaitFor([&] { return KeyframeTimes().size() == 1; }));
         EXPECT_EQ(KeyframeTimes()[0], at);
         EXPECT_TRUE(window_->isWindowModified());
       }},
      {"Trim left", [&] { return tools()->GetTrimLeftButton(); },
       [&] { SeekTo(2000); at = canvas()->GetCurrentTime(); },
       [&] { EXPECT_NEAR(tracks()->trimIn() * 1000, at, 1.0); }},
      {"Trim right", [&] { return tools()->GetTrimRightButton(); },
       [&] { SeekTo(5000); at = canvas()->GetCurrentTime(); },
       [&] { EXPECT_NEAR(tracks()->trimOut() * 1000, at, 1.0); }},
      {"Trim begin Position", [&] { return tools()->GetTrimBeginButton(); }, [&] { SeekTo(4000); },
       [&] {
         const int64_t start = int64_t(tracks()->trimIn() * 1000);
         EXPECT_TRUE(wt::WaitFor([&] { return std::llabs(canvas()->GetCurrentTime() - start) <= 40; }))
             << canvas()->GetCurrentTime();
       }},
      {"Trim end Position", [&] { return tools()->GetTrimEndButton(); }, [] {},
       [&] {
         const int64_t end = int64_t(tracks()->trimOut() * 1000);
         EXPECT_TRUE(wt::WaitFor([&] { return std::llabs(canvas()->GetCurrentTime() - end) <= 40; }))
             << canvas()->GetCurrentTime();
       }},
      {"Play or pause", [&] { return tools()->GetPlayButton(); }, [&] { SeekTo(2000); },
       [&] {
         EXPECT_TRUE(wt::WaitFor([&] { return canvas()->IsPlaying(); }));
         Click(tools()->GetPlayButton());
         EXPECT_TRUE(wt::WaitFor([&] { return !canvas()->IsPlaying(); }));
       }},
      {"Take snapshot",
       [&] {
         // The save dialog is looked at and closed.
         snapshot.Do([&](QWidget* dialog) {
           dialogs << dialog->windowTitle();
           if (auto* d = qobject_cast<QDialog*>(dialog)) d->reject();
         });
         return tools()->GetSnapshotButton();
       },
       [] {}, [&] { EXPECT_TRUE(wt::WaitFor([&] { return dialogs == QStringList{"Save Screenshots"}; })) << dialogs.join("|").toStdString(); }},
      {"Aspect Ratio",
       [&] {
         // Capture mode offers the ratios; 1:1 makes the frame square.
         wt::ModalResponder* menu = new wt::ModalResponder(30000);
         menu->setParent(window_.get());
         menu->TriggerMenuEntry("Ratio 1:1");
         return tools()->GetAspectButton();
       },
       [] {},
       [&] {
         EXPECT_TRUE(wt::WaitFor([&] { return std::abs(Ratio(Frame()) - 1.0) < 0.02; })) << Frame().width() << "x" << Frame().height();
         EXPECT_EQ(ApplicationState::Instance().GetCurrentProjectSettings()->getTimelineModel()->aspect_type, 0u);
       }},
      {"Play volume",
       [&] {
         // The click opens the volume pop-up, which is looked at and closed.
         auto* popup = new wt::ModalResponder(30000);
         popup->setParent(window_.get());
         popup->Do([&](QWidget* menu) {
           dialogs << (menu == tools()->GetVolumeMenu() ? "volume" : menu->objectName());
           menu->close();
         });
         return tools()->GetVolumeButton();
       },
       [] {}, [&] { EXPECT_TRUE(wt::WaitFor([&] { return dialogs.contains("volume"); })) << dialogs.join("|").toStdString(); }},
      {"Full screen", [&] { return tools()->GetFullScreenButton(); }, [] {},
       [&] {
         EXPECT_TRUE(wt::WaitFor([&] { return window_->isFullScreen(); }));
         QTest::keyRelease(window_.get(), Qt::Key_Escape);
         EXPECT_TRUE(wt::WaitFor([&] { return !window_->isFullScreen(); }));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    CustomButton* button = step.button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), step.what);
    Click(button);
    step.effect();
  }
  EXPECT_TRUE(snapshot.Errors().isEmpty()) << snapshot.Errors().join("; ").toStdString();
  wt::SaveGrab(wt::Grab(window_.get()), "every_tool_bar_button", "mainwindow");
}

// The settings panel of a single-lens camera's video: a new aspect ratio
// reshapes the player's frame at once, a True Audio choice is heard at once,
// and the sections fold and unfold.
TEST_F(ControlsWindowTest, SettingsPanelChoicesTakeEffectAtOnce) {
  Preview("VID_20260101_120000_00_011.korv", "Korvani Zippa", 6);
  StitchingPreferencePanel* panel = window_->settingsPanel();
  StitchingDock* dock = panel->stitchingDock();

  // Every entry of the aspect list: the frame takes the entry's shape.
  ComboBox* aspects = dock->aspectRatioList();
  ASSERT_TRUE(wt::WaitFor([&] { return aspects->isVisible(); }));
  ASSERT_GE(aspects->count(), 2);
  for (int entry = 0; entry < aspects->count(); ++entry) {
    if (entry == aspects->currentIndex()) continue;
    SCOPED_TRACE(aspects->itemText(entry).toStdString());
    ASSERT_TRUE(wt::ChooseEntry(aspects, entry));
    const auto type = ApplicationState::Instance().GetCurrentProjectSettings()->getTimelineModel()->aspect_type;
    const auto shape = AspectRatio::GetRatio(static_cast<int>(type));
    const double wanted = double(shape.first) / shape.second;
    EXPECT_TRUE(wt::WaitFor([&] { return std::abs(Ratio(Frame()) - wanted) < 0.02; }))
        << Frame().width() << "x" << Frame().height() << " for " << wanted;
  }
  wt::SaveGrab(wt::Grab(window_.get()), "aspect_ratio_chosen", "mainwindow");

  // The sound as played, then with the background noise reduction chosen:
  // the new choice is heard without the file being previewed again.
  const auto heardFor = [&](int ms) {
    // A prepared preview may be playing already: from a pause, then.
    if (canvas()->IsPlaying()) {
      Click(tools()->GetPlayButton());
      EXPECT_TRUE(wt::WaitFor([&] { return !canvas()->IsPlaying(); }));
    }
    const size_t from = sound_->Count();
    Click(tools()->GetPlayButton());
    EXPECT_TRUE(wt::WaitFor([&] { return sound_->Count() > from + size_t(48 * ms * 2); }, 60000));
    Click(tools()->GetPlayButton());
    EXPECT_TRUE(wt::WaitFor([&] { return !canvas()->IsPlaying(); }));
    return sound_->Rms(from);
  };
  // Heard between the fade-in of the first second and the fade-out of the
  // last.
  ASSERT_TRUE(wt::WaitFor([&] { return dock->audioGroup()->isVisible(); }));
  SeekTo(1500);
  const double plain = heardFor(1000);
  ASSERT_GT(plain, 1000.0);
  const auto previewer = canvas()->GetPreviewer();
  Click(dock->audioButton(2));
  EXPECT_EQ(ApplicationState::Instance().GetCurrentProjectSettings()->getStitchingPrefs()->audio_denoise_type, 2);
  ASSERT_TRUE(wt::WaitFor([&] { return canvas()->GetPreviewer() != previewer; }));
  WaitPrepared();
  SeekTo(1500);
  const double reduced = heardFor(1000);
  EXPECT_LT(reduced, plain * 0.5) << "plain " << plain << ", reduced " << reduced;

  // The three section tabs fold their docks.
  for (QTabWidget* section : {panel->applicationSection(), panel->calibrationSection(), panel->logoSection()}) {
    if (!section->isVisible()) continue;
    const int open = section->height();
    QTabBar* bar = section->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_TRUE(wt::WaitFor([&] { return section->height() < open; })) << section->tabText(0).toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  }
}

// The settings panel of a panoramic camera video: stabilization, the
// bottom logo and the lens-offset calibration, each clicked where it is in
// the panel (scrolled to as a hand scrolls) and followed to the preview.
TEST_F(ControlsWindowTest, StabilizationLogoAndCalibrationReachThePreview) {
  WorkspaceSettings::Instance().SetDefaultLogoEnabled(false);
  Preview("VID_20260101_120000_00_013.korv", "Korvani KESTRA", 3);
  StitchingPreferencePanel* panel = window_->settingsPanel();
  auto* scroll = panel->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const auto clickInPanel = [&](QWidget* control) { ClickInSettings(control); };
  const auto delegate = [&] { return canvas()->GetRenderDelegate(); };
  const auto prefs = [] { return ApplicationState::Instance().GetCurrentProjectSettings()->getStitchingPrefs(); };
  // The logo the render model draws (null: none has the feature).
  const auto logo = [&]() -> zetrender::LogoFeature* {
    const auto d = delegate();
    return d ? dynamic_cast<zetrender::LogoFeature*>(d->GetRootModel().get()) : nullptr;
  };

  // Steadix off and on, then the direction lock: each reaches the render
  // model the preview draws with.
  const auto steadied = [&] {
    const auto d = delegate();
    auto* feature = d ? dynamic_cast<zetrender::StabilizerFeature*>(d->GetRootModel().get()) : nullptr;
    return feature && feature->GetStabilizerState().enabled;
  };
  StabilizationDock* stabilization = panel->stitchingDock()->stabilizationDock();
  {
    SCOPED_TRACE("Use steadix");
    const bool before = stabilization->steadixBox()->isChecked();
    ASSERT_TRUE(wt::WaitFor([&] { return steadied() == before; }));
    for (const bool wanted : {!before, before}) {
      window_->setWindowModified(false);
      clickInPanel(stabilization->steadixBox());
      EXPECT_EQ(prefs()->stabilization_enabled, wanted);
      EXPECT_TRUE(window_->isWindowModified());
      EXPECT_TRUE(wt::WaitFor([&] { return steadied() == wanted && delegate()->IsStabilizationEnabled() == wanted; }))
          << wanted;
    }
    if (!before) clickInPanel(stabilization->steadixBox());  // on, for the lock
    ASSERT_TRUE(wt::WaitFor([&] { return steadied(); }));
  }
  {
    SCOPED_TRACE("Lock Direction");
    ASSERT_TRUE(stabilization->directionBox()->isVisible());
    const bool before = stabilization->directionBox()->isChecked();
    clickInPanel(stabilization->directionBox());
    EXPECT_EQ(prefs()->directional_lock, !before);
    EXPECT_TRUE(wt::WaitFor([&] { return delegate()->IsLockDirection() == !before; }));
  }

  // The bottom logo: on, larger, another picture, the built-in one again.
  LogoDock* logoDock = panel->logoDock();
  ASSERT_TRUE(wt::WaitFor([&] { return panel->logoSection()->isVisible(); }));
  {
    SCOPED_TRACE("Use Bottom Logo");
    clickInPanel(logoDock->enabledBox());
    EXPECT_TRUE(WorkspaceSettings::Instance().GetDefaultLogoEnabled());
    EXPECT_TRUE(wt::WaitFor([&] { return delegate()->IsLogoEnabled() && logo() && logo()->GetLogoParams().enabled; }));
  }
  {
    SCOPED_TRACE("logo size");
    QSlider* slider = logoDock->sizeSlider();
    scroll->ensureWidgetVisible(slider);
    const int value = slider->value();
    const float drawn = logo()->GetLogoParams().size;
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 2, slider->height() / 2));
    EXPECT_EQ(slider->value(), value + 1);
    EXPECT_TRUE(wt::WaitFor([&] { return logo()->GetLogoParams().size > drawn; })) << drawn;
  }
  {
    SCOPED_TRACE("Change...");
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString chosen = dir_.path() + "/my_logo.png";
    ASSERT_TRUE(picture.save(chosen));
    wt::ModalResponder dialog(30000);
    dialog.DoWithDialog([&](QWidget* d) {
      auto* files = qobject_cast<QFileDialog*>(d);
      ASSERT_NE(files, nullptr) << d->metaObject()->className();
      files->selectFile(chosen);
      static_cast<QDialog*>(files)->accept();
    });
    clickInPanel(logoDock->changeButton());
    ASSERT_TRUE(wt::WaitFor([&] { return dialog.Answered() == 1; }));
    EXPECT_EQ(dialog.Titles(), QStringList{"Select Logo Image"});
    EXPECT_TRUE(wt::WaitFor([&] { return QString::fromStdString(delegate()->GetLogoPath()) == chosen; }))
        << delegate()->GetLogoPath();
  }
  {
    SCOPED_TRACE("Reset (logo)");
    clickInPanel(logoDock->resetButton());
    const QString builtIn = util::PathResolver::GetDefaultLogoPath(WorkspaceSettings::Instance().GetLanguage());
    EXPECT_EQ(WorkspaceSettings::Instance().GetDefaultLogoPath(), builtIn);
    EXPECT_TRUE(wt::WaitFor([&] { return QString::fromStdString(delegate()->GetLogoPath()) == builtIn; }))
        << delegate()->GetLogoPath();
  }
  wt::SaveGrab(wt::Grab(window_.get()), "logo_and_stabilization", "mainwindow");

  // "Stitching Optimization" calibrates the lens offset at the playhead on
  // a worker; the result is the project's, and "Reset" takes it back.
  CalibDock* calibration = panel->calibDock();
  ASSERT_TRUE(wt::WaitFor([&] { return panel->calibrationSection()->isVisible(); }));
  {
    SCOPED_TRACE("Stitching Optimization");
    WaitPrepared();
    SeekTo(1000);
    window_->setWindowModified(false);
    wt::ModalResponder failure(240000);
    failure.ClickButton("OK");  // only when the run fails
    clickInPanel(calibration->startButton());
    EXPECT_GE(canvas()->RunningCalibrations(), 1);
    ASSERT_TRUE(wt::WaitFor([&] { return canvas()->RunningCalibrations() == 0; }, 240000));
    EXPECT_EQ(failure.Answered(), 0) << failure.Texts().join("|").toStdString();
    EXPECT_FALSE(prefs()->calibrate_offset.isEmpty());
    EXPECT_TRUE(window_->isWindowModified());
    EXPECT_TRUE(calibration->resetButton()->isEnabled());
  }
  {
    SCOPED_TRACE("Reset (calibration)");
    clickInPanel(calibration->resetButton());
    EXPECT_TRUE(prefs()->calibrate_offset.isEmpty());
    EXPECT_FALSE(calibration->resetButton()->isEnabled());
  }
}

// A calibration saved with the project is the file's in a later session
// too: the program started again previews the file with it and offers
// "Reset", which takes the file back to the offset it was recorded with.
TEST_F(ControlsWindowTest, ACalibrationSavedInAnEarlierSessionCanBeReset) {
  korv::GenerateResult made;
  const QString file = Preview("VID_20260101_120000_00_018.korv", "Korvani KESTRA", 2, &made);
  const QStringList recorded = QString::fromStdString(made.offset).split('_');
  ASSERT_GE(recorded.size(), 15) << made.offset;
  ASSERT_EQ(MetadataCache::Instance().TryGet(file)->GetOffset(), made.offset);
  // The optimizer's answer: lens 1's image circle 40 pixels wider.
  QStringList answer = recorded;
  answer[7] = QString::number(recorded[7].toDouble() + 40.0, 'f', 3);
  const QString calibrated = answer.join('_');
  canvas()->SetCalibrationFactory([calibrated](const std::string& path, int64_t position) {
    auto* optimizer = new StitchingOptimizer(path, position);
    return PlayerCanvas::CalibrationWorker{optimizer,
                                           [optimizer, calibrated] { emit optimizer->optimizationFinished(calibrated); }};
  });
  // Lens 1's image-circle radius in the render model the player draws with.
  const auto drawnRadius = [&] {
    const auto delegate = canvas()->GetRenderDelegate();
    const auto model = delegate ? delegate->GetRootModel() : nullptr;
    const auto lenses = model ? model->GetModelType().GetFisheyeModel() : nullptr;
    return lenses && lenses->imageModels.size() == 2 ? double(lenses->imageModels[1].radius) : -1.0;
  };
  const double recordedRadius = recorded[7].toDouble(), calibratedRadius = answer[7].toDouble();
  ASSERT_TRUE(wt::WaitFor([&] { return std::abs(drawnRadius() - recordedRadius) < 0.01; })) << drawnRadius();

  ASSERT_TRUE(wt::WaitFor([&] { return window_->settingsPanel()->calibrationSection()->isVisible(); }));
  ClickInSettings(window_->settingsPanel()->calibDock()->startButton());
  ASSERT_TRUE(wt::WaitFor([&] { return canvas()->RunningCalibrations() == 0; }));
  EXPECT_TRUE(wt::WaitFor([&] { return std::abs(drawnRadius() - calibratedRadius) < 0.01; })) << drawnRadius();
  ASSERT_TRUE(window_->isWindowModified());
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_FALSE(window_->isWindowModified());

  Restart();
  PreviewAgain(file);
  EXPECT_EQ(MetadataCache::Instance().TryGet(file)->GetOffset(), calibrated.toStdString());
  EXPECT_TRUE(wt::WaitFor([&] { return std::abs(drawnRadius() - calibratedRadius) < 0.01; })) << drawnRadius();
  ASSERT_TRUE(wt::WaitFor([&] { return window_->settingsPanel()->calibrationSection()->isVisible(); }));
  wt::SaveGrab(wt::Grab(window_.get()), "calibration_after_restart", "mainwindow");
  ClickInSettings(window_->settingsPanel()->calibDock()->resetButton());
  EXPECT_EQ(MetadataCache::Instance().TryGet(file)->GetOffset(), made.offset);
  EXPECT_TRUE(wt::WaitFor([&] { return std::abs(drawnRadius() - recordedRadius) < 0.01; })) << drawnRadius();
  EXPECT_TRUE(ApplicationState::Instance().GetCurrentProjectSettings()->getStitchingPrefs()->calibrate_offset.isEmpty());
  EXPECT_FALSE(window_->settingsPanel()->calibDock()->resetButton()->isEnabled());
  EXPECT_TRUE(window_->isWindowModified());
}

// A single-lens camera video played at another rate: the preview is made
// again at once and runs for the footage's length divided by the rate.
TEST_F(ControlsWindowTest, PlayRateChangesThePreviewsLength) {
  Preview("VID_20260101_120000_00_014.korv", "Korvani Zippa", 4);
  PlayRateDock* rates = window_->settingsPanel()->stitchingDock()->playRateDock();
  ASSERT_TRUE(wt::WaitFor([&] { return rates->list()->isVisible(); }));
  const int64_t plain = canvas()->GetDuration();
  ASSERT_GT(plain, 3000);
  int twice = -1;
  for (int entry = 0; entry < rates->list()->count(); ++entry)
    if (rates->list()->itemText(entry) == "2x") twice = entry;
  ASSERT_GE(twice, 0);
  window_->settingsPanel()->findChild<QScrollArea*>()->ensureWidgetVisible(rates->list());
  ASSERT_TRUE(wt::ChooseEntry(rates->list(), twice));
  EXPECT_EQ(ApplicationState::Instance().GetCurrentProjectSettings()->getStitchingPrefs()->play_rate, 2.0);
  EXPECT_TRUE(window_->isWindowModified());
  ASSERT_TRUE(wt::WaitFor([&] { return std::llabs(canvas()->GetDuration() - plain / 2) <= 40; }))
      << canvas()->GetDuration() << " of " << plain;
  WaitPrepared();
}

// "Discard" when another file is opened drops the edits: the project is
// what its file holds, when it is previewed again and when it is exported.
TEST_F(ControlsWindowTest, DiscardDropsTheEditsWhenAnotherFileIsOpened) {
  const QString first = Preview("VID_20260101_120000_00_016.korv", "Korvani KESTRA", 4);
  const auto projectOf = [](const QString& path) {
    return SourceGroupManager::ApplicationManager()->Find(path)->GetProjectSettings();
  };
  ASSERT_EQ(projectOf(first)->getTimelineModel()->trim_start, 0);
  SeekTo(2000);
  Click(tools()->GetTrimLeftButton());
  ASSERT_NEAR(tracks()->trimIn(), 2.0, 0.05);
  ASSERT_TRUE(window_->isWindowModified());
  ASSERT_GT(projectOf(first)->getTimelineModel()->trim_start, 1900);

  // Ctrl+O, "Discard", and the other file chosen in the file dialog.
  korv::GeneratorOptions o = SmallFootageOptions((dir_.path() + "/").toStdString() + "VID_20260101_120000_00_017.korv");
  o.camera_model = "Korvani KESTRA";
  o.frames = 60;
  o.thumbnail = true;
  korv::GenerateResult made;
  ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
  const QString second = QString::fromStdString(o.out);
  wt::ModalResponder answers(30000);
  answers.ClickButton("Discard");
  answers.DoWithDialog([&](QWidget* d) {
    auto* files = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(files, nullptr) << d->metaObject()->className();
    files->selectFile(second);
    static_cast<QDialog*>(files)->accept();
  });
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(wt::WaitFor([&] { return answers.Answered() == 2; }, 30000)) << answers.Errors().join("; ").toStdString();
  EXPECT_EQ(answers.Texts().value(0), "The changes you made hasn't been saved.\nDo you want to save your changes?");
  ASSERT_TRUE(wt::WaitFor([&] { return ApplicationState::Instance().GetPreviewPathString() == second; }, 30000));
  WaitPrepared();
  EXPECT_FALSE(window_->isWindowModified());
  // What an export of the first file would take now.
  EXPECT_EQ(projectOf(first)->getTimelineModel()->trim_start, 0);
  EXPECT_FALSE(window_->undoStack()->canUndo());

  // Back on the first file (a double click on its tile): no trim.
  FootageThumbnailWidget* tile = window_->footagePanel()->Grid()->TileOf(first);
  ASSERT_NE(tile, nullptr);
  ASSERT_TRUE(wt::WaitFor([&] { return tile->isVisible(); }));
  QTest::mouseDClick(tile, Qt::LeftButton, {}, tile->rect().center());
  ASSERT_TRUE(wt::WaitFor([&] { return ApplicationState::Instance().GetPreviewPathString() == first; }, 30000));
  WaitPrepared();
  EXPECT_NEAR(tracks()->trimIn(), 0.0, 0.001);
  EXPECT_FALSE(window_->isWindowModified());
}

// The panels' collapse buttons: the footage panel folds its title and
// buttons away, the settings panel all its sections; a second click
// unfolds them.
TEST_F(ControlsWindowTest, CollapseButtonsFoldAndUnfoldTheirPanels) {
  Preview("VID_20260101_120000_00_015.korv", "Korvani KESTRA", 2);
  FootageListPanel* footage = window_->footagePanel();
  QWidget* title = footage->findChild<QWidget*>("footageLabelsSection");
  QWidget* buttons = footage->findChild<QWidget*>("footageButtonsSection");
  ASSERT_TRUE(title && buttons);
  ASSERT_TRUE(title->isVisible() && buttons->isVisible());
  const int pages = footage->Pages()->height();
  Click(footage->CollapseButton());
  EXPECT_TRUE(wt::WaitFor([&] { return !title->isVisible() && !buttons->isVisible(); }));
  EXPECT_TRUE(wt::WaitFor([&] { return footage->Pages()->height() > pages; }));
  wt::SaveGrab(wt::Grab(window_.get()), "panels_collapsed", "mainwindow");
  Click(footage->CollapseButton());
  EXPECT_TRUE(wt::WaitFor([&] { return title->isVisible() && buttons->isVisible(); }));

  StitchingPreferencePanel* panel = window_->settingsPanel();
  QTabWidget* sections[] = {panel->applicationSection(), panel->calibrationSection(), panel->logoSection()};
  for (QTabWidget* section : sections) ASSERT_TRUE(section->isVisible());
  Click(panel->collapseButton());
  for (QTabWidget* section : sections)
    EXPECT_TRUE(wt::WaitFor([&] { return section->height() <= section->tabBar()->height(); }))
        << section->tabText(0).toStdString();
  Click(panel->collapseButton());
  for (QTabWidget* section : sections)
    EXPECT_TRUE(wt::WaitFor([&] { return section->height() > section->tabBar()->height(); }))
        << section->tabText(0).toStdString();
  // One folded by its header: the button folds the others too.
  QTest::mouseClick(sections[1]->tabBar(), Qt::LeftButton, {}, sections[1]->tabBar()->tabRect(0).center());
  Click(panel->collapseButton());
  for (QTabWidget* section : sections)
    EXPECT_TRUE(wt::WaitFor([&] { return section->height() <= section->tabBar()->height(); }));
  Click(panel->collapseButton());
  for (QTabWidget* section : sections)
    EXPECT_TRUE(wt::WaitFor([&] { return section->height() > section->tabBar()->height(); }));
}

// The footage panel's entries on a tile, the corner buttons and the Export
// command: each opens what it names, with the save question of an export
// (OK or Cancel) first while edits are unsaved.
TEST_F(ControlsWindowTest, FootagePanelEntriesAndExportCommands) {
  const QString file = Preview("VID_20260101_120000_00_012.korv", "Korvani KESTRA", 2);
  FootageThumbnailWidget* tile = window_->footagePanel()->Grid()->TileOf(file);
  ASSERT_NE(tile, nullptr);
  ASSERT_TRUE(wt::WaitFor([&] { return tile->isVisible(); }));
  // The tile's context menu, and a click on one of its entries.
  const auto contextEntry = [&](const QString& entry) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, tile->rect().center(), tile->mapToGlobal(tile->rect().center()));
    QApplication::sendEvent(tile, &event);
    QMenu* menu = nullptr;
    ASSERT_TRUE(wt::WaitFor([&] {
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return menu && menu->isVisible();
    }));
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == entry) chosen = action;
    ASSERT_NE(chosen, nullptr) << entry.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
  };

  // File Properties: the properties of that file.
  {
    wt::ModalResponder dialog(30000);
    dialog.DoWithDialog([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
    contextEntry("File Properties");
    ASSERT_TRUE(wt::WaitFor([&] { return dialog.Answered() == 1; }));
    EXPECT_EQ(dialog.Titles(), QStringList{"File Properties"});
  }

  // An export entry while edited: OK or Cancel, then the video dialog that
  // names its source; Cancel exports nothing and keeps the edits.
  struct Entry {
    const char* what;
    std::function<void()> use;
  };
  const Entry entries[] = {
      {"the tile's Start Export", [&] { contextEntry("Start Export"); }},
      {"the corner Export button", [&] { Click(window_->exportButton()); }},
      {"Ctrl+B",
       [&] {
         window_->activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
         QTest::keyClick(window_.get(), Qt::Key_B, Qt::ControlModifier);
       }},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.what);
    for (const char* answer : {"Cancel", "OK"}) {
      window_->setWindowModified(true);
      wt::ModalResponder boxes(30000);
      QStringList buttons;
      QString source;
      boxes.DoWithDialog([&](QWidget* box) {
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
          if (button->isVisible()) buttons << button->text().remove('&');
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
          if (button->isVisible() && button->text().remove('&') == answer) chosen = button;
        if (chosen) {
          chosen->click();
        } else {
          static_cast<QDialog*>(box)->reject();  // not the question asked for
        }
      });
      if (QString(answer) == "OK") {
        boxes.DoWithDialog([&](QWidget* dialog) {
          if (auto* name = dialog->findChild<QLabel*>("sourceFile")) source = name->text();
          static_cast<QDialog*>(dialog)->reject();
        });
      }
      entry.use();
      ASSERT_TRUE(wt::WaitFor([&] { return boxes.Pending() == 0 && !QApplication::activeModalWidget(); }, 30000));
      buttons.sort();
      EXPECT_EQ(buttons.join(",").toStdString(), "Cancel,OK");
      EXPECT_EQ(boxes.Texts().value(0), "The changes you made hasn't been saved.\nDo you want to save your changes?");
      if (QString(answer) == "Cancel") {
        EXPECT_EQ(boxes.Answered(), 1);
        EXPECT_TRUE(window_->isWindowModified());
      } else {
        // Saved, then the dialog of the file that is exported.
        EXPECT_FALSE(window_->isWindowModified());
        EXPECT_EQ(boxes.Titles().value(1), "Video Export Settings");
        EXPECT_EQ(source, QFileInfo(file).fileName());
      }
      EXPECT_TRUE(boxes.Errors().isEmpty()) << boxes.Errors().join("; ").toStdString();
    }
  }

  // The corner progress button opens the task list.
  Click(window_->progressButton());
  EXPECT_TRUE(wt::WaitFor([&] { return window_->exportTasksList()->isVisible(); }));
}

// A save that fails before an export (a plain file where the project
// folder belongs): OK to the save question queues nothing, the edits stay
// unsaved, and a box names the project file and the system's reason.
TEST_F(ControlsWindowTest, AFailedSaveBeforeAnExportQueuesNothingAndSaysWhy) {
  const QString file = Preview("VID_20260101_120000_00_019.korv", "Korvani KESTRA", 2);
  const QString project = SourceGroupManager::ApplicationManager()->Find(file)->GetProjectFilePath();
  const QString folder = QFileInfo(project).absolutePath();
  ASSERT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
  ASSERT_TRUE(QDir().rename(folder, folder + ".aside"));
  struct PutBack {
    QString folder;
    ~PutBack() {
      QFile::remove(folder);
      QDir().rename(folder + ".aside", folder);
    }
  } putBack{folder};
  {
    QFile plain(folder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  }
  // What the system says to a file made there.
  const int fd = ::open(QFile::encodeName(project).constData(), O_WRONLY | O_CREAT, 0644);
  const QString refused = QString::fromLocal8Bit(std::strerror(errno));
  ASSERT_LT(fd, 0);

  SeekTo(1000);
  Click(tools()->GetTrimLeftButton());
  ASSERT_TRUE(window_->isWindowModified());
  wt::ModalResponder boxes(30000);
  boxes.ClickButton("OK");  // to save
  boxes.DoWithDialog([](QWidget* box) {
    auto* message = qobject_cast<QMessageBox*>(box);
    if (!message) return static_cast<QDialog*>(box)->reject();  // not the failure
    wt::SaveGrab(wt::Grab(box), "save_failed_before_export", "mainwindow");
    message->button(QMessageBox::Ok)->click();
  });
  // An export dialog would come next: closed, and counted.
  boxes.DoWithDialog([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
  Click(window_->exportButton());  // returns once every box it opened is closed
  ASSERT_EQ(boxes.Texts().size(), 2) << boxes.Texts().join("|").toStdString();
  EXPECT_EQ(boxes.Texts()[0], "The changes you made hasn't been saved.\nDo you want to save your changes?");
  const QString failure = boxes.Texts()[1];
  EXPECT_TRUE(failure.contains(file)) << failure.toStdString();
  EXPECT_TRUE(failure.contains(project + ": " + refused)) << failure.toStdString() << " / " << refused.toStdString();
  EXPECT_EQ(boxes.Titles()[1].toStdString(), window_->windowTitle().section(" - ", -1).toStdString());
  EXPECT_EQ(window_->exportTasksList()->model()->rowCount(), 0);
  EXPECT_TRUE(window_->isWindowModified());
  EXPECT_GT(ApplicationState::Instance().GetCurrentProjectSettings()->getTimelineModel()->trim_start, 900);
}

// The program's own keys work while its export task window has the focus:
// Ctrl+Q there quits.
TEST_F(ControlsWindowTest, QuitFromTheExportTaskWindow) {
  ExportTasksList* list = window_->exportTasksList();
  Click(window_->progressButton());
  ASSERT_TRUE(wt::WaitFor([&] { return list->isVisible(); }));
  list->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(list));
  ASSERT_EQ(QApplication::activeWindow(), list);
  QTest::keyClick(list, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(wt::WaitFor([&] { return !window_->isVisible(); }));
}

// Two of five tasks failed: the corner button says so when all have ended.
TEST_F(ControlsWindowTest, CornerButtonShowsFailedTasks) {
  ExportTasksList* list = window_->exportTasksList();
  QStringList outputs;
  for (int i = 0; i < 5; ++i) {
    auto task = std::make_shared<PersistentExportParam>();
    task->output_path = dir_.path() + QString("/out%1.mp4").arg(i);
    outputs << task->output_path;
    ASSERT_TRUE(list->AddTask(task));
  }
  for (int i = 0; i < 3; ++i) list->SetTaskFinished(outputs[i], ExportTasksList::kComplete, 0, "");
  list->SetTaskFinished(outputs[3], ExportTasksList::kFailed, -1, "Permission denied");
  ProgressButton* button = window_->progressButton();
  // While a task remains the button is the accent colour... unless one
  // failed, which shows at once.
  EXPECT_TRUE(wt::WaitFor([&] { return button->text() == "3/5" && button->failed() == 1; }));
  list->SetTaskFinished(outputs[4], ExportTasksList::kFailed, -1, "No space left on device");
  EXPECT_TRUE(wt::WaitFor([&] { return button->failed() == 2; }));
  EXPECT_EQ(button->text(), "3/5");
  EXPECT_EQ(button->styleSheet(), ProgressButton::failureStyleSheet());
  EXPECT_TRUE(button->toolTip().contains("2 export task(s) failed")) << button->toolTip().toStdString();
  const QImage grab = wt::Grab(button);
  wt::SaveGrab(grab, "progress_button_failed", "mainwindow");
  // Red, not the accent yellow.
  EXPECT_GT(wt::Share(grab, grab.rect(), QColor("#C62828"), 40), 0.3);
  EXPECT_LT(wt::Share(grab, grab.rect(), QColor("#FFD200"), 40), 0.01);

  // Cancelled tasks end too: the rest is not highlighted as running.
  ExportTasksList fresh;
  ProgressButton alone(0, 0);
  QObject::connect(&fresh, &ExportTasksList::exportProgressChanged, &alone, [&](int done, int total, double) {
    alone.SetProgress(done, total, fresh.model()->stoppedCount(), fresh.model()->failedCount());
  });
  auto task = std::make_shared<PersistentExportParam>();
  task->output_path = dir_.path() + "/cancelled.mp4";
  ASSERT_TRUE(fresh.AddTask(task));
  fresh.SetTaskFinished(task->output_path, ExportTasksList::kCanceled, 0, "Cancel");
  EXPECT_TRUE(wt::WaitFor([&] { return alone.text() == "0/1" && alone.styleSheet() == ProgressButton::restingStyleSheet(); }));
}

}  // namespace
}  // namespace atelier

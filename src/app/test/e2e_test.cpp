// The program end to end, as a person uses it: its phases run one after
// another as child processes of this program, each a fresh start of the
// application and its main window in one home shared by all of them, driven
// with QTest through its menus, shortcuts, dialogs and panels. The parent
// makes the footage, records the sound through OpenAL Soft's wave back-end,
// answers the update checks from a loopback HTTPS service and reads the
// exports with ffprobe; grabs of every step go to <build>/screenshots/e2e/.
//
//   open      Open Files with the file dialog: a camera video, a camera
//             photo and a plain JPEG listed; the video's tile is its
//             panorama; the JPEG previews with Export disabled
//   preview   the video previewed: a whole panorama on screen, held still
//             through the camera's turns, its two tones in the sound
//   capture   Capture Mode: keyframes at 1.0 s and 2.5 s (Ctrl+K), the view
//             dragged between them, the window marked modified, saved
//   export    Ctrl+B at width 640 runs to Done, a flat view along the
//             keyframes; a full-size export stopped; one whose folder
//             became a file ends as an error row
//   killed    a keyframe more, killed once its auto-saved copy is written
//             (the settings phase restores it)
//   settings  geometry, Loop Playback, Max Task Thread and the update
//             dialog's start-up check changed, then a normal close
//   restart   the changes held, no update request at start, the footage in
//             Recent Files
//
// Each phase prints the largest gap of a GUI-thread timer during the import,
// the preparation and the export: long work stays off the GUI thread.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kor_test/bgr_image.h"
#include "ffprobe_entries.h"
#include "app/atelier_app.h"
#include "app/export_scheduler.h"
#include "app/korvani_atelier.h"
#include "app/startup.h"
#include "app/update_checker.h"
#include "generator/generator.h"
#include "generator/truth.h"
#include "kor_test/shell.h"
#include "test/support/tone_meter.h"
#include "models/export_task_model.h"
#include "Renderer/HybridRender.h"
#include "project/rendering/project_render_delegate.h"
#include "ui_korvani_atelier.h"
#include "models/project_settings.h"
#include "utilities/application_state.h"
#include "utilities/build_info.h"
#include "utilities/path_resolver.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/footage/thumbnail_containers.h"
#include "widgets/kit/custom_button.h"
#include "widgets/kit/item_views.h"
#include "widgets/kit/progress_button.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_switcher.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"
#include "widgets/player/rendering_widget.h"
#include "widgets/testing/private_display.h"
#include "widgets/testing/window_test.h"
#include "widgets/timeline/timeline_panel.h"
#include "widgets/timeline/timeline_quick_widget.h"
#include "update_service.h"

// Readable QStrings in the failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace atelier {
namespace {

namespace wt = atelier::testing;

// ---- what the parent and the phases share ------------------------------------

// The footage, made by the parent in <home>/footage.
constexpr char kVideoName[] = "VID_20260101_120000_00_001.korv";
constexpr char kPhotoName[] = "IMG_20260101_120500_00_002.korp";
constexpr char kJpegName[] = "holiday.jpg";
constexpr int kVideoHeight = 480;
constexpr int kVideoFrames = 120;

QString Home() { return qEnvironmentVariable("HOME"); }
QString FootageFolder() { return Home() + "/footage"; }
QString VideoPath() { return FootageFolder() + "/" + kVideoName; }
QString PhotoPath() { return FootageFolder() + "/" + kPhotoName; }
QString JpegPath() { return FootageFolder() + "/" + kJpegName; }
QString ExportFolder() { return Home() + "/exports"; }
QString WaveFile() { return Home() + "/sound.wav"; }
// Lines the phases hand to the parent (the timer gaps).
QString ReportFile() { return Home() + "/phase_report.txt"; }

void Report(const QString& line) {
  std::printf("e2e: %s\n", qPrintable(line));
  std::fflush(stdout);
  QFile file(ReportFile());
  if (file.open(QIODevice::Append | QIODevice::Text)) file.write((line + "\n").toUtf8());
}

// The keyframes of the capture phase, read back by the export phase: the
// view on screen at each keyframe's time.
QString KeyframeView(int ms) { return Home() + QString("/keyframe_%1.png").arg(ms); }
constexpr int kKeyframeTimes[] = {1000, 2500};
// Written by the phase that gets killed once its auto-saved copy is there:
// the number of keyframes it holds.
QString KilledMarker() { return Home() + "/autosaved_keyframes.txt"; }

int KeyframeCount() {
  const auto project = ApplicationState::Instance().GetCurrentProjectSettings();
  return project ? static_cast<int>(project->getTimelineModel()->recording.GetKeyframes().size()) : -1;
}

using kor_test::BgrOf;

// The share of pixels whose every channel is below 16.
double NearBlackShare(const cv::Mat& bgr) {
  if (bgr.empty()) return 1.0;
  cv::Mat dark;
  cv::inRange(bgr, cv::Scalar(0, 0, 0), cv::Scalar(15, 15, 15), dark);
  return static_cast<double>(cv::countNonZero(dark)) / static_cast<double>(bgr.total());
}

double MeanDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.empty()) return 255.0;
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  const cv::Scalar m = cv::mean(diff);
  return (m[0] + m[1] + m[2]) / 3.0;
}

// The truth panorama of the video's frame `index` at `size`: made large and
// area-reduced, as a small picture of the scene is.
cv::Mat TruthPanorama(int index, cv::Size size, bool stabilized) {
  korv::Truth truth;
  std::string error;
  if (!korv::LoadTruth(VideoPath().toStdString() + ".truth.json", &truth, &error)) {
    ADD_FAILURE() << error;
    return {};
  }
  const cv::Mat scene = cv::imread(truth.scene_path);
  const cv::Mat big = korv::ExpectedPanorama(truth, scene, index, cv::Size(1920, 960), stabilized);
  cv::Mat small;
  cv::resize(big, small, size, 0, 0, cv::INTER_AREA);
  return small;
}

// ---- the sound ------------------------------------------------------------------

using kor_export_test::MedianToneLevel;
using kor_export_test::ReadStereoWave;
using kor_export_test::WaveSound;

// ---- helpers of the phases ----------------------------------------------------------

// A GUI-thread timer of 10 ms: the largest gap between two of its firings
// while a stage runs.
class GapMeter : public QObject {
 public:
  GapMeter() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 now = clock_.elapsed();
      if (last_ >= 0) largest_ = std::max(largest_, now - last_);
      last_ = now;
      ++firings_;
    });
  }
  void Start(const QString& stage) {
    stage_ = stage;
    largest_ = 0;
    firings_ = 0;
    last_ = -1;
    clock_.start();
    timer_.start();
  }
  void Stop() {
    timer_.stop();
    Report(QString("largest GUI-thread timer gap during %1: %2 ms (%3 firings in %4 ms)")
               .arg(stage_)
               .arg(largest_)
               .arg(firings_)
               .arg(clock_.elapsed()));
    EXPECT_GT(firings_, 0) << "the timer never fired during " << stage_.toStdString();
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  QString stage_;
  qint64 last_ = -1;
  qint64 largest_ = 0;
  int firings_ = 0;
};

void Save(QWidget* widget, const QString& name) { wt::SaveGrab(wt::Grab(widget), name, "e2e"); }
void SaveMat(const cv::Mat& image, const QString& name) {
  cv::imwrite((wt::ScreenshotFolder("e2e") + "/" + name + ".png").toStdString(), image);
}

void Click(QWidget* widget, QPoint at = QPoint()) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
}

void DoubleClick(QWidget* widget) {
  const QPoint at = widget->rect().center();
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Replaces a line edit's text by typing, then leaves it with Tab.
void Retype(QLineEdit* edit, const QString& text) {
  edit->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Tab);
}

// Opens the menu bar's menu `menu` with a click and chooses `entry`.
void ChooseMenuEntry(KorvaniAtelier& window, QMenu* menu, const QString& entry) {
  wt::ModalResponder popup;
  popup.TriggerMenuEntry(entry);
  QMenuBar* bar = window.menuBar();
  Click(bar, bar->actionGeometry(menu->menuAction()).center());
  EXPECT_TRUE(wt::WaitFor([&] { return popup.Pending() == 0; })) << entry.toStdString();
  EXPECT_TRUE(popup.Errors().isEmpty()) << popup.Errors().join("; ").toStdString();
}

// The window in front with the keyboard focus, for its shortcuts.
void Activate(KorvaniAtelier& window) {
  window.activateWindow();
  window.raise();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 10000));
}

// The window's tile of `path` in the footage grid.
FootageThumbnailWidget* TileOf(KorvaniAtelier& window, const QString& path) {
  for (FootageThumbnailWidget* tile : window.footagePanel()->Grid()->Tiles()) {
    if (tile->Path() == path) return tile;
  }
  return nullptr;
}

// The window as the program starts it on the footage folder (its command
// line): the three files listed.
struct Session {
  KorvaniAtelier window;
  GapMeter gaps;

  void Show() {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    AtelierApplication::Instance()->SetMainWindow(&window);
  }
  void ImportFootageFolder() {
    gaps.Start("import");
    ASSERT_TRUE(window.SetStartupFootage(FootageFolder()));
    gaps.Stop();
    ASSERT_TRUE(window.footagePanel()->ContainsFootage(VideoPath()));
    // The import previews its first footage.
    gaps.Start("preparation");
    WaitIdle();
    gaps.Stop();
  }
  // Until the window takes input again: the preview the import starts is
  // prepared.
  void WaitIdle() { ASSERT_TRUE(wt::WaitFor([&] { return window.isEnabled() && !window.isBusy(); }, 120000)); }
  PlayerCanvas& canvas() { return *window.playerPanel()->GetCanvas(); }
  PlayerToolBar& tools() { return *window.playerPanel()->GetToolBar(); }
  cv::Mat Shown() { return BgrOf(canvas().GetRenderingWidget()->grabFramebuffer()); }
  // The paused view once it shows one picture steadily: the same picture
  // before and after at least 150 ms, and two frames newly presented by the
  // render thread or the renderer at rest (it draws only what changed).
  // Time alone is not enough: one frame of the software renderer can take
  // longer than any fixed wait, and two grabs within it show the picture
  // from before the change being waited for.
  cv::Mat SettledPicture() {
    int presented = 0;
    QObject counter;
    QObject::connect(canvas().GetRenderingWidget(), &Oryol::OryolWidget::contentUpdate, &counter,
                     [&presented] { ++presented; }, Qt::QueuedConnection);
    const auto* renderer = dynamic_cast<zetrender::HybridRender*>(canvas().GetRenderingWidget()->getRenderer());
    cv::Mat last = Shown();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
      const int before = presented;
      QTest::qWait(150);
      const auto steady = [&] { return presented >= before + 2 || (renderer && renderer->IsResting()); };
      wt::WaitFor(steady, 10000);
      cv::Mat now = Shown();
      const cv::Scalar mean = cv::mean(now);
      if (steady() && mean[0] + mean[1] + mean[2] > 15.0 && MeanDifference(now, last) < 0.5) return now;
      last = now;
    }
    return last;
  }
  // Double-clicks the video's tile and waits for its preview to be ready.
  // `restore`: the answer to the question about an auto-saved copy, which
  // must then come.
  void PreviewVideo(const QString& restore = QString()) {
    if (window.PreviewPathString() == VideoPath()) return;
    FootageThumbnailWidget* tile = TileOf(window, VideoPath());
    ASSERT_NE(tile, nullptr);
    QSignalSpy prepared(&canvas(), &PlayerCanvas::previewPrepared);
    gaps.Start("preparation");
    wt::ModalResponder question;
    if (!restore.isEmpty()) question.ClickButton(restore);
    DoubleClick(tile);
    if (!restore.isEmpty()) {
      EXPECT_EQ(question.Texts().join("|"), "Detected temporary project file.\nDo you want to restore?");
    }
    ASSERT_TRUE(wt::WaitFor([&] { return prepared.count() > 0; }, 120000));
    gaps.Stop();
    ASSERT_TRUE(window.isEnabled());
  }
  void Pause() {
    if (canvas().IsPlaying()) Click(tools().GetPlayButton());
    ASSERT_TRUE(wt::WaitFor([&] { return !canvas().IsPlaying(); }));
  }
  // Capture Mode clicked: the flat view the keyframes steer.
  void EnterCaptureMode() {
    Click(window.playerPanel()->GetSwitcher()->GetCaptureModeButton());
    ASSERT_TRUE(wt::WaitFor([&] { return ApplicationState::Instance().PreviewerMode() == ApplicationState::kCapture; }));
    WaitIdle();
  }
  // The window shown, the footage imported, the video previewed, paused
  // and in Capture Mode.
  void OpenVideoInCaptureMode() {
    Show();
    ImportFootageFolder();
    PreviewVideo();
    Pause();
    EnterCaptureMode();
  }
  // The play head moved to `ms` on the timeline (which also clears its
  // keyframe selection: a drag then turns the view, not a keyframe).
  void SeekTo(int64_t ms) {
    emit window.timelinePanel()->timeline()->positionChanged(ms);
    ASSERT_TRUE(wt::WaitFor([&] { return std::abs(canvas().GetCurrentTime() - ms) <= 40; }, 30000))
        << canvas().GetCurrentTime();
  }
  // A drag across the view, right and a little down.
  void DragView() { wt::DragFromCentre(canvas().GetRenderingWidget()); }
  // Ctrl+K: a keyframe at the play head (the first one brings the base
  // keyframe at the start with it).
  void AddKeyframe() {
    const int before = KeyframeCount();
    const int64_t at = canvas().GetCurrentTime();
    Activate(window);
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_GT(KeyframeCount(), before) << "at " << at << " ms";
    const auto project = ApplicationState::Instance().GetCurrentProjectSettings();
    ASSERT_TRUE(project);
    bool found = false;
    for (const auto& keyframe : project->getTimelineModel()->recording.GetKeyframes())
      found = found || std::abs(static_cast<int64_t>(keyframe->GetTime()) - at) <= 1;
    EXPECT_TRUE(found) << "no keyframe at " << at << " ms";
  }
};

// ---- the phases ---------------------------------------------------------------------

void OpenPhase() {
  Session s;
  s.Show();
  Activate(s.window);
  Save(&s.window, "01_open_empty");
  // Ctrl+O: the three paths typed into the file dialog.
  QStringList seen;
  wt::ModalResponder dialogs(60000);
  dialogs.Do([&](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (!dialog) {
      seen << QString("not a file dialog: ") + widget->metaObject()->className();
      widget->close();
      return;
    }
    seen << dialog->windowTitle();
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) {
      seen << "no name field";
      dialog->reject();
      return;
    }
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (!open) {
      seen << "no Open button";
      dialog->reject();
      return;
    }
    // The dialog opens in the home: the footage folder double-clicked in
    // its list.
    QAbstractItemView* view = nullptr;
    for (auto* candidate : dialog->findChildren<QAbstractItemView*>()) {
      if (candidate->isVisible() && (candidate->objectName() == "listView" || candidate->objectName() == "treeView"))
        view = candidate;
    }
    auto rowOf = [&](const QString& name) {
      if (!view) return QModelIndex();
      for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        if (index.data().toString() == name) return index;
      }
      return QModelIndex();
    };
    if (!wt::WaitFor([&] { return rowOf("footage").isValid(); }, 10000)) {
      seen << "no footage folder listed in " + dialog->directory().path();
      dialog->reject();
      return;
    }
    const QPoint at = view->visualRect(rowOf("footage")).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    if (!wt::WaitFor([&] { return QDir(dialog->directory()) == QDir(FootageFolder()) && rowOf(kJpegName).isValid(); },
                     10000)) {
      seen << "the dialog did not go into the footage folder";
      dialog->reject();
      return;
    }
    // The three files: a click, then Ctrl+clicks.
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    for (const char* file : {kVideoName, kPhotoName, kJpegName}) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(rowOf(file)).center());
      modifiers = Qt::ControlModifier;
    }
    wt::SaveGrab(wt::Grab(dialog), "01_open_dialog", "e2e");
    s.gaps.Start("import");
    Click(open);
    // A dialog still open has refused the names: it goes, and the phase fails.
    QTimer::singleShot(5000, dialog, [dialog, &seen] {
      if (!dialog->isVisible()) return;
      wt::SaveGrab(wt::Grab(dialog), "01_open_dialog_refused", "e2e");
      seen << "the dialog stayed open";
      dialog->reject();
    });
  });
  QTest::keyClick(&s.window, Qt::Key_O, Qt::ControlModifier);
  s.gaps.Stop();
  EXPECT_EQ(seen.join("|"), "Open Files");
  FootageListPanel* panel = s.window.footagePanel();
  for (const QString& path : {VideoPath(), PhotoPath(), JpegPath()})
    EXPECT_TRUE(panel->ContainsFootage(path)) << path.toStdString();
  s.WaitIdle();
  Save(&s.window, "01_open_listed");

  // The video's tile comes to show its first frame's panorama (the grey
  // placeholder until the thumbnail service answers).
  FootageThumbnailWidget* tile = TileOf(s.window, VideoPath());
  ASSERT_NE(tile, nullptr);
  auto tilePsnr = [&] {
    const QImage image = tile->Body()->Image();
    if (image.isNull()) return 0.0;
    const cv::Mat shown = BgrOf(image);
    return cv::PSNR(shown, TruthPanorama(0, shown.size(), true));
  };
  wt::WaitFor([&] { return tilePsnr() >= 20.0; }, 120000);
  const cv::Mat shown = BgrOf(tile->Body()->Image());
  SaveMat(shown, "01_tile");
  SaveMat(TruthPanorama(0, shown.size(), true), "01_tile_truth");
  EXPECT_GE(tilePsnr(), 20.0) << shown.cols << " x " << shown.rows;
  Save(&s.window, "01_open_tiles");

  // The plain JPEG previews, but cannot be exported.
  FootageThumbnailWidget* jpeg = TileOf(s.window, JpegPath());
  ASSERT_NE(jpeg, nullptr);
  QSignalSpy prepared(&s.canvas(), &PlayerCanvas::previewPrepared);
  DoubleClick(jpeg);
  ASSERT_TRUE(wt::WaitFor([&] { return prepared.count() > 0; }, 120000));
  EXPECT_EQ(s.window.PreviewPathString(), JpegPath());
  EXPECT_FALSE(s.window.ui()->action_export->isEnabled());
  EXPECT_FALSE(s.window.exportButton()->isEnabled());
  const cv::Mat photo = s.SettledPicture();
  EXPECT_LT(NearBlackShare(photo), 0.5) << "the photo is drawn";
  Save(&s.window, "01_open_jpeg_previewed");
  s.window.close();
}

void PreviewPhase() {
  Session s;
  s.Show();
  s.ImportFootageFolder();
  s.PreviewVideo();
  ASSERT_TRUE(s.canvas().IsPlaying()) << "a prepared video plays";

  // The raw frame of the file: two lens circles in black corners.
  const QString raw = Home() + "/raw_frame.png";
  int rc = -1;
  kor_test::Shell("ffmpeg -v error -y -i '" + VideoPath().toStdString() + "' -frames:v 1 '" + raw.toStdString() + "'",
                  &rc);
  ASSERT_EQ(rc, 0);
  const double rawDark = NearBlackShare(cv::imread(raw.toStdString()));

  // Two seconds of play: a whole panorama on screen, the two tones heard.
  const size_t heardFrom = ReadStereoWave(WaveFile().toStdString()).left.size();
  ASSERT_TRUE(wt::WaitFor([&] { return s.canvas().GetCurrentTime() >= 2000; }, 60000));
  const cv::Mat playing = s.Shown();
  SaveMat(playing, "02_preview_playing_view");
  Save(&s.window, "02_preview_playing");
  const double viewDark = NearBlackShare(playing);
  Report(QString("near-black share: %1 % of the view, %2 % of the raw frame")
             .arg(viewDark * 100, 0, 'f', 2)
             .arg(rawDark * 100, 0, 'f', 2));
  EXPECT_LT(viewDark, 0.01);
  EXPECT_GT(rawDark, 0.15) << "the raw frame's lens corners";
  const WaveSound sound = ReadStereoWave(WaveFile().toStdString());
  const size_t heardTo = sound.left.size();
  ASSERT_GT(heardTo, heardFrom + 48000) << "a second of sound or more";
  const double left440 = MedianToneLevel(sound.left, heardFrom + 4800, heardTo, 440);
  const double right660 = MedianToneLevel(sound.right, heardFrom + 4800, heardTo, 660);
  EXPECT_GT(left440, 0.05);
  EXPECT_GT(right660, 0.05);
  EXPECT_LT(MedianToneLevel(sound.left, heardFrom + 4800, heardTo, 660), left440 / 10) << "660 Hz is the right channel's";
  EXPECT_LT(MedianToneLevel(sound.right, heardFrom + 4800, heardTo, 440), right660 / 10) << "440 Hz is the left channel's";

  // Paused after a turn of the camera: the view holds the world still.
  s.Pause();
  const cv::Mat paused = s.SettledPicture();
  const auto delegate = s.canvas().GetRenderDelegate();
  ASSERT_TRUE(delegate);
  const int frame = static_cast<int>(std::lround(delegate->GetCurrentFrameTime() * 30.0 / 1000.0));
  ASSERT_GE(frame, 40) << "past the first turn";
  const double world = cv::PSNR(paused, TruthPanorama(frame, paused.size(), true));
  const double camera = cv::PSNR(paused, TruthPanorama(frame, paused.size(), false));
  SaveMat(paused, "02_preview_paused_view");
  Report(QString("paused at frame %1: %2 dB against the world's frame, %3 dB against the camera's")
             .arg(frame)
             .arg(world, 0, 'f', 1)
             .arg(camera, 0, 'f', 1));
  EXPECT_GT(world, camera + 1.0);
  s.window.close();
}

void CapturePhase() {
  Session s;
  s.OpenVideoInCaptureMode();
  EXPECT_FALSE(s.window.isWindowModified());
  // A keyframe at 1.0 s with the view as it comes; one at 2.5 s with the
  // view dragged away first.
  for (int ms : kKeyframeTimes) {
    s.SeekTo(ms);
    if (ms != kKeyframeTimes[0]) {
      const cv::Mat before = s.SettledPicture();
      s.DragView();
      ASSERT_TRUE(wt::WaitFor([&] { return MeanDifference(s.Shown(), before) > 5.0; }, 10000)) << "the drag turns the view";
    }
    s.SettledPicture();
    s.AddKeyframe();
    // The view the keyframe holds, once it shows steadily.
    ASSERT_TRUE(cv::imwrite(KeyframeView(ms).toStdString(), s.SettledPicture()));
    Save(&s.window, QString("03_capture_keyframe_%1").arg(ms));
  }
  EXPECT_TRUE(s.window.isWindowModified());
  EXPECT_TRUE(s.window.windowTitle().contains("[*]")) << s.window.windowTitle().toStdString();
  // Closed with Save at the question: the next phases find the keyframes.
  wt::ModalResponder question;
  question.ClickButton("Save");
  s.window.close();
  EXPECT_EQ(question.Texts().join("|"), "The changes you made hasn't been saved.\nDo you want to save your changes?");
  EXPECT_FALSE(s.window.isVisible());
}

// The status text of the task row of `path`.
QString Status(KorvaniAtelier& window, const QString& path) {
  ExportTasksList* list = window.exportTasksList();
  const int row = list->FindTaskRow(path);
  return row < 0 ? QString() : list->model()->item(row, ExportTaskModel::kStatus)->text();
}

// Ctrl+B with the video export dialog answered by `fill`; the output path
// the dialog proposed (or was given).
QString ExportWithDialog(Session& s, const std::function<void(QWidget*)>& fill, const QString& grab) {
  QString title;
  QString output;
  wt::ModalResponder dialogs(60000);
  dialogs.Do([&](QWidget* dialog) {
    title = dialog->windowTitle();
    fill(dialog);
    output = QDir(dialog->findChild<QLineEdit*>("filePath")->text())
                 .filePath(dialog->findChild<QLineEdit*>("fileName")->text());
    wt::SaveGrab(wt::Grab(dialog), grab, "e2e");
    Click(dialog->findChild<QPushButton*>("videoOkButton"));
  });
  Activate(s.window);
  QTest::keyClick(&s.window, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(title, "Video Export Settings");
  return output;
}

void ExportPhase() {
  Session s;
  // The flat view along the capture phase's keyframes.
  s.OpenVideoInCaptureMode();
  QDir().mkpath(ExportFolder());

  // Width 640 typed: the height follows the view.
  s.gaps.Start("export");
  const QString small = ExportWithDialog(
      s,
      [&](QWidget* dialog) {
        Retype(dialog->findChild<QLineEdit*>("filePath"), ExportFolder());
        Retype(dialog->findChild<QLineEdit*>("fileName"), "small.mp4");
        Retype(dialog->findChild<QLineEdit*>("line_edit_width"), "640");
      },
      "04_export_dialog_640");
  ASSERT_EQ(small, ExportFolder() + "/small.mp4");
  ASSERT_TRUE(wt::WaitFor([&] { return Status(s.window, small) == "Done" || Status(s.window, small).startsWith("Error"); },
                          600000))
      << Status(s.window, small).toStdString();
  s.gaps.Stop();
  EXPECT_EQ(Status(s.window, small), "Done");
  EXPECT_TRUE(wt::WaitFor([&] { return s.window.progressButton()->done() == 1; }, 10000));
  EXPECT_EQ(s.window.progressButton()->done(), 1);
  EXPECT_EQ(s.window.progressButton()->total(), 1);
  Save(s.window.progressButton(), "04_export_progress_button");
  EXPECT_EQ(Probe(small, "stream=codec_name", "v:0"), "h264");
  EXPECT_EQ(Probe(small, "stream=codec_name", "a:0"), "aac");
  // Capture mode proposes the view's 16:9.
  EXPECT_EQ(Probe(small, "stream=width,height", "v:0"), "640\n360");
  const double duration = Probe(small, "format=duration").toDouble();
  EXPECT_NEAR(duration, kVideoFrames / 30.0, 1.0 / 30.0 + 1e-3);
  EXPECT_FALSE(Probe(small, "stream_side_data=side_data_type", "v:0").contains("Spherical")) << "a flat view";
  // The frames at the keyframes' times follow the views they were made with.
  cv::Mat frames[2], views[2];
  for (int i = 0; i < 2; ++i) {
    const int ms = kKeyframeTimes[i];
    const QString png = Home() + QString("/export_%1.png").arg(ms);
    int rc = -1;
    kor_test::Shell("ffmpeg -v error -y -i '" + small.toStdString() + "' -ss " + std::to_string(ms / 1000.0) +
                        " -frames:v 1 '" + png.toStdString() + "'",
                    &rc);
    frames[i] = cv::imread(png.toStdString());
    ASSERT_FALSE(frames[i].empty()) << ms;
    const cv::Mat view = cv::imread(KeyframeView(ms).toStdString());
    ASSERT_FALSE(view.empty()) << "the capture phase's view at " << ms;
    cv::resize(view, views[i], frames[i].size(), 0, 0, cv::INTER_AREA);
    SaveMat(frames[i], QString("04_export_frame_%1").arg(ms));
  }
  EXPECT_GT(MeanDifference(frames[0], frames[1]), 5.0) << "the two keyframes' views differ";
  for (int i = 0; i < 2; ++i) {
    const double own = cv::PSNR(frames[i], views[i]);
    const double other = cv::PSNR(frames[i], views[1 - i]);
    Report(QString("export frame at %1 ms: %2 dB against its keyframe's view, %3 dB against the other's")
               .arg(kKeyframeTimes[i])
               .arg(own, 0, 'f', 1)
               .arg(other, 0, 'f', 1));
    EXPECT_GT(own, other) << kKeyframeTimes[i];
  }

  // A full-size export stopped from the task list: Stop, OK.
  const QString full = ExportWithDialog(
      s,
      [&](QWidget* dialog) {
        Retype(dialog->findChild<QLineEdit*>("filePath"), ExportFolder());
        Retype(dialog->findChild<QLineEdit*>("fileName"), "full.mp4");
      },
      "04_export_dialog_full");
  ExportTasksList* list = s.window.exportTasksList();
  ASSERT_TRUE(wt::WaitFor([&] { return Status(s.window, full).endsWith("%"); }, 120000))
      << Status(s.window, full).toStdString();
  Activate(s.window);
  QTest::keyClick(&s.window, Qt::Key_P, Qt::ControlModifier);  // the task list
  ASSERT_TRUE(wt::WaitFor([&] { return list->isVisible(); }));
  QTest::qWait(1000);  // its slide
  QTableView* table = list->findChild<QTableView*>("exportTasksTable");
  ASSERT_NE(table, nullptr);
  const QModelIndex operation =
      list->proxyModel()->mapFromSource(list->model()->index(list->FindTaskRow(full), ExportTaskModel::kOperation));
  const QPoint stop = list->delegate()->buttonRect(table->visualRect(operation), 1).center();
  {
    wt::ModalResponder question;
    question.ClickButton("OK");
    QTest::mouseMove(table->viewport(), stop);
    Click(table->viewport(), stop);
    EXPECT_EQ(question.Texts(), QStringList{"The task is not finished yet, are you sure you want to cancel?"});
  }
  ASSERT_TRUE(wt::WaitFor([&] { return Status(s.window, full) == "Canceled"; }, 120000))
      << Status(s.window, full).toStdString();
  EXPECT_TRUE(wt::WaitFor([&] { return !s.window.exportScheduler()->HasRunning(); }, 20000)) << "no thread left";
  EXPECT_FALSE(QFileInfo::exists(full));
  wt::SaveGrab(wt::Grab(list), "04_export_canceled", "e2e");

  // A folder that becomes a plain file after the task was queued.
  const QString goneFolder = Home() + "/gone";
  QDir().mkpath(goneFolder);
  const QString gone = ExportWithDialog(
      s,
      [&](QWidget* dialog) {
        Retype(dialog->findChild<QLineEdit*>("filePath"), goneFolder);
        Retype(dialog->findChild<QLineEdit*>("fileName"), "gone.mp4");
        Retype(dialog->findChild<QLineEdit*>("line_edit_width"), "640");
      },
      "04_export_dialog_gone");
  ASSERT_TRUE(QDir(goneFolder).removeRecursively());
  QFile blocker(goneFolder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ASSERT_TRUE(wt::WaitFor([&] { return Status(s.window, gone).startsWith("Error: "); }, 240000))
      << Status(s.window, gone).toStdString();
  EXPECT_TRUE(wt::WaitFor([&] { return !s.window.exportScheduler()->HasRunning(); }, 20000));
  const int row = list->FindTaskRow(gone);
  const QColor colour =
      list->model()->data(list->model()->index(row, ExportTaskModel::kStatus), Qt::ForegroundRole).value<QColor>();
  EXPECT_GT(colour.red(), 150) << colour.name().toStdString();
  EXPECT_LT(colour.green(), 100) << colour.name().toStdString();
  QTest::qWait(300);
  const QImage shown = wt::Grab(list);
  const QModelIndex status =
      list->proxyModel()->mapFromSource(list->model()->index(row, ExportTaskModel::kStatus));
  const QRect cell = table->visualRect(status).translated(table->viewport()->mapTo(list, QPoint()));
  EXPECT_GT(wt::Share(shown, cell, colour, 40), 0.01) << "the error row's status is drawn in red";
  wt::SaveGrab(shown, "04_export_error_row", "e2e");
  list->hide();
  s.window.close();
}

// A keyframe more, then the auto-save's copy: the parent kills this process
// once the marker is written.
void KilledPhase() {
  Session s;
  s.OpenVideoInCaptureMode();
  s.SeekTo(2000);
  s.DragView();
  s.AddKeyframe();
  EXPECT_TRUE(s.window.isWindowModified());
  const QString temp = util::PathResolver::GetPreviewingProjectFile(VideoPath());
  ASSERT_FALSE(temp.isEmpty());
  ASSERT_TRUE(wt::WaitFor([&] { return QFileInfo::exists(temp); }, 60000)) << temp.toStdString();
  QFile marker(KilledMarker());
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.write(QByteArray::number(KeyframeCount()));
  marker.close();
  QTest::qWait(10 * 60 * 1000);  // the SIGKILL comes first
  ADD_FAILURE() << "not killed";
}

// The settings a person changes through the menus and dialogs; the next
// start must find them.
constexpr QRect kGeometry(40, 30, 1300, 900);

void SettingsPhase() {
  Session s;
  s.Show();
  QSignalSpy startupCheck(s.window.updateChecker(), &UpdateChecker::checkFinished);
  s.ImportFootageFolder();
  // The killed phase's keyframe comes back with the auto-saved copy (when
  // that phase ran: KOR_E2E_PHASES may leave it out).
  QFile marker(KilledMarker());
  const bool killed = marker.open(QIODevice::ReadOnly);
  const int autosaved = killed ? marker.readAll().toInt() : 0;
  s.PreviewVideo(killed ? "OK" : "");  // the play commands apply to a video
  s.Pause();
  if (killed) {
    EXPECT_EQ(KeyframeCount(), autosaved);
    EXPECT_TRUE(s.window.isWindowModified());
  }
  ASSERT_TRUE(wt::WaitFor([&] { return startupCheck.count() > 0; }, 60000)) << "the start-up check";

  s.window.setGeometry(kGeometry);
  ASSERT_TRUE(wt::WaitFor([&] { return s.window.geometry() == kGeometry; }));
  Activate(s.window);

  // Play > Loop Playback, from checked to cleared.
  ASSERT_TRUE(s.window.ui()->action_loop_playback->isChecked());
  ChooseMenuEntry(s.window, s.window.ui()->playMenu, s.window.ui()->action_loop_playback->text());
  EXPECT_FALSE(s.window.ui()->action_loop_playback->isChecked());

  // Preferences: its second page, Max Task Thread 2, OK.
  {
    wt::ModalResponder dialogs(30000);
    dialogs.Do([&](QWidget* dialog) {
      auto* pages = dialog->findChild<QListWidget*>("codecSettingPagesList");
      auto* count = dialog->findChild<QSpinBox*>("exporterCountSpinBox");
      if (!pages || !count) {
        dialog->close();
        return;
      }
      QListWidgetItem* misc = pages->item(1);
      QTest::mouseClick(pages->viewport(), Qt::LeftButton, {}, pages->visualItemRect(misc).center());
      count->setFocus();
      QTest::keyClick(count, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(count, "2");
      wt::SaveGrab(wt::Grab(dialog), "06_settings_preferences", "e2e");
      Click(dialog->findChild<QPushButton*>("settingsOkButton"));
    });
    QTest::keyClick(&s.window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dialogs.Answered(), 1);
  }
  EXPECT_EQ(WorkspaceSettings::Instance().GetMaxExporterThread(), 2);

  // Help > Check Updates: the service has 3.5.0; the notice's start-up
  // check cleared, Later.
  {
    QSignalSpy finished(s.window.updateChecker(), &UpdateChecker::checkFinished);
    ChooseMenuEntry(s.window, s.window.ui()->helpMenu, s.window.ui()->action_check_updates->text());
    // Queued once the menu is gone: a responder takes popups too.
    wt::ModalResponder notice(60000);
    QString title;
    notice.Do([&](QWidget* dialog) {
      title = dialog->windowTitle();
      auto* check = dialog->findChild<QCheckBox*>("checkOnStartup");
      if (check && check->isChecked()) Click(check);
      wt::SaveGrab(wt::Grab(dialog), "06_settings_update_notice", "e2e");
      if (auto* later = dialog->findChild<QPushButton*>("laterButton")) {
        Click(later);
      } else {
        dialog->close();
      }
    });
    ASSERT_TRUE(wt::WaitFor([&] { return finished.count() > 0; }, 60000));
    EXPECT_EQ(title, "Updates Available");
  }
  EXPECT_FALSE(WorkspaceSettings::Instance().GetCheckUpdatesOnStartup());
  Save(&s.window, "06_settings_changed");
  wt::ModalResponder question;
  if (s.window.isWindowModified()) question.ClickButton("Save");
  s.window.close();
  EXPECT_FALSE(s.window.isVisible()) << "the close was accepted";
}

void RestartPhase() {
  Session s;
  s.Show();
  QTest::qWait(3000);  // a start-up check would have asked by now
  EXPECT_EQ(s.window.geometry(), kGeometry);
  EXPECT_FALSE(s.window.ui()->action_loop_playback->isChecked());
  EXPECT_EQ(WorkspaceSettings::Instance().GetMaxExporterThread(), 2);
  EXPECT_FALSE(WorkspaceSettings::Instance().GetCheckUpdatesOnStartup());
  // File > Recent Files lists the footage (the folder of the command line
  // and the first file of Open Files).
  QStringList recent;
  for (QAction* action : s.window.recentFilesMenu()->actions()) recent << action->text();
  EXPECT_TRUE(s.window.recentFilesMenu()->isEnabled());
  EXPECT_TRUE(recent.contains(FootageFolder()) && recent.contains(VideoPath())) << recent.join("|").toStdString();
  Save(&s.window, "07_restart");
  s.window.close();
}

struct Phase {
  const char* name;
  void (*run)();
};
const Phase kPhases[] = {
    {"open", OpenPhase},     {"preview", PreviewPhase},   {"capture", CapturePhase}, {"export", ExportPhase},
    {"killed", KilledPhase}, {"settings", SettingsPhase}, {"restart", RestartPhase},
};

// ---- the parent ------------------------------------------------------------------------

using update_test::Release;

// The footage of every phase: a 4 s camera video turning in steps, a
// camera photo and a plain JPEG.
void MakeFootage(const QString& folder) {
  QDir().mkpath(folder);
  korv::GeneratorOptions video;
  video.out = (folder + "/" + kVideoName).toStdString();
  video.height = kVideoHeight;
  video.frames = kVideoFrames;
  video.rotation.kind = korv::RotationKind::kSteps;
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(video, &result)) << result.error;
  korv::GeneratorOptions photo;
  photo.out = (folder + "/" + kPhotoName).toStdString();
  photo.kind = korv::FileKind::kPhoto;
  photo.height = kVideoHeight;
  photo.truth = false;
  ASSERT_TRUE(korv::Generate(photo, &result)) << result.error;
  QImage jpeg(640, 480, QImage::Format_RGB32);
  jpeg.fill(QColor(70, 130, 180));
  for (int y = 0; y < jpeg.height(); y += 40) {
    for (int x = (y / 40 % 2) * 40; x < jpeg.width(); x += 80) {
      for (int dy = 0; dy < 40; ++dy)
        for (int dx = 0; dx < 40 && x + dx < jpeg.width(); ++dx) jpeg.setPixelColor(x + dx, y + dy, QColor(240, 200, 60));
    }
  }
  ASSERT_TRUE(jpeg.save(folder + "/" + kJpegName, "JPEG", 90));
}

TEST(AtelierEndToEnd, MainFlow) {
  // The export dialog's folder field takes word characters only: the home
  // lies where its path can be typed there.
  const QRegularExpression typeable("(/\\w+)+");
  QString base = "/tmp";
  for (const QString& candidate : {qEnvironmentVariable("TEST_TMPDIR"), QDir::tempPath()}) {
    if (typeable.match(candidate).capturedLength() == candidate.size() && !candidate.isEmpty()) {
      base = candidate;
      break;
    }
  }
  QTemporaryDir home(base + "/e2e_XXXXXX");
  ASSERT_TRUE(home.isValid());
  for (const char* folder : {"/config", "/data", "/cache"}) QDir().mkpath(home.path() + folder);
  {
    const QByteArray old = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    MakeFootage(FootageFolder());
    qputenv("HOME", old);
  }
  if (HasFatalFailure()) return;

  // The service's authority and certificate.
  const QString tls = home.path() + "/tls";
  QDir().mkpath(tls);
  std::string tlsError;
  ASSERT_TRUE(update_test::MakeCertificates(tls, &tlsError)) << tlsError;
  update_test::UpdateService service(tls);
  service.Serve(Release(build_info::kVersion));

  // OpenAL Soft writes the sound into a wave file.
  const QString conf = home.path() + "/alsoft.conf";
  {
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write(("[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 48000\n[wave]\nfile = " +
                home.path() + "/sound.wav\n")
                   .toUtf8());
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.path() + "/config");
  env.insert("XDG_DATA_HOME", home.path() + "/data");
  env.insert("XDG_CACHE_HOME", home.path() + "/cache");
  env.insert("ALSOFT_DRIVERS", "wave");
  env.insert("ALSOFT_CONF", conf);
  env.insert("KOR_UPDATE_SERVER", service.Address());
  env.insert("KOR_E2E_CA", tls + "/ca.pem");
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("QT_QPA_PLATFORMTHEME");
  env.remove("XDG_CURRENT_DESKTOP");

  const QString program = QCoreApplication::applicationFilePath();
  // KOR_E2E_PHASES="open,export" runs only those (when working on them).
  const QStringList only = qEnvironmentVariable("KOR_E2E_PHASES").split(',', Qt::SkipEmptyParts);
  for (const Phase& phase : kPhases) {
    if (!only.isEmpty() && !only.contains(phase.name)) continue;
    SCOPED_TRACE(phase.name);
    if (std::string(phase.name) == "settings") {
      // Its start-up check hears of no newer release; the Help menu's of 3.5.0.
      service.ServeInTurn({Release(build_info::kVersion)});
      service.Serve(Release("3.5.0"));
    }
    const size_t requestsBefore = service.Requests().size();
    QProcess child;
    QProcessEnvironment phaseEnv = env;
    phaseEnv.insert("KOR_E2E_PHASE", phase.name);
    if (std::string(phase.name) == "killed") phaseEnv.insert("KOR_AUTOSAVE_INTERVAL_MS", "2000");
    child.setProcessEnvironment(phaseEnv);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    std::printf("e2e: phase %s\n", phase.name);
    std::fflush(stdout);
    QElapsedTimer took;
    took.start();
    child.start(program, {"--gtest_color=no"});
    ASSERT_TRUE(child.waitForStarted(30000));
    if (std::string(phase.name) == "killed") {
      // SIGKILL once its auto-saved copy is on disk.
      const QString marker = home.path() + "/autosaved_keyframes.txt";
      for (int i = 0; i < 3000 && !QFileInfo::exists(marker) && child.state() == QProcess::Running; ++i)
        child.waitForFinished(100);
      EXPECT_TRUE(QFileInfo::exists(marker)) << "the auto-saved copy";
      ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
      EXPECT_TRUE(child.waitForFinished(60000));
      EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
      if (HasFailure()) break;
      continue;
    }
    const bool ended = child.waitForFinished(8 * 60 * 1000);
    if (!ended) {
      child.kill();
      child.waitForFinished(10000);
    }
    std::printf("e2e: phase %s took %.1f s\n", phase.name, took.elapsed() / 1000.0);
    EXPECT_TRUE(ended) << phase.name << " did not end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << phase.name;
    EXPECT_EQ(child.exitCode(), 0) << phase.name;
    if (std::string(phase.name) == "restart") {
      EXPECT_EQ(service.Requests().size(), requestsBefore) << "the start sent no update request";
    } else if (std::string(phase.name) == "settings") {
      EXPECT_EQ(service.Requests().size(), requestsBefore + 2) << "the start-up check and the menu's";
    }
    if (HasFailure()) break;  // the next phases build on this one
  }
  QFile report(home.path() + "/phase_report.txt");
  if (report.open(QIODevice::ReadOnly)) std::printf("e2e: the phases' figures:\n%s", report.readAll().constData());
}

// ---- a phase's process -------------------------------------------------------------------

// The application brought up as the program's main() does, but for the
// crash handler (a crash is this test's to report) and the system proxy
// (the update service is on loopback), with the test's certificate
// authority trusted for the update service.
int RunPhase(int argc, char** argv, const QString& name) {
  const Phase* phase = nullptr;
  for (const Phase& p : kPhases) {
    if (name == p.name) phase = &p;
  }
  if (!phase) {
    std::fprintf(stderr, "no phase %s\n", qPrintable(name));
    return 2;
  }
  PrepareProcess();
  AtelierApplication app(argc, argv);
  SetUpApplication(app, {/*crashHandler=*/false, /*systemProxy=*/false});
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setCaCertificates(ssl.caCertificates() + QSslCertificate::fromPath(qEnvironmentVariable("KOR_E2E_CA")));
  QSslConfiguration::setDefaultConfiguration(ssl);

  ::testing::RegisterTest("AtelierEndToEndPhase", phase->name, nullptr, nullptr, __FILE__, __LINE__,
                          [phase]() -> ::testing::Test* {
                            struct Run : ::testing::Test {
                              explicit Run(void (*f)()) : f_(f) {}
                              void TestBody() override { f_(); }
                              void (*f_)();
                            };
                            return new Run(phase->run);
                          });
  ::testing::GTEST_FLAG(filter) = std::string("AtelierEndToEndPhase.") + phase->name;
  return RUN_ALL_TESTS();
}

}  // namespace
}  // namespace atelier

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const QString phase = qEnvironmentVariable("KOR_E2E_PHASE");
  if (!phase.isEmpty()) return atelier::RunPhase(argc, argv, phase);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // The phases draw on an X server of this test's own.
  QCoreApplication app(argc, argv);
  atelier::testing::PrivateDisplay display;
  return RUN_ALL_TESTS();
}

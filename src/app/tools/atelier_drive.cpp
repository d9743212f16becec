// Runs the program's main job unattended, in this process, as a user would:
//
//   atelier_drive [--capture] OUT.mp4 FOOTAGE
//
// builds the real application object and main window, imports FOOTAGE (as
// the program's start-up argument does), waits for its tile and its
// preview, with --capture clicks the player's capture-mode button (the
// reframed view) and waits for the mode, plays 1 s, saves OUT.window.png (the window) and OUT.player.png
// (the player's framebuffer), opens the export dialog with Ctrl+B, types
// OUT's folder (a folder the entry refuses typed is picked with the
// dialog's folder button) and name, the proposed size, codec and bitrate
// kept, OK, follows the export's task row to its end and closes the window.
//
// One line per step on stdout, "done: OUT W×H D s" last. Exit codes: 0 the
// row is Done and OUT is there; 3 the job stopped (a message box, whose
// text goes to stderr and which is closed; nothing imported; the row ended
// Canceled or with an error); 4 a step took longer than KOR_DRIVE_TIMEOUT_S
// seconds (600 by default; the step is named on stderr); 2 bad arguments.

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

extern "C" {
#include <libavformat/avformat.h>
}

#include "app/atelier_app.h"
#include "app/korvani_atelier.h"
#include "app/startup.h"
#include "app/tools/drive_kit.h"
#include "project/rendering/project_render_delegate.h"
#include "ui_korvani_atelier.h"
#include "utilities/path_resolver.h"
#include "widgets/dialogs/resolution_editor.h"
#include "widgets/dialogs/video_export_settings.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/footage/footage_thumbnail.h"
#include "widgets/footage/thumbnail_containers.h"
#include "widgets/kit/custom_button.h"
#include "widgets/player/player_canvas.h"
#include "widgets/player/player_switcher.h"
#include "widgets/player/player_tool_bar.h"
#include "widgets/player/player_widget.h"

namespace {

using namespace atelier;

enum ExitCode { kDone = 0, kBadArguments = 2, kStopped = 3, kTimedOut = 4 };
constexpr int kDefaultStepSeconds = 600;
const char kTimes[] = "\u00d7";  // the "x" of "1920×960"

// The step lines and the reasons keep the process's first stdout and
// stderr. Everything else the libraries print (the program's console log
// among it) goes to a file of its own: held in an unnamed file until the
// application's names say where the log folder is.
FILE* g_steps = stdout;
FILE* g_reasons = stderr;
FILE* g_early_console = nullptr;

void KeepOwnStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (FILE* steps = fdopen(dup(STDOUT_FILENO), "w")) g_steps = steps;
  if (FILE* reasons = fdopen(dup(STDERR_FILENO), "w")) g_reasons = reasons;
  g_early_console = std::tmpfile();
  const int target = g_early_console ? fileno(g_early_console) : STDERR_FILENO;
  dup2(target, STDOUT_FILENO);
  if (g_early_console) dup2(target, STDERR_FILENO);
}

// Sends the libraries' console output, what came so far included, to
// `path` (appended); false, with the early output on stderr, when it
// cannot be opened.
bool SendConsoleTo(const QString& path) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int fd = open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int target = fd >= 0 ? fd : fileno(g_reasons);
  if (g_early_console) {
    std::rewind(g_early_console);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, g_early_console)) > 0) {
      if (write(target, buffer, n) < 0) break;
    }
  }
  dup2(target, STDOUT_FILENO);
  dup2(target, STDERR_FILENO);
  if (fd >= 0) close(fd);
  if (g_early_console) std::fclose(g_early_console);
  g_early_console = nullptr;
  return fd >= 0;
}

void Say(const QString& line) {
  std::fputs((line + '\n').toUtf8().constData(), g_steps);
  std::fflush(g_steps);
}

void Complain(const QString& line) {
  std::fputs((line + '\n').toUtf8().constData(), g_reasons);
  std::fflush(g_reasons);
}

QString Size(int width, int height) { return QString::number(width) + QString::fromUtf8(kTimes) + QString::number(height); }

// Ends the process with exit code 4 when one step outlasts its limit, even
// while the GUI thread is stuck.
class Watchdog {
 public:
  explicit Watchdog(int seconds) : seconds_(seconds), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // A new step begins, with a limit of its own.
  void Step(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    step_ = name;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
    wake_.notify_all();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (step_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto deadline = deadline_;
      if (wake_.wait_until(lock, deadline, [&] { return stop_ || deadline_ != deadline; })) continue;
      std::fflush(g_steps);
      std::fprintf(g_reasons, "timeout: the step \"%s\" took longer than %d s\n", step_.c_str(), seconds_);
      std::fflush(g_reasons);
      _exit(kTimedOut);
    }
  }

  const int seconds_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string step_;
  std::chrono::steady_clock::time_point deadline_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is set
};

// The size and duration of a written video, as its container says.
bool ProbeVideo(const QString& path, int* width, int* height, double* seconds) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0) return false;
  bool found = false;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
      const AVStream* stream = format->streams[video];
      *width = stream->codecpar->width;
      *height = stream->codecpar->height;
      *seconds = format->duration != AV_NOPTS_VALUE ? format->duration / double(AV_TIME_BASE)
                                                     : stream->duration * av_q2d(stream->time_base);
      found = true;
    }
  }
  avformat_close_input(&format);
  return found;
}

bool SavePicture(const QImage& image, const QString& path) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

template <class T>
T* VisibleTopLevel() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* widget = qobject_cast<T*>(top); widget && widget->isVisible()) return widget;
  }
  return nullptr;
}

class Drive {
 public:
  Drive(const QString& output, const QString& footage, bool capture, int stepSeconds)
      : output_(output), footage_(footage), capture_(capture), watchdog_(stepSeconds) {}

  int Run();

 private:
  // Waits for `done` within the current step; false once the job stopped.
  bool Await(const std::function<bool()>& done) {
    drive::WaitFor([&] { return stopped_ || done(); }, std::numeric_limits<int>::max());
    return !stopped_;
  }
  void Step(const char* name) { watchdog_.Step(name); }
  void Stop(const QString& reason) {
    if (stopped_) return;
    stopped_ = true;
    Complain("stopped: " + reason);
  }
  void OnBox(QMessageBox* box);
  bool ShowWindow();
  bool Import();
  bool Preview();
  bool CaptureMode();
  bool Play();
  bool SavePictures();
  bool ExportDialog();
  void FillExportDialog(VideoExportSettings* dialog);
  // The folder entry takes typed folders of word characters only; any
  // other folder is picked with the dialog's folder button, set into the
  // folder chooser's name entry.
  static bool TypesInto(QLineEdit* entry, const QString& text);
  static bool TypeFolder(QLineEdit* entry, const QString& folder);
  static bool ChooseFolder(VideoExportSettings* dialog, const QString& folder);
  bool FollowExport();
  void CloseWindow();
  QString PictureFor(const char* kind) const {
    QString base = output_;
    base.chop(QStringLiteral(".mp4").size());
    return base + '.' + kind + ".png";
  }

  const QString output_;   // absolute
  const QString footage_;  // absolute
  const bool capture_;     // export the reframed view of capture mode
  Watchdog watchdog_;
  KorvaniAtelier* window_ = nullptr;
  std::unique_ptr<drive::PreviewWatch> preview_;
  bool stopped_ = false;
  bool closing_ = false;
  bool dialogSeen_ = false;
};

void Drive::OnBox(QMessageBox* box) {
  const QString text = drive::Describe(box);
  if (!closing_) {
    Complain("message box: " + text);
    Stop("a message box came up");
    drive::Dismiss(box);
    return;
  }
  // At the close nothing is kept that the job did not write.
  Complain("message box at the close: " + text);
  for (const char* answer : {"Discard", "Don't Save", "No"}) {
    if (drive::PressButton(box, answer)) return;
  }
  drive::Dismiss(box);
}

bool Drive::ShowWindow() {
  Step("window");
  window_->show();
  if (!Await([&] { return window_->windowHandle() && window_->windowHandle()->isExposed(); })) return false;
  Say("window: shown " + Size(window_->width(), window_->height()));
  return true;
}

bool Drive::Import() {
  Step("import");
  preview_ = std::make_unique<drive::PreviewWatch>(*window_);
  if (!window_->SetStartupFootage(footage_)) {
    const QString why = window_->statusBar()->currentMessage();
    Stop("nothing imported from " + footage_ + (why.isEmpty() ? QString() : " (" + why + ")"));
    return false;
  }
  if (stopped_) return false;
  Say("import: " + footage_ + " listed");

  Step("tile");
  if (!Await([&] { return drive::ShownTile(*window_, footage_) != nullptr; })) return false;
  const QImage thumbnail = drive::ShownTile(*window_, footage_)->Body()->Image();
  Say("tile: thumbnail " + Size(thumbnail.width(), thumbnail.height()));
  return true;
}

bool Drive::Preview() {
  Step("preview");
  PlayerCanvas* canvas = window_->playerPanel()->GetCanvas();
  if (!Await([&] { return preview_->prepared() > 0 && window_->isEnabled() && window_->ui()->action_export->isEnabled(); }))
    return false;
  Say("preview: prepared, " + QString::number(canvas->GetDuration() / 1000.0, 'f', 3) + " s");
  return true;
}

bool Drive::CaptureMode() {
  Step("capture mode");
  PlayerSwitcher* switcher = window_->playerPanel()->GetSwitcher();
  QPushButton* button = switcher ? switcher->GetCaptureModeButton() : nullptr;
  if (!button || !button->isVisible() || !button->isEnabled()) {
    Stop("the player shows no capture-mode button to click");
    return false;
  }
  // A file without capture mode answers with a message box, which stops the job.
  QTest::mouseClick(button, Qt::LeftButton);
  if (!Await([&] { return switcher->GetPreviewerMode() == 1; })) return false;
  Say("capture mode: the capture-mode button clicked, the reframed view shown");
  return true;
}

bool Drive::Play() {
  Step("play");
  PlayerCanvas* canvas = window_->playerPanel()->GetCanvas();
  CustomButton* play = window_->playerPanel()->GetToolBar()->GetPlayButton();
  if (!canvas->IsPlaying()) QTest::mouseClick(play, Qt::LeftButton);
  if (!Await([&] { return canvas->IsPlaying(); })) return false;
  // 1 s of play time (a loop back to the start counts on).
  int64_t last = canvas->GetCurrentTime(), played = 0;
  if (!Await([&] {
        const int64_t now = canvas->GetCurrentTime();
        if (now > last) played += now - last;
        last = now;
        return played >= 1000;
      }))
    return false;
  QTest::mouseClick(play, Qt::LeftButton);
  if (!Await([&] { return !canvas->IsPlaying(); })) return false;
  const auto delegate = canvas->GetRenderDelegate();
  Say("play: 1 s played, paused at " + QString::number(delegate ? delegate->GetCurrentFrameTime() : canvas->GetCurrentTime()) +
      " ms");
  return true;
}

bool Drive::SavePictures() {
  Step("pictures");
  // The paused view once it shows one picture steadily.
  QImage previous, shown;
  if (!Await([&] {
        shown = drive::PlayerFramebuffer(*window_);
        const bool settled = drive::IsDrawn(shown) && drive::MeanDifference(shown, previous) < 0.5;
        previous = shown;
        if (!settled) drive::WaitFor([] { return false; }, 150);
        return settled;
      }))
    return false;
  QDir().mkpath(QFileInfo(output_).path());
  const QString windowPicture = PictureFor("window"), playerPicture = PictureFor("player");
  if (!SavePicture(window_->grab().toImage(), windowPicture)) {
    Stop("cannot write " + windowPicture);
    return false;
  }
  Say("window picture: " + windowPicture);
  if (!SavePicture(shown, playerPicture)) {
    Stop("cannot write " + playerPicture);
    return false;
  }
  Say("player picture: " + playerPicture + " " + Size(shown.width(), shown.height()));
  return true;
}

void Drive::FillExportDialog(VideoExportSettings* dialog) {
  auto* editor = dialog->findChild<::ResolutionEditor*>("resolution_editor");
  auto* bitrate = dialog->findChild<QSlider*>("bitrateSlider");
  auto* codec = dialog->findChild<QComboBox*>("encodingFormatCombo");
  auto* folder = dialog->findChild<QLineEdit*>("filePath");
  auto* name = dialog->findChild<QLineEdit*>("fileName");
  auto* ok = dialog->findChild<QPushButton*>("videoOkButton");
  if (!editor || !bitrate || !codec || !folder || !name || !ok) {
    Stop("the export dialog lacks its entries");
    dialog->reject();
    return;
  }
  const QString wantFolder = QFileInfo(output_).path(), wantName = QFileInfo(output_).fileName();
  // The name first: the folder chooser, when it is needed, takes the focus.
  name->setFocus(Qt::OtherFocusReason);
  name->selectAll();
  QTest::keyClicks(name, wantName);
  const bool typed = TypesInto(folder, wantFolder);
  const bool entered = typed ? TypeFolder(folder, wantFolder) : ChooseFolder(dialog, wantFolder);
  for (auto [edit, text] : {std::make_pair(folder, wantFolder), std::make_pair(name, wantName)}) {
    if (!entered || QDir::cleanPath(edit->text()) != text) {
      Stop("the export dialog took \"" + edit->text() + "\" for \"" + text + "\"");
      dialog->reject();
      return;
    }
  }
  Say("export dialog: " + Size(editor->Width(), editor->Height()) + ", " + codec->currentText() + ", " +
      QString::number(bitrate->value()) + " Mbps kept; " + wantFolder + (typed ? " typed" : " chosen") + ", " +
      wantName + " typed");
  QTest::mouseClick(ok, Qt::LeftButton);
}

bool Drive::TypesInto(QLineEdit* entry, const QString& text) {
  QString probe = text;
  int at = 0;
  return !entry->validator() || entry->validator()->validate(probe, at) == QValidator::Acceptable;
}

bool Drive::TypeFolder(QLineEdit* entry, const QString& folder) {
  entry->setFocus(Qt::OtherFocusReason);
  entry->selectAll();
  QTest::keyClicks(entry, folder);
  return entry->text() == folder;
}

bool Drive::ChooseFolder(VideoExportSettings* dialog, const QString& folder) {
  auto* choose = dialog->findChild<QPushButton*>("changeVideoDirectory");
  if (!choose) return false;
  QDir().mkpath(folder);  // the chooser picks existing folders
  // The chooser runs modally inside the button's handler.
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* chooser = VisibleTopLevel<QFileDialog>();
    if (!chooser) return;
    poll.stop();
    // The chooser lists folders in the background and its completer pops up
    // over the entry while keys arrive, so keystrokes could end as a part of
    // the path: the folder is opened and its path set whole, then accepted.
    chooser->setDirectory(folder);
    if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit")) name->setText(folder);
    static_cast<QDialog*>(chooser)->accept();
  });
  poll.start();
  QTest::mouseClick(choose, Qt::LeftButton);
  return true;
}

bool Drive::ExportDialog() {
  Step("export dialog");
  // Shortcuts reach the active window only; the import's dialog took the
  // activation away for a while.
  window_->activateWindow();
  if (!Await([&] { return QApplication::activeWindow() == window_; })) return false;
  // The dialog runs modally inside the shortcut's handler: it is worked
  // from this timer.
  QTimer poll;
  poll.setInterval(50);
  bool filled = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = VisibleTopLevel<VideoExportSettings>();
    if (!dialog) return;
    dialogSeen_ = true;
    if (stopped_) {
      dialog->reject();
    } else if (!filled) {
      filled = true;
      FillExportDialog(dialog);
    }
  });
  poll.start();
  QTest::keyClick(window_, Qt::Key_B, Qt::ControlModifier);
  poll.stop();
  if (stopped_) return false;
  if (!dialogSeen_) {
    Stop("Ctrl+B opened no export dialog");
    return false;
  }
  return true;
}

bool Drive::FollowExport() {
  Step("export");
  if (!Await([&] { return drive::TaskRowOf(*window_, output_).state != drive::TaskRow::kMissing; })) return false;
  Say("export: queued " + output_);
  if (!Await([&] { return drive::TaskRowOf(*window_, output_).state >= drive::TaskRow::kExporting; })) return false;
  if (!drive::TaskRowOf(*window_, output_).ended()) Say("export: running");
  if (!Await([&] { return drive::TaskRowOf(*window_, output_).ended(); })) return false;
  const drive::TaskRow row = drive::TaskRowOf(*window_, output_);
  if (row.state != drive::TaskRow::kDone) {
    Stop("the export ended \"" + row.status + "\"");
    return false;
  }
  if (!QFileInfo(output_).isFile()) {
    Stop("the export's row says Done, but " + output_ + " is not there");
    return false;
  }
  Say("export: " + row.status);
  return true;
}

void Drive::CloseWindow() {
  Step("close");
  closing_ = true;
  // Dialogs left open by a stopped job first.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible() && !qobject_cast<QMessageBox*>(top))
      dialog->reject();
  }
  window_->close();
  drive::WaitFor([&] { return !window_->isVisible(); }, std::numeric_limits<int>::max());
  Say("close: window closed");
}

int Drive::Run() {
  KorvaniAtelier window;
  window_ = &window;
  AtelierApplication::Instance()->SetMainWindow(&window);
  drive::BoxWatcher boxes([this](QMessageBox* box) { OnBox(box); });
  const bool done = ShowWindow() && Import() && Preview() && (!capture_ || CaptureMode()) && Play() &&
                    SavePictures() && ExportDialog() && FollowExport();
  CloseWindow();
  preview_.reset();
  if (!done) return stopped_ ? kStopped : kTimedOut;
  int width = 0, height = 0;
  double seconds = 0;
  if (!ProbeVideo(output_, &width, &height, &seconds)) {
    Complain("stopped: " + output_ + " cannot be read back");
    return kStopped;
  }
  Say("done: " + output_ + " " + Size(width, height) + " " + QString::number(seconds, 'f', 3) + " s");
  return kDone;
}

int Usage(const QString& why) {
  Complain("atelier_drive: " + why);
  Complain("usage: atelier_drive [--capture] OUT.mp4 FOOTAGE   (--capture: export capture mode's reframed view; "
           "KOR_DRIVE_TIMEOUT_S: seconds a step may take, 600)");
  return kBadArguments;
}

}  // namespace

int main(int argc, char** argv) {
  const bool capture = argc > 1 && std::string(argv[1]) == "--capture";
  const int first = capture ? 2 : 1;
  if (argc - first != 2) return Usage("two arguments are needed after the options");
  if (argv[first][0] == '-' && argv[first][1] == '-') return Usage(QString("no such option: ") + argv[first]);
  const QString output = QFileInfo(QString::fromLocal8Bit(argv[first])).absoluteFilePath();
  const QString footage = QFileInfo(QString::fromLocal8Bit(argv[first + 1])).absoluteFilePath();
  if (!output.endsWith(QStringLiteral(".mp4"))) return Usage("the output must be an .mp4 file: " + output);
  if (!QFileInfo(footage).exists()) return Usage("no such footage: " + footage);
  int stepSeconds = kDefaultStepSeconds;
  if (const char* limit = std::getenv("KOR_DRIVE_TIMEOUT_S"); limit && *limit) {
    const std::string text(limit);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), stepSeconds);
    if (error != std::errc() || end != text.data() + text.size() || stepSeconds <= 0)
      return Usage("KOR_DRIVE_TIMEOUT_S is not a number of seconds: " + QString::fromStdString(text));
  }
  KeepOwnStreams();
  PrepareProcess();
  // Qt's own file dialogs, which can be worked from inside (the folder
  // chooser of the export dialog).
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  int appArgc = 1;
  AtelierApplication app(appArgc, argv);
  SetUpApplication(app);
  const QString console = QFileInfo(util::PathResolver::GetLogFilePath()).path() + "/atelier_drive_console.log";
  Say("start: " + footage + " to " + output + (SendConsoleTo(console) ? "; console output in " + console : QString()));
  return Drive(output, footage, capture, stepSeconds).Run();
}

// The main window's export queue end to end: a video dialog's task runs
// through the scheduler into a real export that ffprobe reads, a plain file
// in place of the output folder ends as an error row, and the overall
// progress reaches the corner button and the task bar.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include "ffprobe_entries.h"
#include "app/export_scheduler.h"
#include "app/korvani_atelier.h"
#include "app/taskbar_progress.h"
#include "generator/generator.h"
#include "generator/truth.h"
#include "models/export_task_model.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/source_group.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/dialogs/video_export_settings.h"
#include "widgets/kit/progress_button.h"
#include "widgets/testing/window_test.h"
#include "ui_korvani_atelier.h"
#include "window_state_test.h"
#include <QAction>
#include <QImage>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace atelier {
namespace {

namespace wt = atelier::testing;

// An export that runs until it is cancelled, then ends "Canceled".
class UntilCancelled : public ExportThread {
 public:
  UntilCancelled(QString path, ExportThreadReports reports, QStringList* cancels)
      : path_(std::move(path)), reports_(std::move(reports)), cancels_(cancels) {}
  ~UntilCancelled() override {
    cancelled_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Start() override {
    thread_ = std::thread([this] {
      while (!cancelled_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      reports_.finished(path_, ExportTasksList::kCanceled, 0, "");
      done_ = true;
    });
  }
  // The GUI thread's.
  void Cancel() override {
    *cancels_ << path_;
    cancelled_ = true;
  }
  bool Wait(int ms) override {
    for (int i = 0; i < ms && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done_ && thread_.joinable()) thread_.join();
    return done_;
  }

 private:
  QString path_;
  ExportThreadReports reports_;
  QStringList* cancels_;
  std::thread thread_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> done_{false};
};

// Every frame of a width x height video as BGR pictures, as ffmpeg decodes them.
std::vector<cv::Mat> DecodedFrames(const QString& path, int width, int height) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  ffmpeg.waitForFinished(60000);
  const QByteArray raw = ffmpeg.readAllStandardOutput();
  std::vector<cv::Mat> frames;
  const int bytes = width * height * 3;
  for (int at = 0; at + bytes <= raw.size(); at += bytes)
    frames.push_back(cv::Mat(height, width, CV_8UC3, const_cast<char*>(raw.constData() + at)).clone());
  return frames;
}

// The panorama between the poles, where a pan moves the picture most.
cv::Mat BandMask(cv::Size size) {
  cv::Mat mask(size, CV_8U, cv::Scalar(0));
  mask.rowRange(size.height / 6, size.height * 5 / 6).setTo(255);
  return mask;
}

class ExportWindowTest : public ExportQueueTest {
 protected:
  void SetUp() override {
    ExportQueueTest::SetUp();
    WorkspaceSettings::Instance().SetMaxExporterThread(1);
  }

  QString Footage(const std::string& name = "VID_export.korv", korv::FileKind kind = korv::FileKind::kVideo,
                  int frames = 10, const korv::RotationPath* turning = nullptr) {
    korv::GeneratorOptions o;
    o.kind = kind;
    o.out = (dir_.path() + "/").toStdString() + name;
    o.height = 128;
    o.frames = frames;
    o.truth = turning != nullptr;
    if (turning) o.rotation = *turning;
    o.thumbnail = false;
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    const QString file = QString::fromStdString(o.out);
    auto group = std::make_shared<SourceGroup>();
    group->AddFile(file);
    group->SetType(SourceGroup::kVideoNormal);
    group->SetDisplayName(file);
    group->Initialize();
    groups_->Register(file, group);
    return file;
  }

  // The task the video dialog makes for `file` with the given output name.
  // In `folder` when one is given, else in the folder the dialog proposes.
  std::shared_ptr<PersistentExportParam> DialogTask(KorvaniAtelier* window, const QString& file, const QString& name,
                                                    const QString& folder = QString()) {
    PreviewFilePath item({file}, PreviewFilePath::kFile, 0, 0);
    item.path = file.toLocal8Bit();
    VideoExportSettings dialog(item, window);
    dialog.show();
    dialog.findChild<QLineEdit*>("fileName")->setText(name);
    if (!folder.isEmpty()) dialog.findChild<QLineEdit*>("filePath")->setText(folder);
    wt::ModalResponder responder(5000);
    responder.ClickButton("OK");
    dialog.findChild<QPushButton*>("videoOkButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << responder.Texts().join("; ").toStdString();
    return dialog.GetExportParam();
  }

  QString Status(KorvaniAtelier& window, const QString& path) {
    ExportTasksList* list = window.exportTasksList();
    const int row = list->FindTaskRow(path);
    return row < 0 ? QString() : list->model()->item(row, ExportTaskModel::kStatus)->text();
  }
  QString StatusTip(KorvaniAtelier& window, const QString& path) {
    ExportTasksList* list = window.exportTasksList();
    const int row = list->FindTaskRow(path);
    return row < 0 ? QString() : list->model()->item(row, ExportTaskModel::kStatus)->toolTip();
  }

};

TEST_F(ExportWindowTest, QueuedVideoExportRunsToDone) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The camera pans 6 degrees a frame, so every source frame's panorama is
  // told apart from its neighbours'.
  korv::RotationPath turning;
  turning.kind = korv::RotationKind::kConstant;
  turning.rate_deg_per_s = 180;
  const QString file = Footage("VID_export.korv", korv::FileKind::kVideo, 30, &turning);
  // The project's trims: 0.2 s to 0.6 s of the 1 s source.
  const auto timeline = groups_->Find(file)->GetProjectSettings()->getTimelineModel();
  timeline->trim_start = 200;
  timeline->trim_end = 600;
  // Unstabilized, the export turns with the camera.
  groups_->Find(file)->GetProjectSettings()->getStitchingPrefs()->SetStabilizationEnabled(false);
  auto task = DialogTask(&window, file, "clip.mp4");
  ASSERT_TRUE(task);
  window.AddExportTask(task);
  const QString out = dir_.path() + "/out/clip.mp4";
  ASSERT_EQ(task->output_path, out);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status(window, out) == "Done" || Status(window, out).startsWith("Error"); },
                              240000));
  EXPECT_EQ(Status(window, out), "Done");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.exportScheduler()->HasRunning(); }, 10000));
  EXPECT_EQ(Probe(out, "stream=codec_name", "v:0"), "h264");
  EXPECT_EQ(Probe(out, "stream=codec_name", "a:0"), "aac");
  EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), "256\n128");
  EXPECT_TRUE(Probe(out, "stream_side_data=side_data_type", "v:0").contains("Spherical"));
  // 0.4 s of 30 fps footage (13 frames from 0.2 s to 0.6 s), a frame more
  // or less at either end.
  const int frames = Probe(out, "stream=nb_frames", "v:0").toInt();
  EXPECT_GE(frames, 11);
  EXPECT_LE(frames, 15);
  // Which source frames the first and the last exported ones are: the
  // generator's panorama of each source frame they resemble most. The trims
  // fall on source frames 6 and 18.
  const std::vector<cv::Mat> decoded = DecodedFrames(out, 256, 128);
  ASSERT_EQ(int(decoded.size()), frames);
  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(file.toStdString() + ".truth.json", &truth, &error)) << error;
  const cv::Mat scene = cv::imread(truth.scene_path);
  std::vector<cv::Mat> panoramas;
  for (int k = 0; k < 30; ++k) panoramas.push_back(korv::ExpectedPanorama(truth, scene, k, {256, 128}, false));
  auto sourceFrameOf = [&](const cv::Mat& shown) {
    const cv::Mat band = BandMask(shown.size());
    int best = -1;
    double bestPsnr = 0;
    for (int k = 0; k < 30; ++k) {
      const double psnr = korv::SmoothPanoramaPsnr(shown, panoramas[size_t(k)], band);
      if (psnr > bestPsnr) bestPsnr = psnr, best = k;
    }
    std::printf("exported frame: source frame %d, %.1f dB\n", best, bestPsnr);
    return best;
  };
  EXPECT_NEAR(sourceFrameOf(decoded.front()), 6, 1);
  EXPECT_NEAR(sourceFrameOf(decoded.back()), 18, 1);
  // The overall progress: one of one, the task bar hidden at 100.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.taskbarProgress()->isVisible(); }, 5000));
  EXPECT_EQ(window.taskbarProgress()->value(), 100);
  // The corner button: one of one done.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.progressButton()->done() == 1; }, 5000));
  EXPECT_EQ(window.progressButton()->total(), 1);
}

TEST_F(ExportWindowTest, AFileInPlaceOfTheOutputFolderEndsAsAnErrorRow) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString file = Footage();
  auto task = DialogTask(&window, file, "gone.mp4");
  ASSERT_TRUE(task);
  // Right after queuing (before any tick), the folder is replaced by a
  // plain file.
  window.AddExportTask(task);
  ASSERT_TRUE(QDir(dir_.path() + "/out").removeRecursively());
  QFile blocker(dir_.path() + "/out");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status(window, task->output_path).startsWith("Error"); }, 240000))
      << Status(window, task->output_path).toStdString();
  // The cause, not an encoder: the folder and the system's reason, in the
  // row and whole in its tip.
  const QString reason = "Not a directory: cannot write in " + dir_.path() + "/out";
  EXPECT_EQ(Status(window, task->output_path), "Error: " + reason);
  EXPECT_EQ(StatusTip(window, task->output_path), reason);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.exportScheduler()->HasRunning(); }, 10000));
  EXPECT_TRUE(window.isVisible());
}

// A folder that refuses new files: sysfs refuses even root; a folder
// without write permission refuses anyone else. Empty when neither holds
// here.
QString UnwritableFolder(const QString& scratch) {
  if (::geteuid() != 0) {
    QDir().mkpath(scratch);
    return ::chmod(QFile::encodeName(scratch).constData(), 0555) == 0 ? scratch : QString();
  }
  const int fd = ::open("/sys/.kor-write-check", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    ::unlink("/sys/.kor-write-check");
    return QString();
  }
  return errno == EACCES ? QStringLiteral("/sys") : QString();
}

TEST_F(ExportWindowTest, AReadOnlyFolderIsNamedWithItsReason) {
  const QString folder = UnwritableFolder(dir_.path() + "/read-only");
  if (folder.isEmpty()) GTEST_SKIP() << "no folder here refuses this user's files";
  const QString reason = "Permission denied: cannot write in " + folder;
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString file = Footage();

  // The dialog says so at OK and stays open.
  {
    PreviewFilePath item({file}, PreviewFilePath::kFile, 0, 0);
    item.path = file.toLocal8Bit();
    VideoExportSettings dialog(item, &window);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.findChild<QLineEdit*>("fileName")->setText("clip.mp4");
    dialog.findChild<QLineEdit*>("filePath")->setText(folder);
    wt::ModalResponder responder(5000);
    responder.ClickButton("OK");
    QTest::mouseClick(dialog.findChild<QPushButton*>("videoOkButton"), Qt::LeftButton);
    EXPECT_EQ(responder.Texts(), QStringList{"The export cannot be written in this folder:\n" + reason});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.isVisible());
  }

  // A task that reaches the folder anyway (it became read-only after the
  // dialog) ends with the same reason, and never as an encoder's failure.
  auto task = DialogTask(&window, file, "late.mp4");
  ASSERT_TRUE(task);
  task->output_path = folder + "/late.mp4";
  task->output_folder = folder;
  window.AddExportTask(task);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status(window, task->output_path).startsWith("Error"); }, 240000))
      << Status(window, task->output_path).toStdString();
  EXPECT_EQ(Status(window, task->output_path), "Error: " + reason);
  EXPECT_EQ(StatusTip(window, task->output_path), reason);
  EXPECT_FALSE(QFileInfo::exists(folder + "/late.mp4"));
  if (folder != "/sys") ::chmod(QFile::encodeName(folder).constData(), 0755);
}

// An export killed midway leaves its hidden temporary; the next start
// removes it, and nothing else: not a look-alike name, not the temporary
// of an export another instance still runs. The killed export is a child
// (this program again, in the same home) that kills itself once its
// temporary is there.
constexpr char kKilledExportOut[] = "KOR_KILLED_EXPORT_OUT";

TEST_F(ExportWindowTest, DISABLED_ExportsUntilKilled) {
  const QString out = qEnvironmentVariable(kKilledExportOut);
  if (out.isEmpty()) GTEST_SKIP() << "the child of AKilledExportsTemporaryGoesAtTheNextStart";
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString file = Footage("VID_long.korv", korv::FileKind::kVideo, 450);
  auto task = DialogTask(&window, file, "killed.mp4", out);
  ASSERT_TRUE(task);
  window.AddExportTask(task);
  QString part;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden)) {
          if (name.startsWith(".killed.mp4.") && name.endsWith(".part")) part = out + "/" + name;
        }
        return !part.isEmpty() || Status(window, task->output_path).startsWith("Error");
      },
      240000));
  ASSERT_FALSE(part.isEmpty()) << Status(window, task->output_path).toStdString();
  std::printf("PART %s\n", qPrintable(part));
  std::fflush(stdout);
  ::raise(SIGKILL);  // midway: no end state, no clean-up
}

TEST_F(ExportWindowTest, AKilledExportsTemporaryGoesAtTheNextStart) {
  const QString killed = dir_.path() + "/killed";  // not the folder the dialogs propose
  ASSERT_TRUE(QDir().mkpath(killed));
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KOR_TEST_HOME", qEnvironmentVariable("HOME"));
  env.insert("KOR_SHARED_DISPLAY", "1");  // this program's own X server
  env.insert(kKilledExportOut, killed);
  child.setProcessEnvironment(env);
  child.setStandardErrorFile(dir_.path() + "/child.log");
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=ExportWindowTest.DISABLED_ExportsUntilKilled", "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.waitForStarted(60000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 300000));
  const QByteArray out = child.readAllStandardOutput();
  const int line = out.indexOf("PART ");
  QFile log(dir_.path() + "/child.log");
  log.open(QIODevice::ReadOnly);
  ASSERT_GE(line, 0) << out.toStdString() << log.readAll().right(4000).toStdString();
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  const QString part = QString::fromLocal8Bit(out.mid(line + 5).split('\n').value(0));
  ASSERT_TRUE(QFileInfo::exists(part)) << part.toStdString();
  EXPECT_FALSE(QFileInfo::exists(killed + "/killed.mp4"));

  // Beside it: names like it, and the temporary of an export that another
  // instance runs (it holds its file), as old as the killed one's.
  const QStringList look_alikes = {".killed.mp4.part", "killed.mp4.0a1b2c3d.part", ".killed.mp4.0a1b2c3d.part.txt",
                                   ".killed.mp4.0A1B2C3D.part", "notes.txt"};
  for (const QString& name : look_alikes) {
    QFile file(killed + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
  }
  const QString other = killed + "/.other.mp4.89abcdef.part";
  const int held = ::open(QFile::encodeName(other).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  QFile(other).setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);

  // The child's record of where it exported, as the next start reads it.
  WorkspaceSettings::Instance().Sync();
  EXPECT_TRUE(WorkspaceSettings::Instance().GetExportFolders().contains(killed));
  EXPECT_NE(WorkspaceSettings::Instance().GetLastVisitDir(), killed);
  {
    KorvaniAtelier window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QStringList removed = window.staleTemporarySweep().get();
    EXPECT_EQ(removed, QStringList{part});
  }
  EXPECT_FALSE(QFileInfo::exists(part));
  for (const QString& name : look_alikes) EXPECT_TRUE(QFileInfo::exists(killed + "/" + name)) << name.toStdString();
  EXPECT_TRUE(QFileInfo::exists(other));
  ::close(held);
}

TEST_F(ExportWindowTest, ExportCommandWithNothingSelectedExportsThePreviewedFile) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString file = Footage();
  PreviewFilePath item({file}, PreviewFilePath::kFile, 0, 0);
  item.path = file.toLocal8Bit();
  ApplicationState::Instance().SetPreviewPath(item);
  QString title;
  wt::ModalResponder responder(20000);
  responder.Do([&](QWidget* dialog) {
    title = dialog->windowTitle();
    dialog->findChild<QPushButton*>("videoOkButton")->click();
  });
  window.ui()->action_export->setEnabled(true);
  window.ui()->action_export->trigger();
  EXPECT_EQ(title, "Video Export Settings");
  const QString out = dir_.path() + "/out/VID_export.mp4";
  ASSERT_NE(window.exportTasksList()->FindTaskRow(out), -1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Status(window, out) == "Done" || Status(window, out).startsWith("Error"); },
                              240000));
  EXPECT_EQ(Status(window, out), "Done");
  EXPECT_EQ(Probe(out, "stream=codec_name", "v:0"), "h264");
}

TEST_F(ExportWindowTest, SingleFileRefusals) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString photo = Footage("IMG_photo.jpg", korv::FileKind::kPhoto);
  const QString foreign = dir_.path() + "/holiday.jpg";
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(Qt::green);
  ASSERT_TRUE(picture.save(foreign));
  auto refuse = [&](const QString& path) {
    wt::ModalResponder responder(5000);
    responder.ClickButton("OK");
    window.ExportSingleFile(path);
    return responder.Texts();
  };
  EXPECT_EQ(refuse(foreign), QStringList{"The file can't be exported\n as it doesn't contain extra metadata!"});
  EXPECT_EQ(refuse(dir_.path() + "/vanished.jpg"), QStringList{"The file doesn't exist in file system!"});
  ApplicationState::Instance().SetPreviewerMode(ApplicationState::kCapture);
  EXPECT_EQ(refuse(photo),
            QStringList{"This file doesn't support screen capture\n as its aspect ratio doesn't equal 2:1."});
  EXPECT_EQ(window.exportTasksList()->model()->rowCount(), 0);
}

// Closing while exports run asks first: No keeps the window and its
// exports, Yes cancels every running export, waits for them, and closes.
TEST_F(ExportWindowTest, CloseWhileExportingAsksYesOrNo) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QStringList cancels;
  ExportScheduler* scheduler = window.exportScheduler();
  scheduler->SetThreadFactory([&](const std::shared_ptr<PersistentExportParam>& task, ExportThreadReports reports) {
    return std::make_shared<UntilCancelled>(task->output_path, std::move(reports), &cancels);
  });
  WorkspaceSettings::Instance().SetMaxExporterThread(2);
  QStringList outputs;
  for (const char* name : {"b.mp4", "a.mp4"}) {
    auto task = std::make_shared<PersistentExportParam>();
    task->task_type = PersistentExportParam::kProjectVideo;
    task->output_folder = dir_.path() + "/out";
    task->output_path = task->output_folder + "/" + name;
    outputs << task->output_path;
    window.QueueBatchExportTasks({task});
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler->RunningCount() == 2; }, 20000));

  wt::ModalResponder no(10000);
  no.ClickButton("No");
  EXPECT_FALSE(window.close());
  ASSERT_EQ(no.Answered(), 1) << no.Errors().join("|").toStdString();
  EXPECT_EQ(no.Texts().value(0), "The project has incomplete running task.\nDo you want to abort?");
  EXPECT_EQ(no.Titles().value(0), "Korvani Atelier");
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(scheduler->RunningCount(), 2u);
  EXPECT_TRUE(cancels.isEmpty());

  wt::ModalResponder yes(10000);
  yes.ClickButton("Yes");
  EXPECT_TRUE(window.close());
  ASSERT_EQ(yes.Answered(), 1) << yes.Errors().join("|").toStdString();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(scheduler->HasRunning());
  // In the order of their output paths.
  EXPECT_EQ(cancels, (QStringList{outputs[1], outputs[0]}));
  WorkspaceSettings::Instance().SetMaxExporterThread(1);
}

TEST_F(ExportWindowTest, ProgressReachesTheCornerButtonAndTheTaskBar) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ExportTasksList* list = window.exportTasksList();
  emit list->exportProgressChanged(1, 2, 50.7);
  EXPECT_EQ(window.taskbarProgress()->value(), 50);
  EXPECT_TRUE(window.taskbarProgress()->isVisible());
  emit list->exportProgressChanged(2, 2, 100.0);
  EXPECT_EQ(window.taskbarProgress()->value(), 100);
  EXPECT_FALSE(window.taskbarProgress()->isVisible());
}

}  // namespace
}  // namespace atelier

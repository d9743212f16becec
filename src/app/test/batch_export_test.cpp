// Batch exports on generated footage: the tasks the collectors make from
// the batch dialog's records (order, names unique on disk, sizes, types),
// the clip batch, and the window's batch command from the selection to the
// queued rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/batch_export_tasks.h"
#include "app/export_scheduler.h"
#include "app/korvani_atelier.h"
#include "generated_footage.h"
#include "generator/generator.h"
#include "models/capture_options.h"
#include "models/export_task_model.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/export_tasks_list.h"
#include "widgets/dialogs/hybrid_batch_export_params.h"
#include "widgets/footage/footage_list_panel.h"
#include "widgets/testing/window_test.h"
#include "ui_korvani_atelier.h"
#include "window_state_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;
using Task = std::shared_ptr<PersistentExportParam>;

// The base class supplies dir_, out_ and groups_: footage is generated into dir_, output paths
// begin with out_, and groups_ holds the source groups that tests look up by path. The tests fill
// these, hand paths and params_ to a collector or to the window, and compare the resulting tasks
// or rows.
class BatchExportTest : public ExportQueueTest {
 protected:
  void SetUp() override {
    ExportQueueTest::SetUp();
    // Queued tasks stay pending: nothing is exported here.
    WorkspaceSettings::Instance().SetMaxExporterThread(0);
    // Video and photo records for four categories all get the same destination, so an expected
    // path can be written as out_ plus a name, whichever record a collector picks for a kind of
    // footage. The raw pointers are used within this function alone.
    const std::vector<BaseExportParams*> records{
        params_->GetPanoVideoParams().get(),       params_->GetPanoPhotoParams().get(),
        params_->GetSingleLensVideoParams().get(), params_->GetSingleLensPhotoParams().get(),
        params_->GetVR180VideoParams().get(),      params_->GetVR180PhotoParams().get(),
        params_->GetWideAngleVideoParams().get(),  params_->GetWideAnglePhotoParams().get()};
    for (BaseExportParams* record : records) record->destination = out_;
  }
  void TearDown() override {
    // WorkspaceSettings is one instance for the whole process, so a limit left at 0 would carry
    // over into later tests and keep their tasks pending.
    WorkspaceSettings::Instance().SetMaxExporterThread(1);
    ExportQueueTest::TearDown();
  }

  // A generated camera file in the test folder (its first file for a lens
  // pair), registered as a group of its own files unless `group` is false.
  QString Make(const QString& name, korv::FileKind kind,
               const std::function<void(korv::GeneratorOptions&)>& adjust = {}, bool group = true) {
    // The small defaults come first and `adjust` runs on them afterwards, so a test states just
    // the options in which its file differs.
    korv::GeneratorOptions o = SmallFootageOptions((dir_.path() + "/" + name).toStdString(), kind);
    if (adjust) adjust(o);
    korv::GenerateResult result;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // QString can't do. After a failed generation the helper goes on and still returns the path,
    // so look at the first failure in the log.
    EXPECT_TRUE(korv::Generate(o, &result)) << name.toStdString() << ": " << result.error;
    const QString file = QString::fromStdString(o.out);
    if (group) {
      QStringList files{file};
      // A lens pair is one recording in two files. The group then lists both, while its key stays
      // o.out, the path handed back to the test.
      if (result.lens_files.size() > 1) {
        files = QStringList{QString::fromStdString(result.lens_files[0]), QString::fromStdString(result.lens_files[1])};
      }
      Register(file, files, kind == korv::FileKind::kVideo ? SourceGroup::kVideoNormal : SourceGroup::kPhotoNormal);
    }
    return file;
  }

  // One string serves as display name, identity and key in groups_, so a test can fetch the group
  // again with Find(name). Files, type and identity are set before Initialize, and the group is
  // registered once it is complete.
  void Register(const QString& name, const QStringList& files, int type) {
    auto group = std::make_shared<SourceGroup>();
    group->AddFiles(files);
    group->SetType(type);
    group->SetDisplayName(name);
    group->SetGroupIdentity(name);
    group->Initialize();
    groups_->Register(name, group);
  }

  // An HDR bracket of three camera photos; its path names no file.
  QString Bracket(const QString& stem) {
    QStringList files;
    // The exposures are made with `group` false, so they don't also become single-photo groups of
    // their own. The stem IMG_batch_bracket gives IMG_batch_bracket_0.jpg to _2.jpg and the group
    // path IMG_batch_bracket_hdr.
    for (int i = 0; i < 3; ++i) files << Make(stem + QString("_%1.jpg").arg(i), korv::FileKind::kPhoto, {}, false);
    const QString name = dir_.path() + "/" + stem + "_hdr";
    Register(name, files, SourceGroup::kPhotoHdr);
    return name;
  }

  // GoogleTest builds a new fixture object for each test, so sizes and flags that one test writes
  // into these records don't reach the next.
  std::shared_ptr<HybridBatchExportParams> params_ = std::make_shared<HybridBatchExportParams>();
};

// Joins the paths in task order into one string, so a single comparison covers names, count and
// order, and a failure prints the whole list.
QString OutputPaths(const ExportTaskList& tasks) {
  QStringList paths;
  for (const Task& task : tasks) paths << task->output_path;
  return paths.join("|");
}

}  // namespace
}  // namespace atelier

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to stand in QString's
// own namespace: the one Qt was configured with, or else the global one. That is why the
// surrounding namespaces are closed here and reopened below. It makes failed comparisons show
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace atelier {
namespace {

TEST_F(BatchExportTest, PhotosThenVideosThenGroupsWithNamesFreeOnDisk) {
  const QString photo_a = Make("IMG_batch_a.jpg", korv::FileKind::kPhoto);
  const QString photo_b = Make("IMG_batch_b.jpg", korv::FileKind::kPhoto);
  const QString video = Make("VID_batch_pano.korv", korv::FileKind::kVideo);
  const QString bracket = Bracket("IMG_batch_bracket");
  // Earlier exports on disk: a photo of the same name, the group's folder
  // with the merged picture in it.
  QFile(out_ + "/IMG_batch_b.jpg").open(QIODevice::WriteOnly);
  QDir().mkpath(out_ + "/IMG_batch_bracket_hdr");
  const QString merged = "IMG_batch_bracket_merged.jpg";
  // The temporary QFile closes at the end of the statement and leaves an empty file; its presence
  // is enough to take the name. The folder has to be made first, because opening a file doesn't
  // create its directories.
  QFile(out_ + "/IMG_batch_bracket_hdr/" + merged).open(QIODevice::WriteOnly);
  auto video_record = params_->GetPanoVideoParams();
  video_record->width = 3840;
  video_record->height = 1920;
  video_record->bitrate_factor = 1.2f;

  // The input order is mixed on purpose. Photos come out first, then the video, then the bracket,
  // and within the photos the input order stays: b before a. The merged picture keeps the existing
  // group folder, and just its file name gets the (1).
  const ExportTaskList tasks = CollectBatchExportTasks({bracket, video, photo_b, photo_a}, params_);
  ASSERT_EQ(tasks.size(), 4);
  EXPECT_EQ(OutputPaths(tasks), QStringList({out_ + "/IMG_batch_b(1).jpg", out_ + "/IMG_batch_a.jpg",
                                             out_ + "/VID_batch_pano.mp4",
                                             out_ + "/IMG_batch_bracket_hdr/IMG_batch_bracket_merged(1).jpg"})
                                       .join("|"));
  EXPECT_EQ(tasks[0]->task_type, PersistentExportParam::kSinglePhoto);
  EXPECT_EQ(tasks[0]->GetOutputSize(), std::make_pair(128, 64));  // the photo's own size
  EXPECT_EQ(tasks[2]->task_type, PersistentExportParam::kProjectVideo);
  EXPECT_EQ(tasks[2]->GetOutputSize(), std::make_pair(3840, 1920));
  EXPECT_TRUE(tasks[2]->spherical_metadata);
  EXPECT_FLOAT_EQ(tasks[2]->frame_rate, 30.0f);
  // 90 Mb/s for 3840 x 1920 at 30 fps in H.264, times "Extremely High"
  // (in single precision).
  EXPECT_NEAR(tasks[2]->bitrate, 108000000, 16);
  EXPECT_EQ(tasks[3]->task_type, PersistentExportParam::kMergedExposures);
  EXPECT_EQ(tasks[3]->output_folder, out_ + "/IMG_batch_bracket_hdr");
  // Every task carries its project.
  for (const Task& task : tasks) EXPECT_TRUE(task->project_settings) << task->output_path.toStdString();

  // Exposure by exposure: a folder, a new one beside the earlier export.
  params_->GetPanoPhotoParams()->multiple_exposures = true;
  // The same bracket now yields a folder of exposures instead of one merged file. As the output is
  // the folder itself, the (1) goes on the folder name, and output_path and output_folder are
  // equal.
  const ExportTaskList each = CollectGroupTasks({bracket}, params_);
  ASSERT_EQ(each.size(), 1);
  EXPECT_EQ(each[0]->task_type, PersistentExportParam::kEachExposure);
  EXPECT_EQ(each[0]->output_path, out_ + "/IMG_batch_bracket_hdr(1)");
  EXPECT_EQ(each[0]->output_folder, each[0]->output_path);
}

TEST_F(BatchExportTest, OutputSizesOfSpecialFootage) {
  // A portrait panoramic photo at the category's size 0 is exported in landscape.
  const QString portrait = Make("IMG_batch_portrait.jpg", korv::FileKind::kPhoto);
  // Only the cached metadata is changed; the generated file keeps its small size. The collector
  // has to meet this same cache entry to turn 3000 x 6000 into 6000 x 3000.
  MetadataCache::Instance().TryGet(portrait)->resolution_ = std::make_shared<Resolution>(Resolution{3000, 6000});
  const QString pair = Make("VID_20200101_120000_00_051.korv", korv::FileKind::kVideo, [](korv::GeneratorOptions& o) {
    o.lens_files = true;
    o.camera_model = "Korvani Kestra7";
  });
  const QString fast = Make("VID_batch_zippa.korv", korv::FileKind::kVideo, [](korv::GeneratorOptions& o) {
    o.camera_model = "Korvani Zippa";
    o.fps_num = 120;
  });
  // Made without a group, so the first collection sees the file without a project. It is
  // registered further down to check the other case.
  const QString bullet = Make("VID_batch_bullet.korv", korv::FileKind::kVideo,
                              [](korv::GeneratorOptions& o) { o.meta["sub_media_type"] = 1; }, false);
  // This size is set to tell two cases apart: the 120 fps recording must keep its own resolution
  // in spite of it, while the bullet-time file without a project must take it.
  params_->GetSingleLensVideoParams()->width = 1920;
  params_->GetSingleLensVideoParams()->height = 1080;

  const ExportTaskList photos = CollectPhotoTasks({portrait}, params_);
  ASSERT_EQ(photos.size(), 1);
  EXPECT_EQ(photos[0]->GetOutputSize(), std::make_pair(6000, 3000));

  const ExportTaskList videos = CollectVideoTasks({pair, fast, bullet}, params_);
  ASSERT_EQ(videos.size(), 3);
  EXPECT_EQ(videos[0]->GetOutputSize(), std::make_pair(128, 64));  // two lens files of 64 x 64
  const auto fast_meta = MetadataCache::Instance().TryGet(fast);
  ASSERT_EQ(fast_meta->capture_kind_, 2);
  EXPECT_EQ(videos[1]->GetOutputSize(), std::make_pair(fast_meta->GetResolution()->width,
                                                       fast_meta->GetResolution()->height));
  EXPECT_FALSE(videos[1]->spherical_metadata);
  // Bullet time is flat: 1920 x 1080 without a project ...
  EXPECT_EQ(videos[2]->GetOutputSize(), std::make_pair(1920, 1080));
  EXPECT_FALSE(videos[2]->spherical_metadata);
  // ... and the size of the project's aspect with one.
  Register(bullet, {bullet}, SourceGroup::kVideoBulletTime);
  const auto settings = groups_->Find(bullet)->GetProjectSettings();
  settings->getTimelineModel()->aspect_type = 0;
  ASSERT_TRUE(groups_->Find(bullet)->saveProjectSettings());
  const ExportTaskList projected = CollectBatchExportTasks({bullet}, params_);
  ASSERT_EQ(projected.size(), 1);
  const auto bullet_meta = MetadataCache::Instance().TryGet(bullet);
  EXPECT_EQ(projected[0]->GetOutputSize(),
            AspectRatio::GetTargetResolution(bullet_meta->camera_model_, 0, true, bullet_meta->capture_kind_ == 1));
  // The expected size above comes from the lookup for aspect type 0 (1:1), not from a literal.
  // This check makes sure it differs from the record's 1920 x 1080; otherwise the comparison
  // couldn't show that the project was used.
  EXPECT_NE(projected[0]->GetOutputSize(), std::make_pair(1920, 1080));
  EXPECT_FALSE(projected[0]->spherical_metadata);
}

TEST_F(BatchExportTest, ClipBatchNamesRatesAndRanges) {
  const QString shot = Make("shot.korv", korv::FileKind::kVideo, [](korv::GeneratorOptions& o) { o.fps_num = 120; });
  // The project knows the second clip only: trimmed 500 ms to 1500 ms.
  auto config = std::make_shared<VortraSettings::VortraClipConfig>();
  config->id = 22;
  config->trim_start = 500;
  config->trim_end = 1500;
  groups_->Find(shot)->GetProjectSettings()->getVortraSettings()->clips.push_back(config);
  QVector<PreviewFilePath> clips;
  for (uint64_t id : {11, 22, 33}) {
    PreviewFilePath clip({shot}, PreviewFilePath::kTrackedClip, 2000, 4000);
    clip.clip_id = id;
    clips << clip;
  }
  VortraClipExportParams record;
  record.width = 1920;
  record.height = 1080;
  // The trailing slash is deliberate: the paths checked below must hold a single slash between
  // folder and file name.
  record.destination = out_ + "/";
  const ExportTaskList tasks = MakeClipBatchTasks(shot, clips, record);
  ASSERT_EQ(tasks.size(), 3);
  const QRegularExpression name("^shot_(\\d{14})_clip(\\d)\\.mp4$");
  QString stamp;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto match = name.match(tasks[i]->output_file_name);
    ASSERT_TRUE(match.hasMatch()) << tasks[i]->output_file_name.toStdString();
    EXPECT_EQ(match.captured(2), QString::number(i + 1));
    // The first task's time stamp becomes the reference for the others, so the check holds even if
    // the clock passes a second while the batch is made.
    if (i == 0) stamp = match.captured(1);
    EXPECT_EQ(match.captured(1), stamp);  // one time for the batch
    EXPECT_EQ(tasks[i]->output_path, out_ + "/" + tasks[i]->output_file_name);
    EXPECT_EQ(tasks[i]->task_type, PersistentExportParam::kTrackedClipVideo);
    EXPECT_FLOAT_EQ(tasks[i]->frame_rate, 30.0f);  // a quarter of 120
    EXPECT_EQ(tasks[i]->GetOutputSize(), std::make_pair(1920, 1080));
    EXPECT_EQ(tasks[i]->clip_id, static_cast<int64_t>(clips[i].clip_id));
  }
  EXPECT_EQ(std::make_pair(tasks[0]->start_time, tasks[0]->end_time), std::make_pair(0.0, 0.0));
  // The trim counts from the start of the clip, which spans 2000 to 4000 ms of the shot: 2000 +
  // 500 gives 2.5 s and 2000 + 1500 gives 3.5 s. Clips 11 and 33 have no entry in the project and
  // get 0 and 0, not 2 and 4.
  EXPECT_EQ(std::make_pair(tasks[1]->start_time, tasks[1]->end_time), std::make_pair(2.5, 3.5));
  EXPECT_EQ(std::make_pair(tasks[2]->start_time, tasks[2]->end_time), std::make_pair(0.0, 0.0));
  record.codec = 2;
  EXPECT_TRUE(MakeClipBatchTasks(shot, clips.mid(0, 1), record)[0]->output_file_name.endsWith("_clip1.mov"));
}

// The window's command: entries that cannot be exported, or whose settings
// page is not shown (a group of foreign pictures counts as panoramic but
// would take the single-lens settings), are announced and left out; the
// rest is queued photos first.
TEST_F(BatchExportTest, BatchCommandWarnsThenQueuesPhotosBeforeVideos) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString video = Make("VID_batch_cmd.korv", korv::FileKind::kVideo);
  const QString photo = Make("IMG_batch_cmd.jpg", korv::FileKind::kPhoto);
  QStringList pictures;
  for (int i = 0; i < 3; ++i) {
    pictures << dir_.path() + QString("/holiday_%1.jpg").arg(i);
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(pictures.last()));
  }
  const QString foreign_group = dir_.path() + "/holiday_hdr";
  Register(foreign_group, pictures, SourceGroup::kPhotoHdr);

  // The answers are lined up before the command because its dialogs are modal and it returns after
  // they close. They are used in order: OK for the warning, then the batch dialog. Two entries are
  // refused, yet one warning covers both.
  wt::ModalResponder responder(20000);
  responder.ClickButton("OK");
  QString title;
  responder.Do([&](QWidget* dialog) {
    title = dialog->windowTitle();
    dialog->findChild<QPushButton*>("batchOkButton")->click();
  });
  window.OnBatchExportingTriggered({video, pictures[0], foreign_group, photo});
  ASSERT_EQ(responder.Answered(), 2) << responder.Errors().join("|").toStdString();
  EXPECT_EQ(responder.Texts().value(0), "Some files can't be exported and they will be ignored!");
  EXPECT_EQ(title, "Batch Exporting Settings");
  ExportTasksList* list = window.exportTasksList();
  EXPECT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(list->FindTaskRow(out_ + "/IMG_batch_cmd.jpg"), 0);
  EXPECT_EQ(list->FindTaskRow(out_ + "/VID_batch_cmd.mp4"), 1);
  EXPECT_EQ(window.exportScheduler()->PendingCount(), 2u);
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(window.isEnabled());

  // Again with both listed: renamed by the queue, no question.
  wt::ModalResponder again(20000);
  again.Do([&](QWidget* dialog) { dialog->findChild<QPushButton*>("batchOkButton")->click(); });
  window.OnBatchExportingTriggered({video, photo});
  ASSERT_EQ(again.Answered(), 1) << again.Errors().join("|").toStdString();
  // With the exporter limit at 0 nothing has been written to out_, so the (1) here comes from the
  // rows already queued and not from files on disk.
  EXPECT_NE(list->FindTaskRow(out_ + "/IMG_batch_cmd(1).jpg"), -1);
  EXPECT_NE(list->FindTaskRow(out_ + "/VID_batch_cmd(1).mp4"), -1);

  // A cancelled dialog queues nothing.
  wt::ModalResponder cancel(20000);
  cancel.Do([](QWidget* dialog) { dialog->close(); });
  window.OnBatchExportingTriggered({video, photo});
  ASSERT_EQ(cancel.Answered(), 1);
  // Two rows from each accepted run make four; the cancelled run must leave that count alone.
  EXPECT_EQ(list->model()->rowCount(), 4);
}

// Tasks of the collectors run through the queue into files at their own
// size.
TEST_F(BatchExportTest, CollectedTasksExport) {
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString video = Make("VID_batch_real.korv", korv::FileKind::kVideo);
  const QString photo = Make("IMG_batch_real.jpg", korv::FileKind::kPhoto);
  // SetUp put the limit at 0, which would leave both tasks pending until the wait below runs out.
  WorkspaceSettings::Instance().SetMaxExporterThread(1);
  window.CollectBatchExportParams({video, photo}, params_);
  ExportTasksList* list = window.exportTasksList();
  ASSERT_EQ(list->model()->rowCount(), 2);
  auto status = [&](const QString& path) {
    const int row = list->FindTaskRow(path);
    return row < 0 ? QString() : list->model()->item(row, ExportTaskModel::kStatus)->text();
  };
  const QString video_out = out_ + "/VID_batch_real.mp4";
  const QString photo_out = out_ + "/IMG_batch_real.jpg";
  // An error also ends the wait, so a failed export shows its status text in the checks below
  // instead of using up the four minutes. A path without a row has an empty status and counts as
  // not ended.
  auto ended = [&](const QString& path) { return status(path) == "Done" || status(path).startsWith("Error"); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended(video_out) && ended(photo_out); }, 240000));
  EXPECT_EQ(status(photo_out), "Done");
  EXPECT_EQ(status(video_out), "Done");
  EXPECT_EQ(QImage(photo_out).size(), QSize(128, 64));
  QProcess ffprobe;
  // These options print bare values, one per line, without keys or section wrappers. ffprobe has
  // to be on the PATH; if it can't start, waitForFinished returns false and the test stops there.
  ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
                            "-of", "default=nw=1:nk=1", video_out});
  ASSERT_TRUE(ffprobe.waitForFinished(60000));
  EXPECT_EQ(QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed(), "h264\n128\n64");
  // A panoramic recording is tagged as one.
  ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=side_data_type",
                            "-of", "default=nw=1:nk=1", video_out});
  ASSERT_TRUE(ffprobe.waitForFinished(60000));
  EXPECT_TRUE(QString::fromUtf8(ffprobe.readAllStandardOutput()).contains("Spherical"));
}

// Ctrl+B with two listed files selected takes the batch dialog.
TEST_F(BatchExportTest, ExportShortcutWithTwoSelectedOpensTheBatchDialog) {
  const QString folder = dir_.path() + "/footage";
  QDir().mkpath(folder);
  for (const char* name : {"VID_shortcut_00_001.korv", "VID_shortcut_00_002.korv"}) {
    Make(QString("footage/") + name, korv::FileKind::kVideo, {}, false);
  }
  KorvaniAtelier window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.SetStartupFootage(folder));
  window.footagePanel()->SelectAll();
  // The count matters: with a single file, Ctrl+B leads to that file's own export dialog instead
  // of the batch dialog.
  ASSERT_EQ(window.footagePanel()->GetSelectedFiles().size(), 2);
  wt::ModalResponder responder(20000);
  QString title;
  responder.Do([&](QWidget* dialog) {
    title = dialog->windowTitle();
    dialog->close();
  });
  // Input returns once the first footage's preview is prepared.
  ASSERT_TRUE(wt::WaitFor([&] { return window.isEnabled(); }));
  // The shortcut of a disabled QAction doesn't fire, so the action is enabled explicitly before
  // the key is sent.
  window.ui()->action_export->setEnabled(true);
  // Made active inside the process: other test programs' windows on the
  // same display may hold the X focus.
  QApplication::setActiveWindow(&window);
  QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
  ASSERT_TRUE(wt::WaitFor([&] { return responder.Answered() == 1; })) << responder.Errors().join("|").toStdString();
  EXPECT_EQ(title, "Batch Exporting Settings");
}

}  // namespace
}  // namespace atelier

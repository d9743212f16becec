// The single video and image export dialogs driven as a user would, on
// generated footage: the sizes, types and names they propose, the rows they
// show, the questions OK asks, and the export records they fill.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <map>

#include "dialog_test_util.h"
#include "generator/generator.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/application_state.h"
#include "utilities/workspace_settings.h"
#include "widgets/dialogs/image_export_dialog.h"
#include "widgets/dialogs/resolution_editor.h"
#include "widgets/dialogs/video_export_settings.h"
#include "widgets/kit/combo_box.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace atelier {
namespace {

namespace wt = atelier::testing;
using P = PersistentExportParam;

// Looks the child up by object name and type, subclasses of T included, at whatever depth below
// the parent. A miss is reported by name but is not fatal: the null pointer goes back to callers
// that mostly use it at once, so look at the reported name first when a test crashes here.
template <class T>
T* W(QWidget* parent, const char* name) {
  T* child = parent->findChild<T*>(QLatin1String(name));
  EXPECT_TRUE(child) << name;
  return child;
}

// Clicks at mid height, at most 10 pixels from the left edge: x is 10 on a button 200 wide and 6
// on one 12 wide. A check box reacts on its indicator and label only, so the middle of one
// stretched across a row could miss.
void Click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(qMin(10, button->width() / 2), button->height() / 2));
}

// Gives one "text=data" string per entry, in list order, so that a single comparison checks
// wording, order and stored number. An entry "Video" holding 3 reads "Video=3".
QStringList Entries(QComboBox* box) {
  QStringList texts;
  for (int i = 0; i < box->count(); ++i) texts << box->itemText(i) + "=" + box->itemData(i).toString();
  return texts;
}

// Selects by the exact entry text. The ASSERT leaves this helper only, not the calling test, so
// after a missing entry the test goes on with the old selection. The box signals a change only if
// the index differs from the current one.
void Choose(QComboBox* box, const QString& text) {
  const int index = box->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  box->setCurrentIndex(index);
}

// Runs `act`, answering the box it shows with `button`; the texts seen.
QStringList Answer(const QString& button, const std::function<void()>& act) {
  // The responder has to exist before `act` runs, since a modal box keeps control inside `act`
  // until it is answered. An empty result means that no box appeared, which is how the tests check
  // that OK went through without a question.
  wt::ModalResponder responder(5000);
  responder.ClickButton(button);
  act();
  return responder.Texts();
}

// Reads the two numbers back from the editor in the form "320x160", so a mismatch prints as a
// size.
QString Size(ResolutionEditor* editor) { return QString("%1x%2").arg(editor->Width()).arg(editor->Height()); }

// ---- generated footage ------------------------------------------------------

QTemporaryDir& FootageDir() {
  // Made on first use and kept until the process ends, so footage is shared between tests. It must
  // live as long as the table of paths in Make, which points into it.
  static QTemporaryDir dir(QDir::tempPath() + "/exportdlgXXXXXX");
  return dir;
}

// The smallest settings the tests need: 160 lines, six frames and no extras. The name becomes the
// output path, and Make uses that path as its key, so two sets of options under one name would
// both get the file generated first.
korv::GeneratorOptions Small(const std::string& name) {
  korv::GeneratorOptions o;
  o.height = 160;
  o.frames = 6;
  o.thumbnail = false;
  o.truth = false;
  o.audio = false;
  o.out = (FootageDir().path() + "/").toStdString() + name;
  return o;
}

// Generates once per output name; answers the file to open.
QString Make(korv::GeneratorOptions o, bool lens_file = false) {
  // Keyed by output path alone; the other options are not compared. Anything that changes the
  // content therefore needs a name of its own.
  static std::map<std::string, QString> made;
  const auto found = made.find(o.out);
  if (found != made.end()) return found->second;
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << o.out << ": " << result.error;
  // Later choices win: the output name itself, then the first raw file if the generator wrote
  // some, then the first lens file if the caller asked for it. The answer may thus differ from the
  // name passed in, and callers should derive expected names from it.
  std::string file = o.out;
  if (!result.raw_files.empty()) file = result.raw_files.front();
  if (lens_file && !result.lens_files.empty()) file = result.lens_files.front();
  return made[o.out] = QString::fromStdString(file);
}

QString PanoVideo() { return Make(Small("VID_pano.korv")); }
QString ZippaVideo(int fps = 30) {
  // The frame rate is part of the name, so the 30 and 90 fps clips do not share an entry in Make's
  // table.
  auto o = Small("VID_zippa" + std::to_string(fps) + ".korv");
  o.camera_model = "Korvani Zippa";
  o.fps_num = fps;
  return Make(o);
}
QString KestraVWide() {
  auto o = Small("VID_kestrav34.korv");
  o.camera_model = "Korvani KestraV";
  o.lens_type = 34;
  return Make(o);
}
QString LensFile() {
  // Generates separate lens files and answers the first of them, because `true` goes to Make as
  // `lens_file`.
  auto o = Small("VID_pair_00_1.korv");
  o.lens_files = true;
  return Make(o, true);
}
QString Timelapse() {
  auto o = Small("VID_lapse.korv");
  // The metadata entry marks the file itself; the tests also register its group as
  // kVideoStaticTimelapse.
  o.meta["sub_media_type"] = 8;
  return Make(o);
}
QString Photo(const std::string& name) {
  // The caller picks the name so that a series can have as many distinct photos as it needs, while
  // tests that pass the same name share one file.
  auto o = Small(name);
  o.kind = korv::FileKind::kPhoto;
  return Make(o);
}
QString Dng() {
  auto o = Small("IMG_raw.dng");
  o.kind = korv::FileKind::kRawDng;
  o.dng_trailer = true;
  return Make(o);
}

// ---- the fixture -------------------------------------------------------------

class ExportDialogsTest : public ::testing::Test {
 protected:
  // The last visited folder is what the dialogs propose as destination, so it points to this
  // test's own output folder. That, the group manager and the reset application state have to be
  // in place before a dialog is opened.
  void SetUp() override {
    ASSERT_TRUE(FootageDir().isValid());
    ASSERT_TRUE(out_.isValid());
    WorkspaceSettings::Instance().SetLastVisitDir(out_.path());
    SourceGroupManager::SetApplicationManager(groups_);
    ApplicationState::Instance().Reset();
  }
  // Application state and manager are process-wide and would otherwise carry over to the next
  // test, such as a previewer mode set to 1.
  void TearDown() override {
    ApplicationState::Instance().Reset();
    SourceGroupManager::SetApplicationManager({});
  }

  // The files as one registered group, as the import makes it.
  std::shared_ptr<SourceGroup> Register(const QStringList& files, int type, const QString& identity = {}) {
    // The group is registered under its identity, and the dialog has to be opened with that same
    // string. For a single file it is the file path; for a series it is a path the test makes up,
    // which need not exist on disk.
    auto group = std::make_shared<SourceGroup>();
    group->AddFiles(files);
    group->SetType(type);
    const QString name = identity.isEmpty() ? files.first() : identity;
    group->SetDisplayName(name);
    group->SetGroupIdentity(name);
    group->Initialize();
    groups_->Register(name, group);
    return group;
  }

  // Stands for the entry selected in the previewer. The path is filled in twice, in the file list
  // and as local 8-bit text in `path`. Only the tracked clip test passes a kind other than kFile.
  PreviewFilePath Item(const QString& file, int kind = PreviewFilePath::kFile) {
    PreviewFilePath item({file}, kind, 0, 0);
    item.path = file.toLocal8Bit();
    return item;
  }

  // Passes the arguments on and adds the window as parent in last place. It uses show() and not
  // exec(), so the test keeps control, and waits for exposure because visibility checks, grabs and
  // clicks follow. The caller's pointer goes at the end of the test body, before `window_`, so the
  // parent never deletes the dialog a second time.
  template <class D, class... A>
  std::unique_ptr<D> Open(A&&... args) {
    auto dialog = std::make_unique<D>(std::forward<A>(args)..., &window_);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }

  // gtest builds a new fixture for each test, so manager and output folder start empty. A file
  // left by one test cannot make another test's OK ask about overwriting.
  std::shared_ptr<SourceGroupManager> groups_ = std::make_shared<SourceGroupManager>();
  QTemporaryDir out_{QDir::tempPath() + "/exportoutXXXXXX"};
  wt::RecordingMainWindow window_;
};

// ---- the video dialog ---------------------------------------------------------

TEST_F(ExportDialogsTest, PanoramicVideoKeepsItsOwnSizeAndExportsAsVideo) {
  const QString file = PanoVideo();
  Register({file}, SourceGroup::kVideoNormal);
  auto dialog = Open<VideoExportSettings>(Item(file));
  EXPECT_EQ(dialog->windowTitle(), "Video Export Settings");
  EXPECT_EQ(dialog->objectName(), "exportVideo");
  // Small sets a height of 160, and the panoramic frame is twice as wide as it is high.
  EXPECT_EQ(Size(W<ResolutionEditor>(dialog.get(), "resolution_editor")), "320x160");
  EXPECT_EQ(Entries(W<ComboBox>(dialog.get(), "exportTypeList")), QStringList{"Video=3"});
  EXPECT_EQ(Entries(W<ComboBox>(dialog.get(), "encodingFormatCombo")),
            (QStringList{"H.264=0", "H.265=1", "ProRes 422=2"}));
  // A panoramic file in the panorama previewer offers no AI effect.
  EXPECT_FALSE(W<QComboBox>(dialog.get(), "comboBox_ai_effects")->isVisible());
  // The estimate for 320 x 160 at 30 fps is 1 Mbps: the label shows it, the
  // slider stays at its floor.
  EXPECT_EQ(W<QLabel>(dialog.get(), "bitrateLabel")->text(), "1(Mbps)");
  EXPECT_EQ(W<QSlider>(dialog.get(), "bitrateSlider")->value(), 4);
  // The proposal is the footage's base name with the suffix of the selected codec, here H.264 and
  // so ".mp4".
  EXPECT_EQ(W<QLineEdit>(dialog.get(), "fileName")->text(), "VID_pano.mp4");
  EXPECT_EQ(W<QLineEdit>(dialog.get(), "filePath")->text(), out_.path());
  // The picture and the readability check come before the click on OK, since an accepted dialog is
  // hidden.
  wt::SaveGrab(wt::Grab(dialog.get()), "export_video", "dialogs");
  dialogs_test::ExpectReadable(dialog.get());

  EXPECT_TRUE(Answer("OK", [&] { Click(W<QPushButton>(dialog.get(), "videoOkButton")); }).isEmpty());
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  const auto record = dialog->GetExportParam();
  EXPECT_EQ(record->task_type, P::kProjectVideo);
  EXPECT_EQ(record->output_file_name, "VID_pano.mp4");
  EXPECT_EQ(record->output_path, out_.path() + "/VID_pano.mp4");
  EXPECT_EQ(record->output_folder, out_.path());
  EXPECT_EQ(record->encoding_format, 0);
  // The record takes the slider's 4, not the 1 on the label: 4 Mbps is 4000000 bits per second.
  EXPECT_EQ(record->bitrate, 4000000);
  EXPECT_EQ(record->GetOutputSize(), std::make_pair(320, 160));
  EXPECT_EQ(record->source_path, file);
}

// Runs one dialog per table row. The proposal depends on the footage, the project's aspect and the
// previewer mode together, so each row fixes all three.
TEST_F(ExportDialogsTest, ProposedSizesFollowCameraAspectAndPreviewerMode) {
  struct Case {
    const char* what;
    // A function, not a path, so that footage is generated inside the loop, where the trace names
    // the case if generation fails.
    std::function<QString()> file;
    int previewer_mode;
    int project_aspect;  // -1: as the footage gives it
    const char* size;
  } cases[] = {
      {"square camera file: twice its height", LensFile, 0, -1, "320x160"},
      {"Zippa 1:1, video limits", [] { return ZippaVideo(); }, 0, 0, "1080x1080"},
      {"Zippa 2.35:1, video limits", [] { return ZippaVideo(); }, 0, 4, "2560x1088"},
      {"Zippa 16:9", [] { return ZippaVideo(); }, 0, 6, "1920x1080"},
      {"Kestra V wide lens: the frame its metadata reports", KestraVWide, 0, 6, "284x160"},
      {"panoramic file in capture mode: 16:9 preset", PanoVideo, 1, 6, "1920x1080"},
      {"panoramic file in capture mode: 9:16 preset", PanoVideo, 1, 2, "1080x1920"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = c.file();
    // Several cases open the same file. Clearing drops the earlier group, whose aspect a previous
    // case may have changed, before the file is registered again.
    groups_->Clear();
    auto group = Register({file}, SourceGroup::kVideoNormal);
    // Aspect and previewer mode are set before the dialog opens, since the size is read straight
    // after opening. Aspect 6 is 16:9 in this table: for the Kestra V case, 160 x 16 / 9 = 284.4
    // gives the expected 284x160.
    if (c.project_aspect >= 0) group->GetProjectSettings()->getTimelineModel()->aspect_type = c.project_aspect;
    ApplicationState::Instance().SetPreviewerMode(c.previewer_mode);
    auto dialog = Open<VideoExportSettings>(Item(file));
    EXPECT_EQ(Size(W<ResolutionEditor>(dialog.get(), "resolution_editor")), c.size);
  }
}

TEST_F(ExportDialogsTest, BitrateEstimateAbove200ShowsTheCap) {
  // 1920 x 1080 at 90 fps in the capture previewer estimates 225 Mbps.
  const QString file = ZippaVideo(90);
  auto group = Register({file}, SourceGroup::kVideoNormal);
  group->GetProjectSettings()->getTimelineModel()->aspect_type = 6;
  ApplicationState::Instance().SetPreviewerMode(1);
  auto dialog = Open<VideoExportSettings>(Item(file));
  // The estimate depends on the size, so a wrong size ends the test here and does not show up as a
  // puzzling bitrate.
  ASSERT_EQ(Size(W<ResolutionEditor>(dialog.get(), "resolution_editor")), "1920x1080");
  EXPECT_EQ(W<QLabel>(dialog.get(), "bitrateLabel")->text(), "200(Mbps)");
  // At the upper end label and slider agree on 200. At the lower end they differ: the small
  // panoramic clip shows 1 on the label with the slider at 4.
  EXPECT_EQ(W<QSlider>(dialog.get(), "bitrateSlider")->value(), 200);
}

// An image sequence has no codec, bitrate or file name to choose, so those rows go when the type
// is selected and the destination is a folder.
TEST_F(ExportDialogsTest, StaticTimelapseExportsAnImageSequenceIntoTheFolder) {
  const QString file = Timelapse();
  Register({file}, SourceGroup::kVideoStaticTimelapse);
  auto dialog = Open<VideoExportSettings>(Item(file));
  auto* types = W<ComboBox>(dialog.get(), "exportTypeList");
  ASSERT_EQ(Entries(types), (QStringList{"Video=3", "Image Sequence=7"}));
  Choose(types, "Image Sequence");
  // The rows mix labels, edits, lists and a slider, so they are looked up as plain QWidget.
  for (const char* name : {"bitrateSlider", "bitrateLabel", "bitrateLabelTitle", "fileName", "fileNameTitleLabel",
                           "encodingFormatTitle", "encodingFormatCombo", "comboBox_ai_effects", "label_ai_effects"}) {
    EXPECT_FALSE(W<QWidget>(dialog.get(), name)->isVisible()) << name;
  }
  // Read before OK: the record follows the selected type at once, not only when the dialog is
  // accepted.
  EXPECT_FALSE(dialog->GetExportParam()->video_output);
  // Back to "Video" and again: the rows return and go.
  Choose(types, "Video");
  EXPECT_TRUE(W<QWidget>(dialog.get(), "fileName")->isVisible());
  EXPECT_TRUE(dialog->GetExportParam()->video_output);
  Choose(types, "Image Sequence");

  EXPECT_TRUE(Answer("OK", [&] { Click(W<QPushButton>(dialog.get(), "videoOkButton")); }).isEmpty());
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  const auto record = dialog->GetExportParam();
  EXPECT_EQ(record->task_type, P::kImageSequence);
  // With no single file to name, the name and the path both hold the folder itself, with nothing
  // appended.
  EXPECT_EQ(record->output_file_name, out_.path());
  EXPECT_EQ(record->output_path, out_.path());
  EXPECT_FALSE(record->video_output);
}

TEST_F(ExportDialogsTest, ZippaTimelapseImageSequenceTakesTheUnlimitedPreset) {
  // Not the clip from Timelapse: this one needs the Zippa model as well, and therefore a name of
  // its own.
  auto o = Small("VID_zippa_lapse.korv");
  o.camera_model = "Korvani Zippa";
  o.meta["sub_media_type"] = 8;
  const QString file = Make(o);
  auto group = Register({file}, SourceGroup::kVideoStaticTimelapse);
  group->GetProjectSettings()->getTimelineModel()->aspect_type = 0;
  auto dialog = Open<VideoExportSettings>(Item(file));
  auto* editor = W<ResolutionEditor>(dialog.get(), "resolution_editor");
  EXPECT_EQ(Size(editor), "1080x1080");
  Choose(W<ComboBox>(dialog.get(), "exportTypeList"), "Image Sequence");
  // Changing the type replaces the size in the open editor. At the same 1:1 aspect, video proposes
  // 1080x1080 and the image sequence 2560x2560.
  EXPECT_EQ(Size(editor), "2560x2560");
}

TEST_F(ExportDialogsTest, TrackedClipIsNamedAfterTheClipAndExportsAsType9) {
  const QString file = PanoVideo();
  Register({file}, SourceGroup::kVideoNormal);
  auto dialog = Open<VideoExportSettings>(Item(file, PreviewFilePath::kTrackedClip));
  const QString name = W<QLineEdit>(dialog.get(), "fileName")->text();
  // The 14 digits differ from run to run, so the pattern fixes their number and the parts around
  // them: base name, "_clip1" and suffix.
  EXPECT_TRUE(QRegularExpression("^VID_pano_\\d{14}_clip1\\.mp4$").match(name).hasMatch()) << name.toStdString();
  // Only a project video updates the expected size.
  auto* expected = W<QLabel>(dialog.get(), "expectFileSize");
  const QString before = expected->text();
  // Moving the slider to 150 must leave the size label as it was, yet the value still reaches the
  // record, as 150000000.
  W<QSlider>(dialog.get(), "bitrateSlider")->setValue(150);
  EXPECT_EQ(expected->text(), before);
  EXPECT_TRUE(Answer("OK", [&] { Click(W<QPushButton>(dialog.get(), "videoOkButton")); }).isEmpty());
  EXPECT_EQ(dialog->GetExportParam()->task_type, P::kTrackedClipVideo);
  EXPECT_EQ(dialog->GetExportParam()->bitrate, 150000000);
}

TEST_F(ExportDialogsTest, ProResSwapsTheSuffixAndHidesTheBitrateRow) {
  const QString file = PanoVideo();
  Register({file}, SourceGroup::kVideoNormal);
  auto dialog = Open<VideoExportSettings>(Item(file));
  auto* codec = W<ComboBox>(dialog.get(), "encodingFormatCombo");
  auto* name = W<QLineEdit>(dialog.get(), "fileName");
  auto* slider = W<QSlider>(dialog.get(), "bitrateSlider");
  // Typed key by key so that the edit sees real user input; the suffix swap has to work on a name
  // the user entered, not just on the proposed one.
  dialogs_test::Type(name, "clip.mp4");

  Choose(codec, "ProRes 422");
  EXPECT_EQ(name->text(), "clip.mov");
  EXPECT_FALSE(slider->isVisible());
  EXPECT_FALSE(W<QLabel>(dialog.get(), "bitrateLabelTitle")->isVisible());
  Choose(codec, "H.264");
  EXPECT_EQ(name->text(), "clip.mp4");
  EXPECT_TRUE(slider->isVisible());

  Choose(codec, "ProRes 422");
  // Only the last suffix is swapped. The inner dot stays, so "my.video.mov" becomes "my.video.mp4"
  // and not "my.mp4".
  dialogs_test::Type(name, "my.video.mov");
  Choose(codec, "H.265");
  EXPECT_EQ(name->text(), "my.video.mp4");

  // An empty name stays empty when the codec changes. A bare ".mov" would count as a name and get
  // past the empty-name question.
  name->clear();
  Choose(codec, "ProRes 422");
  EXPECT_EQ(name->text(), "");

  // OK stores the codec and the ".mov" the name lacked.
  name->setText("take");
  EXPECT_TRUE(Answer("OK", [&] { Click(W<QPushButton>(dialog.get(), "videoOkButton")); }).isEmpty());
  // ProRes 422 is still selected from the step before, and its list entry holds 2.
  EXPECT_EQ(dialog->GetExportParam()->encoding_format, 2);
  EXPECT_EQ(dialog->GetExportParam()->output_path, out_.path() + "/take.mov");
}

// One dialog goes through all the refusals in turn. After each one it must still be open and
// usable, since the next step edits the same fields.
TEST_F(ExportDialogsTest, VideoOkChecksNamesAndFolders) {
  const QString file = PanoVideo();
  Register({file}, SourceGroup::kVideoNormal);
  auto dialog = Open<VideoExportSettings>(Item(file));
  auto* name = W<QLineEdit>(dialog.get(), "fileName");
  auto* folder = W<QLineEdit>(dialog.get(), "filePath");
  auto* ok = W<QPushButton>(dialog.get(), "videoOkButton");

  name->clear();
  EXPECT_EQ(Answer("OK", [&] { Click(ok); }), QStringList{"File name or path can't be empty!"});
  EXPECT_TRUE(dialog->isVisible());

  // A name typed without its suffix is checked as the file it becomes.
  QFile existing(out_.path() + "/clip.mp4");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  name->setText("clip");
  EXPECT_EQ(Answer("Cancel", [&] { Click(ok); }), QStringList{"The file alreay exists, continue to overwrite?"});
  EXPECT_TRUE(dialog->isVisible());

  // A plain file where the folder should be.
  QFile blocker(out_.path() + "/blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A folder cannot be created below a plain file, whatever rights the user has, so this failure
  // does not depend on the account running the tests.
  folder->setText(out_.path() + "/blocked/deeper");
  name->setText("fresh.mp4");
  EXPECT_EQ(Answer("OK", [&] { Click(ok); }),
            QStringList{"Failed to create destination folder,\nplease make sure you have right to access!"});
  EXPECT_TRUE(dialog->isVisible());

  // A missing folder is made with its parents; overwriting is allowed.
  folder->setText(out_.path() + "/made/here");
  // The earlier clip.mp4 lies in the parent output folder, not in the new one, so no overwrite
  // question is due and OK passes without a box.
  name->setText("clip");
  EXPECT_TRUE(Answer("OK", [&] { Click(ok); }).isEmpty());
  EXPECT_TRUE(QDir(out_.path() + "/made/here").exists());
  EXPECT_EQ(dialog->GetExportParam()->output_path, out_.path() + "/made/here/clip.mp4");
}

// ---- the image dialog -----------------------------------------------------------

TEST_F(ExportDialogsTest, SinglePhotosExportAsJpegOrDng) {
  struct Case {
    std::function<QString()> file;
    const char* entries;
    // An empty name means that the expectation is worked out from the generated file, as Make may
    // answer a raw file whose name differs from the one requested.
    const char* name;
    int type;
  } cases[] = {
      {[] { return Photo("IMG_photo.jpg"); }, "Photo=0", "IMG_photo.jpg", P::kSinglePhoto},
      {Dng, "Photo=4", "", P::kSingleDng},
  };
  for (const Case& c : cases) {
    const QString file = c.file();
    SCOPED_TRACE(file.toStdString());
    groups_->Clear();
    Register({file}, SourceGroup::kPhotoNormal);
    auto dialog = Open<ImageExportDialog>(file);
    EXPECT_EQ(dialog->windowTitle(), "Image Export Settings");
    EXPECT_EQ(Entries(W<ComboBox>(dialog.get(), "exportTypeList")), QStringList{c.entries});
    EXPECT_FALSE(W<QCheckBox>(dialog.get(), "exportAllExposures")->isVisible());
    // Tests the first character, so "" selects the derived name. completeBaseName drops the last
    // suffix only, and ".dng" is put back.
    const QString expected = *c.name ? QString(c.name) : QFileInfo(file).completeBaseName() + ".dng";
    EXPECT_EQ(W<QLineEdit>(dialog.get(), "fileName")->text(), expected);
    EXPECT_TRUE(Answer("OK", [&] { Click(W<QPushButton>(dialog.get(), "imageOkButton")); }).isEmpty());
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const auto record = dialog->GetExportParam();
    EXPECT_EQ(record->task_type, c.type);
    EXPECT_EQ(record->output_path, out_.path() + "/" + expected);
    EXPECT_FALSE(record->video_output);
  }
}

// "shot" has no match on disk but "shot.jpg" has. If existence were tested before the suffix was
// added, no question would come and the photo would be overwritten.
TEST_F(ExportDialogsTest, PhotoNameGetsItsSuffixBeforeTheExistenceTest) {
  const QString file = Photo("IMG_photo.jpg");
  Register({file}, SourceGroup::kPhotoNormal);
  QFile existing(out_.path() + "/shot.jpg");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  auto dialog = Open<ImageExportDialog>(file);
  W<QLineEdit>(dialog.get(), "fileName")->setText("shot");
  EXPECT_EQ(Answer("Cancel", [&] { Click(W<QPushButton>(dialog.get(), "imageOkButton")); }),
            QStringList{"The file already exists, continue to overwrite?"});
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ExportDialogsTest, HdrGroupExportsEachExposureOrOneMergedPhoto) {
  QStringList files;
  // Gives three photos numbered 100, 101 and 102.
  for (int i = 0; i < 3; ++i) files << Photo("IMG_20260101_101010_00_" + std::to_string(100 + i) + ".jpg");
  // No file has this path. It identifies the group, and its last part becomes the name of the
  // output folder.
  const QString identity = FootageDir().path() + "/IMG_20260101_101010_00_100_hdr";
  Register(files, SourceGroup::kPhotoHdr, identity);

  auto dialog = Open<ImageExportDialog>(identity);
  auto* all = W<QCheckBox>(dialog.get(), "exportAllExposures");
  auto* name = W<QLineEdit>(dialog.get(), "fileName");
  EXPECT_EQ(Entries(W<ComboBox>(dialog.get(), "exportTypeList")), QStringList{"HDR=5"});
  EXPECT_TRUE(all->isVisible());
  EXPECT_TRUE(all->isChecked());
  wt::SaveGrab(wt::Grab(dialog.get()), "export_hdr_photos", "dialogs");
  dialogs_test::ExpectReadable(dialog.get());
  // Every exposure is written as its own file, so there is no single name to enter.
  EXPECT_FALSE(name->isVisible());
  EXPECT_TRUE(Answer("OK", [&] { Click(W<QPushButton>(dialog.get(), "imageOkButton")); }).isEmpty());
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->GetExportParam()->task_type, P::kEachExposure);
  EXPECT_EQ(dialog->GetExportParam()->output_path, out_.path() + "/IMG_20260101_101010_00_100_hdr");
  // Output path and output folder are the same here, because the task writes into a folder named
  // after the group.
  EXPECT_EQ(dialog->GetExportParam()->output_folder, dialog->GetExportParam()->output_path);

  auto merged = Open<ImageExportDialog>(identity);
  // Unticking the box turns the export into a single photo: the name row appears, "_hdr" in the
  // proposal gives way to "_merged.jpg", and the task type in the record changes before OK.
  Click(W<QCheckBox>(merged.get(), "exportAllExposures"));
  auto* merged_name = W<QLineEdit>(merged.get(), "fileName");
  EXPECT_TRUE(merged_name->isVisible());
  EXPECT_EQ(merged_name->text(), "IMG_20260101_101010_00_100_merged.jpg");
  EXPECT_EQ(merged->GetExportParam()->task_type, P::kMergedExposures);
  EXPECT_TRUE(Answer("OK", [&] { Click(W<QPushButton>(merged.get(), "imageOkButton")); }).isEmpty());
  EXPECT_EQ(merged->GetExportParam()->output_path, out_.path() + "/IMG_20260101_101010_00_100_merged.jpg");
}

TEST_F(ExportDialogsTest, IntervalSeriesOf25MayMergeToVideo) {
  QStringList files;
  for (int i = 0; i < 25; ++i) files << Photo("IMG_interval_" + std::to_string(100 + i) + ".jpg");
  const QString series24 = FootageDir().path() + "/IMG_interval24";
  const QString series25 = FootageDir().path() + "/IMG_interval25";
  // Both groups use the same photos and differ in count and identity, so the 25th photo alone
  // decides whether "Merge to Video" is offered. At the 25 fps checked below, 25 photos make one
  // second of video.
  Register(files.mid(0, 24), SourceGroup::kPhotoInterval, series24);
  Register(files, SourceGroup::kPhotoInterval, series25);

  auto short_series = Open<ImageExportDialog>(series24);
  EXPECT_EQ(Entries(W<ComboBox>(short_series.get(), "exportTypeList")), QStringList{"Interval Sequence=1"});

  auto dialog = Open<ImageExportDialog>(series25);
  auto* types = W<ComboBox>(dialog.get(), "exportTypeList");
  auto* name = W<QLineEdit>(dialog.get(), "fileName");
  ASSERT_EQ(Entries(types), (QStringList{"Interval Sequence=1", "Merge to Video=8"}));
  EXPECT_FALSE(name->isVisible());
  Choose(types, "Merge to Video");
  EXPECT_TRUE(name->isVisible());
  EXPECT_EQ(name->text(), "merged.mp4");
  // 3840 x 1920 at 25 fps estimates 75 Mbps.
  dialogs_test::Type(W<QLineEdit>(dialog.get(), "line_edit_width"), "3840");
  // Only the width was typed. The editor fills in the height at 2:1, and the bitrate below depends
  // on both.
  ASSERT_EQ(Size(W<ResolutionEditor>(dialog.get(), "resolution_editor")), "3840x1920");
  EXPECT_TRUE(Answer("OK", [&] { Click(W<QPushButton>(dialog.get(), "imageOkButton")); }).isEmpty());
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  const auto record = dialog->GetExportParam();
  EXPECT_EQ(record->task_type, P::kPhotoSequenceVideo);
  EXPECT_EQ(record->frame_rate, 25.0);
  EXPECT_EQ(record->bitrate, 75000000);
  EXPECT_EQ(record->output_path, out_.path() + "/merged.mp4");
}

TEST_F(ExportDialogsTest, SeriesIntoAFolderThatHoldsFilesAsksFirst) {
  QStringList files;
  for (int i = 0; i < 3; ++i) files << Photo("IMG_burst_" + std::to_string(100 + i) + ".jpg");
  const QString identity = FootageDir().path() + "/IMG_burst";
  Register(files, SourceGroup::kPhotoBurst, identity);
  // The destination is the output folder plus the last part of the identity. It is created
  // beforehand with a single empty file in it, which is enough to make OK ask.
  QDir().mkpath(out_.path() + "/IMG_burst");
  QFile earlier(out_.path() + "/IMG_burst/IMG_burst_100.jpg");
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.close();

  auto dialog = Open<ImageExportDialog>(identity);
  EXPECT_EQ(Entries(W<ComboBox>(dialog.get(), "exportTypeList")), QStringList{"Burst Sequence=2"});
  EXPECT_EQ(Answer("Cancel", [&] { Click(W<QPushButton>(dialog.get(), "imageOkButton")); }),
            QStringList{"The file already exists, continue to overwrite?"});
  EXPECT_TRUE(dialog->isVisible());
  // Cancel changed nothing, so the second click asks again. One box is expected, and its OK
  // accepts the dialog.
  EXPECT_EQ(Answer("OK", [&] { Click(W<QPushButton>(dialog.get(), "imageOkButton")); }).size(), 1);
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->GetExportParam()->task_type, P::kBurstPhotos);
  EXPECT_EQ(dialog->GetExportParam()->output_path, out_.path() + "/IMG_burst");
}

}  // namespace
}  // namespace atelier

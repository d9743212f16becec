// The file properties window against outside readings: stat for the file
// facts, ffprobe for the video's, the generator's truth for the camera's.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "dialog_test_util.h"
#include "generator/generator.h"
#include "models/metadata_cache.h"
#include "widgets/dialogs/properties_dialog.h"
#include "widgets/testing/window_test.h"

namespace atelier {
namespace {

namespace wt = atelier::testing;

// Reads the text of a line edit found by its object name. A missing field is reported as a failure
// with its name and read as an empty string, so the rest of the test still runs.
QString Field(QWidget* dialog, const char* name) {
  auto* field = dialog->findChild<QLineEdit*>(QLatin1String(name));
  EXPECT_NE(field, nullptr) << name;
  return field ? field->text() : QString();
}

// The trimmed standard output of a tool.
QString RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // A tool that cannot be started, or that runs longer than 120 seconds, yields an empty string.
  // Callers compare the result with text or numbers that must not be empty, so this surfaces as a
  // failed expectation.
  if (!process.waitForFinished(120000)) return {};
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Queries the first video stream only. The output format drops section wrappers and key names, so
// each requested value stands alone on its line and callers can split the result at newlines.
QString Probe(const QString& path, const QString& entry) {
  return RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", entry, "-of",
                         "default=nw=1:nk=1", path});
}

// Gives each test its own temporary directory, which holds the generated and blank files and is
// removed together with the fixture. Tests build their dialogs on paths inside it.
class PropertiesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // The metadata cache is shared through Instance() and outlives the fixture, so it is emptied to
  // keep one test's readings out of the next.
  void TearDown() override { MetadataCache::Instance().Clear(); }

  // Writes a small test file into the temporary directory and returns its path. The options are a
  // copy, so the caller's object stays as it was, but height, frames, audio and thumbnail are
  // overwritten here whatever the caller chose. The result must not be null, because its error
  // text is read when generation fails.
  QString Generate(const QString& name, korv::GeneratorOptions o, korv::GenerateResult* result) {
    o.out = dir_.filePath(name).toStdString();
    o.height = 64;
    o.frames = 6;
    o.audio = false;
    o.thumbnail = false;
    EXPECT_TRUE(korv::Generate(o, result)) << result->error;
    return QString::fromStdString(o.out);
  }
  // A file of `bytes` zero bytes (sparse), named `name`.
  QString Blank(const QString& name, qint64 bytes) {
    QFile file(dir_.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(file.resize(bytes));
    return file.fileName();
  }

  QTemporaryDir dir_;
};

TEST(PropertiesDialogSizes, InTheUnitThatFits) {
  // The input is in units of 1024 * 1024 bytes. Below 1 it is shown in KB (0.5 * 1024 = 512.00)
  // and above 1024 in GB (3000 / 1024 = 2.93). Both borders stay in MB: 1 gives 1.00MB and 1024
  // gives 1024.00MB.
  const std::pair<float, const char*> cases[] = {
      {0.5f, "512.00KB"}, {3000.f, "2.93GB"}, {1024.f, "1024.00MB"}, {1.f, "1.00MB"}, {0.f, "0.00KB"}};
  for (const auto& c : cases) EXPECT_EQ(PropertiesDialog::SizeText(c.first), c.second) << c.first;
}

TEST_F(PropertiesDialogTest, AFileWithoutCameraFactsAndAMissingOne) {
  // 0.5 MiB and 3000 MiB of zeros: no camera metadata at all.
  for (const auto& c : {std::make_pair(qint64(512) * 1024, "512.00KB"),
                        std::make_pair(qint64(3000) * 1024 * 1024, "2.93GB")}) {
    const QString path = Blank("IMG_blank.jpg", c.first);
    PropertiesDialog dialog(path);
    EXPECT_EQ(Field(&dialog, "fileName"), "IMG_blank.jpg");
    EXPECT_EQ(Field(&dialog, "fileSize"), c.second);
    // With -r, date prints the file's last modification time in local time, so that is the time
    // the creationTime field has to show.
    EXPECT_EQ(Field(&dialog, "creationTime"), RunTool("date", {"-r", path, "+%Y-%m-%d %H:%M:%S"}));
    EXPECT_EQ(Field(&dialog, "fileResolution"), "");
    EXPECT_EQ(Field(&dialog, "frameRate"), "0");
    EXPECT_EQ(Field(&dialog, "bitrate"), "0");
    for (const char* name : {"cameraModel", "serialNumber", "firmware"}) EXPECT_EQ(Field(&dialog, name), "Unknown");
    // Both rounds use the same path, so whatever was cached for the small file must be gone before
    // the large one is opened.
    MetadataCache::Instance().Clear();
  }
  // This path is never created: the file facts are then empty, while the camera fields still read
  // "Unknown".
  PropertiesDialog missing(dir_.filePath("VID_gone_00_001.korv"));
  for (const char* name : {"fileName", "fileSize", "creationTime", "fileResolution"})
    EXPECT_EQ(Field(&missing, name), "") << name;
  for (const char* name : {"cameraModel", "serialNumber", "firmware"}) EXPECT_EQ(Field(&missing, name), "Unknown");
  EXPECT_EQ(missing.windowTitle(), "File Properties");
  EXPECT_EQ(missing.height(), 230);
  EXPECT_EQ(missing.minimumWidth(), 340);
  // The masked value is zero only when none of the three buttons is present, so one check covers
  // them all.
  EXPECT_FALSE(missing.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                        Qt::WindowContextHelpButtonHint));
  EXPECT_TRUE(missing.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(PropertiesDialogTest, ATwoFileVideoAsFfprobeAndStatReadIt) {
  korv::GeneratorOptions o;
  o.camera_model = "Korvani Kestra7";
  o.fps_num = 30000;
  o.fps_den = 1001;
  o.lens_files = true;
  korv::GenerateResult result;
  const QString path = Generate("VID_20261227_120000_00_001.korv", o, &result);
  // Two files are needed, since the second one is read by index on the next line.
  ASSERT_EQ(result.lens_files.size(), 2u);
  const QString twin = QString::fromStdString(result.lens_files[1]);

  PropertiesDialog dialog(path);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  wt::SaveGrab(wt::Grab(&dialog), "properties", "dialogs");
  dialogs_test::ExpectReadable(&dialog);

  EXPECT_EQ(Field(&dialog, "fileName"), "VID_20261227_120000_00_001.korv");
  const double bytes = RunTool("stat", {"-c", "%s", path}).toDouble();
  EXPECT_EQ(Field(&dialog, "fileSize"), PropertiesDialog::SizeText(static_cast<float>(bytes / 1024 / 1024)));
  // This spells the expected text out without SizeText, so a mistake in that function cannot
  // cancel itself out. It holds as long as the six-frame file stays below 1024 KB.
  EXPECT_EQ(Field(&dialog, "fileSize"), QString::asprintf("%.2fKB", bytes / 1024));
  // "yyyy-mm-dd hh:mm:ss.nnnnnnnnn +zone": the seconds part as shown.
  EXPECT_EQ(Field(&dialog, "creationTime"), RunTool("stat", {"-c", "%y", path}).left(19));

  // The two halves side by side.
  const QStringList half = Probe(path, "stream=width,height").split('\n');
  ASSERT_EQ(half.size(), 2);
  EXPECT_EQ(Probe(twin, "stream=width,height").split('\n'), half);
  // The width counts both halves and the height only one: two halves of 64x64 would read 128x64.
  EXPECT_EQ(Field(&dialog, "fileResolution"), QString("%1x%2").arg(2 * half[0].toInt()).arg(half[1]));
  EXPECT_EQ(Probe(path, "stream=r_frame_rate"), "30000/1001");
  // 30000 / 1001 is 29.97002..., shown with two decimals.
  EXPECT_EQ(Field(&dialog, "frameRate"), "29.97");
  // Both halves' bitrates, as ffprobe reads them.
  const double bits = RunTool("ffprobe", {"-v", "error", "-show_entries", "format=bit_rate", "-of",
                                      "default=nw=1:nk=1", path}).toDouble() +
                      RunTool("ffprobe", {"-v", "error", "-show_entries", "format=bit_rate", "-of",
                                      "default=nw=1:nk=1", twin}).toDouble();
  ASSERT_GT(bits, 0);
  // Bitrates are scaled by 1000 * 1000, unlike the file sizes, which are scaled by 1024.
  EXPECT_EQ(Field(&dialog, "bitrate"), QString::asprintf("%.2fMbps", bits / 1e6));

  QFile truth_file(QString::fromStdString(result.truth_path));
  ASSERT_TRUE(truth_file.open(QIODevice::ReadOnly));
  const QJsonObject truth = QJsonDocument::fromJson(truth_file.readAll()).object();
  EXPECT_EQ(Field(&dialog, "serialNumber"), truth["serial_number"].toString());
  EXPECT_FALSE(Field(&dialog, "serialNumber").isEmpty());
  EXPECT_EQ(Field(&dialog, "firmware"), "v1.4.21_build7");  // the generator's trailer
  // The camera writes "Korvani Kestra7"; the dialog shows its sales name.
  EXPECT_EQ(truth["camera_model"].toString(), "Korvani Kestra7");
  EXPECT_EQ(Field(&dialog, "cameraModel"), "Korvani Kestra Q");
  // The OK button has to close the dialog as accepted, not merely hide it.
  QTest::mouseClick(dialog.findChild<QWidget*>("propertiesOk"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(PropertiesDialogTest, BulletTimeAndPortraitPhotos) {
  korv::GenerateResult result;
  {
    korv::GeneratorOptions o;  // a Kestra at 100 fps records bullet time
    o.fps_num = 100;
    PropertiesDialog dialog(Generate("VID_20261227_120100_00_002.korv", o, &result));
    EXPECT_EQ(Field(&dialog, "cameraModel").toLower(), "korvani kestra");  // any other camera: its own name
    // The generated picture is only 64 pixels high, so for bullet time the size shown is not that
    // of the stored frames.
    EXPECT_EQ(Field(&dialog, "fileResolution"), "1920x1080");
    EXPECT_EQ(Field(&dialog, "frameRate"), "100");
  }
  {
    korv::GeneratorOptions o;  // the rig's raw picture: lens 0 above lens 1, 64 x 128
    o.kind = korv::FileKind::kRawDng;
    o.dng_trailer = true;
    PropertiesDialog dialog(Generate("IMG_tall_00_003.dng", o, &result));
    ASSERT_EQ(result.raw_files.size(), 1u);
    // The stored picture is 64 wide and 128 high because the lenses are stacked; the window shows
    // them side by side, so the two sides swap.
    EXPECT_EQ(Field(&dialog, "fileResolution"), "128x64");
    EXPECT_EQ(Field(&dialog, "frameRate"), "0");
    EXPECT_EQ(Field(&dialog, "bitrate"), "0");
  }
  {
    // A portrait JPEG keeps its order.
    const QString path = dir_.filePath("IMG_tall_00_004.jpg");
    ASSERT_TRUE(QImage(64, 128, QImage::Format_RGB32).save(path, "JPG"));
    PropertiesDialog dialog(path);
    EXPECT_EQ(Field(&dialog, "fileResolution"), "64x128");
  }
}

}  // namespace
}  // namespace atelier

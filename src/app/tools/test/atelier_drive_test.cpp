// The unattended run of the main job, run as scripts/run runs it: the
// driver as a child process in a home of its own, on the generator's sample
// (seed 1, 960 x 480), checked from the outside: its exit code and step
// lines, the MP4 as ffprobe reads it, the source's frame codes against the
// frames written, the player's picture against the generator's truth; then
// a text file named like footage, and arguments it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "generator/scene.h"
#include "generator/truth.h"
#include "utilities/input_validators.h"

namespace {

struct DriveRun {
  int code = -1;
  QStringList lines;  // stdout
  QString errors;     // stderr
};

// A scratch folder the export dialog's folder entry can take typed (word
// characters only): under the test's temporary folder when it qualifies.
QString ScratchFolder(const QString& name) {
  for (const QString& root : {QString::fromLocal8Bit(qgetenv("TEST_TMPDIR")), QStringLiteral("/tmp")}) {
    QString folder = QDir::cleanPath(root + "/" + name + "_" + QString::number(::getpid()));
    int at = 0;
    atelier::FilePathValidator rule(folder);
    if (!root.isEmpty() && rule.validate(folder, at) == QValidator::Acceptable) {
      QDir(folder).removeRecursively();
      QDir().mkpath(folder);
      return folder;
    }
  }
  return QString();
}

// The driver with HOME and the XDG folders under `home`, on xcb.
DriveRun Drive(const QStringList& args, const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/config");
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("XDG_CACHE_HOME", home + "/cache");
  env.insert("QT_QPA_PLATFORM", "xcb");
  QProcess drive;
  drive.setProcessEnvironment(env);
  drive.start(ATELIER_DRIVE, args);
  DriveRun run;
  if (!drive.waitForStarted(60000)) return run;
  drive.waitForFinished(-1);
  run.code = drive.exitStatus() == QProcess::NormalExit ? drive.exitCode() : -1;
  run.lines = QString::fromUtf8(drive.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  run.errors = QString::fromUtf8(drive.readAllStandardError());
  return run;
}

std::string Probe(const QString& path, const std::string& entries, const std::string& stream = "",
                  const std::string& extra = "") {
  const std::string select = stream.empty() ? "" : " -select_streams " + stream;
  const std::string command = "ffprobe -v error" + extra + select + " -show_entries " + entries +
                              " -of default=nw=1 '" + path.toStdString() + "'";
  std::string out;
  QProcess probe;
  probe.start("sh", {"-c", QString::fromStdString(command)});
  probe.waitForFinished(120000);
  return probe.readAllStandardOutput().trimmed().toStdString();
}

double Seconds(const std::string& probed, const std::string& key) {
  const auto at = probed.find(key + "=");
  return at == std::string::npos ? -1.0 : std::stod(probed.substr(at + key.size() + 1));
}

// The frame codes of every frame of a video, in decoding order.
std::vector<int> FrameCodes(const QString& path, int width, int height) {
  QProcess decode;
  decode.start("ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  decode.waitForFinished(300000);
  const QByteArray bytes = decode.readAllStandardOutput();
  std::vector<int> codes;
  const int frame = width * height;
  for (int at = 0; at + frame <= bytes.size(); at += frame) {
    const cv::Mat grey(height, width, CV_8U, const_cast<char*>(bytes.constData() + at));
    codes.push_back(korv::ReadFrameCode(grey, korv::FrameCodeCell(height)));
  }
  return codes;
}

// The share of pixels whose channels are all under 20.
double NearBlackShare(const cv::Mat& bgr) {
  cv::Mat dark;
  cv::inRange(bgr, cv::Scalar(0, 0, 0), cv::Scalar(19, 19, 19), dark);
  return cv::countNonZero(dark) / double(bgr.total());
}

// The index of the first line at or after `from` that starts with `prefix`.
int LineStarting(const QStringList& lines, const QString& prefix, int from) {
  for (int i = from; i < lines.size(); ++i)
    if (lines[i].startsWith(prefix)) return i;
  return -1;
}

TEST(AtelierDrive, RunsTheMainJobUnattended) {
  const QString footage = QString::fromLocal8Bit(qgetenv("KOR_DRIVE_SAMPLE"));
  ASSERT_TRUE(QFileInfo(footage).isFile()) << footage.toStdString();
  const QString folder = ScratchFolder("atelier_drive");
  ASSERT_FALSE(folder.isEmpty());
  const QString out = folder + "/out/sample_stitched.mp4";
  const DriveRun run = Drive({out, footage}, folder + "/home");
  ASSERT_EQ(run.code, 0) << run.lines.join('\n').toStdString() << "\n" << run.errors.toStdString();

  // One line per step, in the order of the job, "done" last.
  int at = 0;
  for (const char* step : {"start:", "window: shown", "import:", "tile: thumbnail", "preview: prepared", "play: 1 s played",
                           "window picture: ", "player picture: ", "export dialog: ", "export: queued", "export: Done",
                           "close: window closed", "done: "}) {
    const int line = LineStarting(run.lines, step, at);
    ASSERT_GE(line, 0) << "no \"" << step << "\" after line " << at << ":\n" << run.lines.join('\n').toStdString();
    at = line + 1;
  }
  EXPECT_EQ(run.lines.last(), "done: " + out + QString::fromUtf8(" 960\u00d7480 ") +
                                  QString::number(Seconds(Probe(out, "format=duration"), "duration"), 'f', 3) + " s");
  const QString windowPicture = folder + "/out/sample_stitched.window.png";
  const QString playerPicture = folder + "/out/sample_stitched.player.png";
  EXPECT_TRUE(run.lines.contains("window picture: " + windowPicture));
  EXPECT_TRUE(QFileInfo(windowPicture).isFile());

  // The MP4: H.264 + AAC, the source's size and duration (within a frame),
  // an equirectangular panorama by its spherical side data.
  EXPECT_EQ(Probe(out, "stream=codec_name", "v:0"), "codec_name=h264");
  EXPECT_EQ(Probe(out, "stream=codec_name", "a:0"), "codec_name=aac");
  EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), "width=960\nheight=480");
  const double duration = Seconds(Probe(out, "format=duration"), "duration");
  const double sourceDuration = Seconds(Probe(footage, "format=duration"), "duration");
  EXPECT_NEAR(duration, sourceDuration, 1.0 / 30 + 1e-3);
  const std::string side = Probe(out, "stream_side_data=side_data_type,projection", "v:0");
  EXPECT_NE(side.find("side_data_type=Spherical Mapping"), std::string::npos) << side;
  EXPECT_NE(side.find("projection=equirectangular"), std::string::npos) << side;

  // Every coded frame of the source, in order, gives one frame of the
  // output at its time.
  const std::vector<int> sourceCodes = FrameCodes(footage, 960, 480);
  ASSERT_EQ(sourceCodes.size(), 90u);
  for (int i = 0; i < 90; ++i) ASSERT_EQ(sourceCodes[i], i) << "source frame " << i;
  EXPECT_EQ(Probe(out, "stream=nb_read_frames", "v:0", " -count_frames"), "nb_read_frames=90");
  EXPECT_EQ(Probe(out, "stream=r_frame_rate", "v:0"), "r_frame_rate=30/1");

  // The player's picture: the stitched panorama of the paused frame, no
  // lens corners.
  const cv::Mat shown = cv::imread(playerPicture.toStdString());
  ASSERT_FALSE(shown.empty()) << playerPicture.toStdString();
  EXPECT_LT(NearBlackShare(shown), 0.01);
  const QRegularExpressionMatch paused =
      QRegularExpression("^play: 1 s played, paused at (\\d+) ms$").match(run.lines.filter("play:").value(0));
  ASSERT_TRUE(paused.hasMatch()) << run.lines.filter("play:").value(0).toStdString();
  const int frame = static_cast<int>(std::lround(paused.captured(1).toDouble() * 30.0 / 1000.0));
  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(footage.toStdString() + ".truth.json", &truth, &error)) << error;
  const cv::Mat want = korv::ExpectedPanorama(truth, cv::imread(truth.scene_path), frame, shown.size(), false);
  cv::Mat mask(shown.size(), CV_8U, cv::Scalar(0));
  mask.rowRange(shown.rows / 6, shown.rows * 5 / 6).setTo(255);
  for (int seam : {shown.cols / 4, shown.cols * 3 / 4})
    mask.colRange(seam - shown.cols / 40, seam + shown.cols / 40).setTo(0);
  EXPECT_GE(korv::SmoothPanoramaPsnr(shown, want, mask), 20.0) << "frame " << frame;
  QDir(folder).removeRecursively();
}

// With --capture the driver clicks the player's capture-mode button before
// it plays: the export is the reframed 16:9 view, a flat video.
TEST(AtelierDrive, CaptureModeExportsTheReframedView) {
  const QString footage = QString::fromLocal8Bit(qgetenv("KOR_DRIVE_SAMPLE"));
  const QString folder = ScratchFolder("atelier_drive_capture");
  ASSERT_FALSE(folder.isEmpty());
  const QString out = folder + "/out/sample_view.mp4";
  const DriveRun run = Drive({"--capture", out, footage}, folder + "/home");
  ASSERT_EQ(run.code, 0) << run.lines.join('\n').toStdString() << "\n" << run.errors.toStdString();
  const int prepared = LineStarting(run.lines, "preview: prepared", 0);
  const int capture = LineStarting(run.lines, "capture mode: the capture-mode button clicked", 0);
  const int played = LineStarting(run.lines, "play: 1 s played", 0);
  EXPECT_TRUE(prepared >= 0 && capture > prepared && played > capture) << run.lines.join('\n').toStdString();
  EXPECT_EQ(run.lines.filter("export dialog:").value(0).startsWith(QString::fromUtf8("export dialog: 1920\u00d71080,")),
            true)
      << run.lines.filter("export dialog:").value(0).toStdString();
  EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), "width=1920\nheight=1080");
  EXPECT_EQ(Probe(out, "stream=nb_read_frames", "v:0", " -count_frames"), "nb_read_frames=90");
  EXPECT_EQ(Probe(out, "stream_side_data=side_data_type", "v:0").find("Spherical"), std::string::npos);
  // The player showed the view at 16:9 too.
  const cv::Mat shown = cv::imread((folder + "/out/sample_view.player.png").toStdString());
  ASSERT_FALSE(shown.empty());
  EXPECT_NEAR(double(shown.cols) / shown.rows, 16.0 / 9.0, 0.02);
  QDir(folder).removeRecursively();
}

// An output folder the export dialog's folder entry refuses typed (a dash)
// is picked with the dialog's folder button.
TEST(AtelierDrive, PicksAFolderTheEntryRefusesTyped) {
  const QString footage = QString::fromLocal8Bit(qgetenv("KOR_DRIVE_SAMPLE"));
  const QString folder = ScratchFolder("atelier_drive_chooser");
  ASSERT_FALSE(folder.isEmpty());
  const QString out = folder + "/out-2/sample.mp4";
  const DriveRun run = Drive({out, footage}, folder + "/home");
  ASSERT_EQ(run.code, 0) << run.lines.join('\n').toStdString() << "\n" << run.errors.toStdString();
  EXPECT_EQ(run.lines.filter("export dialog:").value(0).endsWith(folder + "/out-2 chosen, sample.mp4 typed"), true)
      << run.lines.filter("export dialog:").value(0).toStdString();
  EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), "width=960\nheight=480");
  QDir(folder).removeRecursively();
}

// A text file named like footage: nothing is imported, the job stops with
// its reason and writes nothing.
TEST(AtelierDrive, ATextFileStopsTheJob) {
  const QString folder = ScratchFolder("atelier_drive_text");
  ASSERT_FALSE(folder.isEmpty());
  const QString text = folder + "/x.korv";
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a camera file\n");
  file.close();
  const DriveRun run = Drive({folder + "/out/x_stitched.mp4", text}, folder + "/home");
  EXPECT_EQ(run.code, 3) << run.lines.join('\n').toStdString();
  // The import's own box names the file and why.
  EXPECT_TRUE(run.errors.contains("message box: Korvani Atelier: Media files are ignored.")) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains(text + ": the file cannot be read: it is damaged, incomplete or not a camera file"))
      << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains("stopped: a message box came up")) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.filter("done:").isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder + "/out")) << "no output, no pictures";
  QDir(folder).removeRecursively();
}

TEST(AtelierDrive, RefusesBadArguments) {
  const QString folder = ScratchFolder("atelier_drive_args");
  ASSERT_FALSE(folder.isEmpty());
  const QString footage = folder + "/x.korv";
  QFile(footage).open(QIODevice::WriteOnly);
  const QList<QStringList> cases{
      {},
      {folder + "/out.mp4"},
      {"--capture", folder + "/out.mp4"},
      {"--pano", folder + "/out.mp4", footage},
      {folder + "/out.mov", footage},
      {folder + "/out.mp4", folder + "/missing.korv"},
  };
  for (const QStringList& args : cases) {
    const DriveRun run = Drive(args, folder + "/home");
    EXPECT_EQ(run.code, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(run.errors.contains("usage: atelier_drive [--capture] OUT.mp4 FOOTAGE")) << run.errors.toStdString();
    EXPECT_TRUE(run.lines.isEmpty()) << args.join(' ').toStdString();
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KOR_DRIVE_TIMEOUT_S", "ten");
  QProcess drive;
  drive.setProcessEnvironment(env);
  drive.start(ATELIER_DRIVE, {folder + "/out.mp4", footage});
  ASSERT_TRUE(drive.waitForFinished(60000));
  EXPECT_EQ(drive.exitCode(), 2);
  QDir(folder).removeRecursively();
}

}  // namespace

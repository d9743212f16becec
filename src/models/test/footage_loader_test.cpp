/*
 * Runs the footage import on generated files and checks what it leaves behind. Each import goes
 * through one helper that records the signals and the loaded groups; the tests then compare these
 * with the registry and with the project files read back from disk. Groups are registered even
 * when they are not loaded, so the registry can hold more than the loaded list after a stop or a
 * damaged file. The fixture points HOME at a temporary folder for the whole suite, and its tests
 * share that folder, so their footage needs distinct names.
 */
#include "models/footage_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <QFileInfo>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "generator/generator.h"
#include "kor_test/small_footage.h"
#include "models/project_settings.h"
#include "utilities/path_resolver.h"

// gtest finds PrintTo by argument-dependent lookup, so the overloads have to stand in the
// namespace of the Qt types, which these macros open when Qt is built with one. They make a failed
// comparison print readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << list.join(", ").toStdString(); }
QT_END_NAMESPACE

namespace atelier {
namespace {

// One progressChanged signal, kept as it was emitted.
struct Report {
  int progress;
  QString text;
};

// What one import showed to the outside: the values of the range signal, the progress signals in
// order of arrival, and the groups loaded at the end. It outlives the loader, so the tests can
// look at it freely.
struct ImportRun {
  std::vector<int> ranges;
  std::vector<Report> reports;
  QVector<std::shared_ptr<SourceGroup>> loaded;
};

// The default stop_after of -1 matches no report, as progress starts at 0, so such a run goes to
// its end. The registry belongs to the caller and can still be queried after the loader is gone.
ImportRun Import(const QStringList& files, SourceGroupManager* registry, int stop_after = -1) {
  ImportRun run;
  FootageLoader loader(files, registry);
  // Connected without a context object, the lambdas run directly in the emitting thread. They hold
  // references to run and loader, both of which live until the loader has finished.
  QObject::connect(&loader, &FootageLoader::progressRangeChanged, [&](int max) { run.ranges.push_back(max); });
  QObject::connect(&loader, &FootageLoader::progressChanged, [&](int progress, const QString& text) {
    run.reports.push_back({progress, text});
    // The flag is set from inside the signal, so the loader meets it in the middle of its work,
    // just after the report with this number.
    if (progress == stop_after) loader.stop = true;
  });
  loader.LoadFootagesAsync();
  // The groups are read as soon as the call returns, so despite its name LoadFootagesAsync must
  // have finished its work by then.
  run.loaded = loader.loaded_groups;
  return run;
}

class FootageLoaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new QTemporaryDir;
    // HOME has to be changed before a test resolves a project path, so that paths based on the
    // home folder lead into the temporary one.
    qputenv("HOME", home_->path().toLocal8Bit());
    dir_ = home_->path() + "/DCIM";
    std::filesystem::create_directories(dir_.toStdString());
  }
  // Deleting the QTemporaryDir also removes the folder with the footage in it.
  static void TearDownTestSuite() { delete home_; }

  // Writes one small file into the shared folder and returns its path. With lens_files the
  // generator also writes the lens 1 partner, whose name has _10_ in place of _00_. A failure is
  // recorded with EXPECT, since ASSERT cannot be used in a function that returns a value, and the
  // path is returned all the same.
  static QString Make(const std::string& name, const std::string& model, int fps,
                      std::map<std::string, int64_t> meta = {}, bool lens_files = false,
                      korv::FileKind kind = korv::FileKind::kVideo) {
    korv::GeneratorOptions o = kor_test::SmallFootageOptions(dir_.toStdString() + "/" + name, kind);
    o.camera_model = model;
    o.fps_num = fps;
    o.meta = std::move(meta);
    o.lens_files = lens_files;
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    return QString::fromStdString(o.out);
  }
  static QString Path(const QString& name) { return dir_ + "/" + name; }

  static QTemporaryDir* home_;
  static QString dir_;
};
QTemporaryDir* FootageLoaderTest::home_ = nullptr;
QString FootageLoaderTest::dir_;

TEST_F(FootageLoaderTest, NoFilesStillEndsWithTheLastReport) {
  SourceGroupManager registry;
  // With nothing to load no range is announced, but the closing report still comes, so a listener
  // always sees an end.
  const ImportRun run = Import({}, &registry);
  EXPECT_TRUE(run.ranges.empty());
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0].progress, 0);
  EXPECT_EQ(run.reports[0].text, "Loading file...(0/0)");
  EXPECT_TRUE(run.loaded.isEmpty());
}

TEST_F(FootageLoaderTest, GroupsTypesNamesAndReportsProgress) {
  const QString pair = Make("VID_pair_00_001.korv", "Korvani Kestra7", 30, {}, true);
  const QString lens1 = Path("VID_pair_10_001.korv");
  const QString bullet = Make("VID_fast_00_002.korv", "Korvani KESTRA", 100);
  const QString zippa = Make("VID_zippa_00_003.korv", "Korvani Zippa", 100, {{"sub_media_type", 2}});
  const QString lapse = Make("VID_lapse_00_004.korv", "Korvani KESTRA", 30, {{"sub_media_type", 8}});
  const QString photo = Make("IMG_one_00_005.korp", "Korvani KESTRA", 30, {}, false, korv::FileKind::kPhoto);
  // Nine names, five captures: the pair and repeats count once.
  const QStringList files = {pair, bullet, bullet, zippa, lapse, lapse, photo, photo, pair};

  SourceGroupManager registry;
  const ImportRun run = Import(files, &registry);
  // The range is announced once and counts groups, not the nine names handed in.
  ASSERT_EQ(run.ranges, std::vector<int>{5});
  ASSERT_EQ(run.reports.size(), 6u);
  // The number counts finished groups while the text names the one being loaded: progress 0 goes
  // with (1/5). So (5/5) appears twice, first with progress 4 and then in the closing report with
  // progress 5.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(run.reports[size_t(i)].progress, i);
    EXPECT_EQ(run.reports[size_t(i)].text, QString("Loading file...(%1/5)").arg(i + 1));
  }
  EXPECT_EQ(run.reports[5].progress, 5);
  EXPECT_EQ(run.reports[5].text, "Loading file...(5/5)");

  // In the order of the first files' paths.
  ASSERT_EQ(run.loaded.size(), 5);
  // IMG_one sorts before the videos, which follow as fast, lapse, pair, zippa. The pair lists its
  // lens 1 file too, although only the lens 0 name was handed in.
  const struct {
    QString name;
    int type;
    QStringList files;
  } expected[] = {
      {photo, 3, {photo}},
      {bullet, 1, {bullet}},  // a Kestra at 100 fps is bullet time
      {lapse, 8, {lapse}},
      {pair, 0, {pair, lens1}},
      {zippa, 2, {zippa}},  // another model keeps its sub-type
  };
  for (size_t i = 0; i < 5; ++i) {
    const auto& group = run.loaded[int(i)];
    EXPECT_EQ(group->GetDisplayName(), expected[i].name);
    EXPECT_EQ(group->GetType(), expected[i].type) << expected[i].name.toStdString();
    EXPECT_EQ(group->GetFiles(), expected[i].files);
    // The registry returns the very same group object, not an equal copy.
    EXPECT_EQ(registry.Find(expected[i].name), group);
    // Each has its project file, which xmllint reads.
    const QString project = util::PathResolver::GetProjectFilePath(group->GetDisplayName());
    ASSERT_TRUE(QFileInfo::exists(project)) << project.toStdString();
    ProjectSettings back;
    // LoadFromFile returns 0 on success. Reading into fresh settings checks what was written to
    // disk rather than what the import still holds in memory.
    EXPECT_EQ(back.LoadFromFile(project), 0);
    EXPECT_EQ(back.getSourceFileGroup()->type, expected[i].type);
    EXPECT_EQ(back.getSourceFileGroup()->folder, dir_);
    // The footage defaults come from the file's metadata: a video's trim
    // spans its three frames.
    if (group->IsVideo()) EXPECT_GT(back.getTimelineModel()->trim_end, 0) << expected[i].name.toStdString();
    // This needs xmllint on the search path: without it the shell returns a non-zero status and
    // the check fails. The single quotes keep a path with spaces in one piece.
    EXPECT_EQ(std::system(("xmllint --noout '" + project.toStdString() + "'").c_str()), 0);
  }
}

// The project defaults follow the capture the metadata describes: a Kelo
// 180-degree video gets the side-by-side layout, a flat photo the 2:1
// timeline, and a two-file video's trim ends with its shorter file.
TEST_F(FootageLoaderTest, ProjectDefaultsFollowTheCaptureKind) {
  // The two videos differ only in name and kelo_status_mode, so the different layouts below, 1 and
  // 64, come from that value.
  const QString kelo = Make("VID_kelo180_00_020.korv", "Korvani KELO", 30, {{"kelo_status_mode", 1}});
  const QString kelo360 = Make("VID_kelo360_00_021.korv", "Korvani KELO", 30, {{"kelo_status_mode", 2}});
  const QString flat = Path("IMG_flat_022.jpg");
  {
    // cv::Mat takes rows before columns, so this is 800 x 600. The picture is 4:3, yet its project
    // gets 2:1, so that default does not come from the picture's own shape.
    cv::Mat picture(600, 800, CV_8UC3, cv::Scalar(40, 120, 200));
    cv::rectangle(picture, {100, 100, 300, 200}, cv::Scalar(250, 250, 250), cv::FILLED);
    ASSERT_TRUE(cv::imwrite(flat.toStdString(), picture));
  }
  // The options are filled by hand because Make cannot give the two lens files different lengths.
  korv::GeneratorOptions o = kor_test::SmallFootageOptions(Path("VID_short_00_023.korv").toStdString());
  o.camera_model = "Korvani Kestra7";
  o.lens_files = true;
  o.frames = 30;
  o.lens_10_frames = 15;  // the lens-1 file is half as long
  korv::GenerateResult made;
  ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
  const QString pair = QString::fromStdString(o.out);

  SourceGroupManager registry;
  const ImportRun run = Import({kelo, kelo360, flat, pair}, &registry);
  ASSERT_EQ(run.loaded.size(), 4);
  // Loads the project afresh for each question. The returned unique_ptr lives until the end of the
  // calling expression, so the pointers taken from it in the checks stay valid that long.
  auto project_of = [](const QString& footage) {
    auto back = std::make_unique<ProjectSettings>();
    const QString project = util::PathResolver::GetProjectFilePath(footage);
    EXPECT_EQ(back->LoadFromFile(project), 0) << project.toStdString();
    return back;
  };
  EXPECT_EQ(project_of(kelo)->getStitchingPrefs()->projection_layout, 1u);
  EXPECT_EQ(project_of(kelo360)->getStitchingPrefs()->projection_layout, 64u);
  // The settings store's default is 16:9 (type 6); a flat picture takes 2:1.
  EXPECT_EQ(project_of(kelo360)->getTimelineModel()->aspect_type, 6u);
  EXPECT_EQ(project_of(flat)->getTimelineModel()->aspect_type, 3u);
  // 15 frames at 30 fps: 500 ms, not the 1000 ms of the lens-0 file.
  EXPECT_NEAR(double(project_of(pair)->getTimelineModel()->trim_end), 500.0, 40.0);
}

TEST_F(FootageLoaderTest, StopTakesBackTheTasksNotWaitedFor) {
  QStringList files;
  for (int i = 0; i < 5; ++i) {
    // One arg call fills both %1 places, so i = 2 gives VID_stop2_00_002.korv.
    const QString name = QString("VID_stop%1_00_00%1.korv").arg(i);
    files << (QFileInfo::exists(Path(name)) ? Path(name) : Make(name.toStdString(), "Korvani KESTRA", 30));
  }
  SourceGroupManager registry;
  const ImportRun run = Import(files, &registry, /*stop_after=*/1);
  // The full run announces its range, this one does not. As the stop is only set during the second
  // report, the range must be announced after the groups have been waited for.
  EXPECT_TRUE(run.ranges.empty());
  // The reports with progress 0 and 1 belong to the two groups that were loaded; the stop set
  // during the second one does not drop its group.
  EXPECT_EQ(run.loaded.size(), 2);
  EXPECT_EQ(registry.Names().size(), 5);  // every group stays registered
  ASSERT_EQ(run.reports.size(), 3u);
  // The closing report gives the full count even after a stop, so progress jumps from 1 to 5.
  EXPECT_EQ(run.reports[2].progress, 5);
  EXPECT_EQ(run.reports[2].text, "Loading file...(5/5)");
}

TEST_F(FootageLoaderTest, DamagedFilesImportWithoutStoppingTheRest) {
  // Make has no parameter for damage, so the options are built here.
  korv::GeneratorOptions o;
  o.out = Path("VID_cut_00_009.korv").toStdString();
  o.height = 64;
  o.frames = 3;
  o.audio = false;
  o.truth = false;
  o.damage = korv::Damage::kTruncatedMedia;
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
  const QString good = Make("VID_good_00_010.korv", "Korvani KESTRA", 30);
  const QString text = Path("IMG_text.korp");
  {
    // The inner block closes the file, and so flushes it, before the import reads it.
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a photo");
  }
  SourceGroupManager registry;
  const ImportRun run = Import({QString::fromStdString(o.out), text, good}, &registry);
  // The cut video cannot be set up: it stays registered, unlisted.
  ASSERT_EQ(run.loaded.size(), 2);
  // IMG_text sorts before VID_good, so the unreadable photo is first and the good video second.
  EXPECT_EQ(run.loaded[1]->GetDisplayName(), good);
  EXPECT_EQ(run.loaded[0]->GetType(), 3);  // no metadata: a normal photo
  EXPECT_EQ(registry.Names().size(), 3);
  EXPECT_EQ(registry.Find(QString::fromStdString(o.out))->GetType(), 0);  // a normal video
}

// A camera's footage folder: every kind of capture the import groups.
TEST_F(FootageLoaderTest, CameraFolderImportsIntoItsGroups) {
  // A folder of its own keeps this footage apart from the files of the other tests.
  const QString dcim = home_->path() + "/CAMERA";
  std::filesystem::create_directories(dcim.toStdString());
  auto photo = [&](const QString& name, int sub_type, const QString& identity) {
    korv::GeneratorOptions o;
    o.out = (dcim + "/" + name).toStdString();
    o.kind = korv::FileKind::kPhoto;
    o.height = 64;
    o.truth = o.thumbnail = false;
    o.meta = {{"sub_media_type", sub_type}};
    // The identity is the full path of the first photo in the series. Every member carries the
    // same one, which is what ties them to one group.
    if (!identity.isEmpty()) o.meta_values = {{"file_group_info_identify", (dcim + "/" + identity).toStdString()}};
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    return QString::fromStdString(o.out);
  };
  // A DNG gets neither a sub-type nor an identity here, so its grouping cannot rest on those
  // metadata entries.
  auto dng = [&](const QString& name) {
    korv::GeneratorOptions o;
    o.out = (dcim + "/" + name).toStdString();
    o.kind = korv::FileKind::kRawDng;
    o.height = 64;
    o.truth = false;
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    return QString::fromStdString(o.out);
  };
  // The partner file of a lens pair is written as a side effect; only the path of the first file
  // is returned.
  auto video = [&](const QString& name, const std::string& model, int fps, bool lens_files,
                   korv::Damage damage = korv::Damage::kNone) {
    korv::GeneratorOptions o;
    o.out = (dcim + "/" + name).toStdString();
    o.camera_model = model;
    o.fps_num = fps;
    o.height = 64;
    o.frames = 3;
    o.audio = o.truth = o.thumbnail = false;
    o.lens_files = lens_files;
    o.damage = damage;
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    return QString::fromStdString(o.out);
  };
  // Makes count files numbered from 001, padded to three digits. For .dng the sub_type is not
  // used.
  auto series = [&](const QString& stem, int count, int sub_type, const QString& ext = ".korp") {
    QStringList files;
    for (int i = 1; i <= count; ++i) {
      const QString name = stem + QString("_%1").arg(i, 3, 10, QLatin1Char('0'));
      files << (ext == ".dng" ? dng(name + ext) : photo(name + ext, sub_type, stem + "_001.korp"));
    }
    return files;
  };

  // The two HDR series share one stem and differ only in extension, and they have to end up as two
  // groups.
  const QStringList hdr = series("IMG_20260101_100000_00", 3, 4);
  const QStringList hdr_dng = series("IMG_20260101_100000_00", 3, 4, ".dng");
  // This has the same sub-type as the HDR series but one photo fewer, which is not enough to form
  // a group.
  const QStringList bracket = series("IMG_20260101_110000_00", 2, 4);
  const QStringList night = series("IMG_20260101_120000_00", 9, 10);
  const QStringList interval = series("IMG_20260101_130000_00", 3, 5);
  const QStringList burst = series("IMG_20260101_140000_00", 2, 7);
  const QString lone_dng = dng("IMG_20260101_150000_00_001.dng");
  const QString pair = video("VID_20260101_160000_00_001.korv", "Korvani Kestra7", 30, true);
  const QString lens1 = dcim + "/VID_20260101_160000_10_001.korv";
  const QString plain = video("VID_20260101_170000_00_002.korv", "Korvani KESTRA", 30, false);
  const QString fast = video("VID_20260101_180000_00_003.korv", "Korvani KESTRA", 100, false);
  const QString damaged =
      video("VID_20260101_190000_00_004.korv", "Korvani KESTRA", 30, false, korv::Damage::kTruncatedMedia);

  // Handed over out of order, the lens pair by its first file.
  QStringList files = {damaged, fast, pair, plain, lone_dng};
  for (const QStringList* list : {&burst, &interval, &night, &bracket, &hdr_dng, &hdr}) files += *list;
  // Reversing puts the last file of each series first. The groups still have to list their files
  // in ascending order, while the two bracket photos stay in the order they were met, 002 before
  // 001.
  std::reverse(files.begin(), files.end());

  SourceGroupManager registry;
  // The capture surrounds the import alone, so errors logged while generating footage do not reach
  // the count below.
  testing::internal::CaptureStderr();
  const ImportRun run = Import(files, &registry);
  const std::string log = testing::internal::GetCapturedStderr();

  const QString stem = dcim + "/IMG_20260101_";
  // Groups come in path order; of the two HDR series the .dng one is first because d sorts before
  // k. HDR and NIGHTVIEW names drop the _001 of the first file, INTERVAL and BURST names keep it.
  const struct {
    QString name;
    int type;
    QStringList files;
  } expected[] = {
      {stem + "100000_00_DNG_HDR", 4, hdr_dng},
      {stem + "100000_00_HDR", 4, hdr},
      // Too few for a bracket: single photos, in the order they were met.
      {bracket[1], 3, {bracket[1]}},
      {bracket[0], 3, {bracket[0]}},
      {stem + "120000_00_NIGHTVIEW", 10, night},
      {stem + "130000_00_001_INTERVAL", 5, interval},
      {stem + "140000_00_001_BURST", 7, burst},
      {lone_dng, 1000, {lone_dng}},
      {pair, 0, {pair, lens1}},
      {plain, 0, {plain}},
      {fast, 1, {fast}},
  };
  const int n = int(std::size(expected));
  // This has to be an ASSERT, since the loop below indexes run.loaded up to n.
  ASSERT_EQ(run.loaded.size(), n);
  // Twelve groups were made, the damaged video's among them; its set-up
  // fails with one error line and the rest goes on.
  EXPECT_EQ(run.ranges, std::vector<int>{n + 1});
  EXPECT_EQ(registry.Names().size(), n + 1);
  int damaged_lines = 0;
  for (size_t at = log.find(damaged.toStdString()); at != std::string::npos;
       at = log.find(damaged.toStdString(), at + 1)) {
    // If the path is on the first line, rfind returns npos and adding 1 wraps to 0, the start of
    // the log. A line counts as an error when it begins with a bracket and has " E " before the
    // path.
    const size_t line = log.rfind('\n', at) + 1;
    if (log.compare(line, 1, "[") == 0 && log.find(" E ", line) < at) ++damaged_lines;
  }
  EXPECT_EQ(damaged_lines, 1) << log;

  for (int i = 0; i < n; ++i) {
    const auto& group = run.loaded[i];
    const auto& want = expected[i];
    SCOPED_TRACE(want.name.toStdString());
    EXPECT_EQ(group->GetDisplayName(), want.name);
    EXPECT_EQ(group->GetType(), want.type);
    EXPECT_EQ(group->GetFiles(), want.files);
    // Any member photo finds its group through its metadata.
    EXPECT_EQ(registry.Find(want.files.last()), group->IsVideo() && want.files.size() > 1 ? nullptr : group);
    const QString project = util::PathResolver::GetProjectFilePath(want.name);
    // The project is named after the group, with .korprj appended to the whole name: a single
    // video keeps its .korv in front of it.
    EXPECT_EQ(QFileInfo(project).fileName(), QFileInfo(want.name).fileName() + ".korprj");
    ASSERT_TRUE(QFileInfo::exists(project));
    ProjectSettings back;
    ASSERT_EQ(back.LoadFromFile(project), 0);
    // The reference points into back, so it is valid only within this round of the loop.
    const SourceFileGroup& stored = *back.getSourceFileGroup();
    EXPECT_EQ(stored.type, want.type);
    EXPECT_EQ(stored.folder, dcim);
    // The project stores bare file names and keeps their folder separately, so the expected paths
    // are cut down before comparing.
    QStringList names;
    for (const QString& file : want.files) names << QFileInfo(file).fileName();
    EXPECT_EQ(stored.files, names);
    EXPECT_EQ(std::system(("xmllint --noout '" + project.toStdString() + "'").c_str()), 0);
  }
}

// A plain TEST needs a suite name other than the fixture's, because gtest does not allow TEST and
// TEST_F in one suite. The cases show that what follows the last dot is replaced, that a file name
// without a dot is replaced whole, and that an empty path stays empty.
TEST(FootageLoader, DngGroupIdentity) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"/DCIM/IMG_1.jpg", "/DCIM/IMG_1.dng"},
      {"/DCIM/IMG.1.korp", "/DCIM/IMG.1.dng"},
      {"/DCIM/noext", "/DCIM/dng"},
      {"/DCIM/trail.", "/DCIM/trail.dng"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FootageLoader::GetDngGroupIdentity(in), QByteArray(out)) << in;
  // Missing metadata is a valid input here and yields 1001.
  EXPECT_EQ(FootageLoader::ReadSubMediaType(nullptr, true), 1001);
}

}  // namespace
}  // namespace atelier

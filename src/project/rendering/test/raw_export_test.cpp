// Raw and merged-group export tasks through RunnableExporter: a camera DNG
// stitched into a DNG panorama (type 4), and HDR groups written as one
// merged picture (type 6) or merged plus every exposure (type 5). Outputs
// are checked with raw-identify, exiftool, dcraw_emu and exiv2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <QCoreApplication>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "Stabilization/Stabilizer.h"
#include "dng/dng/Dng.h"
#include "export_task_run.h"
#include "generator/generator.h"
#include "generator/truth.h"
#include "kor_test/shell.h"
#include "levelled_truth.h"
#include "models/footage_loader.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/runnable_exporter.h"
#include "models/source_group.h"
#include "models/stabilizer_registry.h"
#include "utilities/path_resolver.h"

namespace {

namespace fs = std::filesystem;
using atelier::RunnableExporter;
using kor::Exporter;
using atelier_export_test::MakeTask;
using atelier_export_test::OutDir;
using atelier_export_test::RunTask;

// Reads the whole log again on each call, so a search also sees lines of earlier tasks written to
// the same file. The environment variable must be set, as its value is used directly as the file
// name.
std::string LogText() {
  std::ifstream in(std::getenv("KOR_VIDEO_EXPORT_LOG"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A camera DNG (lenses of `height` one above the other) with its trailer.
std::vector<std::string> CameraDng(const std::string& name, int height, std::vector<double> bracket = {},
                                   const std::string& model = "Korvani KESTRA", int lens_type = -1,
                                   bool trailer = true) {
  korv::GeneratorOptions o;
  o.out = (OutDir() / name).string();
  o.kind = korv::FileKind::kRawDng;
  o.height = height;
  o.camera_model = model;
  o.lens_type = lens_type;
  o.dng_trailer = trailer;
  // The length of the bracket sets how many files come back: the tests get three files for three
  // values, nine for nine, and one when it is left empty.
  o.raw.bracket = std::move(bracket);
  korv::GenerateResult made;
  EXPECT_TRUE(korv::Generate(o, &made)) << made.error;
  return made.raw_files;
}

// Luma of the picture dcraw_emu develops from a DNG (8-bit TIFF beside it).
cv::Mat DcrawLuma(const std::string& dng) {
  // Starts as a failure, so the picture is accepted only if the command reported success and its
  // TIFF could be read. Otherwise the result is an empty Mat, which callers notice by its size.
  int status = -1;
  kor_test::Shell("dcraw_emu -T '" + dng + "' 2>&1", &status);
  const cv::Mat bgr = cv::imread(dng + ".tiff", cv::IMREAD_COLOR);
  if (status != 0 || bgr.empty()) return cv::Mat();
  cv::Mat luma;
  cv::cvtColor(bgr, luma, cv::COLOR_BGR2GRAY);
  // Float values are needed by Correlation, whose differences from the mean go below zero; 8-bit
  // pixels would clip those to 0.
  luma.convertTo(luma, CV_32F);
  return luma;
}

// Pearson correlation of two single-channel float pictures of equal size. Gain and offset cancel
// out: for b = 2a + 10 the covariance is twice the variance of a and the deviation of b is twice
// that of a, which gives 1. So a developed raw can be compared with a rendered picture of other
// brightness. Neither picture may be flat, because its deviation is the divisor.
double Correlation(const cv::Mat& a, const cv::Mat& b) {
  cv::Scalar ma, sa, mb, sb;
  cv::meanStdDev(a, ma, sa);
  cv::meanStdDev(b, mb, sb);
  const double covariance = cv::mean((a - ma[0]).mul(b - mb[0]))[0];
  return covariance / (sa[0] * sb[0]);
}

TEST(RawBlenderLayout, KeloThreeDModeOnly) {
  // Each row holds the two arguments and the expected layout. The second argument matters when the
  // first is 0: there 2 gives 9, while 1 and 64 give 7. With 1 or 2 as the first argument the same
  // 2 gives 0.
  const int cases[][3] = {{0, 2, 9}, {0, 1, 7}, {0, 64, 7}, {1, 2, 0}, {2, 2, 0}};
  for (const auto& c : cases) EXPECT_EQ(RunnableExporter::rawBlenderLayout(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

// The raw blender's rotation: the transposed upper 3 x 3 of B O A, O the
// photo's orientation and A, B the yaw-pitch-roll turns between the
// stabilizer's axes and the blender's.
TEST(RawStabilization, RotationIsTheTurnedOrientationTransposed) {
  const auto files = CameraDng("IMG_gyro_00_1.dng", 64);
  ASSERT_EQ(files.size(), 1u);
  cv::Mat rotation;
  ASSERT_TRUE(RunnableExporter::getRawStabilizationMatrix(files[0], rotation));
  ASSERT_EQ(rotation.type(), CV_32F);
  ASSERT_EQ(rotation.size(), cv::Size(3, 3));
  // The expected matrix is built from the stabilizer of the same file, so the test pins down the
  // axis turns and the transposition, not the orientation values themselves.
  const auto metadata = atelier::MetadataCache::Instance().TryGet(QString::fromStdString(files[0]), true);
  ASSERT_TRUE(metadata);
  const auto stabilizer = atelier::StabilizerRegistry::Instance().GetOrCreate(metadata->GetAsset());
  ASSERT_TRUE(stabilizer);
  const float pi = glm::pi<float>();
  // The product applies to a vector from right to left: first the turn into the stabilizer's axes,
  // then the orientation at time 0, then the turn to the blender's axes. Swapping the two outer
  // factors would give another rotation.
  const glm::mat4 f = glm::yawPitchRoll(-pi / 2, 0.0f, -pi / 2) * stabilizer->GetStabilizerMatrix(0.0) *
                      glm::yawPitchRoll(pi / 2, -pi / 2, 0.0f);
  // The equal indices do check a transposition: glm stores columns first, so f[i][j] is column i,
  // row j, while rotation.at(i, j) is row i, column j.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rotation.at<float>(i, j), f[i][j], 1e-5) << i << " " << j;
  EXPECT_FALSE(RunnableExporter::getRawStabilizationMatrix((OutDir() / "missing.dng").string(), rotation));
}

TEST(DngExport, CameraDngBecomesAStitchedDngPanorama) {
  const auto files = CameraDng("IMG_stitch_00_1.dng", 256);
  ASSERT_EQ(files.size(), 1u);
  const std::string out = (OutDir() / "stitched.dng").string();
  // Type 4 takes the path of a single file as its source and the size of the panorama as the last
  // two arguments.
  auto run = RunTask(MakeTask(files[0], out, 4, 512, 256));
  // Comparing the whole list checks the end state and also that the task reported its end exactly
  // once.
  ASSERT_EQ(run->ends, std::vector<std::string>{"2 0 Finished"});
  // A single-file stitch reports progress one time, at the halfway mark, and then ends.
  EXPECT_EQ(run->progress, std::vector<double>{0.5});

  const std::string identify = kor_test::Shell("raw-identify -v '" + out + "' 2>&1");
  EXPECT_NE(identify.find("DNG Version: 1.4"), std::string::npos) << identify;
  EXPECT_NE(identify.find("Korvani"), std::string::npos) << identify;
  // A filter pattern in the report shows that the output is still mosaic raw data rather than a
  // developed colour picture.
  EXPECT_NE(identify.find("Filter pattern"), std::string::npos) << identify;
  zuv::Dng stitched;
  // Read returns 0 on success, so the picture size is looked at only after the file was parsed.
  ASSERT_EQ(stitched.Read(out), 0);
  EXPECT_EQ(stitched.GetImage().size(), cv::Size(512, 256));  // 2:1, rows and columns exchanged
  const std::string validate = kor_test::Shell("exiftool -validate -warning -a -G1 '" + out + "' 2>&1");
  EXPECT_NE(validate.find("Validate                        : OK"), std::string::npos) << validate;
  EXPECT_NE(kor_test::Shell("exiv2 -pa '" + out + "' 2>/dev/null").find("Xmp.GPano.ProjectionType"),
            std::string::npos);

  // The developed panorama against the panorama of the same rig's photo.
  korv::GeneratorOptions photo;
  // The photo has the same height as the DNG and keeps the default truth option, because the truth
  // file written beside it is loaded below.
  photo.out = (OutDir() / "IMG_stitch_truth.jpg").string();
  photo.kind = korv::FileKind::kPhoto;
  photo.height = 256;
  korv::GenerateResult made;
  ASSERT_TRUE(korv::Generate(photo, &made)) << made.error;
  korv::Truth truth;
  std::string failure;
  ASSERT_TRUE(korv::LoadTruth(photo.out + ".truth.json", &truth, &failure)) << failure;
  cv::Mat want = korv::ExpectedPanorama(truth, cv::imread(truth.scene_path), 0, {512, 256}, false);
  cv::cvtColor(want, want, cv::COLOR_BGR2GRAY);
  want.convertTo(want, CV_32F);
  cv::Mat got = DcrawLuma(out);
  // An empty picture from a failed dcraw_emu run stops the test here, before the bands below would
  // reach outside it.
  ASSERT_EQ(got.size(), want.size());
  // Both low-passed a little (the lines of the scene are one pixel wide);
  // off the seams (columns 128 and 384), the bright sky and the nadir.
  cv::GaussianBlur(got, got, {0, 0}, 1.5);
  cv::GaussianBlur(want, want, {0, 0}, 1.5);
  // The bands cover columns 16 to 112, 144 to 368 and 400 to 496, which leaves 16 columns free at
  // each seam and at both picture edges. Rows 64 to 192 are the middle half of the 256 rows. Each
  // band must pass by itself, so a badly placed lens cannot hide behind a good average.
  for (const cv::Rect band : {cv::Rect(16, 64, 96, 128), cv::Rect(144, 64, 224, 128), cv::Rect(400, 64, 96, 128)}) {
    EXPECT_GE(Correlation(got(band), want(band)), 0.9) << band;
  }
}

TEST(DngExport, WideAngleRawIsKeptAndUnstitchableFilesFail) {
  // With this model and lens type the file takes the path on which the raw picture is copied
  // instead of stitched.
  const auto wide = CameraDng("IMG_wide_00_1.dng", 128, {}, "Korvani KestraV", 34);
  ASSERT_EQ(wide.size(), 1u);
  const std::string wide_out = (OutDir() / "wide.dng").string();
  EXPECT_EQ(RunTask(MakeTask(wide[0], wide_out, 4, 256, 128))->ends, std::vector<std::string>{"2 0 Finished"});
  zuv::Dng in, out;
  ASSERT_EQ(in.Read(wide[0]), 0);
  ASSERT_EQ(out.Read(wide_out), 0);
  // NORM_INF is the largest absolute difference of any pixel value, so 0 means the pictures are
  // identical. The requested 256 x 128 panorama size therefore has no effect on this file.
  EXPECT_EQ(cv::norm(in.GetImage(), out.GetImage(), cv::NORM_INF), 0);

  // Model and lens type are the helper's defaults, so the missing trailer is what sets this file
  // apart from the one that stitches in the test above.
  const auto bare = CameraDng("IMG_bare_00_1.dng", 128, {}, "Korvani KESTRA", -1, false);
  const std::string bare_out = (OutDir() / "bare.dng").string();
  EXPECT_EQ(RunTask(MakeTask(bare[0], bare_out, 4, 256, 128))->ends,
            std::vector<std::string>{"0 -1 failed to export dng image."});
  // The end message is the same for both refused files, so the reason has to be looked up in the
  // log. The file name in the searched text ties the line to this task.
  EXPECT_NE(LogText().find("Image offset is empty. File name: " + bare[0]), std::string::npos);
  // A refused file must leave nothing at the output path, not even a partial DNG.
  EXPECT_FALSE(fs::exists(bare_out));

  // A camera without a raw layout is refused, not stitched with a wrong offset.
  const auto other = CameraDng("IMG_other_00_1.dng", 128, {}, "Korvani Tumi");
  const std::string other_out = (OutDir() / "other.dng").string();
  EXPECT_EQ(RunTask(MakeTask(other[0], other_out, 4, 256, 128))->ends,
            std::vector<std::string>{"0 -1 failed to export dng image."});
  EXPECT_NE(LogText().find("no raw stitching for the camera Korvani Tumi"), std::string::npos);
  EXPECT_FALSE(fs::exists(other_out));
}

// Fixture for tasks whose source is a group name instead of a file path. It holds the shared
// pointers to the manager and the group, because the application manager is set from a weak
// pointer: if manager_ were released during a task, the group could no longer be found.
class MergedGroupExport : public testing::Test {
 protected:
  // Builds a new group and a new manager on each call, so a second call in the same test replaces
  // the former group under the same name. Type and identity are set before the manager is
  // published, so a task never meets a half-prepared group.
  void Register(const QStringList& files, int type, const QString& identity) {
    group_ = std::make_shared<atelier::SourceGroup>();
    group_->AddFiles(files);
    group_->SetType(type);
    group_->SetGroupIdentity(identity);
    manager_ = std::make_shared<atelier::SourceGroupManager>();
    manager_->Register("group", group_);
    atelier::SourceGroupManager::SetApplicationManager(manager_);
  }
  void TearDown() override {
    atelier::SourceGroupManager::SetApplicationManager(std::weak_ptr<atelier::SourceGroupManager>());
  }
  std::shared_ptr<atelier::SourceGroup> group_;
  std::shared_ptr<atelier::SourceGroupManager> manager_;
};

TEST_F(MergedGroupExport, DngBracketGivesAStackedDngAndItsJpegCompanion) {
  const auto files = CameraDng("IMG_hdr_00_1.dng", 128, {-1, 0, 1});
  ASSERT_EQ(files.size(), 3u);
  QStringList list;
  for (const auto& f : files) list << QString::fromStdString(f);
  // The type chooses the way of merging, and the identity is the name from which a type 5 task
  // derives its merged file name.
  Register(list, atelier::SourceGroup::kPhotoHdr, "IMG_hdr_00_1");
  const fs::path dir = OutDir() / "hdr_dng";
  fs::create_directories(dir);
  const std::string out = (dir / "IMG_hdr_merged.dng").string();
  // Type 6 uses the output path as given, unlike type 5 below, and puts a JPEG of the same stem
  // beside a merged DNG.
  auto run = RunTask(MakeTask("group", out, 6, 256, 128));
  ASSERT_EQ(run->ends, std::vector<std::string>{"2 0 Finished"});
  zuv::Dng stacked;
  ASSERT_EQ(stacked.Read(out), 0);
  EXPECT_EQ(stacked.GetImage().size(), cv::Size(256, 128));
  const cv::Mat companion = cv::imread((dir / "IMG_hdr_merged.jpg").string());
  ASSERT_EQ(companion.size(), cv::Size(256, 128));
  EXPECT_GT(cv::mean(companion)[1], 20);  // a picture, not the empty canvas

  // Type 5: the merged picture under the group's name, then every exposure
  // as a stitched DNG; a cancel seen after the merged picture writes no
  // exposure and ends the task once.
  const fs::path each = OutDir() / "hdr_dng_each";
  // For type 5 only the folder of the output path counts: the merged picture is named after the
  // group's identity and the exposures keep the names of their source files.
  auto all = RunTask(MakeTask("group", (each / "ignored.dng").string(), 5, 256, 128));
  ASSERT_EQ(all->ends, std::vector<std::string>{"2 0 Finished"});
  // Four pictures are written, one merged and three exposures, so each finished picture adds 1/4.
  EXPECT_EQ(all->progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  const std::string merged = atelier::util::PathResolver::GetMergedOutputName("IMG_hdr_00_1", ".dng").toStdString();
  EXPECT_TRUE(fs::is_regular_file(each / merged)) << merged;
  for (const auto& f : files) {
    zuv::Dng exposure;
    ASSERT_EQ(exposure.Read((each / fs::path(f).filename()).string()), 0) << f;
    EXPECT_EQ(exposure.GetImage().size(), cv::Size(256, 128));
  }
  const fs::path part = OutDir() / "hdr_dng_cancel";
  // The callback cancels at the first progress report, which comes at 0.25 with the merged picture
  // done. The merged file therefore stays on disk, while the first exposure is never written.
  auto canceled = RunTask(MakeTask("group", (part / "ignored.dng").string(), 5, 256, 128),
                          [](RunnableExporter& thread, double) { thread.cancel(); });
  EXPECT_EQ(canceled->ends, std::vector<std::string>{"1 -1 Cancel"});
  EXPECT_TRUE(fs::exists(part / merged));
  EXPECT_FALSE(fs::exists(part / fs::path(files[0]).filename()));  // canceled before the first exposure

  // Two exposures cannot be stacked: type 6 fails, nothing is written.
  Register(list.mid(0, 2), atelier::SourceGroup::kPhotoHdr, "IMG_hdr_00_1");
  const std::string two = (dir / "two.dng").string();
  EXPECT_EQ(RunTask(MakeTask("group", two, 6, 256, 128))->ends, std::vector<std::string>{"0 -1 Failed to export file"});
  EXPECT_FALSE(fs::exists(two));
}

TEST_F(MergedGroupExport, NightShotsOfDngsAndJpegsMergeIntoOnePicture) {
  // Nine equal values give nine shots of the same exposure. A night group needs this many, as the
  // case of eight shots at the end shows, while the HDR group above works with three.
  const auto dngs = CameraDng("IMG_night_00_1.dng", 128, std::vector<double>(9, 0.0));
  ASSERT_EQ(dngs.size(), 9u);
  QStringList raw;
  for (const auto& f : dngs) raw << QString::fromStdString(f);
  Register(raw, atelier::SourceGroup::kPhotoSuperNight, "IMG_night_00_1");
  const fs::path dir = OutDir() / "night";
  fs::create_directories(dir);
  ASSERT_EQ(RunTask(MakeTask("group", (dir / "night.dng").string(), 6, 256, 128))->ends,
            std::vector<std::string>{"2 0 Finished"});
  zuv::Dng stacked;
  ASSERT_EQ(stacked.Read((dir / "night.dng").string()), 0);
  EXPECT_EQ(stacked.GetImage().size(), cv::Size(256, 128));
  // As with the HDR bracket, the stacked DNG has a JPEG companion of the same stem and the same
  // size.
  EXPECT_EQ(cv::imread((dir / "night.jpg").string()).size(), cv::Size(256, 128));

  korv::GeneratorOptions o;
  o.kind = korv::FileKind::kPhoto;
  o.height = 128;
  o.truth = false;
  QStringList shots;
  for (int i = 0; i < 9; ++i) {
    // The options are reused from shot to shot, so the name has to change each time or the shots
    // would overwrite one another.
    o.out = (OutDir() / ("IMG_night_shot_" + std::to_string(i) + ".jpg")).string();
    korv::GenerateResult made;
    ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
    shots << QString::fromStdString(o.out);
  }
  Register(shots, atelier::SourceGroup::kPhotoSuperNight, "IMG_night_shot_0");
  ASSERT_EQ(RunTask(MakeTask("group", (dir / "night.jpg").string(), 6, 256, 128))->ends,
            std::vector<std::string>{"2 0 Finished"});
  EXPECT_EQ(cv::imread((dir / "night.jpg").string()).size(), cv::Size(256, 128));
  // Eight shots are no night shot: type 6 fails after the processor's line.
  Register(shots.mid(0, 8), atelier::SourceGroup::kPhotoSuperNight, "IMG_night_shot_0");
  EXPECT_EQ(RunTask(MakeTask("group", (dir / "eight.jpg").string(), 6, 256, 128))->ends,
            std::vector<std::string>{"0 -1 Failed to export file"});
  // The end message is the general one for a failed merge; the log line shows that it was the
  // night processor that gave up.
  EXPECT_NE(LogText().find("super night processor failed: "), std::string::npos);
}

// A bracket the camera took tilted, imported as the window imports it and
// loaded as an export loads it: the merged JPEG is level with stabilization
// (the world-frame truth turned about the vertical only), tilted without.
TEST_F(MergedGroupExport, StabilizationLevelsTheMergedJpegOfATiltedBracket) {
  const fs::path dir = OutDir() / "hdr_tilted";
  fs::create_directories(dir);
  const QStringList files = levelled_test::TiltedBracket(dir.string(), "IMG_20260101_091500");
  ASSERT_EQ(files.size(), 3);
  // Register is not used here, because the loader itself sorts the files into a group and picks
  // its type. The manager must exist before that, since the loader receives it.
  manager_ = std::make_shared<atelier::SourceGroupManager>();
  atelier::SourceGroupManager::SetApplicationManager(manager_);
  atelier::FootageLoader loader(files, manager_.get());
  loader.LoadFootagesAsync();
  // Three files must come back as one group. If the bracket were not recognised, the checks that
  // follow would run on a single exposure.
  ASSERT_EQ(loader.loaded_groups.size(), 1);
  group_ = loader.loaded_groups.front();
  ASSERT_EQ(group_->GetType(), atelier::SourceGroup::kPhotoHdr);
  // The project settings are loaded under the display name, the same name the task is given as its
  // source below. This has to happen before the task runs.
  manager_->LoadProjectSettings(group_->GetDisplayName());
  korv::Truth truth;
  std::string error;
  // The truth of the first exposure stands for the whole bracket and serves both runs, so their
  // two scores are measured against the same level picture.
  ASSERT_TRUE(korv::LoadTruth(files.front().toStdString() + ".truth.json", &truth, &error)) << error;
  const cv::Mat scene = cv::imread(truth.scene_path);
  double level[2] = {0, 0};
  // The flag is also the index into level: 0 holds the score without stabilization and 1 the score
  // with it. Everything but the flag and the output name is the same in both runs.
  for (const bool on : {false, true}) {
    const std::string out = (dir / (on ? "level.jpg" : "tilted.jpg")).string();
    auto task = MakeTask(group_->GetDisplayName().toStdString(), out, 6, 480, 240);
    task->stabilization_enabled = on;
    ASSERT_EQ(RunTask(task)->ends, std::vector<std::string>{"2 0 Finished"});
    const cv::Mat got = cv::imread(out);
    ASSERT_EQ(got.size(), cv::Size(480, 240));
    level[on] = levelled_test::LevelCorrelation(got, truth, scene);
    std::printf("merged jpeg, stabilization %d: %.3f to the level truth\n", int(on), level[on]);
  }
  EXPECT_GE(level[1], 0.8) << "stabilized: level";
  // The gap matters as much as the score: with 0.90 stabilized, the other run must stay below
  // 0.70. Without this check a scene that correlates well even when tilted would pass unnoticed.
  EXPECT_LT(level[0], level[1] - 0.2) << "unstabilized: tilted as the camera was";
}

TEST_F(MergedGroupExport, JpegBracketWritesTheMergeAndEveryExposure) {
  korv::GeneratorOptions o;
  o.kind = korv::FileKind::kPhoto;
  o.height = 240;
  o.truth = false;
  QStringList list;
  for (int i = 1; i <= 3; ++i) {
    // The numbers 1 to 3 in the names are used again below to find the exported exposures, which
    // keep their source names.
    o.out = (OutDir() / ("IMG_bracket_" + std::to_string(i) + ".jpg")).string();
    korv::GenerateResult made;
    ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
    list << QString::fromStdString(o.out);
  }
  // The identity carries its extension here, unlike in the DNG test, and the expected name is made
  // from the same string, so both forms must lead to the file that the task writes.
  Register(list, atelier::SourceGroup::kPhotoHdr, "IMG_20260101_101010_00_005.jpg");
  const fs::path dir = OutDir() / "hdr_jpeg";
  auto run = RunTask(MakeTask("group", (dir / "ignored.jpg").string(), 5, 480, 240));
  ASSERT_EQ(run->ends, std::vector<std::string>{"2 0 Finished"});
  // The same four steps as for the DNG bracket: the merged picture first, then the three
  // exposures.
  EXPECT_EQ(run->progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  const QString merged =
      atelier::util::PathResolver::GetMergedOutputName("IMG_20260101_101010_00_005.jpg", ".jpg");
  EXPECT_EQ(cv::imread((dir / merged.toStdString()).string()).size(), cv::Size(480, 240));
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(fs::is_regular_file(dir / ("IMG_bracket_" + std::to_string(i) + ".jpg"))) << i;
  // The panorama tag must be in the merged JPEG itself, since viewers use it to recognise a
  // spherical picture.
  EXPECT_NE(kor_test::Shell("exiv2 -pa '" + (dir / merged.toStdString()).string() + "' 2>/dev/null")
                .find("Xmp.GPano.ProjectionType"),
            std::string::npos);

  // The group is registered but has no files, so the lookup succeeds and the task ends with a
  // message of its own instead of the general export failure.
  Register({}, atelier::SourceGroup::kPhotoHdr, "empty");
  EXPECT_EQ(RunTask(MakeTask("group", (dir / "x.jpg").string(), 6, 480, 240))->ends,
            std::vector<std::string>{"0 -1 Source group is empty."});
}

}  // namespace

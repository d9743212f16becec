// The export task record: the defaults, what a previewed group's project
// gives it, the processing rules, the task types of photo groups with
// their merged output name, and the aspect type of the output.
#include "models/persistent_export_param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "generator/generator.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "utilities/workspace_settings.h"

namespace {

using atelier::MetadataCache;
using atelier::PreviewFilePath;
using atelier::SourceGroup;

// Gives the suite one temporary home directory, with the generated camera files in a DCIM folder
// below it. Record builds the preview entry a task is made from, and Import puts a file into a
// group with its own project.
class ExportParamTest : public ::testing::Test {
 protected:
  // Runs once before the suite's tests, so the variables are in place before a test touches
  // settings or projects.
  static void SetUpTestSuite() {
    home_ = new QTemporaryDir;
    // Settings and project files of this program only.
    qputenv("HOME", home_->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home_->path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home_->path() + "/data").toLocal8Bit());
    dir_ = home_->path().toStdString() + "/DCIM";
    std::filesystem::create_directories(dir_);
  }
  // QTemporaryDir removes its directory when destroyed, and with it the generated files, settings
  // and projects.
  static void TearDownTestSuite() { delete home_; }

  // Takes the options by value, so a test can go on using its own copy. A frame count of 90 is cut
  // to 6 to save time, while another count, such as 24, is kept.
  static std::string Make(const std::string& name, korv::GeneratorOptions o = {}) {
    o.out = dir_ + "/" + name;
    o.height = 64;
    o.frames = o.frames == 90 ? 6 : o.frames;
    o.audio = false;
    o.thumbnail = false;
    o.truth = false;
    korv::GenerateResult result;
    EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
    return o.out;
  }

  // The start is in milliseconds and serves as the base for a tracked clip's trims; the last
  // argument stays 0 here.
  static PreviewFilePath Record(const std::string& path, int kind = PreviewFilePath::kFile, uint64_t start = 0) {
    return PreviewFilePath(QStringList{QString::fromStdString(path)}, kind, start, 0);
  }

  // File, type and name are set before Initialize, which is called once the group is described in
  // full.
  static std::shared_ptr<SourceGroup> Import(const std::string& path, int type) {
    auto group = std::make_shared<SourceGroup>();
    group->AddFile(QString::fromStdString(path));
    group->SetType(type);
    group->SetDisplayName(QString::fromStdString(path));
    group->Initialize();
    return group;
  }

  static QTemporaryDir* home_;
  static std::string dir_;
};
QTemporaryDir* ExportParamTest::home_ = nullptr;
std::string ExportParamTest::dir_;

TEST_F(ExportParamTest, PhotoWithoutGroupKeepsTheDefaults) {
  korv::GeneratorOptions o;
  o.kind = korv::FileKind::kPhoto;
  const std::string photo = Make("lonely.korp", o);
  // No group has been made for this photo, so the task gets no project settings and stays on its
  // defaults; -1 marks the task type and aspect values as not chosen.
  const auto task = PersistentExportParam::FromPreviewFile(Record(photo));
  EXPECT_EQ(task->GetSourcePath().toStdString(), photo);
  EXPECT_EQ(task->projection_layout, 64);
  EXPECT_TRUE(task->spherical_metadata);
  EXPECT_DOUBLE_EQ(task->hdr_strength, 0.3);
  EXPECT_DOUBLE_EQ(task->denoise_level, 3.0);
  EXPECT_FALSE(task->night || task->hdr || task->denoise);
  EXPECT_EQ(task->task_type, -1);
  EXPECT_EQ(task->aspect_ratio, -1);
  EXPECT_EQ(task->aspect_ratio_mode, -1);
  EXPECT_EQ(task->frame_rate, 0.0);
  EXPECT_FALSE(task->GetProjectSettings());
  EXPECT_FALSE(task->GetExporterInfo());
  EXPECT_EQ(task->shell_type, 0);
}

TEST_F(ExportParamTest, PreviewedGroupCarriesItsProject) {
  korv::GeneratorOptions o;
  o.camera_model = "Korvani Kestra7";
  o.fps_num = 120;
  o.frames = 24;
  // Not the tempoflux value 9, so the normal scale applies and 120 fps has scale 4.
  o.meta["sub_media_type"] = 0;
  const std::string path = Make("slow.korv", o);
  const auto group = Import(path, SourceGroup::kVideoNormal);
  const auto live = group->GetProjectSettings();
  // A reference into the live project, not a copy, so the edits below are what FromPreviewFile
  // sees.
  auto& stitching = *live->getStitchingPrefs();
  stitching.directional_lock = true;
  stitching.stabilization_enabled = true;
  stitching.shell_type = 2;
  stitching.projection_layout = 16;
  stitching.audio_denoise_type = 1;
  auto& timeline = *live->getTimelineModel();
  timeline.aspect_mode = 2;
  timeline.aspect_type = 5;
  // Trims are in milliseconds and the task holds seconds: 1500 becomes 1.5 and 4500 becomes 4.5.
  timeline.trim_start = 1500;
  timeline.trim_end = 4500;
  auto& vortra = *live->getVortraSettings();
  // The timeline has aspect 5, the tracking settings 6 and the layout leads to 0. With three
  // different values the result shows which source was used.
  vortra.aspect_type = 6;
  vortra.AddClipConfig({atelier::TrackedClip{7, 5000, 6000}});
  vortra.getClipConfig(7)->trim_start = 200;  // ms into the clip
  vortra.getClipConfig(7)->trim_end = 800;
  const auto metadata = MetadataCache::Instance().Get(QString::fromStdString(path));
  // Set on the metadata object from the cache, so the task has to take the offset in use and not
  // the one stored in the file.
  metadata->SetOffset("2_offset_in_use");

  const auto task = PersistentExportParam::FromPreviewFile(Record(path));
  EXPECT_TRUE(task->directional_lock);
  EXPECT_TRUE(task->stabilization_enabled);
  EXPECT_EQ(task->shell_type, 2);
  EXPECT_EQ(task->projection_layout, 16);
  EXPECT_EQ(task->audio_denoise_type, 1);
  EXPECT_EQ(task->aspect_ratio_mode, 2);
  EXPECT_EQ(task->aspect_ratio, 0);  // from layout 16
  EXPECT_DOUBLE_EQ(task->start_time, 1.5);
  EXPECT_DOUBLE_EQ(task->end_time, 4.5);
  EXPECT_DOUBLE_EQ(task->frame_rate, 30.0);  // 120 fps played four times slower
  EXPECT_EQ(task->lens_offset, "2_offset_in_use");
  EXPECT_TRUE(task->spherical_metadata);
  EXPECT_FALSE(task->logo_enabled);
  // The size is a fraction of a quarter circle in radians: 0.3 * pi / 2 is about 0.471.
  EXPECT_FLOAT_EQ(task->logo_size, static_cast<float>(0.3f * M_PI * 0.5));
  // A copy: later edits of the project leave the task alone.
  ASSERT_TRUE(task->GetProjectSettings());
  EXPECT_NE(task->GetProjectSettings(), live);
  EXPECT_EQ(task->GetProjectSettings()->getTimelineModel()->trim_start, 1500);
  // Edits the live project after the task was made; a task that shared the settings would now read
  // 99.
  timeline.trim_start = 99;
  EXPECT_EQ(task->GetProjectSettings()->getTimelineModel()->trim_start, 1500);

  // An auto-tracking clip: its own range and aspect, no panorama tags.
  auto clip = Record(path, PreviewFilePath::kTrackedClip, 1000);
  clip.clip_id = 7;
  // Times are the record's start plus the clip's trims: 1000 + 200 ms gives 1.2 s and 1000 + 800
  // ms gives 1.8 s. The 5000 from the tracked clip itself plays no part.
  const auto tracked = PersistentExportParam::FromPreviewFile(clip);
  EXPECT_EQ(tracked->aspect_ratio, 6);
  EXPECT_EQ(tracked->clip_id, 7);
  EXPECT_NEAR(tracked->start_time, 1.2, 1e-6);
  EXPECT_NEAR(tracked->end_time, 1.8, 1e-6);
  EXPECT_FALSE(tracked->spherical_metadata);
  clip.clip_id = 8;  // no such clip: trims of 0
  const auto missing = PersistentExportParam::FromPreviewFile(clip);
  // With trims of 0 both ends fall on the record's start, 1000 ms.
  EXPECT_DOUBLE_EQ(missing->start_time, 1.0);
  EXPECT_DOUBLE_EQ(missing->end_time, 1.0);

  // Capture mode takes the project's aspect.
  EXPECT_EQ(PersistentExportParam::FromPreviewFile(Record(path), 1)->aspect_ratio, 5);

  // The logo rule follows the settings.
  auto& workspace = atelier::WorkspaceSettings::Instance();
  workspace.SetDefaultLogoEnabled(true);
  workspace.SetDefaultLogoSize(0.5f);
  const auto logo = PersistentExportParam::FromPreviewFile(Record(path));
  EXPECT_TRUE(logo->logo_enabled);
  EXPECT_FLOAT_EQ(logo->logo_size, static_cast<float>(0.5 * M_PI * 0.5));
  EXPECT_EQ(logo->GetLogoPath(), workspace.GetDefaultLogoPath());
  // The settings are shared by the whole process, so the logo is switched off again for tests that
  // run later.
  workspace.SetDefaultLogoEnabled(false);
}

TEST_F(ExportParamTest, ThreeAGainAboveSixHundredTurnsDenoiseOn) {
  // The gain figure is bits x 100 / 64: 384 -> 600, 385 -> 601.
  for (const auto& [gain, denoise] : {std::pair{600, false}, {601, true}}) {
    korv::GeneratorOptions o;
    o.three_a = true;
    o.three_a_samples = 40;
    o.three_a_gain = gain == 600 ? 384 : 385;
    // Each gain has its own file name because the cache looks metadata up by path; one shared name
    // could bring back the earlier gain.
    const std::string path = Make("gain_" + std::to_string(gain) + ".korv", o);
    ASSERT_EQ(MetadataCache::Instance().Get(QString::fromStdString(path))->GetMeanThreeAGain(), gain);
    PersistentExportParam task;
    // Both start as on, so that SetFilePath can be seen to clear them when it turns denoise on.
    task.night = task.hdr = true;
    task.SetFilePath(QString::fromStdString(path));
    EXPECT_EQ(task.denoise, denoise) << gain;
    EXPECT_EQ(task.night, !denoise) << gain;
    EXPECT_EQ(task.hdr, !denoise) << gain;
  }
}

TEST_F(ExportParamTest, ProcessingOptions) {
  PersistentExportParam all;
  // With the three options requested together denoise wins, and night and hdr are cleared.
  all.SetOptions(true, true, true);
  EXPECT_FALSE(all.night);
  EXPECT_FALSE(all.hdr);
  EXPECT_TRUE(all.denoise);

  PersistentExportParam lift;
  lift.night = true;
  // Setting just the second flag brings on both hdr and denoise and clears the night set
  // beforehand, so those two can be on together.
  lift.SetOptions(false, true, false);
  EXPECT_TRUE(lift.hdr && lift.denoise && !lift.night);

  // Photos: night on (their frame rate is 0); videos: unchanged.
  korv::GeneratorOptions o;
  o.kind = korv::FileKind::kPhoto;
  PersistentExportParam photo;
  photo.SetFilePath(QString::fromStdString(Make("night.korp", o)));
  // Both are switched on first to show that the rule clears them when it turns night on. The file
  // path must already be set, because the rule depends on the file.
  photo.hdr = photo.denoise = true;
  photo.ApplySuperNightRule();
  EXPECT_TRUE(photo.night);
  EXPECT_FALSE(photo.hdr || photo.denoise);

  PersistentExportParam video;
  video.SetFilePath(QString::fromStdString(Make("night_video.korv")));
  video.hdr = true;
  video.ApplySuperNightRule();
  EXPECT_FALSE(video.night);
  EXPECT_TRUE(video.hdr);
}

TEST_F(ExportParamTest, GroupTaskTypesAndTheMergedOutput) {
  korv::GeneratorOptions photo;
  photo.kind = korv::FileKind::kPhoto;
  const auto jpeg = MetadataCache::Instance().Get(QString::fromStdString(Make("IMG_20260101_000000_00_001.jpg", photo)));
  korv::GeneratorOptions raw;
  raw.kind = korv::FileKind::kRawDng;
  const auto dng = MetadataCache::Instance().Get(QString::fromStdString(Make("IMG_20260101_000000_00_002.dng", raw)));
  ASSERT_TRUE(dng->IsDng());

  // For an HDR group, each decides between task type 5 for single pictures and 6 for one merged
  // output. Only type 6 fills in a path: the last part of the identity, 001, gives way to merged,
  // and the extension follows the metadata, dng or jpg. A normal photo group leaves the task type
  // at -1.
  struct Case {
    int group_type;
    bool each;
    bool is_dng;
    int task_type;
    QString path;  // the output path, empty: unchanged
  } cases[] = {
      {SourceGroup::kPhotoInterval, false, false, 1, ""},
      {SourceGroup::kPhotoBurst, true, false, 2, ""},
      {SourceGroup::kPhotoHdr, true, false, 5, ""},
      {SourceGroup::kPhotoHdr, false, false, 6, "/out/IMG_20260101_000000_00_merged.jpg"},
      {SourceGroup::kPhotoSuperNight, false, true, 6, "/out/IMG_20260101_000000_00_merged.dng"},
      {SourceGroup::kPhotoNormal, false, false, -1, ""},
  };
  for (const Case& c : cases) {
    auto group = std::make_shared<SourceGroup>();
    group->SetType(c.group_type);
    group->SetGroupIdentity("IMG_20260101_000000_00_001");
    PersistentExportParam task;
    // The folder ends in a slash here and has none in the loop below; the joined path has a single
    // slash either way.
    task.output_folder = "/out/";
    task.SetGroupTaskType(group, c.is_dng ? dng : jpeg, c.each);
    EXPECT_EQ(task.task_type, c.task_type) << c.group_type;
    EXPECT_EQ(task.GetOutputPath(), c.path) << c.group_type;
  }

  // An identity is camera data: a path in it never leaves the folder.
  for (const QString& identity : {QString("../../etc/evil"), QString("..\\..\\evil"), QString(".."), QString("a/..")}) {
    auto group = std::make_shared<SourceGroup>();
    group->SetType(SourceGroup::kPhotoHdr);
    group->SetGroupIdentity(identity);
    PersistentExportParam task;
    task.output_folder = "/out";
    task.SetGroupTaskType(group, jpeg, false);
    // Backslashes count as separators too, so the second identity must also end up directly in the
    // folder. The name check catches a parent step kept as part of the file name.
    EXPECT_EQ(QFileInfo(task.GetOutputPath()).path(), "/out") << identity.toStdString();
    EXPECT_FALSE(QFileInfo(task.GetOutputPath()).fileName().startsWith("..")) << identity.toStdString();
  }
  // Backslashes in the folder become forward slashes, and the missing separator is added.
  EXPECT_EQ(PersistentExportParam::JoinOutputPath("C:\\videos", "a.mp4"), "C:/videos/a.mp4");
}

TEST_F(ExportParamTest, AspectTypeOfTheOutput) {
  using Facts = PersistentExportParam::AspectFacts;
  // No layout in the table leads to 9, so a result of 9 can only be the project's own aspect.
  const int project = 9;
  // Layout 64 gives 3, or 6 for capture kind 4; layouts 4 and 8 give 1, and 16 and 32 give 0. The
  // project's aspect replaces this for tracked clips, bullet time, capture mode and kind 0. The
  // 180-degree mode lifts it for the last two, but not for tracked clips or bullet time.
  struct Case {
    Facts facts;
    int want;
  } cases[] = {
      {{0, 1, false, false, false, 64}, 3},
      {{0, 4, false, false, false, 64}, 6},  // flat picture
      {{0, 1, false, false, false, 4}, 1},
      {{0, 1, false, false, false, 8}, 1},
      {{0, 1, false, false, false, 16}, 0},
      {{0, 1, false, false, false, 32}, 0},
      {{0, 1, false, true, false, 64}, project},  // tracked clip
      {{0, 1, false, false, true, 64}, project},  // bullet time
      {{1, 1, false, false, false, 64}, project},  // capture mode
      {{1, 1, true, false, false, 4}, 1},          // ... in 180-degree mode: the layout
      {{0, 0, false, false, false, 64}, project},  // 180-degree footage
      {{0, 0, true, false, false, 64}, 3},
      {{0, 2, true, true, false, 64}, project},
      {{0, 2, true, false, true, 16}, project},  // bullet time still takes it
  };
  for (const Case& c : cases) {
    const Facts& f = c.facts;
    // The message spells out the facts by name, since the rows have no label to tell which one
    // failed.
    EXPECT_EQ(PersistentExportParam::DeriveAspectRatio(f, project), c.want)
        << "mode " << f.player_mode << " kind " << f.capture_kind << " 180 " << f.degree_180_mode << " tracked "
        << f.tracked_clip << " bullet " << f.bullet_time << " layout " << f.projection_layout;
  }
}

}  // namespace

// The export categories of a selection, on generated footage: files of
// every layout, photo groups, and entries that cannot be exported.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <map>

#include "app/export_trigger_types.h"
#include "generated_footage.h"
#include "generator/generator.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"

namespace atelier {
namespace {

// Generates small camera files in a temporary folder and checks two functions against them:
// ResolveTriggerType, which reduces a selection of paths to one number, and GetFiles2Export, which
// returns the paths that can be exported. SetUp installs the fixture's group manager
// application-wide before any group is registered, so a group's path can stand in a selection like
// a file's. TearDown undoes this and empties the metadata cache, as both outlive a single test.
class TriggerTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    SourceGroupManager::SetApplicationManager(groups_);
  }
  void TearDown() override {
    SourceGroupManager::SetApplicationManager({});
    MetadataCache::Instance().Clear();
  }

  QString Make(const std::string& name, korv::FileKind kind, const std::string& camera = "Korvani KESTRA",
               int lens_type = -1, bool vr180 = false) {
    korv::GeneratorOptions o = SmallFootageOptions((dir_.path() + "/").toStdString() + name, kind);
    o.camera_model = camera;
    o.lens_type = lens_type;
    if (kind == korv::FileKind::kRawDng) o.dng_trailer = true;
    if (vr180) o.meta["kelo_status_mode"] = 1;
    korv::GenerateResult result;
    // A failed generation is recorded without stopping, since a fatal assertion cannot be used in
    // a function that returns a value; the path still comes back.
    EXPECT_TRUE(korv::Generate(o, &result)) << name << ": " << result.error;
    // When the generator lists raw files, the first of them is the path to select; otherwise it is
    // the requested output path.
    return QString::fromStdString(result.raw_files.empty() ? o.out : result.raw_files.front());
  }

  // A registered photo group of `count` photos; its path names no file.
  QString Group(const std::string& stem, int type, const std::string& camera = "Korvani KESTRA", bool vr180 = false) {
    auto group = std::make_shared<SourceGroup>();
    // The index keeps the names apart: stem IMG_night gives IMG_night_0.jpg to IMG_night_2.jpg.
    for (int i = 0; i < 3; ++i) {
      group->AddFile(Make(stem + "_" + std::to_string(i) + ".jpg", korv::FileKind::kPhoto, camera, -1, vr180));
    }
    group->SetType(type);
    const QString name = dir_.path() + "/" + QString::fromStdString(stem) + "_group";
    group->SetDisplayName(name);
    group->Initialize();
    // The registered key must equal the returned path, because no file on disk backs it.
    groups_->Register(name, group);
    return name;
  }

  // Declared before the manager, so the folder is deleted after the fixture lets go of its groups.
  QTemporaryDir dir_{QDir::tempPath() + "/triggerXXXXXX"};
  std::shared_ptr<SourceGroupManager> groups_ = std::make_shared<SourceGroupManager>();
};

TEST_F(TriggerTypesTest, FilesAndGroupsGiveTheirCategories) {
  const QString pano_dng = Make("IMG_pano.dng", korv::FileKind::kRawDng);
  const QString vr180_dng = Make("IMG_kelo.dng", korv::FileKind::kRawDng, "Korvani KELO", -1, true);
  const QString wide_video = Make("VID_wide.korv", korv::FileKind::kVideo, "Korvani KestraV", 34);
  const QString pano_photo = Make("IMG_pano.jpg", korv::FileKind::kPhoto);
  const QString night = Group("IMG_night", SourceGroup::kPhotoSuperNight);
  const QString vr180_night = Group("IMG_kelo_night", SourceGroup::kPhotoSuperNight, "Korvani KELO", true);
  const QString vr180_hdr = Group("IMG_kelo_hdr", SourceGroup::kPhotoHdr, "Korvani KELO", true);
  const QString zippa = Group("IMG_zippa", SourceGroup::kPhotoHdr, "Korvani Zippa");
  struct Case {
    QStringList paths;
    int trigger;
  } cases[] = {
      {{}, 0},
      {{pano_dng}, 0x202},
      {{vr180_dng}, 0x420},
      {{night}, 0x42},
      {{vr180_night}, 0x20},
      {{vr180_hdr}, 0xA0},
      {{zippa}, 0x8},
      {{wide_video, pano_photo}, 0x1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.join(", ").toStdString());
    EXPECT_EQ(ResolveTriggerType(c.paths), c.trigger);
    // Nothing is dropped or reordered here, and a group stays one path instead of becoming its
    // three photos.
    EXPECT_EQ(GetFiles2Export(c.paths), c.paths);
  }
}

TEST_F(TriggerTypesTest, ForeignPhotosAndDeletedFilesAreSkipped) {
  const QString foreign = dir_.path() + "/holiday.jpg";
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(foreign));
  const QString video = Make("VID_pano.korv", korv::FileKind::kVideo);
  const QString gone = Make("IMG_gone.jpg", korv::FileKind::kPhoto);
  // Generated first, then removed, so that absence is the only thing wrong with this path.
  ASSERT_TRUE(QFile::remove(gone));
  const QStringList selection{foreign, gone, video};
  // Only the video counts: the two skipped entries add no bits to 0x1, though they come first.
  EXPECT_EQ(ResolveTriggerType(selection), 0x1);
  EXPECT_EQ(GetFiles2Export(selection), QStringList{video});
}

}  // namespace
}  // namespace atelier

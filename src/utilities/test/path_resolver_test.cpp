/*
 * Checks the rules by which PathResolver builds, classifies and looks up paths: program folders,
 * project files and sidecars, export names, media types, group names and the source files of
 * two-lens videos. Many cases are pure text in tables, so the paths in them need not exist;
 * listings and uniqueness checks use a scratch folder, and the project tests write below the real
 * Documents location of the test environment. That environment has to place data and configuration
 * under HOME. The lens-file tests share one set of generated videos, created before the first of
 * them runs and only read afterwards.
 */
#include "utilities/path_resolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include "generator/generator.h"
#include "kor_test/small_footage.h"
#include "utilities/test/app_test_support.h"

namespace atelier {
namespace util {
namespace {

using test::Scratch;
using P = PathResolver;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString Documents() { return QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).first(); }
// Derived from Qt's Documents location at run time, so the expected paths follow the environment
// the test runs in.
QString ProjectFolder() { return Documents() + "/Korvani/Atelier/Project"; }

// Expects $HOME/data and $HOME/config, which are not Qt's usual Linux locations, so the test
// depends on an environment that redirects them.
TEST(PathResolverTest, FoldersOfTheProgramsFiles) {
  const QString home = qEnvironmentVariable("HOME");
  const QString data = P::GetAppDataFolder();
  EXPECT_EQ(data, home + "/data/Korvani/Atelier");
  EXPECT_EQ(P::GetSettingsFolder(), home + "/config/Korvani/Atelier");
  // In spite of its name, GetAppDataFile resolves below the settings folder and not below the data
  // folder.
  EXPECT_EQ(P::GetAppDataFile("app", "startup.ini"), home + "/config/Korvani/Atelier/app/startup.ini");

  const QString log = P::GetLogFilePath();
  // The folder is escaped because it may contain characters with a meaning in regular expressions,
  // such as dots. The date is matched by its shape only, so the test does not depend on the day.
  EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(data) + "/log/\\d{4}_\\d\\d_\\d\\d\\.log$")
                  .match(log)
                  .hasMatch())
      << log.toStdString();
  // The folder has to exist once the path has been asked for, so that a caller can open the log
  // file directly.
  EXPECT_TRUE(QFileInfo(data + "/log").isDir());
  const QString crash = P::GetCrashFilePath();
  EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(data) +
                                 "/crashes/\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.crash$")
                  .match(crash)
                  .hasMatch())
      << crash.toStdString();
  EXPECT_TRUE(QFileInfo(P::GetCrashFolder()).isDir());
  EXPECT_EQ(P::GetPreviewerCacheFolder(), (data + "/previewer_cache").toLocal8Bit());
  EXPECT_TRUE(QFileInfo(data + "/previewer_cache").isDir());

  const QString program = QCoreApplication::applicationDirPath();
  // Only "zh" selects the Chinese logo here; the longer "zh_CN" falls back to the English one.
  EXPECT_EQ(P::GetDefaultLogoPath("zh"), program + "/resources/zh_logo.png");
  EXPECT_EQ(P::GetDefaultLogoPath("zh_CN"), program + "/resources/en_logo.png");
  EXPECT_EQ(P::GetDetectorModelFile(), program + "/data/vortra_model/yolov3_mnasnet05_pcd_32bit.onnx");
  EXPECT_EQ(P::GetDetectorNamesFile(), program + "/data/vortra_model/vortra.names");
  EXPECT_EQ(P::GetSaliencyModelFile(), program + "/data/vortra_model/fcn_mobilenetv2_saliency_32bit.onnx");
}

TEST(PathResolverTest, ProjectFilesAndSidecarsLieInTheProjectFolder) {
  // Starts without the folder, so the next checks can tell whether a call created it, and no
  // sidecars of an earlier run are left to upset the HasTrackSidecarFile check.
  QDir(ProjectFolder()).removeRecursively();
  EXPECT_EQ(P::GetProjectFilePath(""), "");
  EXPECT_FALSE(QFileInfo::exists(ProjectFolder())) << "an empty path creates nothing";
  // The clip's own folder is dropped and .korprj is appended to the whole file name, so
  // VID_1_00_001.korv keeps its .korv.
  EXPECT_EQ(P::GetProjectFilePath("/DCIM/jo.doe/VID_1_00_001.korv"), ProjectFolder() + "/VID_1_00_001.korv.korprj");
  EXPECT_TRUE(QFileInfo(ProjectFolder()).isDir());
  // The backslash is an ordinary character of the name here and does not separate folders.
  EXPECT_EQ(P::GetProjectFilePath("/DCIM/a\\b c.korv"), ProjectFolder() + "/a\\b c.korv.korprj");
  EXPECT_EQ(P::GetTempProjectFilePath("/p/x.korprj"), "/p/x.korprj.temp");
  const QStringList sidecars = P::GetTrackSidecarFiles("/d/clip.korv");
  ASSERT_EQ(sidecars.size(), 4);
  EXPECT_EQ(sidecars[0], ProjectFolder() + "/clip.korv.multi.json");
  EXPECT_EQ(sidecars[3], ProjectFolder() + "/clip.korv.saliency.json");
  EXPECT_FALSE(P::HasTrackSidecarFile("/d/clip.korv"));
  // One sidecar is enough for a yes; the third of the four is used, so a test of the first alone
  // would fail.
  test::WriteFile(sidecars[2].toStdString(), "{}");
  EXPECT_TRUE(P::HasTrackSidecarFile("/d/clip.korv"));
}

TEST(PathResolverTest, NamesOfWrittenFiles) {
  // `got` is computed while the table is built, so the loop below only compares; `name` tells
  // which row failed.
  struct Case {
    const char* name;
    QString got, want;
  };
  // Merged names keep three parts of a_b_c and drop the last of longer names: a_b_c_d gives a_b_c,
  // and the five parts of IMG_20200101_120000_00_005 give the first four. Suffixes are looked for
  // in the file name only, so the dot in jo.doe or a.b is left alone. The DNG companion of a.b.dng
  // is cut at the first dot, giving a.jpg when no companion exists.
  const Case cases[] = {
      {"ensure: other suffix", P::EnsureSuffix("out.tif", "jpg"), "out.jpg"},
      {"ensure: has it", P::EnsureSuffix("out.jpg", "jpg"), "out.jpg"},
      {"ensure: no dot", P::EnsureSuffix("out", "jpg"), "out.jpg"},
      {"ensure: dotted folder", P::EnsureSuffix("/home/jo.doe/out", "mp4"), "/home/jo.doe/out.mp4"},
      {"ensure: two dots", P::EnsureSuffix("a.b.mov", "mp4"), "a.b.mp4"},
      {"remove suffix", P::RemoveSuffix("/a.b/c.korv"), "/a.b/c"},
      {"remove: none", P::RemoveSuffix("/a/c"), "/a/c"},
      {"merged: 3 parts", P::GetMergedOutputName("/d/a_b_c.korp", ".dng"), "a_b_c_merged.dng"},
      {"merged: 4 parts", P::GetMergedOutputName("/d/a_b_c_d.korp", ".dng"), "a_b_c_merged.dng"},
      {"merged: camera", P::GetMergedOutputName("/d/IMG_20200101_120000_00_005.korp", ".jpg"),
       "IMG_20200101_120000_00_merged.jpg"},
      {"merged: empty", P::GetMergedOutputName("", ".jpg"), ""},
      {"non-conflicting", P::GetNonConflictingPath("/out/v.mp4", true), "/out/v(1).mp4"},
      {"non-conflicting: no suffix", P::GetNonConflictingPath("/out/v.mp4", false), "/out/v(1)"},
      {"non-conflicting: backslash kept", P::GetNonConflictingPath("/out/a\\b.mp4", true), "/out/a\\b(1).mp4"},
      {"non-conflicting: dotted", P::GetNonConflictingPath("/jo.doe/v.x.mp4", true), "/jo.doe/v.x(1).mp4"},
      {"dng companion: none", P::GetDngCompanionPhoto("/d/a.b.dng"), "/d/a.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  const QStringList clips = P::GetClipExportNames("trip", 3);
  ASSERT_EQ(clips.size(), 3);
  // "trip" takes the first 4 characters; the 15 after it are an underscore and 14 digits.
  const QString stamp = clips[0].mid(4, 15);
  EXPECT_TRUE(QRegularExpression("^_\\d{14}$").match(stamp).hasMatch()) << stamp.toStdString();
  // All clips of one call share one time stamp, so they stay together as a set, and numbering
  // starts at 1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(clips[i], "trip" + stamp + "_clip" + QString::number(i + 1));
  // Without a base name or with a count of zero the list is empty.
  EXPECT_TRUE(P::GetClipExportNames("", 2).isEmpty());
  EXPECT_TRUE(P::GetClipExportNames("trip", 0).isEmpty());
  EXPECT_TRUE(QRegularExpression("^/d/v_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_screenshot\\.jpg$")
                  .match(P::GetScreenshotPath("/d/v.korv", ".jpg"))
                  .hasMatch());
}

TEST(PathResolverTest, UniqueNamesAndFolderListings) {
  Scratch dir;
  const QString folder = Q(dir.path());
  EXPECT_EQ(P::GetUniqueFileName(folder, "a.jpg"), "a.jpg");
  test::WriteFile(dir / "a.jpg", "x");
  test::WriteFile(dir / "a(1).jpg", "x");
  // The counter goes up to the first free number: a.jpg and a(1).jpg exist, so 2 is next.
  EXPECT_EQ(P::GetUniqueFileName(folder, "a.jpg"), "a(2).jpg");
  test::WriteFile(dir / "name", "x");
  EXPECT_EQ(P::GetUniqueFileName(folder, "name"), "name(1).");
  EXPECT_EQ(P::GetUniqueFileName("", "a.jpg"), "a.jpg");

  test::WriteFile(dir / "B.DNG", "x");
  test::WriteFile(dir / "c.Jpg", "x");
  test::WriteFile(dir / "d.korv", "x");
  // A folder whose name fits the pattern must not be listed as a file.
  std::filesystem::create_directories(dir / "folder.jpg");
  // Patterns ignore case, which lets in B.DNG and c.Jpg, but the order is by character code:
  // capitals come before small letters, and "(" before ".".
  EXPECT_EQ(P::ListMatchingFileNames(folder, {"*.jpg", "*.dng"}), (QStringList{"B.DNG", "a(1).jpg", "a.jpg", "c.Jpg"}));
  EXPECT_TRUE(P::ListMatchingFileNames(folder, {}).isEmpty());
  EXPECT_TRUE(P::ListMatchingFileNames("", {"*"}).isEmpty());
  EXPECT_EQ(P::ListImageFiles(folder).size(), 4);

  test::WriteFile(dir / "x.korp", "x");
  // The companion's name ends at the first dot, so x.y.dng looks for x; as x.korp exists, it is
  // taken instead of the x.jpg default.
  EXPECT_EQ(P::GetDngCompanionPhoto(Q(dir / "x.y.dng")), Q(dir / "x.korp"));
  // An empty list does not count as "all exist", so a caller cannot go on with nothing to open.
  EXPECT_FALSE(P::AllFilesExist({}));
  EXPECT_TRUE(P::AllFilesExist({Q(dir / "a.jpg"), Q(dir / "d.korv")}));
  EXPECT_FALSE(P::AllFilesExist({Q(dir / "a.jpg"), Q(dir / "gone.korv")}));
  EXPECT_TRUE(P::IsNotJpeg(Q(dir / "d.korv")));
  // a.jpg holds only the letter x, so the answer follows the name and not the content. The next
  // line shows that false also covers a missing file, so false does not prove that a JPEG is
  // there.
  EXPECT_FALSE(P::IsNotJpeg(Q(dir / "a.jpg")));
  EXPECT_FALSE(P::IsNotJpeg(Q(dir / "gone.korv")));
}

TEST(PathResolverTest, MediaTypesByExtension) {
  struct Case {
    const char* path;
    int type;
  };
  // The types are 0 for pictures, 1 for videos, 2 for projects and 3 for the rest. The last suffix
  // decides in any case: a.jpg.bak is 3, and a.korv as a folder does not make b.jpg a video. A dot
  // is needed, so "jpg" is 3 while ".mp4" is 1.
  const Case cases[] = {{"A.JPEG", 0}, {"x.Dng", 0},     {"/a.korv/b.jpg", 0}, {"p.korp", 0},   {"clip.MOV", 1},
                        {"x.Mp4", 1},  {"a.KORPRJ", 2},  {"a.jpg.bak", 3},     {"", 3},         {"jpg", 3},
                        {".mp4", 1},   {"/jo.doe/x", 3}, {"视频.korv", 1},     {"a b.mp4", 1}};
  for (const Case& c : cases) {
    // The two functions must agree on every row, so a new extension has to be added to both.
    EXPECT_EQ(P::GetFileMediaType(QString::fromUtf8(c.path)), c.type) << c.path;
    EXPECT_EQ(P::getFileMediaTypeWithRegex(c.path), c.type) << c.path;
  }
  EXPECT_TRUE(P::IsVideoFile("x.Mp4"));
  EXPECT_FALSE(P::IsImageFile("x.Mp4"));
  EXPECT_TRUE(P::IsImageFile("x.jpeg"));

  // Of the names tried, lens tokens 11 and 01 count as secondary and 00 does not. The LRV prefix
  // must be in capitals and belong to the file name; a folder called LRV_x does not count.
  EXPECT_TRUE(P::IsSecondaryLrvFile("/d/LRV_20200101_120000_11_001.mp4"));
  EXPECT_TRUE(P::IsSecondaryLrvFile("LRV_20200101_120000_01_001.mp4"));
  EXPECT_FALSE(P::IsSecondaryLrvFile("lrv_20200101_120000_11_001.mp4"));
  EXPECT_FALSE(P::IsSecondaryLrvFile("LRV_20200101_120000_00_001.mp4"));
  EXPECT_FALSE(P::IsSecondaryLrvFile("/LRV_x/VID_120000_11_001.mp4"));
}

TEST(PathResolverTest, GroupNames) {
  // Brackets: an identity of more than four parts names the group after it.
  EXPECT_EQ(P::GetBracketGroupName("/d/IMG_1_2_00_004.korp", "IMG_20200101_120000_00_004.korp", "HDR"),
            "/d/IMG_20200101_120000_00_HDR");
  // Either argument being empty gives an empty name, not one made of the tag alone.
  EXPECT_EQ(P::GetBracketGroupName("", "IMG_a_b_c_d.korp", "HDR"), "");
  EXPECT_EQ(P::GetBracketGroupName("/d/x.korp", "", "HDR"), "");
  // Short identities: the key file's name up to its first dot; a dot in a
  // folder name does not cut it.
  EXPECT_EQ(P::GetBracketGroupName("/d/IMG_1.korp", "IMG_1.korp", "NIGHTVIEW"), "/d/IMG_1NIGHTVIEW");
  // Cutting at the first dot of the whole path would give /home/joHDR for both files and throw two
  // groups together.
  const QString a = P::GetBracketGroupName("/home/jo.doe/DCIM/IMG_1.korp", "IMG_1.korp", "HDR");
  const QString b = P::GetBracketGroupName("/home/jo.doe/DCIM/IMG_2.korp", "IMG_2.korp", "HDR");
  EXPECT_EQ(a, "/home/jo.doe/DCIM/IMG_1HDR");
  EXPECT_NE(a, b);

  // The name comes from the second argument, up to the first dot of its file name; the IMG_1 of
  // the first argument plays no part.
  EXPECT_EQ(P::GetSequenceGroupName("/d.x/IMG_1_00_001.korp", "/d.x/IMG_7_00_001.a.korp", "BURST"),
            "/d.x/IMG_7_00_001_BURST");
  // Invented names come from one counter: distinct across threads.
  std::set<QString> names;
  // Guards the set only. The names are asked for outside the lock, so both threads really compete
  // for the counter.
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const QString name = P::GetSequenceGroupName("", "", "INTERVAL");
        std::lock_guard<std::mutex> lock(mutex);
        names.insert(name);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Two threads with 200 names each; a number handed out twice would leave fewer than 400.
  EXPECT_EQ(names.size(), 400u);
  // Holds only while nothing else in this process asks for an invented name before this test.
  EXPECT_EQ(names.count("IMG_GROUP_1"), 1u) << "the first invented name";
}

// Camera files of two lens files, made by the generator once for the suite.
class VideoSourceFilesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new Scratch("lens_files");
    // The ASSERT inside returns from the lambda only, so after a failed file the set-up goes on
    // with the others.
    auto make = [](const std::string& model, const std::string& stem, bool lens_files) {
      korv::GeneratorOptions o =
          kor_test::SmallFootageOptions(*dir_ / (stem + (lens_files ? "_00_001.korv" : "_00_002.korv")));
      o.camera_model = model;
      o.lens_files = lens_files;
      korv::GenerateResult result;
      ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
    };
    // With lens_files set, the generator also writes the partner with token 10, on which the
    // copies below rely.
    make("Korvani Kestra7", "VID_k7", true);
    make("Korvani KestraV", "VID_kv", true);
    make("Korvani KELO", "VID_kelo", true);
    make("Korvani KESTRA", "VID_kestra", true);
    make("Korvani Kestra7", "VID_wide", false);  // one file of both lenses: 2h x h
    // The KestraV pair again under the other kind of token.
    std::filesystem::copy(*dir_ / "VID_kv_00_001.korv", *dir_ / "VID_kv_01_001.korv");
    std::filesystem::copy(*dir_ / "VID_kv_10_001.korv", *dir_ / "VID_kv_11_001.korv");
    std::filesystem::copy(*dir_ / "VID_k7_00_001.korv", *dir_ / "VID_k7_01_001.korv");
    // A second-lens file without an offset of its own.
    korv::GeneratorOptions plain;
    // Only the token 10 file is made; no VID_plain_00_001.korv exists, which the table below makes
    // use of.
    plain.out = *dir_ / "VID_plain_10_001.korv";
    plain.kind = korv::FileKind::kEquirectVideo;
    plain.height = 64;
    plain.frames = 3;
    plain.audio = false;
    plain.truth = false;
    korv::GenerateResult result;
    ASSERT_TRUE(korv::Generate(plain, &result)) << result.error;
    std::filesystem::copy(*dir_ / "VID_plain_10_001.korv", *dir_ / "VID_plain_11_001.korv");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static QString F(const std::string& name) { return Q(*dir_ / name); }
  // One folder for all tests of the suite; a test that changed a file in it would affect those
  // that run later.
  static Scratch* dir_;
};
Scratch* VideoSourceFilesTest::dir_ = nullptr;

TEST_F(VideoSourceFilesTest, LensTokenPicksThePartner) {
  struct Case {
    const char* file;
    std::vector<const char*> want;
  };
  // A pair lists the first lens first, even when the second file was asked for. The first-lens
  // names of VID_plain were never created, so that partner is derived from the name and not from a
  // look at the disk.
  const Case cases[] = {
      {"VID_k7_00_001.korv", {"VID_k7_00_001.korv", "VID_k7_10_001.korv"}},
      {"VID_kelo_00_001.korv", {"VID_kelo_00_001.korv", "VID_kelo_10_001.korv"}},
      {"VID_kv_00_001.korv", {"VID_kv_00_001.korv", "VID_kv_10_001.korv"}},
      {"VID_kestra_00_001.korv", {"VID_kestra_00_001.korv"}},  // not a two-file model
      {"VID_wide_00_002.korv", {"VID_wide_00_002.korv"}},      // frames not square
      {"VID_k7_10_001.korv", {"VID_k7_10_001.korv"}},          // carries its own offset
      {"VID_plain_10_001.korv", {"VID_plain_00_001.korv", "VID_plain_10_001.korv"}},
      {"VID_kv_01_001.korv", {"VID_kv_01_001.korv", "VID_kv_11_001.korv"}},
      {"VID_k7_01_001.korv", {"VID_k7_01_001.korv"}},  // only the KestraV pairs 01 with 11
      {"VID_kv_11_001.korv", {"VID_kv_11_001.korv"}},
      {"VID_plain_11_001.korv", {"VID_plain_01_001.korv", "VID_plain_11_001.korv"}},
  };
  for (const Case& c : cases) {
    QStringList want;
    for (const char* name : c.want) want << F(name);
    EXPECT_EQ(P::GetVideoSourceFiles(F(c.file)), want) << c.file;
    // The yes-or-no form must agree with the list: true exactly when it has more than one entry.
    EXPECT_EQ(P::IsMultiFileVideo(F(c.file)), want.size() > 1) << c.file;
  }
  EXPECT_EQ(P::GetVideoSourceFiles(QUrl::fromLocalFile(F("VID_k7_00_001.korv"))).size(), 2);
  // An empty URL gives an empty list, unlike an empty string, which the next test expects back as
  // a list of one empty entry.
  EXPECT_TRUE(P::GetVideoSourceFiles(QUrl()).isEmpty());
}

TEST_F(VideoSourceFilesTest, NamesThatSkipTheTokenRules) {
  // ".mp4" (this spelling) and photos are single files whatever their name.
  EXPECT_EQ(P::GetVideoSourceFiles("/d/VID_1_2_10_001.mp4"), QStringList{"/d/VID_1_2_10_001.mp4"});
  EXPECT_EQ(P::GetVideoSourceFiles("/d/IMG_1_2_10_001.korp"), QStringList{"/d/IMG_1_2_10_001.korp"});
  EXPECT_EQ(P::GetVideoSourceFiles("/d/VID_1_10_001.korv"), QStringList{"/d/VID_1_10_001.korv"});  // 4 parts
  EXPECT_EQ(P::GetVideoSourceFiles(""), QStringList{""});
  // ".MP4" goes through them: a missing lens-1 file has no offset.
  EXPECT_EQ(P::GetVideoSourceFiles("/d/VID_a_b_10_001.MP4"),
            (QStringList{"/d/VID_a_b_00_001.MP4", "/d/VID_a_b_10_001.MP4"}));
  // "zz" is no lens token, so the file stands alone.
  EXPECT_EQ(P::GetVideoSourceFiles("/d/VID_a_b_zz_001.korv"), QStringList{"/d/VID_a_b_zz_001.korv"});
}

}  // namespace
}  // namespace util
}  // namespace atelier

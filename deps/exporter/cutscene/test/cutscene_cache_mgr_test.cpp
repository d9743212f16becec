/*
 * Exercises the cutscene cache on real files by giving each pushed picture a drawn number and
 * reading that number back from the decoded picture. The number shows the order of the units
 * independently of their positions, which are checked separately. Helpers build the numbered
 * units, drain a cache into a list of numbers and count the files on disk. The tests cover both
 * read directions, pushes between reads, folder forms, frame mapping, damaged files and failing
 * stores. Each test works in its own scratch folder, so file counts see only its own cache.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cutscene/cutscene_cache_mgr.h"
#include "generator/scene.h"
#include "kor_test/shell.h"
#include "test/support/cpu_frame_render.h"

namespace {

namespace fs = std::filesystem;
using kor::CutsceneCacheMgr;
using kor::MediaPosition;
using kor::MediaUnit;
using kor::SuperMediaUnit;
using Unit = std::shared_ptr<SuperMediaUnit>;

// Frame codes are drawn and read with a cell size computed from this height, so both sides must
// use the same constant.
constexpr int kWidth = 1920;
constexpr int kHeight = 960;

// The process id and test name keep parallel runs apart. Leftovers are removed before the folder
// is made, since the tests count files. The destructor uses the error-code form of remove_all, so
// a failed cleanup does not throw.
class Scratch {
 public:
  Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::path(::testing::TempDir()) / ("cscache_" + std::to_string(getpid()) + "_" + info->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

// The generator's panorama with frame code `index`.
cv::Mat Picture(int index) {
  // Loaded and scaled once, on the first call. An unset variable or an unreadable image leaves it
  // empty, and a flat colour is used instead.
  static const cv::Mat pano = [] {
    const char* path = std::getenv("KOR_CUTSCENE_PANO");
    cv::Mat read = path ? cv::imread(path) : cv::Mat();
    cv::Mat scaled;
    if (!read.empty()) cv::resize(read, scaled, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_AREA);
    return scaled;
  }();
  // The clone is needed because cv::Mat copies share pixels: drawing on a plain copy would leave
  // earlier codes in the static picture.
  cv::Mat bgr = pano.empty() ? cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(90, 128, 160)) : pano.clone();
  korv::DrawFrameCode(&bgr, index, korv::FrameCodeCell(kHeight));
  return bgr;
}

// Times step by 33 per index, in both the unit and its position: index 2 gives 66, index 89 gives
// 2937.
Unit CodedUnit(int index) {
  const cv::Mat bgr = Picture(index);
  auto unit = std::make_shared<MediaUnit>(kor::kMediaUnitVideo, index * 33);
  unit->samples.push_back(kor::MakeFrameSample(kor_export_test::BgrToFrame(bgr, AV_PIX_FMT_NV12)));
  return std::make_shared<SuperMediaUnit>(unit, std::make_shared<MediaPosition>(0, index * 33, index * 33, index * 33));
}


// Needs a unit with at least one sample that holds a frame; an empty `unit` must be caught by the
// caller first.
int CodeOf(const Unit& unit) {
  return korv::ReadFrameCode(kor_export_test::FrameToBgr(*unit->unit->samples.at(0)->GetFrame()),
                             korv::FrameCodeCell(kHeight));
}

// Every unit until the end, by code.
std::vector<int> Drain(CutsceneCacheMgr& cache, bool newestFirst) {
  // An error is recorded as a test failure and also ends the loop, so a broken cache cannot keep
  // it spinning; the list returned is then short.
  std::vector<int> codes;
  for (;;) {
    Unit unit;
    auto error = newestFirst ? cache.NextUnitReserve(unit) : cache.NextUnit(unit);
    EXPECT_EQ(error, nullptr) << (error ? error->desc : "");
    if (error || !unit) break;
    codes.push_back(CodeOf(unit));
  }
  return codes;
}

// Looks at the folder itself, not at subfolders, and throws if the folder does not exist.
size_t FilesIn(const fs::path& folder) {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

// Runs the same 90 frames through a fresh cache once per direction. The Clear at the end of the
// first pass matters to the second, which shares the scratch folder and again expects exactly 90
// files.
TEST(CutsceneCacheMgrTest, NinetyFramesComeBackInPushOrderAndNewestFirstAtFullQuality) {
  Scratch scratch;
  for (const bool newestFirst : {false, true}) {
    SCOPED_TRACE(newestFirst ? "newest first" : "push order");
    CutsceneCacheMgr cache(scratch.str());
    std::vector<cv::Mat> pictures;
    for (int i = 0; i < 90; ++i) {
      const Unit unit = CodedUnit(i);
      // The truth is the pushed frame itself (NV12 already halves the chroma).
      pictures.push_back(kor_export_test::FrameToBgr(*unit->unit->samples.at(0)->GetFrame()));
      ASSERT_EQ(cache.PushUnit(unit), nullptr);
    }
    EXPECT_EQ(cache.UnitCacheCount(), 90);
    EXPECT_EQ(cache.FirstUnitCache()->position->outputTime, 0);
    EXPECT_EQ(cache.LastUnitCache()->position->outputTime, 89 * 33);

    // The first unit is read ahead of the loop because that read closes the encoder; before it the
    // last pictures might not be on disk yet.
    Unit head;
    ASSERT_EQ(newestFirst ? cache.NextUnitReserve(head) : cache.NextUnit(head), nullptr);
    ASSERT_TRUE(head);
    // Reading closed the encoder: every picture is on disk.
    EXPECT_EQ(FilesIn(scratch.path() / "cscache"), 90u);
    // Every file is one plain JPEG picture behind the 1045-byte header.
    const std::string file = cache.cacheFiles().at(17);
    // Written beside the cache folder, not in it, so it does not disturb the file counts.
    const std::string jpeg = scratch.str() + "/one.jpg";
    // tail counts bytes from one, so +1046 skips exactly the 1045 header bytes.
    kor_test::Shell("tail -c +1046 '" + file + "' > '" + jpeg + "'");
    int status = -1;
    const std::string probe = kor_test::Shell(
        "ffprobe -v error -f mjpeg -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
            jpeg + "'",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(probe, "mjpeg,1920,960,1\n");
    fs::remove(jpeg);

    for (int k = 0; k < 90; ++k) {
      // Round 0 checks the unit already read above; later rounds overwrite this copy with the next
      // unit.
      Unit unit = head;
      if (k > 0) ASSERT_EQ(newestFirst ? cache.NextUnitReserve(unit) : cache.NextUnit(unit), nullptr);
      ASSERT_TRUE(unit);
      // Newest first, round 0 expects frame 89 and round 89 expects frame 0.
      const int expected = newestFirst ? 89 - k : k;
      // The timing is the pushed unit's own position.
      EXPECT_EQ(unit->position->outputTime, expected * 33);
      const cv::Mat back = kor_export_test::FrameToBgr(*unit->unit->samples.at(0)->GetFrame());
      EXPECT_EQ(korv::ReadFrameCode(back, korv::FrameCodeCell(kHeight)), expected);
      EXPECT_GE(cv::PSNR(back, pictures[expected]), 38.0) << "frame " << expected;
    }
    Unit end;
    // Either direction ends with nothing waiting, so a plain NextUnit serves as the end check for
    // both passes.
    EXPECT_EQ(cache.NextUnit(end), nullptr);
    EXPECT_FALSE(end);
    EXPECT_TRUE(cache.IsEmpty());

    cache.Clear();
    EXPECT_EQ(FilesIn(scratch.path() / "cscache"), 0u);
    EXPECT_TRUE(cache.cacheFiles().empty());
  }
}

// One cache goes through several push and read rounds without being rebuilt, so each step also
// checks that the previous one left no stale decoder state or units behind.
TEST(CutsceneCacheMgrTest, OrderEmptyReadsAndPushesAfterReads) {
  Scratch scratch;
  CutsceneCacheMgr cache(scratch.str());

  // Nothing pushed: success and no unit, also when asked again.
  for (int i = 0; i < 2; ++i) {
    Unit unit;
    EXPECT_EQ(cache.NextUnit(unit), nullptr);
    EXPECT_FALSE(unit);
  }
  EXPECT_TRUE(cache.IsEmpty());

  for (int i = 1; i <= 3; ++i) ASSERT_EQ(cache.PushUnit(CodedUnit(i)), nullptr);
  EXPECT_FALSE(cache.IsEmpty());
  // Read partway, then a push: the new unit is read with a fresh decoder.
  Unit first;
  ASSERT_EQ(cache.NextUnit(first), nullptr);
  EXPECT_EQ(CodeOf(first), 1);
  ASSERT_EQ(cache.PushUnit(CodedUnit(4)), nullptr);
  EXPECT_EQ(Drain(cache, false), (std::vector<int>{2, 3, 4}));
  EXPECT_TRUE(cache.IsEmpty());

  // Reading deletes nothing, so these pushes bring the folder to 3 + 1 + 3 = 7 files, the count
  // checked below.
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(cache.PushUnit(CodedUnit(i)), nullptr);
  EXPECT_EQ(Drain(cache, true), (std::vector<int>{3, 2, 1}));

  // Files of units already read are deleted too; a second Clear has nothing left.
  EXPECT_EQ(FilesIn(scratch.path() / "cscache"), 7u);
  cache.Clear();
  EXPECT_EQ(FilesIn(scratch.path() / "cscache"), 0u);
  cache.Clear();
  EXPECT_TRUE(cache.IsEmpty());
  // Usable again after Clear.
  ASSERT_EQ(cache.PushUnit(CodedUnit(9)), nullptr);
  EXPECT_EQ(Drain(cache, false), (std::vector<int>{9}));
  cache.Clear();
}

TEST(CutsceneCacheMgrTest, FolderFromUrlPathOrWorkingDirectory) {
  Scratch scratch;
  EXPECT_EQ(CutsceneCacheMgr("file://" + scratch.str()).cacheFolder(), scratch.str() + "/cscache");
  EXPECT_TRUE(fs::is_directory(scratch.path() / "cscache"));
  EXPECT_EQ(CutsceneCacheMgr(scratch.str() + "/").cacheFolder(), scratch.str() + "/cscache");

  // The working directory belongs to the whole process, so it is switched only while the cache is
  // constructed and restored before the check. The folder must therefore be fixed at construction.
  // The expected path is canonical because the temporary folder may be reached through a symbolic
  // link.
  const fs::path before = fs::current_path();
  fs::current_path(scratch.path());
  CutsceneCacheMgr here("");
  fs::current_path(before);
  EXPECT_EQ(fs::path(here.cacheFolder()), fs::canonical(scratch.path()) / "cscache");
}

// The mapper's counter should read 1 after the push and 2 after the read. The pushed unit must
// still hold the same sample object in NV12, which shows that mapping worked on a separate unit.
TEST(CutsceneCacheMgrTest, HardwareMapperMapsEveryFrameBothWaysAndThePushedUnitStays) {
  Scratch scratch;
  auto mapper = std::make_shared<kor_export_test::CountingHardwareFrameMapper>();
  CutsceneCacheMgr cache(scratch.str());
  cache.SetHardwareFrameMapper(mapper);
  const Unit pushed = CodedUnit(5);
  const auto sample = pushed->unit->samples.at(0);
  ASSERT_EQ(cache.PushUnit(pushed), nullptr);
  EXPECT_EQ(mapper->maps.load(), 1);
  EXPECT_EQ(pushed->unit->samples.at(0), sample);
  EXPECT_EQ(pushed->unit->samples.at(0)->GetFrame()->format, AV_PIX_FMT_NV12);

  Unit unit;
  ASSERT_EQ(cache.NextUnit(unit), nullptr);
  ASSERT_TRUE(unit);
  EXPECT_EQ(mapper->maps.load(), 2);
  EXPECT_EQ(unit->position, pushed->position);
  // The stored picture carries no timing of its own.
  EXPECT_EQ(unit->unit->time, -1);
  EXPECT_EQ(CodeOf(unit), 5);
  cache.Clear();
}

// Overwrites a stored file; the cache reads it back.
using Damage = void (*)(const std::string& path);

// One byte less than the 1045-byte header.
void Shorten(const std::string& path) { fs::resize_file(path, 1044); }
void Empty(const std::string& path) { fs::resize_file(path, 0); }
void Delete(const std::string& path) { fs::remove(path); }
// Overwrites the last four header bytes, 1041 to 1044, with an extradata size of 1025. Opening for
// both input and output keeps the rest of the file; output alone would truncate it.
void BigExtradata(const std::string& path) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  const int32_t size = 1025;
  f.seekp(1041);
  f.write(reinterpret_cast<const char*>(&size), 4);
}
// 21,000,000 bytes is 28,480 above the limit of 20,971,520, so the size alone must get the file
// refused.
void Oversized(const std::string& path) { fs::resize_file(path, 21 * 1000 * 1000); }

// Every kind of damage must give the same code, domain and text, and leave `unit` empty. Clear
// must then still empty the folder, even when one of its files has already been deleted.
TEST(CutsceneCacheMgrTest, DamagedOrMissingFilesFailTheReadWith231) {
  struct Case {
    const char* name;
    Damage damage;
  };
  const Case cases[] = {{"1044 bytes", Shorten},        {"empty", Empty},         {"deleted", Delete},
                        {"extradata 1025", BigExtradata}, {"21 MB", Oversized}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    CutsceneCacheMgr cache(scratch.str());
    ASSERT_EQ(cache.PushUnit(CodedUnit(1)), nullptr);
    ASSERT_EQ(cache.PushUnit(CodedUnit(2)), nullptr);
    // Close the encoder first: every file is complete before it is damaged.
    Unit first;
    ASSERT_EQ(cache.NextUnit(first), nullptr);
    // Index 1 is the second unit's file. The case depends on the first read not having loaded it
    // yet.
    c.damage(cache.cacheFiles().at(1));
    Unit unit;
    const auto error = cache.NextUnit(unit);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, 231);
    EXPECT_STREQ(error->domain, "CutsceneCache");
    EXPECT_EQ(error->desc, "read file to vector error");
    EXPECT_FALSE(unit);
    cache.Clear();
    EXPECT_EQ(FilesIn(scratch.path() / "cscache"), 0u);
  }
}

TEST(CutsceneCacheMgrTest, StoreFailuresGive230) {
  Scratch scratch;
  CutsceneCacheMgr cache(scratch.str());
  // No unit.
  auto error = cache.PushUnit(std::make_shared<SuperMediaUnit>());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, 230);
  EXPECT_EQ(error->desc, "videotool_box to yuv input is null");
  // A sample without a frame.
  auto unit = std::make_shared<MediaUnit>(kor::kMediaUnitVideo, 0);
  unit->samples.push_back(nullptr);
  error = cache.PushUnit(std::make_shared<SuperMediaUnit>(unit, std::make_shared<MediaPosition>()));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, 230);
  // The folder is gone: the encoder cannot write (its packets may trail
  // its frames by a few).
  fs::remove_all(scratch.path() / "cscache");
  error.reset();
  // The counter also advances on the push that fails, hence the minus one below: if the third push
  // fails, `pushed` is 3 and two units are stored. The two rejected pushes above must not count
  // either. The limit of 16 ends the loop if no push ever fails.
  int pushed = 0;
  while (!error && pushed < 16) error = cache.PushUnit(CodedUnit(pushed++));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, 230);
  EXPECT_STREQ(error->domain, "CutsceneCache");
  EXPECT_EQ(cache.UnitCacheCount(), pushed - 1);
}

}  // namespace

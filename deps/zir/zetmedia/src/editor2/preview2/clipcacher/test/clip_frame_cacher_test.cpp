/*
 * Exercises head and tail frame runs against a generated clip of 2 s at 30 fps, comparing the
 * number that test::FrameCode returns for each picture with the frame expected there. The usual
 * path is Make, PrepareCache, SetTimeBase where milliseconds are wanted, then Reset or SeekTo and
 * ReadAll. Cache files and database live in a scratch folder, and several tests inspect them
 * directly to see what a build, a second lookup, a damaged file or an interrupt leaves behind.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include <cstring>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "editor2/preview2/clipcacher/clip_frame_cacher.h"
#include "editor2/preview2/cutscenes/cutscenes_cacher.h"
#include "editor2/preview2/cutscenes/test/cutscenes_test_util.h"
#include "editor2/preview2/source_manager.h"
#include "editor2/preview2/test/generator_clips.h"
#include "knifebase/File.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::CapturedLog;
using test::ScratchDir;

// The sample files in a cache folder (the database aside).
std::vector<std::string> SampleFiles(const std::string& cacheDir) {
  std::vector<std::string> files;
  // This form of the iterator throws if the folder doesn't exist, so call it only once a cacher
  // has created `cscache`.
  for (const auto& entry : fs::directory_iterator(cacheDir)) {
    if (entry.path().filename() != "database.json") files.push_back(entry.path().string());
  }
  return files;
}

// The pts is in the time base the cacher had when the frame was read, so a later SetTimeBase
// doesn't convert it.
struct Frame {
  int code;
  int64_t pts;
};

// Reads on from the current position, so callers rewind with Reset or SeekTo first. The check is
// non-fatal: an error that comes with a null sample is reported and still ends the loop.
std::vector<Frame> ReadAll(ClipFrameCacher& cacher) {
  std::vector<Frame> frames;
  for (;;) {
    std::shared_ptr<MediaSample> sample;
    EXPECT_EQ(cacher.NextSample(sample), nullptr);
    if (!sample) return frames;
    frames.push_back({test::FrameCode(*sample), sample->GetFrame()->pts});
  }
}

std::vector<int> Codes(const std::vector<Frame>& frames) {
  std::vector<int> codes;
  for (const auto& f : frames) codes.push_back(f.code);
  return codes;
}

// Both ends are included: Range(0, 9) gives ten codes.
std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

// The scratch folder belongs to the fixture, so a run recorded by one test can't be found by
// another.
class ClipFrameCacherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(test::Clip30().empty()); }
  std::shared_ptr<ClipFrameCacher> Make(double startMs, double endMs, bool toKey, const std::string& name = "cache_clip-0") {
    return std::make_shared<ClipFrameCacher>(test::Clip30(), startMs, endMs, toKey, dir_.str(), interrupter_, name);
  }
  // Has to match the folder name that the CutscenesCacher constructor appends.
  std::string CacheDir() const { return dir_.Join("cscache"); }

  ScratchDir dir_;
  std::shared_ptr<Interrupter> interrupter_ = std::make_shared<Interrupter>();
};

// The clip has a key frame every 30 frames (1 s at 30 fps).
TEST_F(ClipFrameCacherTest, HeadRunReachesTheNextKeyFrameAndIsFoundAgain) {
  auto head = Make(0, 300, true);
  ASSERT_EQ(head->PrepareCache(), nullptr);
  // Kept from before SetTimeBase, because the pts collected below are in the run's own base.
  const AVRational tb = head->GetTimeBase();
  EXPECT_EQ(head->GetFramerate().num, 30);
  EXPECT_EQ(head->GetFramerate().den, 1);
  // The window ends at 300 ms, but the run goes on to the key frame at frame 30, which is 1000 ms:
  // frames 0 to 30, one file each.
  EXPECT_EQ(SampleFiles(CacheDir()).size(), 31u);
  head->Reset();
  const auto frames = ReadAll(*head);
  EXPECT_EQ(Codes(frames), Range(0, 30));
  ASSERT_EQ(frames.size(), 31u);
  EXPECT_EQ(av_rescale_q(frames.back().pts, tb, AVRational{1, 1000}), 1000);
  EXPECT_EQ(head->GetEndFramePts(), frames.back().pts);
  head->SetTimeBase(AVRational{1, 1000});
  EXPECT_EQ(head->GetStartFramePts(), 0);
  EXPECT_EQ(head->GetEndFramePts(), 1000);

  // A new cacher for the window reads the run from the database.
  std::string log;
  auto again = Make(0, 300, true);
  log = CapturedLog([&] { ASSERT_EQ(again->PrepareCache(), nullptr); });
  // The log line shows that the run was loaded. The unchanged count of 31 files below shows that
  // nothing was built a second time.
  EXPECT_NE(log.find("load disk cache for url: " + test::Clip30() +
                     ", start time: 0.000000 ms, to key frame, end sampe time: 1000.000000 ms(pts:"),
            std::string::npos)
      << log;
  EXPECT_EQ(SampleFiles(CacheDir()).size(), 31u);
  again->Reset();
  EXPECT_EQ(Codes(ReadAll(*again)), Range(0, 30));

  // After the end the cacher gives null samples until it is rewound.
  std::shared_ptr<MediaSample> sample;
  EXPECT_EQ(again->NextSample(sample), nullptr);
  EXPECT_FALSE(sample);
}

TEST_F(ClipFrameCacherTest, TailRunStopsAtTheWindowEnd) {
  auto tail = Make(0, 300, false, "ecache_clip-0");
  ASSERT_EQ(tail->PrepareCache(), nullptr);
  tail->Reset();
  // Frame 9 lies at exactly 9 * 1000 / 30 = 300 ms, so the window's end is inclusive.
  EXPECT_EQ(Codes(ReadAll(*tail)), Range(0, 9));
  tail->SetTimeBase(AVRational{1, 1000});
  EXPECT_EQ(tail->GetEndFramePts(), 300);

  // A window that runs past the end of the 2 s file holds what there was.
  auto last = Make(1800, 2500, false);
  ASSERT_EQ(last->PrepareCache(), nullptr);
  last->Reset();
  // The window starts at frame 1800 * 30 / 1000 = 54, and the file's last frame is 59, at about
  // 1967 ms.
  EXPECT_EQ(Codes(ReadAll(*last)), Range(54, 59));
}

TEST_F(ClipFrameCacherTest, SeekToPositionsAtTheFirstFrameAtOrAfter) {
  auto run = Make(0, 300, false);
  ASSERT_EQ(run->PrepareCache(), nullptr);
  run->SetTimeBase(AVRational{1, 1000});
  run->SeekTo(140);  // frame 4 is at 133 ms, frame 5 at 167 ms
  EXPECT_EQ(Codes(ReadAll(*run)), Range(5, 9));
  run->SeekTo(200);
  run->SeekTo(5000);  // past the last frame: stays at frame 6
  EXPECT_EQ(Codes(ReadAll(*run)), Range(6, 9));
}

TEST_F(ClipFrameCacherTest, DamagedSampleFileStopsReadingUntilRewound) {
  auto run = Make(0, 300, false);
  ASSERT_EQ(run->PrepareCache(), nullptr);
  std::vector<Frame> frames;
  // Frame 3's file now says version 2.
  run->SetTimeBase(AVRational{1, 1000});
  run->SeekTo(100);
  std::shared_ptr<MediaSample> third;
  ASSERT_EQ(run->NextSample(third), nullptr);
  ASSERT_EQ(test::FrameCode(*third), 3);
  // Find that file through the database.
  auto cacher = CutscenesCacher::Instance(dir_.str());
  auto request = std::make_shared<CacheItem>();
  request->uriGroup = {test::Clip30()};
  request->srcStartTime = 0;
  // 300000000 over 1000000000 is the run's 300 ms; FindItem rescales it to the item's own time
  // base.
  request->srcEndTime = 300000000;
  request->timebaseDen = 1000000000;
  std::shared_ptr<CacheItem> hit;
  ASSERT_TRUE(cacher->FindItem(request, &hit));
  // The run starts at frame 0, so the group index equals the frame code, and with one source file
  // each group holds one path.
  const std::string path = hit->sampleGroupList.at(3).pathList.at(0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(knife::ReadFile(path, &bytes));
  bytes[0] = 2;
  ASSERT_TRUE(knife::WriteFile(path, bytes.data(), bytes.size()));

  run->Reset();
  // Frames 0 to 2 still read well, so the fourth call is the one that meets the changed file.
  for (int i = 0; i < 3; ++i) {
    std::shared_ptr<MediaSample> sample;
    ASSERT_EQ(run->NextSample(sample), nullptr);
    ASSERT_TRUE(sample);
  }
  std::shared_ptr<MediaSample> sample;
  auto error = run->NextSample(sample);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, -5);
  EXPECT_EQ(error->desc.rfind("bad version cutsenes cache file: " + path, 0), 0u) << error->desc;
  EXPECT_FALSE(sample);
  // The error is reported once; after it the cacher acts as if at the end. Seeking to 200 ms
  // starts at frame 6, beyond the damaged file.
  EXPECT_EQ(run->NextSample(sample), nullptr);
  EXPECT_FALSE(sample);
  run->SeekTo(200);
  EXPECT_EQ(Codes(ReadAll(*run)), Range(6, 9));
}

TEST_F(ClipFrameCacherTest, RunWithoutFrames) {
  // The first frame at the window start already lies past its end.
  auto run = Make(1000, 500, false);
  // An empty run counts as success, so callers must check for AV_NOPTS_VALUE before calculating
  // with its bounds.
  ASSERT_EQ(run->PrepareCache(), nullptr);
  EXPECT_EQ(run->GetStartFramePts(), AV_NOPTS_VALUE);
  EXPECT_EQ(run->GetEndFramePts(), AV_NOPTS_VALUE);
  std::shared_ptr<MediaSample> sample;
  EXPECT_EQ(run->NextSample(sample), nullptr);
  EXPECT_FALSE(sample);
}

TEST_F(ClipFrameCacherTest, FailuresRecordNothing) {
  // Interrupted before the build: the file never opens.
  interrupter_->Interrupt();
  auto run = Make(0, 300, true);
  EXPECT_TRUE(run->PrepareCache());
  EXPECT_TRUE(SampleFiles(CacheDir()).empty());

  // A new interrupter makes sure the second failure comes from the absent file and not from the
  // earlier interrupt.
  interrupter_ = std::make_shared<Interrupter>();
  auto missing = std::make_shared<ClipFrameCacher>(dir_.Join("absent.mp4"), 0, 300, true, dir_.str(), interrupter_,
                                                   "cache_clip-1");
  EXPECT_TRUE(missing->PrepareCache());
  EXPECT_TRUE(SampleFiles(CacheDir()).empty());
  std::string database;
  knife::ReadFile(CacheDir() + "/database.json", &database);
  // The exact text that Serialize writes for an empty list: nlohmann sorts object keys, hence
  // "items" before "version", and indents by one space.
  EXPECT_EQ(database, "{\n \"items\": [],\n \"version\": 13\n}");
}

// An interrupt once the first frame files are on disk ends the build with
// an error, removes what it wrote and records nothing. The watcher races the
// build: an attempt that the build finished first (a starved watcher) shows
// nothing and runs again in a fresh folder.
TEST_F(ClipFrameCacherTest, InterruptDuringTheBuildLeavesNoFiles) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    // A finished build would be found in the database and leave nothing to interrupt, so each
    // attempt needs its own folder.
    ScratchDir dir;
    const std::string cacheDir = dir.Join("cscache");
    auto interrupter = std::make_shared<Interrupter>();
    std::atomic<bool> stop{false};
    std::atomic<bool> interrupted{false};
    std::thread watcher([&] {
      while (!stop) {
        std::error_code ec;
        // The error_code form is used because the folder may not exist yet when the watcher starts
        // polling.
        for (fs::directory_iterator it(cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
          if (it->path().filename() != "database.json") {
            interrupted = true;
            interrupter->Interrupt();
            return;
          }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    auto run = std::make_shared<ClipFrameCacher>(test::Clip30(), 0, 2000, false, dir.str(), interrupter,
                                                 "cache_clip-0");
    auto error = run->PrepareCache();
    // Without this a watcher that saw no file would loop forever and join would hang. The join
    // comes before the assertions, since leaving the scope with a joinable thread terminates the
    // program.
    stop = true;
    watcher.join();
    if (!error) continue;
    ASSERT_TRUE(interrupted);
    EXPECT_TRUE(SampleFiles(cacheDir).empty());
    std::string database;
    knife::ReadFile(cacheDir + "/database.json", &database);
    EXPECT_EQ(database.find(test::Clip30()), std::string::npos);
    return;
  }
  FAIL() << "no build of ten was interrupted";
}

}  // namespace
}  // namespace kor

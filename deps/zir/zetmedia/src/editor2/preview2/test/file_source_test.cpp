/*
 * Exercises FileSource on a generated clip with video as stream 0 and audio as stream 1. A test
 * sets a seek time or a video start, calls Prepare, which loads the asset and seeks it, and then
 * pulls packets through outputs added to the source's asset reader. Captured log lines tell a load
 * from a mere seek, and ProbePackets supplies the pts to expect. Reset lets a prepared source take
 * a new seek, while errors and interrupts outlive it. The last two tests cover progress reports,
 * first driven by hand through OnBufferIO, then coming from a real buffered read.
 */
#include "editor2/preview2/file_source.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "editor2/preview2/previewer_asset_reader.h"
#include "editor2/preview2/test/media_files.h"
#include "editor2/reader/media_asset_reader_output.h"

namespace kor {
namespace {

class FileSourceTest : public testing::Test {
 protected:
  // The clip is encoded once and shared through path_, so a test must leave the file as it found
  // it.
  static void SetUpTestSuite() {
    path_ = test::TempPath("preview_source.mp4");
    test::MakeVideoWithAudio(path_);
  }
  static void TearDownTestSuite() { std::remove(path_.c_str()); }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // The first packet the source's asset reader hands to a new output of
  // the track of `type`.
  static int64_t FirstPts(FileSource& source, int type) {
    auto track = source.GetAsset()->GetTracks(type).at(0);
    auto out = std::make_shared<MediaAssetReaderOutput>(track);
    source.GetAssetReader()->AddOutput(out, {});
    std::shared_ptr<MediaSample> sample;
    EXPECT_EQ(nullptr, out->NextSample(sample));
    // A null sample without an error means the end of the track; AV_NOPTS_VALUE then stands in,
    // which no probed packet time should equal.
    const int64_t pts = sample ? sample->GetPacket()->pts : AV_NOPTS_VALUE;
    source.GetAssetReader()->RemoveOutput(out);
    return pts;
  }

  static std::string path_;
};

std::string FileSourceTest::path_;

TEST_F(FileSourceTest, TwoReadersShareOneLoad) {
  // The two flags ask for audio and then video, as the audio-only and video-only sources further
  // down show.
  FileSource source(path_, 0, 0, true, true, {});
  // Capturing redirects the stdout of the whole process, so it has to start before the second
  // thread and end after the join to hold the lines of both calls.
  testing::internal::CaptureStdout();
  std::shared_ptr<Error> results[2];
  std::thread other([&] { results[1] = source.Prepare(); });
  results[0] = source.Prepare();
  other.join();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, results[0]);
  EXPECT_EQ(nullptr, results[1]);
  // Whichever thread comes second must wait for the first and take over its result; a second load
  // or seek would make these counts 2.
  EXPECT_EQ(1u, Count(log, "[FileSource prepare: load clip: " + path_ + "]"));
  EXPECT_EQ(1u, Count(log, "[prepare: seek clip: " + path_ + ", timestamp: 0.000000]"));
}

TEST_F(FileSourceTest, ResetThenPrepareSeeksWithoutLoading) {
  const auto video = test::ProbePackets(path_, 0);
  FileSource source(path_, 0, 0, true, true, {});
  ASSERT_EQ(nullptr, source.Prepare());
  testing::internal::CaptureStderr();
  source.SetSeekTime(500, 0);  // prepared: kept for after the next Reset
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("source prepared, set seek time is invalid: 500"));
  source.Reset(1);  // audio is not the seek track: the seek time stays
  EXPECT_DOUBLE_EQ(500, source.GetSeekTime());
  source.Reset(0);
  EXPECT_DOUBLE_EQ(0, source.GetSeekTime());
  source.SetSeekTime(1100, 1);  // ignored: the video track counts
  source.SetSeekTime(1100, 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(nullptr, source.Prepare());
  const std::string log = testing::internal::GetCapturedStdout();
  // Reset keeps the loaded asset, so the second Prepare logs a seek but no load.
  EXPECT_EQ(0u, Count(log, "FileSource prepare: load clip"));
  EXPECT_EQ(1u, Count(log, "timestamp: 1100.000000]"));
  EXPECT_EQ(video.at(30).first, FirstPts(source, AVMEDIA_TYPE_VIDEO));  // the key frame at 1000 ms

  FileSource audioOnly(path_, 0, 0, true, false, {});
  // Without video the audio track becomes the seek track, so a time given for track 1 is now
  // accepted.
  audioOnly.SetSeekTime(700, 1);
  EXPECT_DOUBLE_EQ(700, audioOnly.GetSeekTime());
}

TEST_F(FileSourceTest, VideoStartRaisesTheSeekOfAVideoOnlySource) {
  const auto video = test::ProbePackets(path_, 0);
  // The source has loaded nothing yet, so a separate asset supplies the time base that
  // SetVideoStartPts needs.
  MediaAsset probe(path_);
  ASSERT_EQ(nullptr, probe.Load());
  const AVRational timeBase = probe.GetTracks(AVMEDIA_TYPE_VIDEO).at(0)->GetTimeBase();
  FileSource source(path_, 0, 0, false, true, {});
  // Packet 40 at 30 fps starts at 40 * 1000 / 30 = 1333.33 ms, which replaces the lower default
  // seek of 0.
  source.SetVideoStartPts(video.at(40).first, timeBase);
  testing::internal::CaptureStdout();
  ASSERT_EQ(nullptr, source.Prepare());
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(1u, Count(log, "timestamp: 1333.333333]")) << log;
  // Whatever key frame the seek lands on, the first packet handed out has to be number 40 itself.
  EXPECT_EQ(video.at(40).first, FirstPts(source, AVMEDIA_TYPE_VIDEO));

  // With audio wanted the seek stays; video that starts after the end is
  // never read.
  FileSource both(path_, 0, 0, true, true, {});
  both.SetVideoStartToEnd();
  testing::internal::CaptureStdout();
  ASSERT_EQ(nullptr, both.Prepare());
  EXPECT_EQ(1u, Count(testing::internal::GetCapturedStdout(), "timestamp: 0.000000]"));
  auto videoOut = std::make_shared<MediaAssetReaderOutput>(both.GetAsset()->GetTracks(AVMEDIA_TYPE_VIDEO).at(0));
  auto audioOut = std::make_shared<MediaAssetReaderOutput>(both.GetAsset()->GetTracks(AVMEDIA_TYPE_AUDIO).at(0));
  both.GetAssetReader()->AddOutput(videoOut, {});
  both.GetAssetReader()->AddOutput(audioOut, {});
  std::shared_ptr<MediaSample> sample;
  ASSERT_EQ(nullptr, videoOut->NextSample(sample));
  EXPECT_EQ(nullptr, sample);  // end, no packet
  // An error also ends this loop and then shows up as a count that is too low.
  int audioPackets = 0;
  while (audioOut->NextSample(sample) == nullptr && sample) ++audioPackets;
  int fromStart = 0;  // the audio from the seek position on
  // An audio track can open with packets of negative pts from encoder priming; they lie before the
  // seek to 0 and add nothing here.
  for (const auto& packet : test::ProbePackets(path_, 1)) fromStart += packet.first >= 0;
  EXPECT_EQ(fromStart, audioPackets);
}

TEST_F(FileSourceTest, FailuresAreSticky) {
  FileSource interrupted(path_, 0, 0, true, true, {});
  interrupted.Interrupt();
  // The second pass runs after a Reset, which must not clear the interrupt.
  for (int i = 0; i < 2; ++i) {
    auto err = interrupted.Prepare();
    ASSERT_NE(nullptr, err);
    EXPECT_EQ(-1, err->code);
    EXPECT_STREQ("com.korvani.zir.FileSource", err->domain);
    EXPECT_EQ("prepare interrupted", err->desc);
    interrupted.Reset(0);
  }

  FileSource missing(test::TempPath("not-there.mp4"), 0, 0, true, true, {});
  auto err = missing.Prepare();
  ASSERT_NE(nullptr, err);
  missing.Reset(0);
  testing::internal::CaptureStdout();
  // Compares pointers: the very same Error object comes back, not a new one with equal text.
  EXPECT_EQ(err, missing.Prepare());
  EXPECT_EQ(0u, Count(testing::internal::GetCapturedStdout(), "prepare: seek clip"));
  // A failed load leaves no reader behind, so callers have to check for null.
  EXPECT_EQ(nullptr, missing.GetAssetReader());

  // A video-only file read for its audio alone has nothing to read.
  const std::string silent = test::TempPath("preview_video_only.mp4");
  test::RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=30:duration=1 -c:v libx264 '" +
                   silent + "'");
  FileSource noTrack(silent, 0, 0, true, false, {});
  err = noTrack.Prepare();
  ASSERT_NE(nullptr, err);
  EXPECT_EQ("no track to read", err->desc);
  EXPECT_STREQ("com.korvani.zir.FileSource", err->domain);
  std::remove(silent.c_str());
}

// The window is wall-clock time: an attempt in which this thread was held up
// past it (a loaded machine) shows nothing and runs again.
TEST_F(FileSourceTest, ProgressReportsAreThrottledInTheMiddle) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kWindow = std::chrono::milliseconds(30);
  bool timely = false;
  for (int attempt = 0; attempt < 20 && !timely; ++attempt) {
    std::vector<int> seen;
    // Taken before the source exists, so the measured time is never shorter than the real age of
    // its window.
    const auto constructed = Clock::now();
    FileSource source(path_, 0, 0, true, true, {});
    source.SetBufferCallback([&](BufferIOCBType, int progress, int clip, int part) {
      EXPECT_EQ(4, clip);
      EXPECT_EQ(1, part);
      seen.push_back(progress);
    }, 4, 1);
    // Dropped as a middle value inside the window, whereas 3 and 97 pass at any moment because
    // they lie near the ends. After the 35 ms sleep 50 passes and opens a new window, which
    // swallows 60.
    source.OnBufferIO(kBufferIOProgress, 50, {});  // within 30 ms of construction
    const bool firstInWindow = Clock::now() - constructed < kWindow;
    source.OnBufferIO(kBufferIOProgress, 3, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(35));
    const auto reported = Clock::now();
    source.OnBufferIO(kBufferIOProgress, 50, {});
    source.OnBufferIO(kBufferIOProgress, 60, {});  // within 30 ms of the report of 50
    const bool secondInWindow = Clock::now() - reported < kWindow;
    source.OnBufferIO(kBufferIOProgress, 97, {});
    timely = firstInWindow && secondInWindow;
    if (timely) {
      EXPECT_EQ((std::vector<int>{3, 50, 97}), seen);
    }
  }
  EXPECT_TRUE(timely) << "every attempt was held up past the 30 ms window";
}

TEST_F(FileSourceTest, BufferedReadingReportsThroughTheSource) {
  FileSource::Settings settings{{FileSource::kBufferedReadKey, kor::any(true)},
                                {FileSource::kBufferProgressKey, kor::any(true)}};
  // Declared before the source: its reading thread may report until the source is gone.
  std::mutex mutex;
  std::condition_variable reported;
  int reports = 0;
  // Declared after the mutex, the condition and the counter, so it is destroyed before them.
  FileSource source(path_, 0, 0, true, true, settings);
  source.SetBufferCallback([&](BufferIOCBType, int, int, int) {
    std::lock_guard<std::mutex> lock(mutex);
    ++reports;
    reported.notify_all();
  }, 0, 0);
  ASSERT_EQ(nullptr, source.Prepare());
  EXPECT_EQ(test::ProbePackets(path_, 0).at(0).first, FirstPts(source, AVMEDIA_TYPE_VIDEO));
  // Taken after FirstPts, since the callback needs this mutex on the reading thread. Being
  // declared after the source, the lock is also released before the source's destructor runs.
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate also accepts a report that came before the wait began; the 60 s merely bound a
  // failing run.
  EXPECT_TRUE(reported.wait_for(lock, std::chrono::seconds(60), [&] { return reports > 0; }));
}

}  // namespace
}  // namespace kor

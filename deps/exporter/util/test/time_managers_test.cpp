/*
 * Checks the clocks that turn unit counts into milliseconds and time-base timestamps for video,
 * audio and a plain frame counter. The video and audio tests run one clip, start a second on the
 * same object and expect it to begin where the first ended. The last test also reads a counter
 * from one thread while another advances it.
 */
#include "util/time_managers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using kor::AudioTimeManager;
using kor::PtsManager;
using kor::VideoTimeManager;

TEST(VideoTimeManager, ClipsFollowEachOther) {
  VideoTimeManager video;
  video.InitNextVideo(AVRational{30000, 1001}, AVRational{1, 30000});
  EXPECT_EQ(1001.0, video.step);
  std::vector<int64_t> times, pts;
  for (int i = 0; i < 4; ++i) {
    times.push_back(video.NextPts());
    pts.push_back(video.OutputPts());
  }
  // Times are rounded to the nearest ms: 2002 / 30000 s is 66.73 ms, so 67.
  EXPECT_EQ((std::vector<int64_t>{0, 33, 67, 100}), times);
  EXPECT_EQ((std::vector<int64_t>{0, 1001, 2002, 3003}), pts);
  EXPECT_EQ(100, video.OutputTime());
  EXPECT_EQ(33, video.FrameDuration());

  // The four units last 4004 / 30000 s: the next clip starts at 133 ms.
  video.InitNextVideo(AVRational{25, 1}, AVRational{1, 25000});
  EXPECT_EQ(133, video.startTime);
  EXPECT_EQ(1000.0, video.step);
  EXPECT_EQ(0, video.NextPts());
  EXPECT_EQ(133, video.OutputTime());
  EXPECT_EQ(3325, video.OutputPts());  // 133 ms in 1/25000
  EXPECT_EQ(40, video.NextPts());

  video.Reset();
  // Reset clears the position and the start time but keeps the step of the current clip.
  EXPECT_EQ(1000.0, video.step);
  EXPECT_EQ(0, video.NextPts());
  EXPECT_EQ(0, video.OutputTime());

  video.SetStartTime(5000);
  // The comma operator advances first and then reads. One unit was already taken after the reset,
  // so this is the second: 5000 + 40.
  EXPECT_EQ(5040, (video.NextPts(), video.OutputTime()));
}

TEST(AudioTimeManager, StepIsFractional) {
  struct Case {
    int32_t frameSize, sampleRate;
    AVRational timeBase;
    double step;
  };
  const Case cases[] = {
      {1024, 48000, {1, 48000}, 1024.0},
      {0, 48000, {1, 48000}, 1024.0},  // no frame size: 1024
      {1024, 44100, {1, 48000}, 1024.0 / 44100 * 48000},
      {1024, 48000, {1, 1000}, 1024.0 / 48000 * 1000},  // 21.33: in integers this would be 0
  };
  for (const auto& c : cases) {
    AudioTimeManager audio;
    audio.InitNextAudio(c.frameSize, c.sampleRate, c.timeBase);
    EXPECT_DOUBLE_EQ(c.step, audio.step) << c.frameSize << " " << c.sampleRate;
    EXPECT_EQ(1024, audio.frameSize);
  }

  AudioTimeManager audio;
  audio.InitNextAudio(1024, 48000, AVRational{1, 1000});
  std::vector<int64_t> times;
  for (int i = 0; i < 4; ++i) times.push_back(audio.NextPts());
  // The fraction of the 21.33 step is kept between units and cut only on output: 42.67 gives 42,
  // and the fourth unit is back at 64.
  EXPECT_EQ((std::vector<int64_t>{0, 21, 42, 64}), times);
  // 4 frames of 1024 samples: 85.33 ms, truncated in the time base first.
  audio.InitNextAudio(1024, 48000, AVRational{1, 48000});
  EXPECT_EQ(85, audio.startTime);
  EXPECT_EQ(0, audio.NextPts());
  // The start time of 85 ms in 1/48000 is 85 x 48.
  EXPECT_EQ(4080, audio.OutputPts());
}

TEST(PtsManager, CountsFramesAndIsReadableFromAnotherThread) {
  PtsManager pts(1000, AVRational{1, 30000});
  EXPECT_EQ(0, pts.NextPts());
  EXPECT_EQ(1000, pts.NextPts());
  EXPECT_EQ(2000, pts.NextPts());
  EXPECT_EQ(67, pts.GetLastTime());
  EXPECT_EQ(33, pts.FrameDuration());

  // The progress reader polls while the writer advances.
  PtsManager clock(1000, AVRational{1, 30000});
  std::atomic<bool> done{false};
  int64_t seen = 0;
  std::thread reader([&] {
    while (!done.load()) {
      const int64_t t = clock.GetLastTime();
      // Polled times may repeat but must not go back. Only the reader thread touches seen.
      EXPECT_GE(t, seen);
      seen = t;
    }
  });
  for (int i = 0; i < 30000; ++i) clock.NextPts();
  done = true;
  reader.join();
  // The last of 30000 frames starts at 29999 x 1000 units, which is 999966.67 ms.
  EXPECT_EQ(999967, clock.GetLastTime());
}

}  // namespace

/*
 * Reads a gap clip to its end through AudioEmptyClipReader and checks the silent blocks' times,
 * format and metadata, then seeks around the clip's end and rewinds.
 */
#include "editor2/preview2/audio_empty_clip_reader.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

TEST(AudioEmptyClipReader, SilenceCoversTheClip) {
  // A 2000 ms gap after a 400 ms transition, followed by a 600 ms one: it
  // owns media 1000 .. 1000 + 200 + 2000 - 300 = 2900.
  auto clip = std::make_shared<kor::EmptyClip>(2000, 600);
  clip->Build("gap", 3, 1000, 400, 600);
  kor::AudioEmptyClipReader reader(clip, 48000, AV_CH_LAYOUT_STEREO);
  std::vector<int64_t> pts;
  int64_t samples = 0;
  std::shared_ptr<kor::MediaSample> s;
  for (;;) {
    ASSERT_EQ(nullptr, reader.NextSample(s));
    if (!s) break;
    pts.push_back(s->GetFrame()->pts);
    samples += s->GetFrame()->nb_samples;
    EXPECT_EQ(AV_SAMPLE_FMT_FLTP, s->GetFrame()->format);
    EXPECT_EQ(3, s->GetMeta()->clipIndex);
    EXPECT_EQ("gap", s->GetMeta()->name);
    // The metadata time is the whole-millisecond pts, not the fractional block start.
    EXPECT_EQ(static_cast<double>(s->GetFrame()->pts), s->GetMeta()->sampleTimeMs);
    EXPECT_TRUE(kor::any_cast<bool>(s->GetMeta()->attributes.at("isMuteAudioData")));
  }
  ASSERT_GE(pts.size(), 3u);
  // A 1024-sample block at 48 kHz lasts 21.33 ms, so blocks would start at 1000, 1021.33 and
  // 1042.67, which round to these stamps without the rounding error adding up.
  EXPECT_EQ(1000, pts[0]);
  EXPECT_EQ(1021, pts[1]);
  EXPECT_EQ(1043, pts[2]);
  EXPECT_NEAR(91200, samples, 1);  // 1900 ms; the last block is the short rest

  reader.Seek(2900);
  ASSERT_EQ(nullptr, reader.NextSample(s));
  EXPECT_EQ(nullptr, s);
  // 0.01 ms is 0.48 of a sample at 48 kHz.
  reader.Seek(2900 - 0.01);  // less than one sample left
  ASSERT_EQ(nullptr, reader.NextSample(s));
  EXPECT_EQ(nullptr, s);
  reader.Rewind();
  ASSERT_EQ(nullptr, reader.NextSample(s));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1000, s->GetFrame()->pts);
}

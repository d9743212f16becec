/*
 * Reads an empty clip as silence and checks that the blocks cover its length, carry its index and
 * name, and are flagged as mute. A null sample with a null error marks the end of the clip.
 */
#include "editor2/utils/audio_empty_clip_reader.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

TEST(AudioEmptyClipReader, SilenceCoversTheClip) {
  auto clip = std::make_shared<kor::Clip>();
  clip->index = 3;
  clip->name = "gap";
  clip->start = 1000;
  clip->originMediaLength = 2000;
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
    EXPECT_TRUE(kor::any_cast<bool>(s->GetMeta()->attributes.at("isMuteAudioData")));
  }
  ASSERT_GE(pts.size(), 3u);
  // Times are rounded to whole milliseconds: steps of 1024 samples at 48000 Hz last 21.33 ms,
  // which gives 1021.33 and then 1042.67.
  EXPECT_EQ(1000, pts[0]);
  EXPECT_EQ(1021, pts[1]);
  EXPECT_EQ(1043, pts[2]);
  EXPECT_NEAR(96000, samples, 1);  // the last block is the short rest

  reader.Seek(3000);
  ASSERT_EQ(nullptr, reader.NextSample(s));
  EXPECT_EQ(nullptr, s);
  // 0.01 ms is 0.48 of a sample at 48000 Hz, so no block can be made of it.
  reader.Seek(3000 - 0.01);  // less than one sample left
  ASSERT_EQ(nullptr, reader.NextSample(s));
  EXPECT_EQ(nullptr, s);
  reader.Rewind();
  ASSERT_EQ(nullptr, reader.NextSample(s));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1000, s->GetFrame()->pts);
}

/*
 * Plays 16-bit PCM through a renderer and checks the buffer duration and queue latency it reports.
 * The tests configure a renderer, play buffers, read the figures and release it, with Play also
 * configuring again after a Release. The death tests cover fatal checks, one of them a configured
 * renderer that is destroyed without Release.
 */
#include "av_toolbox/audio/al_audio_render.h"

#include <gtest/gtest.h>

#include <vector>

// The tests run on OpenAL Soft's null back end (ALSOFT_DRIVERS=null).

TEST(ALAudioRender, BufferDurationAndLatency) {
  kor::ALAudioRender render;
  ASSERT_EQ(0, render.Configure(2, 48000));
  std::vector<unsigned char> pcm(4096, 0);
  render.Play(pcm.data(), static_cast<int>(pcm.size()));
  // 4096 bytes of 16-bit stereo are 1024 samples per channel, and 1024 / 48000 s is 21333.3 us,
  // expected truncated.
  EXPECT_EQ(21333u, render.bufferDurationUs());
  render.Release();

  // One-second buffers: four queued, none finished yet.
  kor::ALAudioRender slow;
  ASSERT_EQ(0, slow.Configure(1, 8000));
  std::vector<unsigned char> second(16000, 0);
  EXPECT_EQ(0, slow.GetLantencyUs());
  // 8000 mono samples of two bytes fill 16000 bytes, one second each. The latency below holds only
  // while the first buffer is still playing.
  for (int i = 0; i < 4; ++i) slow.Play(second.data(), static_cast<int>(second.size()));
  EXPECT_EQ(1000000u, slow.bufferDurationUs());
  EXPECT_EQ(4000000, slow.GetLantencyUs());

  // A larger buffer is dropped and changes nothing.
  std::vector<unsigned char> big(32000, 0);
  slow.Play(big.data(), static_cast<int>(big.size()));
  EXPECT_EQ(4000000, slow.GetLantencyUs());
  slow.Release();
  EXPECT_FALSE(slow.configured());
}

TEST(ALAudioRender, ShortLastBufferIsPaddedToTheFirstSize) {
  kor::ALAudioRender render;
  ASSERT_EQ(0, render.Configure(1, 8000));
  std::vector<unsigned char> full(16000, 1), shortBuffer(1000, 2);
  render.Play(full.data(), static_cast<int>(full.size()));
  render.Flush();  // detach, so the next buffer is the source's only one
  render.Play(shortBuffer.data(), static_cast<int>(shortBuffer.size()));
  // 1000 bytes alone would last 62.5 ms; a full second shows that the buffer counts with the first
  // one's 16000 bytes.
  EXPECT_EQ(1000000, render.GetLantencyUs());
  render.Release();
}

TEST(ALAudioRender, ReleaseAndReconfigureKeepsLatencySane) {
  kor::ALAudioRender render;
  ASSERT_EQ(0, render.Configure(1, 8000));
  std::vector<unsigned char> second(16000, 0);
  render.Play(second.data(), 16000);
  render.Play(second.data(), 16000);
  render.Release();
  EXPECT_EQ(0, render.GetLantencyUs());
  // Play configures again; the buffer names of the old device are gone.
  render.Play(second.data(), 16000);
  ASSERT_TRUE(render.configured());
  EXPECT_EQ(1000000, render.GetLantencyUs());
  render.SetGain(0.5);
  EXPECT_DOUBLE_EQ(0.5, render.GetGain());
  render.Release();
  EXPECT_DOUBLE_EQ(0.5, render.GetGain());
}

TEST(ALAudioRender, ZeroRateIsRefusedWithoutACrash) {
  kor::ALAudioRender render;
  // Configure accepts the zero rate and returns 0; the refusal comes with the first buffer.
  ASSERT_EQ(0, render.Configure(2, 0));
  std::vector<unsigned char> pcm(4096, 0);
  render.Play(pcm.data(), static_cast<int>(pcm.size()));  // the buffer is refused: released
  EXPECT_FALSE(render.configured());
  render.Release();
}

TEST(ALAudioRenderDeathTest, FatalChecks) {
  EXPECT_DEATH(kor::GetFormat(6), "channel count 6 is not support");
  EXPECT_DEATH(
      {
        kor::ALAudioRender render;
        render.Configure(6, 48000);
        std::vector<unsigned char> pcm(6 * 2 * 480, 0);
        render.Play(pcm.data(), static_cast<int>(pcm.size()));
      },
      "channel count 6 is not support");
  // The renderer leaves its scope while still configured, which must end the process.
  EXPECT_DEATH(
      {
        kor::ALAudioRender render;
        render.Configure(2, 48000);
      },
      "ALAudioRender not released");
}

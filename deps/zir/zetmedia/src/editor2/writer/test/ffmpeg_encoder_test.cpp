/*
 * Opens encoders through FFmpegEncoder and checks the codec chosen, the context fields, the stream
 * header and the packets. Input is grey pictures or silence, sent frame by frame and then drained
 * with SendEOF, because encoders hold frames back. The failure tests check that an error from Open
 * is handed back by later sends. One test also writes a raw stream to a temporary file and reads
 * it with ffprobe, which must therefore be installed.
 */
#include "editor2/writer/ffmpeg_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "av_toolbox/frame_utils.h"
#include "encoder_settings.h"
#include "kor_test/shell.h"

using kor::InputSettingKey;
using kor::InputSettings;

namespace {

// At this rate one frame lasts 90000 * 1001 / 30000 = 3003 ticks of the 1/90000 time base, the
// packet duration expected below.
InputSettings VideoSettings(bool hwaccel, AVCodecID codec = AV_CODEC_ID_H264) {
  return kor::test::VideoSettings(codec, hwaccel, 64, 32, AVRational{30000, 1001});
}

std::shared_ptr<AVFrame> GreyFrame(int64_t pts) {
  auto frame = kor::NewVideoAVFrame(64, 32, AV_PIX_FMT_YUV420P, 32);
  // In 4:2:0 the two chroma planes have half the rows, 16 against 32 for luma. The value 128 is
  // neutral in chroma and mid-grey in luma.
  for (int p = 0; p < 3; ++p) memset(frame->data[p], 128, frame->linesize[p] * (p ? 16 : 32));
  frame->pts = pts;
  return frame;
}

}  // namespace

TEST(FFmpegEncoder, HardwareDefaultFailsToOpenHere) {
  InputSettings s;  // no codec id, no hwaccel flag: NVIDIA H.264
  s[InputSettingKey::kTimebase] = AVRational{1, 90000};
  s[InputSettingKey::kVideoFramerate] = AVRational{30000, 1001};
  s[InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_NV12;
  s[InputSettingKey::kVideoWidth] = 3840;
  s[InputSettingKey::kVideoHeight] = 1920;
  kor::FFmpegEncoder encoder;
  auto error = encoder.Open(s);
  // Which branch runs depends on the FFmpeg build. Where NVENC is compiled in, the context is set
  // up before opening fails, so its fields can still be checked.
  if (encoder.codec_name() == "h264_nvenc") {
    EXPECT_EQ(kor::kEncoderH264Nvenc, encoder.kind());
    EXPECT_EQ(3003, encoder.frame_duration());
    // The video context counts in frames, 1001/30000 s each, and not in the 1/90000 units of the
    // settings.
    EXPECT_EQ(1001, encoder.GetCodecContext()->time_base.num);
    EXPECT_EQ(30000, encoder.GetCodecContext()->time_base.den);
    ASSERT_NE(nullptr, error);  // no NVIDIA driver on this machine
    EXPECT_EQ(-3, error->code);
    EXPECT_STREQ("com.korvani.zir.Enocder", error->domain);
    // Position 0 means the text is a prefix; what follows the bracket is left unchecked.
    EXPECT_EQ(0u, error->desc.find("open encoder failed("));
  } else {
    // An FFmpeg without NVENC: no context at all.
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("open encoder failed while init context()", error->desc);
  }
}

TEST(FFmpegEncoder, SoftwareH264) {
  auto s = VideoSettings(false);
  s[InputSettingKey::kVideoBitrate] = 200000;
  s[InputSettingKey::kVideoQscale] = 20;
  kor::FFmpegEncoder encoder;
  ASSERT_EQ(nullptr, encoder.Open(s));
  EXPECT_EQ("libx264", encoder.codec_name());
  auto ctx = encoder.GetCodecContext();
  // FFmpeg expresses quality in lambda units, 118 for each quantiser step, so 20 * 118 = 2360.
  EXPECT_EQ(2360, ctx->global_quality);
  EXPECT_TRUE(ctx->flags & AV_CODEC_FLAG_QSCALE);
  EXPECT_TRUE(ctx->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
  uint8_t* params = nullptr;
  ASSERT_GE(av_opt_get(ctx->priv_data, "x264-params", 0, &params), 0);
  EXPECT_STREQ("force-cfr=1", reinterpret_cast<char*>(params));
  // av_opt_get returns a newly allocated string that the caller must free.
  av_free(params);

  std::vector<std::shared_ptr<AVPacket>> packets;
  // Kept in a variable because SendFrame writes the quality into the caller's frame, which is
  // checked afterwards.
  auto frame = GreyFrame(0);
  ASSERT_EQ(nullptr, encoder.SendFrame(frame, &packets));
  EXPECT_EQ(2360, frame->quality);
  for (int i = 1; i < 10; ++i) ASSERT_EQ(nullptr, encoder.SendFrame(GreyFrame(i), &packets));
  // libx264 delays output for lookahead and B-frames, so the full ten packets can be counted only
  // after draining.
  ASSERT_EQ(nullptr, encoder.SendEOF(&packets));
  ASSERT_EQ(10u, packets.size());
  for (const auto& p : packets) EXPECT_EQ(3003, p->duration);
}

TEST(FFmpegEncoder, HevcGetsTheHvc1Tag) {
  kor::FFmpegEncoder encoder;
  ASSERT_EQ(nullptr, encoder.Open(VideoSettings(false, AV_CODEC_ID_HEVC)));
  // Unlike hev1, hvc1 declares that the parameter sets are in the sample description and not in
  // the samples.
  EXPECT_EQ(MKTAG('h', 'v', 'c', '1'), encoder.GetCodecContext()->codec_tag);
}

TEST(FFmpegEncoder, AudioKeepsItsTimeBaseAndHasNoDuration) {
  const InputSettings s = kor::test::AudioSettings();
  kor::FFmpegEncoder encoder;
  ASSERT_EQ(nullptr, encoder.Open(s));
  EXPECT_EQ(48000, encoder.GetCodecContext()->time_base.den);
  std::vector<std::shared_ptr<AVPacket>> packets;
  ASSERT_EQ(nullptr, encoder.SendEOF(&packets));  // nothing delayed
  EXPECT_TRUE(packets.empty());

  // A second encoder is needed because the first was sent its end of stream and takes no more
  // frames.
  kor::FFmpegEncoder tone;
  ASSERT_EQ(nullptr, tone.Open(s));
  for (int i = 0; i < 4; ++i) {
    // 1024 samples is the AAC frame size, so pts advances by 1024 in units of 1/48000.
    auto frame = kor::NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
    frame->pts = i * 1024;
    ASSERT_EQ(nullptr, tone.SendFrame(frame, &packets));
  }
  ASSERT_EQ(nullptr, tone.SendEOF(&packets));
  ASSERT_FALSE(packets.empty());
  for (const auto& p : packets) EXPECT_EQ(0, p->duration);
}

TEST(FFmpegEncoder, ForceLevelCapsTheStreamHeader) {
  kor::FFmpegEncoder encoder;
  ASSERT_EQ(nullptr, encoder.Open(VideoSettings(false)));
  auto ctx = encoder.GetCodecContext();
  // The context owns its extradata, so the old buffer is released and the new one comes from
  // FFmpeg's allocator, with the zeroed padding its parsers rely on.
  auto setExtradata = [&](std::vector<uint8_t> bytes) {
    av_freep(&ctx->extradata);
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(ctx->extradata, bytes.data(), bytes.size());
    ctx->extradata_size = static_cast<int>(bytes.size());
  };
  // After the four-byte start code come the NAL header 0x67, the profile, the constraint flags
  // and, at index 7, the level: 0x33 is 51 and must drop to 0x32, which is 50.
  setExtradata({0, 0, 0, 1, 0x67, 0x64, 0, 0x33});
  EXPECT_EQ(nullptr, encoder.ForceChangeExtradataLevel());
  EXPECT_EQ(0x32, ctx->extradata[7]);
  // A three-byte start code moves the level to index 6. 0x28 is 40, below the cap, so it must stay
  // as it is.
  setExtradata({0, 0, 1, 0x67, 0x64, 0, 0x28});
  EXPECT_EQ(nullptr, encoder.ForceChangeExtradataLevel());
  EXPECT_EQ(0x28, ctx->extradata[6]);
  // The cases are bytes without a start code, a start code with too little after it to reach the
  // level, and a buffer shorter than a start code.
  for (auto bad : std::vector<std::vector<uint8_t>>{{1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 1, 0x67}, {0, 0}}) {
    setExtradata(bad);
    auto error = encoder.ForceChangeExtradataLevel();
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(-1, error->code);
    EXPECT_EQ("extradata not found nalu splitter.", error->desc);
  }
}

TEST(FFmpegEncoder, FailedContextErrorIsKept) {
  kor::FFmpegEncoder encoder;
  auto error = encoder.Open(VideoSettings(true, AV_CODEC_ID_VP9));  // no NVIDIA VP9 encoder
  ASSERT_NE(nullptr, error);
  EXPECT_EQ(-3, error->code);
  EXPECT_EQ("open encoder failed while init context()", error->desc);
  std::vector<std::shared_ptr<AVPacket>> packets;
  // Comparing the pointers shows that the sends return the very error object that Open returned.
  EXPECT_EQ(error, encoder.SendFrame(GreyFrame(0), &packets));
  EXPECT_EQ(error, encoder.SendEOF(&packets));
}

// The level cap as Open runs it: libx264 asked for level 5.1 writes 51 into
// its stream header, and with the force-level setting Open brings it to 50
// (ffprobe reads the header and the frames written after it as level 50).
TEST(FFmpegEncoder, ForceLevelThroughOpenCapsTheHeaderOfTheStream) {
  for (bool force : {false, true}) {
    auto s = VideoSettings(false);
    s[InputSettingKey::kVideoLevel] = 51;
    // Whatever its name suggests, this key switches on the level cap for libx264 as well.
    s[InputSettingKey::kForceVideotoolbox4KAlbumCompatible] = force;
    kor::FFmpegEncoder encoder;
    ASSERT_EQ(nullptr, encoder.Open(s));
    auto ctx = encoder.GetCodecContext();
    ASSERT_GE(ctx->extradata_size, 8);
    const std::vector<uint8_t> header(ctx->extradata, ctx->extradata + ctx->extradata_size);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x67}), std::vector<uint8_t>(header.begin(), header.begin() + 5));
    EXPECT_EQ(force ? 50 : 51, header[7]);

    std::vector<std::shared_ptr<AVPacket>> packets;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(nullptr, encoder.SendFrame(GreyFrame(i), &packets));
    ASSERT_EQ(nullptr, encoder.SendEOF(&packets));
    ASSERT_EQ(3u, packets.size());
    // The process id keeps test runs at the same time from sharing a file.
    const std::string path = testing::TempDir() + "/force_level_" + std::to_string(getpid()) + ".h264";
    {
      std::ofstream out(path, std::ios::binary);
      // The encoder uses a global header, so the parameter sets are not repeated in the packets;
      // without these bytes in front the raw stream could not be decoded.
      out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
      for (const auto& p : packets) out.write(reinterpret_cast<const char*>(p->data), p->size);
    }
    const std::string probed = kor_test::Shell(
        "ffprobe -v error -show_entries stream=level,nb_read_frames -count_frames -of csv=p=0 '" + path + "' 2>&1");
    EXPECT_EQ(force ? "50,3\n" : "51,3\n", probed);
    std::remove(path.c_str());
  }
}

// A stream header the cap cannot read (AAC's has no start code) fails
// Open with -1, and Open keeps that error: the next SendFrame and SendEOF
// return it and encode nothing.
TEST(FFmpegEncoder, ForceLevelFailureInOpenIsKeptForTheSends) {
  InputSettings s = kor::test::AudioSettings();
  // The same audio settings open without this key in the AAC test above, so the failure here comes
  // from the cap alone.
  s[InputSettingKey::kForceVideotoolbox4KAlbumCompatible] = true;
  kor::FFmpegEncoder encoder;
  auto error = encoder.Open(s);
  ASSERT_NE(nullptr, error);
  EXPECT_EQ(-1, error->code);
  EXPECT_STREQ("com.korvani.zir.Enocder", error->domain);
  EXPECT_EQ("extradata not found nalu splitter.", error->desc);
  std::vector<std::shared_ptr<AVPacket>> packets;
  for (int i = 0; i < 3; ++i) {
    auto frame = kor::NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
    frame->pts = i * 1024;
    EXPECT_EQ(error, encoder.SendFrame(frame, &packets)) << i;
  }
  EXPECT_EQ(error, encoder.SendEOF(&packets));
  EXPECT_TRUE(packets.empty());
}

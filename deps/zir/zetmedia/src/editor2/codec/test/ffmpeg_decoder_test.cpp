/*
 * Runs FFmpegDecoder on small generated clips and compares the MD5 of the frames it hands out with
 * what FfmpegFrameMd5 gives for the same file, so a lost, repeated or reordered frame fails the
 * comparison. Packets go in through DecodePacket, and SendEOF then drains what the decoder still
 * holds. Hardware paths run without real hardware by swapping the context factory, which is shared
 * by the whole process and must be put back after each test that swaps it. The remaining tests
 * cover flushing, errors from Open and pixel format conversion.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "av_toolbox/codec_utils.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/hardware_presence.h"
#include "av_toolbox/test/media_fixture.h"
#include "editor2/codec/ffmpeg_decoder.h"
#include "editor2/codec/hw_decode_verdicts.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kor {
namespace {

using test::FfmpegFrameMd5;
using test::FrameMd5;

// Writes the clip once per suite; its packets and expected hashes are shared by the tests, which
// must only read them.
class FFmpegDecoderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitFFmpeg();
    path_ = new std::string(test::TempPath("decoder.mp4"));
    test::VideoSpec spec;
    spec.frames = 24;
    // Key frames every 8 frames and B-frames make decoding order differ from display order, so the
    // decoder has to hold frames back and output lags behind input.
    spec.gop = 8;
    spec.bframes = 2;
    std::string error;
    ASSERT_TRUE(test::WriteVideoFile(*path_, spec, "mp4", false, &error)) << error;
    packets_ = new test::VideoPackets();
    ASSERT_TRUE(test::ReadVideoPackets(*path_, packets_));
    expected_ = new std::vector<std::string>(FfmpegFrameMd5(*path_));
    ASSERT_EQ(expected_->size(), 24u);
  }
  // Also works when SetUpTestSuite stopped early: path_ is set before the first assertion, and
  // deleting the pointers that are still null does nothing.
  static void TearDownTestSuite() {
    std::remove(path_->c_str());
    delete path_;
    delete packets_;
    delete expected_;
  }

  static OutputSettings Settings(bool hwaccel) {
    OutputSettings settings;
    settings[OutputSettingKey::kCodecID] = packets_->codec_id;
    settings[OutputSettingKey::kEnableVideoHwaccel] = hwaccel;
    settings[OutputSettingKey::kExtradata] =
        Extradata(packets_->extradata.data(), static_cast<int>(packets_->extradata.size()));
    settings[OutputSettingKey::kVideoWidth] = packets_->width;
    settings[OutputSettingKey::kVideoHeight] = packets_->height;
    // A single thread avoids the extra output delay of FFmpeg's frame threading, which holds back
    // more frames the more threads it has.
    settings[OutputSettingKey::kDecodeThreads] = 1;
    return settings;
  }

  // Feeds every packet (at most `max` frames a call), then drains.
  static std::vector<std::string> DecodeAll(FFmpegDecoder& decoder, int max) {
    std::vector<std::string> md5s;
    for (const auto& packet : packets_->packets) {
      std::vector<std::shared_ptr<MediaSample>> frames;
      auto err = decoder.DecodePacket(packet, frames, max);
      EXPECT_FALSE(err) << err;
      for (auto& sample : frames) md5s.push_back(FrameMd5(sample->GetFrame().get()));
    }
    // The bound is far above the 24 frames of the clip. A decoder that never reports its end thus
    // fails the hash comparison instead of hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
      std::shared_ptr<MediaSample> sample;
      auto err = decoder.SendEOF(sample);
      EXPECT_FALSE(err) << err;
      if (err || !sample) break;
      md5s.push_back(FrameMd5(sample->GetFrame().get()));
    }
    return md5s;
  }

  static std::string* path_;
  static test::VideoPackets* packets_;
  static std::vector<std::string>* expected_;
};

std::string* FFmpegDecoderTest::path_ = nullptr;
test::VideoPackets* FFmpegDecoderTest::packets_ = nullptr;
std::vector<std::string>* FFmpegDecoderTest::expected_ = nullptr;

// While it lives, every hardware kind is tried as if it existed (its
// context made even without its driver), so that its failures run the
// fallbacks of a hardware decoder that exists and fails.
struct TriedEvenWhereAbsent {
  TriedEvenWhereAbsent() { FFmpegDecoder::SetHwaccelContextFactoryForTesting(&NewHwaccelDecodeContext); }
  // Runs at the end of the scope, also when a failed ASSERT returns early, so later tests get the
  // normal selector back.
  ~TriedEvenWhereAbsent() { FFmpegDecoder::SetHwaccelContextFactoryForTesting(nullptr); }
};

TEST_F(FFmpegDecoderTest, SoftwareFramesMatchFfmpeg) {
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(Settings(false)));
  EXPECT_FALSE(decoder.GetHwaccelContext());
  EXPECT_EQ(DecodeAll(decoder, 0), *expected_);
  EXPECT_EQ(decoder.GetPixelFormat(), AV_PIX_FMT_YUV420P);
}

// With a limit of one, frames that are ready may have to wait inside the decoder and packets may
// queue up. The drain must still deliver them in order.
TEST_F(FFmpegDecoderTest, OneFrameACallLosesNoFrame) {
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(Settings(false)));
  EXPECT_EQ(DecodeAll(decoder, 1), *expected_);
}

// CUVID cannot open here (no CUDA driver); QSV opens but fails on its first
// packet (no device). Either way the frames come out of the software
// decoder, all of them and in order.
TEST_F(FFmpegDecoderTest, AbsentHardwareFallsBackToSoftware) {
  const TriedEvenWhereAbsent tried;
  FFmpegDecoder decoder;
  OutputSettings settings = Settings(true);
  settings.erase(OutputSettingKey::kEnableVideoHwaccel);  // hardware is the default
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto err = decoder.Open(settings);
  // Decoding stays inside the capture because the switch to software may happen only at the first
  // packet. The result of Open is asserted after both captures have ended, since an early return
  // would leave them active and the next capture would abort.
  std::vector<std::string> md5s = err ? std::vector<std::string>() : DecodeAll(decoder, 1);
  std::string log = testing::internal::GetCapturedStdout();
  log += testing::internal::GetCapturedStderr();
  ASSERT_FALSE(err) << err;
  EXPECT_NE(log.find("hardware decoder 1, not support resolution: 64x48 is not supported, failed open: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("switch to software decoding"), std::string::npos) << log;
  EXPECT_EQ(md5s, *expected_);
  EXPECT_EQ(decoder.GetHwaccelType(), 0);
  EXPECT_EQ(decoder.GetPixelFormat(), AV_PIX_FMT_YUV420P);
}

// Which branch runs depends on the machine: either no hardware context opens and Open itself
// fails, or one opens and the first packet fails. Both must show the error and leave the frames
// empty.
TEST_F(FFmpegDecoderTest, WithoutAutoSwitchHardwareFailuresReachTheCaller) {
  const TriedEvenWhereAbsent tried;
  FFmpegDecoder decoder;
  OutputSettings settings = Settings(true);
  settings[OutputSettingKey::kAutoSwitchToSoftwareDecoding] = false;
  auto err = decoder.Open(settings);
  std::vector<std::shared_ptr<MediaSample>> frames;
  if (err) {
    // The last hardware family failed to open: the error sticks.
    EXPECT_STREQ(err->domain, "com.korvani.avmedia");
    EXPECT_NE(err->desc.find("(Open Decoder)"), std::string::npos) << err;
    // Comparing shared pointers compares addresses, so this demands the very error object that
    // Open returned, not just an equal one.
    EXPECT_EQ(decoder.DecodePacket(packets_->packets[0], frames, 1), err);
    std::shared_ptr<MediaSample> sample;
    EXPECT_EQ(decoder.SendEOF(sample), err);
    EXPECT_EQ(decoder.GetPixelFormat(), -1);
    decoder.Flush();  // does nothing
  } else {
    // The hardware decoder opened and fails on its input: no fallback.
    EXPECT_EQ(decoder.GetHwaccelType(), kHwaccelQsv);
    err = decoder.DecodePacket(packets_->packets[0], frames, 1);
    ASSERT_TRUE(err);
    EXPECT_NE(err->desc.find("(Send Packet)"), std::string::npos) << err;
    EXPECT_EQ(decoder.GetHwaccelType(), kHwaccelQsv);
  }
  EXPECT_TRUE(frames.empty());
}

TEST_F(FFmpegDecoderTest, DrainingRefusesInputUntilFlush) {
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(Settings(false)));
  // DecodeAll ends with SendEOF returning a null sample, which leaves the decoder in its draining
  // state for the checks below.
  EXPECT_EQ(DecodeAll(decoder, 1).size(), 24u);

  std::vector<std::shared_ptr<MediaSample>> frames;
  auto err = decoder.DecodePacket(packets_->packets[0], frames, 1);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -3);
  EXPECT_STREQ(err->domain, "com.korvani.zir.Decoder");
  std::shared_ptr<MediaSample> sample;
  // Asking again after the end just repeats it: no error and a null sample. The refused packet
  // above has not changed that.
  EXPECT_FALSE(decoder.SendEOF(sample));
  EXPECT_FALSE(sample);

  // After a flush the decoder starts again from a key packet.
  decoder.Flush();
  EXPECT_TRUE(decoder.PendingPacketsEmpty());
  EXPECT_EQ(DecodeAll(decoder, 0), *expected_);
}

TEST_F(FFmpegDecoderTest, NoInputCallReturnsFramesAlreadyDecoded) {
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(Settings(false)));
  // Queue every packet in one call that may hand out only one frame.
  std::vector<std::shared_ptr<MediaSample>> frames;
  size_t fed = 0;
  // Reordering may delay the first frame by several packets, so this feeds until one comes out,
  // and `fed` tells the next loop where to go on.
  while (frames.empty() && fed < packets_->packets.size()) {
    ASSERT_FALSE(decoder.DecodePacket(packets_->packets[fed++], frames, 1));
  }
  ASSERT_EQ(frames.size(), 1u);
  std::vector<std::string> md5s = {FrameMd5(frames[0]->GetFrame().get())};
  for (; fed < packets_->packets.size(); ++fed) {
    std::vector<std::shared_ptr<MediaSample>> more;
    ASSERT_FALSE(decoder.DecodePacket(packets_->packets[fed], more, 1));
    ASSERT_LE(more.size(), 1u);
    for (auto& s : more) md5s.push_back(FrameMd5(s->GetFrame().get()));
  }
  // Calls without a packet go on handing out what is decoded.
  for (int i = 0; i < 30; ++i) {
    std::vector<std::shared_ptr<MediaSample>> more;
    // A null packet here only means that there is no new input. It does not start a drain, unlike
    // a null packet given to FFmpeg's own avcodec_send_packet.
    ASSERT_FALSE(decoder.DecodePacket(nullptr, more, 1));
    if (more.empty()) break;
    md5s.push_back(FrameMd5(more[0]->GetFrame().get()));
  }
  // Frames held back for reordering come out only once the decoder knows that no more input
  // follows. The loop ends on an error or a null sample.
  std::shared_ptr<MediaSample> sample;
  while (!decoder.SendEOF(sample) && sample) md5s.push_back(FrameMd5(sample->GetFrame().get()));
  EXPECT_EQ(md5s, *expected_);
}

TEST_F(FFmpegDecoderTest, HardwareThatCannotExistIsNotTried) {
  if (NvidiaDecoderPresent() || QuickSyncPresent()) GTEST_SKIP() << "a hardware decoder may exist here";
  FFmpegDecoder decoder;
  testing::internal::CaptureStderr();
  ASSERT_FALSE(decoder.Open(Settings(true)));
  const std::vector<std::string> md5s = DecodeAll(decoder, 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(decoder.GetHwaccelType(), 0) << "the software decoder from the start";
  EXPECT_EQ(md5s, *expected_);
  EXPECT_EQ(log.find(" E "), std::string::npos) << log;
  // FFmpeg starts its log lines with the codec name and an address, as in "[h264_cuvid @ 0x...]",
  // so a match would mean that a hardware codec had been created after all.
  EXPECT_EQ(log.find("_cuvid @"), std::string::npos) << log;
  EXPECT_EQ(log.find("_qsv @"), std::string::npos) << log;
}

// Stand-ins for hardware decoders that open and then misbehave.
std::shared_ptr<AVCodecContext> SilentHardware(AVCodecID codec, bool, void*, int type) {
  auto ctx = NewAVDecodeContextFromID(codec);
  if (ctx && type == kHwaccelCuvid) ctx->skip_frame = AVDISCARD_ALL;  // takes input, never outputs
  return ctx;
}

// An MJPEG context opens without any hardware but cannot decode the H.264 packets of the clip.
// Null for the other types makes CUVID the only hardware that seems to exist.
std::shared_ptr<AVCodecContext> BrokenHardware(AVCodecID, bool, void*, int type) {
  return type == kHwaccelCuvid ? NewAVDecodeContextFromID(AV_CODEC_ID_MJPEG) : nullptr;
}

class FakeHardwareTest : public FFmpegDecoderTest {
 protected:
  // The factory outlives the test, so without this reset the following tests would run on the fake
  // hardware.
  void TearDown() override { FFmpegDecoder::SetHwaccelContextFactoryForTesting(nullptr); }
};

// The packets already given to the failed decoder include the first key packet. Unless they are
// replayed in software, the frames that depend on them cannot match.
TEST_F(FakeHardwareTest, DecodeFailureReplaysEveryPacketInSoftware) {
  FFmpegDecoder::SetHwaccelContextFactoryForTesting(&BrokenHardware);
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(Settings(true)));
  EXPECT_EQ(decoder.GetHwaccelType(), kHwaccelCuvid);
  testing::internal::CaptureStderr();
  const std::vector<std::string> md5s = DecodeAll(decoder, 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("hardware decoding detecting finish, it failed: "), std::string::npos) << log;
  EXPECT_EQ(md5s, *expected_);
  EXPECT_EQ(decoder.GetHwaccelType(), 0);
  HwDecodeVerdict verdict;
  // `works` is false by default, so finding the entry is what proves that the failure was
  // recorded; 64x48 is the size of the shared clip.
  ASSERT_TRUE(HwDecodeVerdicts::Get().Find(64, 48, AV_CODEC_ID_H264, &verdict));
  EXPECT_FALSE(verdict.works);
}

TEST_F(FakeHardwareTest, TrialWithoutFramesIsBounded) {
  const std::string path = test::TempPath("long.mp4");
  test::VideoSpec spec;
  // 64 + 16 = 80 frames: the trial ends at packet 64, and 16 more packets then arrive while
  // software decoding is under way.
  spec.frames = FFmpegDecoder::kMaxDetectingPackets + 16;
  // Small pictures make the packet limit the one that is reached: a raw 32x16 4:2:0 picture takes
  // 768 bytes, so 64 of them come to about 49 KB, far below the 32 MiB limit.
  spec.width = 32;
  spec.height = 16;
  spec.gop = 30;
  std::string error;
  ASSERT_TRUE(test::WriteVideoFile(path, spec, "mp4", false, &error)) << error;
  test::VideoPackets packets;
  ASSERT_TRUE(test::ReadVideoPackets(path, &packets));
  const std::vector<std::string> expected = FfmpegFrameMd5(path);
  std::remove(path.c_str());

  FFmpegDecoder::SetHwaccelContextFactoryForTesting(&SilentHardware);
  FFmpegDecoder decoder;
  OutputSettings settings;
  settings[OutputSettingKey::kCodecID] = packets.codec_id;
  settings[OutputSettingKey::kExtradata] = Extradata(packets.extradata.data(), static_cast<int>(packets.extradata.size()));
  settings[OutputSettingKey::kDecodeThreads] = 1;
  ASSERT_FALSE(decoder.Open(settings));
  std::vector<std::string> md5s;
  size_t fed = 0;
  for (const auto& packet : packets.packets) {
    std::vector<std::shared_ptr<MediaSample>> frames;
    // Captured anew for each packet, so that a message can be tied to the exact call that logged
    // it.
    testing::internal::CaptureStderr();
    ASSERT_FALSE(decoder.DecodePacket(packet, frames, 1));
    const std::string log = testing::internal::GetCapturedStderr();
    ++fed;
    if (fed < FFmpegDecoder::kMaxDetectingPackets) {
      // Packets 1 to 63 are only collected. Packet 64 ends the trial within its own call, so the
      // type is already 0 when that call returns.
      EXPECT_TRUE(frames.empty());
      EXPECT_EQ(decoder.GetHwaccelType(), kHwaccelCuvid);
    } else if (fed == FFmpegDecoder::kMaxDetectingPackets) {
      EXPECT_NE(log.find("hardware decoding detecting finish, it failed: no frame after"), std::string::npos) << log;
      EXPECT_EQ(decoder.GetHwaccelType(), 0);
    }
    for (auto& s : frames) md5s.push_back(FrameMd5(s->GetFrame().get()));
  }
  // The 17 calls for packets 64 to 80 hand out at most one frame each, so at least 63 of the 80
  // frames are still to come, here or from SendEOF.
  for (;;) {
    std::vector<std::shared_ptr<MediaSample>> frames;
    ASSERT_FALSE(decoder.DecodePacket(nullptr, frames, 1));
    if (frames.empty()) break;
    md5s.push_back(FrameMd5(frames[0]->GetFrame().get()));
  }
  std::shared_ptr<MediaSample> sample;
  while (!decoder.SendEOF(sample) && sample) md5s.push_back(FrameMd5(sample->GetFrame().get()));
  EXPECT_EQ(md5s, expected);
}

TEST(FFmpegDecoderOpenTest, UnknownCodecAndAudio) {
  FFmpegDecoder unknown;
  OutputSettings settings;
  settings[OutputSettingKey::kCodecID] = AV_CODEC_ID_NONE;
  auto err = unknown.Open(settings);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -1);
  EXPECT_NE(err->desc.find("no this codec: 0"), std::string::npos) << err;

  FFmpegDecoder audio;
  // Reuses the settings with hardware decoding left at its default, on, to show that an audio
  // codec still starts no hardware trial.
  settings[OutputSettingKey::kCodecID] = AV_CODEC_ID_AAC;
  settings[OutputSettingKey::kName] = std::string("back");
  testing::internal::CaptureStdout();
  err = audio.Open(settings);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(err) << err;
  EXPECT_EQ(audio.GetHwaccelType(), 0);
  EXPECT_EQ(log.find("hw decode detecting enabled"), std::string::npos) << log;
  // rfind from position 0 returns 0 only if the name begins with this text, whereas find would
  // accept it anywhere.
  EXPECT_EQ(audio.GetName().rfind("aac[id:", 0), 0u) << audio.GetName();
  EXPECT_NE(audio.GetName().find("](back) "), std::string::npos) << audio.GetName();
}

TEST(FFmpegDecoderOpenTest, SettingOfTheWrongTypeThrows) {
  FFmpegDecoder decoder;
  OutputSettings settings;
  // An int is not converted to the bool expected here. The mismatch leaves Open as an exception,
  // not as a returned Error.
  settings[OutputSettingKey::kEnableVideoHwaccel] = 1;
  EXPECT_THROW(decoder.Open(settings), std::bad_cast);
}

TEST(FFmpegDecoderOpenTest, Yuvj422FramesBecome420) {
  const std::string path = test::TempPath("j422.mjpeg");
  test::VideoSpec spec;
  spec.frames = 3;
  // Odd sizes make the chroma planes round up: 33x17 has 17x17 chroma samples in 4:2:2 and 17x9 in
  // 4:2:0.
  spec.width = 33;
  spec.height = 17;
  spec.encoder = "mjpeg";
  spec.pixel_format = AV_PIX_FMT_YUVJ422P;
  std::string error;
  ASSERT_TRUE(test::WriteVideoFile(path, spec, "mjpeg", false, &error)) << error;
  test::VideoPackets packets;
  ASSERT_TRUE(test::ReadVideoPackets(path, &packets));
  std::remove(path.c_str());
  ASSERT_EQ(packets.packets.size(), 3u);

  FFmpegDecoder decoder;
  OutputSettings settings;
  settings[OutputSettingKey::kCodecID] = AV_CODEC_ID_MJPEG;
  ASSERT_FALSE(decoder.Open(settings));
  std::vector<std::shared_ptr<MediaSample>> frames;
  // MJPEG pictures do not depend on one another, so the first packet yields its frame at once,
  // without a drain.
  ASSERT_FALSE(decoder.DecodePacket(packets.packets[0], frames, 0));
  ASSERT_EQ(frames.size(), 1u);
  const AVFrame* frame = frames[0]->GetFrame().get();
  // Only the chroma subsampling changes; the J format keeps the full value range. Size and
  // timestamp must survive the conversion too.
  EXPECT_EQ(frame->format, AV_PIX_FMT_YUVJ420P);
  EXPECT_EQ(frame->width, 33);
  EXPECT_EQ(frame->height, 17);
  EXPECT_EQ(frame->pts, packets.packets[0]->pts);
}

}  // namespace
}  // namespace kor

/*
 * Pins down the small value types that the media code passes around: errors, setting keys,
 * samples, sample groups and extradata. Much of it compares exact strings and default values, so a
 * change to a printed format or an enum number shows up here. The cases build their objects in
 * memory and need no media file. The rest checks ownership: which objects share a frame, which
 * copy their bytes, and which replacement of a frame aborts.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "av_toolbox/error.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/packet_utils.h"
#include "av_toolbox/setting_keys.h"
#include "av_toolbox/video_sample_group.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace kor {
namespace {

// Goes through operator<<, so the tests check the same text that streaming the value into a log
// would give.
template <typename T>
std::string Text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(MediaErrorTest, AVErrorCarriesCodeDomainAndContext) {
  auto error = MakeAVError(AVERROR_EOF, "read packet");
  // FFmpeg builds this code from the characters "EOF " as a negated little-endian tag: -0x20464F45
  // is -541478725.
  EXPECT_EQ(error->code, -541478725);
  EXPECT_STREQ(error->domain, "com.korvani.avmedia");
  EXPECT_EQ(error->desc, "End of file(read packet)");
  EXPECT_EQ(Text(*error), "domain:com.korvani.avmedia, code:-541478725, desc:End of file(read packet)");

  // An empty context leaves out the parentheses as well.
  EXPECT_EQ(MakeAVError(AVERROR_EOF, "")->desc, "End of file");
  // A code FFmpeg has no text for.
  EXPECT_EQ(MakeAVError(-123456789, "seek")->desc, "AVErrorStr: unknown error(seek)");
}

TEST(MediaErrorTest, ErrorTextAndSuccess) {
  auto error = MakeError(-1, kDecoderErrorDomain, "Codec h264 not support");
  EXPECT_EQ(Text(error), "domain:com.korvani.zir.Decoder, code:-1, desc:Codec h264 not support");
  // Streaming a null error pointer prints a word, so callers can log a result without testing it
  // first.
  EXPECT_EQ(Text(std::shared_ptr<Error>()), "null");
  Error fresh;
  EXPECT_EQ(fresh.code, 0);
  EXPECT_EQ(fresh.domain, nullptr);
  EXPECT_STREQ(kEncoderErrorDomain, "com.korvani.zir.Enocder");
  EXPECT_STREQ(kAudioDenoiseErrorDomain, "AudioSampleDenoise");
}

TEST(MediaErrorTest, DiscontinuityObjectsAreShared) {
  EXPECT_EQ(kDiscontinuousPacketError->code, -1);
  EXPECT_STREQ(kDiscontinuousPacketError->domain, "com.korvani.zir.MediaAssetReaderOutput");
  EXPECT_EQ(kDiscontinuousPacketError->desc, "received discontinuous packet, maybe asset seeked");
  // The marker has neither packet nor frame but does have metadata, so code that reads the
  // metadata first also works on it.
  EXPECT_FALSE(kDiscontinuitySample->GetPacket());
  EXPECT_FALSE(kDiscontinuitySample->GetFrame());
  EXPECT_TRUE(kDiscontinuitySample->GetMeta());
}

TEST(SettingKeyTest, NamesAndUnknownKeys) {
  struct Case {
    int value;
    const char* output;
    const char* input;
  };
  // The two enums number their keys independently, so one integer can name different settings: 14
  // is kAutoSwitchToSoftwareDecoding for output and kVideoTune for input. The rows at 18, 19 and
  // 20 cover the end of the output names, and 23, 26 and 32 are values without a name in either
  // enum.
  const Case cases[] = {
      {0, "kCodecID", "kCodecID"},
      {1, "kEnableVideoHwaccel", "Unknown InputSettingKey"},
      {14, "kAutoSwitchToSoftwareDecoding", "kVideoTune"},
      {18, "kName", "Unknown InputSettingKey"},
      {19, "kPreferOfficialHwAccel", "kVideoToolboxRealtime"},
      {20, "Unknown OutputSettingKey", "kForceVideotoolbox4KAlbumCompatible"},
      {23, "Unknown OutputSettingKey", "Unknown InputSettingKey"},
      {26, "Unknown OutputSettingKey", "Unknown InputSettingKey"},
      {31, "Unknown OutputSettingKey", "kMetadata"},
      {32, "Unknown OutputSettingKey", "Unknown InputSettingKey"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(static_cast<OutputSettingKey>(c.value)), c.output) << c.value;
    EXPECT_EQ(Text(static_cast<InputSettingKey>(c.value)), c.input) << c.value;
  }
  EXPECT_STREQ(MediaKindName(0), "VIDEO");
  EXPECT_STREQ(MediaKindName(1), "AUDIO");
  // Kinds 1 and 3 both print as audio, so the name cannot be turned back into the number.
  EXPECT_STREQ(MediaKindName(3), "AUDIO");
}

TEST(SettingKeyTest, WrongValueTypeIsABadCast) {
  OutputSettings settings;
  // The cast wants the exact stored type and does not convert, so even an int of 1 is refused as a
  // bool. Settings must be stored with the type their reader asks for.
  settings[OutputSettingKey::kEnableVideoHwaccel] = 1;  // an int, not a bool
  // Capturing starts before the cast because the message is written to stderr while the exception
  // is being raised.
  testing::internal::CaptureStderr();
  EXPECT_THROW(kor::any_cast<bool>(settings[OutputSettingKey::kEnableVideoHwaccel]), std::bad_cast);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("any_cast badcast. name: "), std::string::npos) << log;
}

TEST(MediaSampleTest, PacketAndFrameSamples) {
  auto packet = NewPacketFromBuf(reinterpret_cast<const uint8_t*>("abc"), 3, 10, 9, true, 1);
  auto sample = MakePacketSample(packet);
  // Compares pointers: the sample shares the packet it was given and does not copy it.
  EXPECT_EQ(sample->GetPacket(), packet);
  EXPECT_FALSE(sample->GetFrame());
  // A new sample has -1 for both its clip index and its time, so 0 remains a real value for
  // either.
  EXPECT_EQ(sample->GetMeta()->clipIndex, -1);
  EXPECT_EQ(sample->GetMeta()->sampleTimeMs, -1.0);
  EXPECT_FALSE(sample->GetUserData());

  auto frame = NewVideoAVFrame(16, 8, AV_PIX_FMT_YUV420P, 0);
  auto frame_sample = MakeFrameSample(frame);
  EXPECT_EQ(frame_sample->GetFrame(), frame);
  // Each sample has metadata of its own, so stamping one leaves the other unchanged.
  EXPECT_NE(frame_sample->GetMeta(), sample->GetMeta());
  frame_sample->SetFrame(frame);  // the same frame: nothing happens
  EXPECT_EQ(frame_sample->GetFrame(), frame);
}

// A group is stamped with its first sample's time; metadata copies whole.
TEST(MediaSampleTest, GroupTimestampAndOwner) {
  EXPECT_EQ(VideoSampleGroup().GetTimestamp(), 0.0);
  EXPECT_EQ(VideoSampleGroup().GetOwnerId(), -1);
  auto first = MakeFrameSample(NewVideoAVFrame(16, 8, AV_PIX_FMT_YUV420P, 0));
  auto second = MakeFrameSample(NewVideoAVFrame(16, 8, AV_PIX_FMT_YUV420P, 0));
  first->GetMeta()->sampleTimeMs = 40.0;
  second->GetMeta()->sampleTimeMs = 80.0;
  // The first list holds the main parts, the second the ones printed with the "cs" prefix.
  VideoSampleGroup group({first, second}, {second});
  EXPECT_EQ(group.GetTimestamp(), 40.0);
  group.SetOwnerId(3);
  EXPECT_EQ(group.GetOwnerId(), 3);
  // Each list is described by its first sample and its length: 40 ms with 2 parts, then 80 ms with
  // 1. The second main sample shows only in the count.
  EXPECT_EQ(zetrender::FormatSampleGroup(std::make_shared<VideoSampleGroup>(group)),
            "sample time: 40.000000, clip: -1, src: -1.000000, format: yuv420p, part count: 2, "
            "cs sample time: 80.000000, clip: -1, src: -1.000000, format: yuv420p, part count: 1");
  // A null group is formatted as two zero counts, with no sample text.
  EXPECT_EQ(zetrender::FormatSampleGroup(nullptr), "part count: 0, cs part count: 0");

  MediaSampleMeta meta;
  EXPECT_EQ(meta.mappedSrcTimeMs, 0.0);
  EXPECT_EQ(meta.clipMediaStartMs, -1.0);
  meta.serialId = 7;
  meta.endCutsceneDurationMs = 250.0;
  meta.attributes["isMuteAudioData"] = true;
  // The copy must carry plain fields and the attribute map alike. It is const, so the attribute is
  // read with at(), as operator[] could insert.
  const MediaSampleMeta copy = meta;
  EXPECT_EQ(copy.serialId, 7);
  EXPECT_EQ(copy.endCutsceneDurationMs, 250.0);
  EXPECT_TRUE(kor::any_cast<bool>(copy.attributes.at("isMuteAudioData")));
}

TEST(MediaSampleDeathTest, SetFrameWithAnotherSurfaceAborts) {
  auto a = NewAVFrame();
  auto b = NewAVFrame();
  uint8_t surface_a = 0, surface_b = 0;
  // Two local bytes serve only as distinct addresses, enough to make the frames look as if they
  // held different surfaces.
  a->data[4] = &surface_a;
  b->data[4] = &surface_b;
  MediaSample sample(a);
  // The statement runs in a child process, so the abort does not end the test and the sample here
  // still holds the first frame. The pattern is a regular expression, hence the escaped brackets.
  EXPECT_DEATH(sample.SetFrame(b), "CHECK_EQ\\(frame_->data\\[4\\], frame->data\\[4\\]\\) failed");
  // The bytes were declared after the frames and go out of scope before them, so the pointers are
  // cleared first.
  a->data[4] = nullptr;
  b->data[4] = nullptr;
}

TEST(ExtradataTest, CopiesAreDeep) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  Extradata a(bytes, 4);
  Extradata b = a;
  ASSERT_EQ(b.size(), 4);
  // Different addresses prove that the copy has a buffer of its own. The lines below repeat the
  // copy through assignment and through kor::any.
  EXPECT_NE(a.data(), b.data());
  EXPECT_EQ(b.data()[3], 4);
  Extradata c;
  c = b;
  EXPECT_EQ(c.size(), 4);
  kor::any value = a;
  Extradata d = kor::any_cast<Extradata>(value);
  EXPECT_EQ(d.size(), 4);
  EXPECT_EQ(Extradata().data(), nullptr);
}

}  // namespace
}  // namespace kor

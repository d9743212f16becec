/*
 * Checks the frame output against reference MD5s of a generated 30-frame clip with a key frame
 * every ten frames. Most tests open a fresh reader and output on that clip, read frames in order
 * or to a target time, and compare both pts and picture, so a frame that is right in time but
 * wrong in content is noticed. Later tests put a second reader in between to change a single
 * packet before it reaches the decoder.
 */
#include <gtest/gtest.h>

#include <functional>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "av_toolbox/packet_utils.h"
#include "av_toolbox/test/reading_test_util.h"
#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "editor2/reader/media_asset_reader_output.h"

namespace kor {
namespace {

// The clip starts at pts 0, so pts / kStep is the frame number and the index into ReferenceMd5.
constexpr int64_t kStep = 512;  // one frame at 30 fps in the MP4 time base 1/15360
constexpr int kFrames = 30;

// The clip is made once per process, on first use. A failure is cached too, as an empty path,
// which the tests check before they open anything.
const std::string& ClipPath() {
  static const std::string path = [] {
    const std::string p = test::ScratchPath("frame_output_clip.mp4");
    return test::MakeClip(p, "-movflags +faststart", 1.0, true) ? p : std::string();
  }();
  return path;
}

const std::vector<std::string>& ReferenceMd5() {
  static const std::vector<std::string> md5 = test::FfmpegFrameMd5(ClipPath());
  return md5;
}

// The output refers to its reader only weakly, so the test has to keep `reader` alive for as long
// as it reads.
struct Opened {
  std::shared_ptr<MediaAssetReader> reader;
  std::shared_ptr<MediaAssetReaderFrameOutput> output;
  std::shared_ptr<MediaAssetTrack> track;
};

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void.
Opened Open(OutputSettings settings = {}) {
  Opened o;
  auto asset = std::make_shared<MediaAsset>(ClipPath());
  EXPECT_EQ(asset->Load(), nullptr);
  o.reader = std::make_shared<MediaAssetReader>(asset);
  o.track = asset->GetTracks(AVMEDIA_TYPE_VIDEO).at(0);
  // Software decoding keeps the test independent of the machine.
  if (!settings.count(OutputSettingKey::kEnableVideoHwaccel)) settings[OutputSettingKey::kEnableVideoHwaccel] = false;
  o.output = std::make_shared<MediaAssetReaderFrameOutput>(o.track, settings);
  o.reader->AddOutput(o.output);
  EXPECT_EQ(o.reader->StartReading(), nullptr);
  return o;
}

int64_t Pts(const std::shared_ptr<MediaSample>& s) { return s->GetFrame()->pts; }

TEST(MediaAssetReaderFrameOutputTest, DecodedFramesMatchFramemd5) {
  ASSERT_FALSE(ClipPath().empty());
  ASSERT_EQ(ReferenceMd5().size(), static_cast<size_t>(kFrames));
  Opened o = Open();
  // The track filled the decoder settings.
  EXPECT_EQ(kor::any_cast<int>(o.output->GetSettings().at(OutputSettingKey::kVideoWidth)), 64);
  EXPECT_TRUE(o.output->GetSettings().count(OutputSettingKey::kExtradata));
  EXPECT_TRUE(o.output->GetSettings().count(OutputSettingKey::kVideoFramerate));
  for (int i = 0; i < kFrames; ++i) {
    std::shared_ptr<MediaSample> sample;
    ASSERT_EQ(o.output->NextSample(sample), nullptr) << i;
    ASSERT_NE(sample, nullptr) << i;
    EXPECT_EQ(Pts(sample), i * kStep);
    EXPECT_EQ(test::FrameMd5(sample->GetFrame().get()), ReferenceMd5()[i]) << i;
    // Key frames are 0, 10 and 20. The seek, gap and key flag tests below count on this spacing.
    EXPECT_EQ(sample->GetFrame()->key_frame != 0, i % 10 == 0) << i;
  }
  EXPECT_EQ(o.output->GetFormat(), AV_PIX_FMT_YUV420P);
  std::shared_ptr<MediaSample> sample;
  // Read twice past the end: the first call drains the decoder, the second must report the end
  // again without an error.
  EXPECT_EQ(o.output->NextSample(sample), nullptr);
  EXPECT_EQ(sample, nullptr);
  EXPECT_EQ(o.output->NextSample(sample), nullptr);
  EXPECT_EQ(sample, nullptr);
  EXPECT_TRUE(o.output->IsEnd());
}

TEST(MediaAssetReaderFrameOutputTest, HardwareTrialFallsBackWithoutLosingAFrame) {
  ASSERT_FALSE(ClipPath().empty());
  // Hardware decoding on (the default): absent or failing hardware decoders
  // end in software decoding of every packet.
  Opened o = Open({{OutputSettingKey::kEnableVideoHwaccel, true}});
  std::vector<std::string> md5;
  while (true) {
    std::shared_ptr<MediaSample> sample;
    ASSERT_EQ(o.output->NextSample(sample), nullptr);
    if (!sample) break;
    md5.push_back(test::FrameMd5(sample->GetFrame().get()));
  }
  // Comparing the whole lists also catches a frame that is missing, repeated or out of order.
  EXPECT_EQ(md5, ReferenceMd5());
}

TEST(MediaAssetReaderFrameOutputTest, ModesPickAroundTheTarget) {
  ASSERT_FALSE(ClipPath().empty());
  // Frame 29 has pts 29 * 512 = 14848, so the targets ten steps beyond it ask for 19968, which no
  // packet reaches.
  const int64_t last = (kFrames - 1) * kStep;
  struct Case {
    int mode;
    int64_t target;
    int64_t expected;  // -1: no sample
    bool error;
  };
  // The target kStep + kStep / 2 is 768, between frame 1 at 512 and frame 2 at 1024. For -kStep
  // the first decoded frame is already past the target, so there is no earlier one: mode 3 fails
  // and mode 2 takes frame 0.
  const std::vector<Case> cases = {
      {2, kStep + kStep / 2, kStep, false},      // the frame before
      {0, kStep + kStep / 2, 2 * kStep, false},  // the frame after
      {1, kStep + kStep / 2, 2 * kStep, false},
      {3, kStep + kStep / 2, kStep, false},
      {1, last + 10 * kStep, -1, false},  // beyond the end: none
      {0, last + 10 * kStep, last, false},  // ... or the last one
      {2, last + 10 * kStep, last, false},
      {3, -kStep, -1, true},  // nothing before the first frame
      {2, -kStep, 0, false},
      {0, 7 * kStep, 7 * kStep, false},  // exact in every mode
      {1, 7 * kStep, 7 * kStep, false},
      {2, 7 * kStep, 7 * kStep, false},
      {3, 7 * kStep, 7 * kStep, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " target " << c.target);
    // Each case needs its own reader and output, since finding a target uses up the frames before
    // it.
    Opened o = Open();
    std::shared_ptr<MediaSample> sample;
    std::shared_ptr<Error> err = o.output->NextSampleToTime(sample, c.target, c.mode);
    if (c.error) {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->desc, "no sample timestamp smaller than target");
      EXPECT_STREQ(err->domain, "com.korvani.zir.MediaAssetReaderFrameOutput");
    } else {
      EXPECT_EQ(err, nullptr);
    }
    if (c.expected < 0) {
      EXPECT_EQ(sample, nullptr);
      continue;
    }
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(Pts(sample), c.expected);
    EXPECT_EQ(test::FrameMd5(sample->GetFrame().get()), ReferenceMd5()[c.expected / kStep]);
  }
}

TEST(MediaAssetReaderFrameOutputTest, TheFrameAfterAPickedEarlierOneIsNotRepeated) {
  ASSERT_FALSE(ClipPath().empty());
  Opened o = Open();
  std::shared_ptr<MediaSample> sample;
  // Mode 2 has to decode frame 2 at pts 1024 before it knows that frame 1 is the last one before
  // 768.
  ASSERT_EQ(o.output->NextSampleToTime(sample, kStep + kStep / 2, 2), nullptr);
  EXPECT_EQ(Pts(sample), kStep);
  // Frame 2 was decoded to find the target and is gone.
  ASSERT_EQ(o.output->NextSample(sample), nullptr);
  EXPECT_EQ(Pts(sample), 3 * kStep);
}

TEST(MediaAssetReaderFrameOutputTest, SeekThenDecodeToTheTarget) {
  ASSERT_FALSE(ClipPath().empty());
  Opened o = Open();
  std::shared_ptr<MediaSample> sample;
  // The output must have read before the seeks, because only then do they leave a marker in its
  // queue and test the restart behind one.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(o.output->NextSample(sample), nullptr);

  // The targets jump back and forward: 13, 4 and 25 lie inside a group, so decoding starts at the
  // key frames 10, 0 and 20, while 0 is a key frame itself.
  for (const int frame : {13, 4, 25, 0}) {
    SCOPED_TRACE(frame);
    const int64_t target = frame * kStep;
    ASSERT_EQ(o.reader->Seek(o.track->GetStreamIndex(), target, AVSEEK_FLAG_BACKWARD), nullptr);
    ASSERT_EQ(o.output->NextSampleToTime(sample, target, 1), nullptr);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(Pts(sample), target);
    EXPECT_EQ(test::FrameMd5(sample->GetFrame().get()), ReferenceMd5()[frame]);
    // The frame after the target shows that normal reading goes on from the new position.
    ASSERT_EQ(o.output->NextSample(sample), nullptr);
    EXPECT_EQ(test::FrameMd5(sample->GetFrame().get()), ReferenceMd5()[frame + 1]);
  }

  // A seek that the caller does not follow with NextSampleToTime is
  // reported, after the frames already decoded.
  ASSERT_EQ(o.reader->Seek(o.track->GetStreamIndex(), 0, AVSEEK_FLAG_BACKWARD), nullptr);
  std::shared_ptr<Error> err;
  // The bound of 40 is above the clip's 30 frames, so the loop ends even if the error never comes.
  for (int i = 0; i < 40 && !err; ++i) err = o.output->NextSample(sample);
  EXPECT_EQ(err, kDiscontinuousPacketError);
  // Without the flush in Reset, frames of the old position still inside the decoder could come out
  // before frame 0.
  o.output->Reset();
  ASSERT_EQ(o.output->NextSample(sample), nullptr);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(Pts(sample), 0);
  EXPECT_EQ(test::FrameMd5(sample->GetFrame().get()), ReferenceMd5()[0]);
}

// A video output that has read and then idles while the audio is read to the
// end: its queue is cut by the packet or the byte limit, it is told of the
// gap once, and it goes on at a key frame with the right pictures.
TEST(MediaAssetReaderFrameOutputTest, AnIdleOutputGoesOnAtAKeyFrameAfterItsQueueIsCut) {
  ASSERT_FALSE(ClipPath().empty());
  size_t lastGopBytes = 0;  // video packets 20..29, the last group of pictures
  int videoPacket = 0;
  for (const auto& p : test::FfprobePackets(ClipPath())) {
    // The counter only moves for stream 0, as && skips its right side for other streams. It
    // therefore ends as the number of video packets, which the next assertion checks.
    if (p.stream == 0 && videoPacket++ >= 20) lastGopBytes += static_cast<size_t>(p.size);
  }
  ASSERT_EQ(videoPacket, kFrames);
  struct Limit {
    size_t packets, bytes;
  };
  // The reader's packets may carry parameter sets ffprobe does not count:
  // room for those, far less than another group of pictures.
  const size_t byteLimit = lastGopBytes + 1024;
  // Twelve packets have room for the last group of ten but not for two groups, so the first limit
  // leaves frames 20 to 29. In the second case 4096 packets are never reached by a 30-frame clip,
  // so the byte limit does the cutting.
  for (const Limit limit : {Limit{12, MediaAssetReader::kMaxQueuedBytes}, Limit{4096, byteLimit}}) {
    SCOPED_TRACE(limit.packets);
    auto asset = std::make_shared<MediaAsset>(ClipPath());
    ASSERT_EQ(asset->Load(), nullptr);
    auto reader = std::make_shared<MediaAssetReader>(asset);
    reader->SetMaxQueuedPackets(limit.packets);
    reader->SetMaxQueuedBytes(limit.bytes);
    auto track = asset->GetTracks(AVMEDIA_TYPE_VIDEO).at(0);
    auto video = std::make_shared<MediaAssetReaderFrameOutput>(
        track, OutputSettings{{OutputSettingKey::kEnableVideoHwaccel, false}});
    auto audio = std::make_shared<MediaAssetReaderOutput>(asset->GetTracks(AVMEDIA_TYPE_AUDIO).at(0));
    reader->AddOutput(video);
    reader->AddOutput(audio);
    ASSERT_EQ(reader->StartReading(), nullptr);

    std::shared_ptr<MediaSample> sample;
    // One read marks the video output as a reading one. A track without an output follows the
    // parking limit instead, with no gap to report.
    ASSERT_EQ(video->NextSample(sample), nullptr);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(Pts(sample), 0);
    // The asset is read in file order, so pulling all audio also pulls the video packets, which
    // pile up in the idle output's queue.
    while (!audio->IsEnd()) {
      ASSERT_EQ(audio->NextSample(sample), nullptr);
    }

    // Frames already decoded come first, then the gap, once.
    int errors = 0;
    int next = 1;
    for (int i = 0; i < 40 && errors == 0; ++i) {
      const auto err = video->NextSample(sample);
      if (err) {
        EXPECT_EQ(err, kDiscontinuousPacketError);
        ++errors;
      } else {
        ASSERT_NE(sample, nullptr);
        // Up to the gap the frames must follow frame 0 without a hole.
        EXPECT_EQ(Pts(sample), next * kStep);
        ++next;
      }
    }
    ASSERT_EQ(errors, 1);
    // Frames from before the gap must not reach into the last group, which is expected only after
    // it.
    EXPECT_LT(next, 20);
    std::vector<int> frames;
    while (true) {
      ASSERT_EQ(video->NextSample(sample), nullptr);
      if (!sample) break;
      const int frame = static_cast<int>(Pts(sample) / kStep);
      frames.push_back(frame);
      EXPECT_EQ(test::FrameMd5(sample->GetFrame().get()), ReferenceMd5()[frame]) << frame;
    }
    // Decoding resumes exactly at key frame 20 and gives each frame of the last group once.
    EXPECT_EQ(frames, (std::vector<int>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));

    // Seeking afterwards decodes the right pictures again.
    ASSERT_EQ(reader->Seek(track->GetStreamIndex(), 5 * kStep, AVSEEK_FLAG_BACKWARD), nullptr);
    ASSERT_EQ(video->NextSampleToTime(sample, 5 * kStep, 1), nullptr);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(test::FrameMd5(sample->GetFrame().get()), ReferenceMd5()[5]);
  }
}

// Hands the reader's packets on, after `edit` has changed the one of a
// chosen frame.
class EditingReader : public IMediaAssetReader {
 public:
  EditingReader(std::shared_ptr<MediaAssetReader> inner, int frame,
                std::function<std::shared_ptr<MediaSample>(const std::shared_ptr<MediaSample>&)> edit)
      : inner_(std::move(inner)), frame_(frame), edit_(std::move(edit)) {}
  // Entries already in `samples` are left alone; only those the inner reader just added are looked
  // at. The marker is ruled out before its packet would be read, and an error of the inner reader
  // is passed on unchanged.
  std::shared_ptr<Error> AppendOutputSample(int track, std::vector<std::shared_ptr<MediaSample>>& samples) override {
    const size_t first = samples.size();
    auto err = inner_->AppendOutputSample(track, samples);
    for (size_t i = first; i < samples.size(); ++i) {
      if (samples[i] != kDiscontinuitySample && samples[i]->GetPacket()->pts == frame_ * kStep) {
        // The function may change the sample in place and return it, or return a new one to take
        // its place.
        samples[i] = edit_(samples[i]);
      }
    }
    return err;
  }
  bool IsTrackEOF(int track) override { return inner_->IsTrackEOF(track); }

 private:
  std::shared_ptr<MediaAssetReader> inner_;
  int frame_;
  std::function<std::shared_ptr<MediaSample>(const std::shared_ptr<MediaSample>&)> edit_;
};

class RewiredFrameOutput : public MediaAssetReaderFrameOutput {
 public:
  using MediaAssetReaderFrameOutput::MediaAssetReaderFrameOutput;
  // Packets and end-of-track questions go through `reader` from now on. Only a weak reference is
  // kept, so the caller has to own it.
  void Attach(const std::shared_ptr<IMediaAssetReader>& reader) { SetReader(reader); }
};

// `editing` is kept here because the output holds it only weakly; without this owner the output's
// next read would find no reader.
struct Edited {
  std::shared_ptr<MediaAssetReader> reader;
  std::shared_ptr<EditingReader> editing;
  std::shared_ptr<RewiredFrameOutput> output;
};

// A frame output whose packet of `frame` goes through `edit`.
Edited OpenEdited(OutputSettings settings, int frame,
                  std::function<std::shared_ptr<MediaSample>(const std::shared_ptr<MediaSample>&)> edit) {
  Edited e;
  auto asset = std::make_shared<MediaAsset>(ClipPath());
  EXPECT_EQ(asset->Load(), nullptr);
  e.reader = std::make_shared<MediaAssetReader>(asset);
  // Unlike Open, this overrides the caller's choice and always decodes in software.
  settings[OutputSettingKey::kEnableVideoHwaccel] = false;
  e.output = std::make_shared<RewiredFrameOutput>(asset->GetTracks(AVMEDIA_TYPE_VIDEO).at(0), settings);
  e.reader->AddOutput(e.output);
  EXPECT_EQ(e.reader->StartReading(), nullptr);
  e.editing = std::make_shared<EditingReader>(e.reader, frame, std::move(edit));
  // Attached last, so the output is registered with the real reader, which fills its queue, but
  // pulls its packets through `editing`.
  e.output->Attach(e.editing);
  return e;
}

// Frame 10's packet loses its key bit: with the option its picture follows
// the packet, without it the decoder's own flag stays.
TEST(MediaAssetReaderFrameOutputTest, KeyFlagsFollowThePacketsWhenAsked) {
  ASSERT_FALSE(ClipPath().empty());
  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow);
    Edited e = OpenEdited({{OutputSettingKey::kOutputKeyFrameFlagAccordingPacket, follow}}, 10,
                          [](const std::shared_ptr<MediaSample>& s) {
                            // Only the flag of the packet changes, not its data, so the decoder
                            // itself still reports a key picture.
                            s->GetPacket()->flags &= ~AV_PKT_FLAG_KEY;
                            return s;
                          });
    for (int i = 0; i < kFrames; ++i) {
      std::shared_ptr<MediaSample> sample;
      ASSERT_EQ(e.output->NextSample(sample), nullptr);
      ASSERT_NE(sample, nullptr);
      // Frame 10 loses its mark only when the option is on; frames 0 and 20 keep theirs in both
      // runs, as their packets are untouched.
      const bool key = i % 10 == 0 && !(follow && i == 10);
      EXPECT_EQ(sample->GetFrame()->key_frame != 0, key) << i;
    }
  }
}

// Packets above three bytes per pixel of the 32-aligned picture (64 x 32
// here: 6144 bytes) are refused; trailing zero bytes up to that pass and
// decode to the same picture.
TEST(MediaAssetReaderFrameOutputTest, OversizedPacketsAreRefused) {
  ASSERT_FALSE(ClipPath().empty());
  // The largest size that passes and the first one that is refused: the check compares with 64 *
  // 32 * 3 = 6144 and rejects only what is above it.
  for (const int size : {6144, 6145}) {
    SCOPED_TRACE(size);
    Edited e = OpenEdited({}, 15, [size](const std::shared_ptr<MediaSample>& s) {
      const AVPacket* in = s->GetPacket().get();
      std::vector<uint8_t> bytes(in->data, in->data + in->size);
      // Pads the packet with zeros at its end. The original has to be smaller than `size`, or this
      // would cut picture data off.
      bytes.resize(static_cast<size_t>(size), 0);
      // Timestamps, key flag and stream index are carried over so that the new packet takes the
      // old one's place in decoding; the duration is copied separately below.
      auto padded = NewPacketFromBuf(bytes.data(), size, in->pts, in->dts, (in->flags & AV_PKT_FLAG_KEY) != 0,
                                     in->stream_index);
      padded->duration = in->duration;
      return MakePacketSample(padded);
    });
    std::shared_ptr<Error> err;
    std::vector<int64_t> pts;
    std::shared_ptr<MediaSample> sample;
    for (int i = 0; i < kFrames && !err; ++i) {
      err = e.output->NextSample(sample);
      if (!err && sample) {
        pts.push_back(Pts(sample));
        EXPECT_EQ(test::FrameMd5(sample->GetFrame().get()), ReferenceMd5()[i]) << i;
      }
    }
    if (size == 6144) {
      EXPECT_EQ(err, nullptr);
      EXPECT_EQ(pts.size(), static_cast<size_t>(kFrames));
    } else {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->desc, "Invalid packet size 6145 pts " + std::to_string(15 * kStep));
      // Packet 15 is refused before it reaches the decoder, so at most frames 0 to 14 can have
      // come out, and fewer if the decoder was still holding some back.
      EXPECT_LT(pts.size(), 16u);
    }
  }
}

// A released decoder ends decoding with an error, not a crash.
TEST(MediaAssetReaderFrameOutputTest, NextSampleAfterReleaseDecoder) {
  ASSERT_FALSE(ClipPath().empty());
  Opened o = Open();
  std::shared_ptr<MediaSample> sample;
  ASSERT_EQ(o.output->NextSample(sample), nullptr);
  ASSERT_NE(sample, nullptr);
  o.output->ReleaseDecoder();
  const auto err = o.output->NextSample(sample);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->desc, "decoder released");
  // `sample` still held frame 0 from the first read, so this shows that NextSample clears it
  // before it fails.
  EXPECT_EQ(sample, nullptr);
  EXPECT_EQ(o.output->GetFormat(), -1);
}

TEST(MediaAssetReaderFrameOutputTest, AnUndecodableTrackFailsTheStart) {
  auto asset = std::make_shared<MediaAsset>(ClipPath());
  ASSERT_EQ(asset->Load(), nullptr);
  auto reader = std::make_shared<MediaAssetReader>(asset);
  // The track is default-constructed and not taken from the asset, so the decoder gets nothing it
  // could open.
  auto output = std::make_shared<MediaAssetReaderFrameOutput>(std::make_shared<MediaAssetTrack>(), OutputSettings{});
  reader->AddOutput(output);
  std::shared_ptr<Error> err = reader->StartReading();
  ASSERT_NE(err, nullptr);
  // The decoder object still exists here, so the -1 comes from its GetPixelFormat and not from the
  // null check in GetFormat.
  EXPECT_EQ(output->GetFormat(), -1);
  std::shared_ptr<MediaSample> sample;
  EXPECT_EQ(output->NextSample(sample), err);
}

}  // namespace
}  // namespace kor

/*
 * Tests the demuxer that splits a raw MJPEG stream into frames itself, using ffprobe's packet
 * sizes and positions as the reference. Files() makes the clips once for all tests, OpenMjpeg()
 * opens one with the switch turned on, and ExpectAllFrames() reads it to the end against the
 * reference. The remaining cases cover seeking, a trailer behind the stream, a file cut after
 * opening, custom sources and interruption. The last test feeds the same bytes to CodecParser
 * directly.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "av_toolbox/demuxer.h"
#include "av_toolbox/mjpeg_demuxer.h"
#include "reading_test_util.h"

namespace kor {
namespace {

// At 30 frames per second this is a clip of 2 s, with frame i at i/30 s.
constexpr int kFrames = 60;

struct MjpegFiles {
  std::string plain, with_trailer;
  // The length of the plain stream, which is also where the trailer begins in the other file.
  // Tests pass it as the data size so that reading ends there.
  int64_t stream_size = 0;
  std::vector<test::ProbePacket> probe;
  bool ok = false;
};

const MjpegFiles& Files() {
  // Runs once, on the first call. If ffmpeg fails, ok stays false and the probe list empty, so
  // each test checks ok before it uses the rest.
  static MjpegFiles f = [] {
    MjpegFiles x;
    x.plain = test::ScratchPath("clip.mjpeg");
    x.with_trailer = test::ScratchPath("clip_trailer.mjpeg");
    x.ok = test::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=30 -frames:v " +
                            std::to_string(kFrames) + " -c:v mjpeg -f mjpeg '" + x.plain + "' && echo ok")
               .find("ok") != std::string::npos;
    if (x.ok) {
      const auto bytes = test::ReadBytes(x.plain);
      x.stream_size = static_cast<int64_t>(bytes.size());
      test::WriteBytes(x.with_trailer, bytes, false);
      test::WriteBytes(x.with_trailer, test::TrailerBytes(5000), true);
      x.probe = test::FfprobePackets(x.plain);
    }
    return x;
  }();
  return f;
}

struct Opened {
  std::unique_ptr<Demuxer> demuxer;
  AVRational time_base{1, 1};
};

// The switch and the parse mode are set before Open, which acts on them. The checks do not end the
// test on failure, because fatal assertions cannot be used in a function that returns a value.
Opened OpenMjpeg(const std::string& url, int64_t data_size, bool fast_parse = false,
                 std::shared_ptr<IOSource> custom = nullptr) {
  Opened o;
  o.demuxer = std::make_unique<Demuxer>(url, data_size);
  o.demuxer->set_enable_mjpeg_demuxer(true);
  o.demuxer->SetEnableFastParse(fast_parse);
  const int ret = o.demuxer->Open(nullptr, custom);
  EXPECT_EQ(ret, 0);
  EXPECT_TRUE(o.demuxer->IsMjpegDemuxer());
  // Stays 1/1 when the open failed or found no video.
  if (ret == 0 && o.demuxer->GetVideoStream()) o.time_base = o.demuxer->GetVideoStream()->time_base;
  return o;
}

// All packets: sizes and positions as ffprobe splits the stream, pts i/30 s.
void ExpectAllFrames(Demuxer& demuxer, AVRational tb) {
  const auto& probe = Files().probe;
  // Guards the indexing of the list below. A fatal failure here leaves only this helper, and the
  // calling test goes on.
  ASSERT_EQ(probe.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    std::shared_ptr<AVPacket> packet;
    ASSERT_EQ(demuxer.NextPacket(packet), 0);
    EXPECT_EQ(packet->size, probe[i].size);
    EXPECT_EQ(packet->pos, probe[i].pos);
    // The expected time is rescaled from frame units: in a time base of 1/1000, frame 2 would be
    // 67, as 66.67 rounds to the nearest.
    EXPECT_EQ(packet->pts, av_rescale_q(i, AVRational{1, 30}, tb));
    EXPECT_EQ(packet->dts, packet->pts);
    EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
    // Every JPEG image starts with the bytes ff d8, so this shows that the packet was cut exactly
    // at a frame start.
    EXPECT_EQ(packet->data[0], 0xff);
    EXPECT_EQ(packet->data[1], 0xd8);
  }
  std::shared_ptr<AVPacket> packet;
  EXPECT_EQ(demuxer.NextPacket(packet), AVERROR_EOF);
}

TEST(MjpegDemuxerTest, FramesBeforeATrailerMatchFfprobe) {
  ASSERT_TRUE(Files().ok);
  // The data size leaves out the 5000 bytes of trailer, so the end of file must come right after
  // the last frame.
  Opened o = OpenMjpeg(Files().with_trailer, Files().stream_size);
  EXPECT_EQ(o.demuxer->GetStreamCount(), 1);
  EXPECT_EQ(o.demuxer->GetAudioStream(), nullptr);
  EXPECT_EQ(o.demuxer->GetBestStream(AVMEDIA_TYPE_AUDIO), nullptr);
  EXPECT_EQ(o.demuxer->GetVideoStream()->avg_frame_rate.num, 30);
  ExpectAllFrames(*o.demuxer, o.time_base);
}

TEST(MjpegDemuxerTest, FastParseScansOnTheFirstRead) {
  ASSERT_TRUE(Files().ok);
  // With fast parsing, Open returns before any frame is listed, so the first NextPacket has to
  // build the list. The packets must come out the same as after a full scan.
  Opened o = OpenMjpeg(Files().plain, 0, true);
  ExpectAllFrames(*o.demuxer, o.time_base);
}

TEST(MjpegDemuxerTest, SeeksAreFrameAccurateAndClamped) {
  ASSERT_TRUE(Files().ok);
  Opened o = OpenMjpeg(Files().plain, 0);
  const AVRational tb = o.time_base;
  struct Case {
    int64_t frame;  // in 1/30 s
    int expected;
  };
  // Targets outside the clip are clamped: frame 100 lands on 59 and frame -5 on 0. The order also
  // makes the demuxer go backwards after it has gone forwards.
  for (const Case c : {Case{17, 17}, Case{0, 0}, Case{kFrames + 40, kFrames - 1}, Case{-5, 0}, Case{3, 3}}) {
    SCOPED_TRACE(c.frame);
    ASSERT_EQ(o.demuxer->Seek(0, av_rescale_q(c.frame, AVRational{1, 30}, tb), AVSEEK_FLAG_BACKWARD), 0);
    std::shared_ptr<AVPacket> packet;
    ASSERT_EQ(o.demuxer->NextPacket(packet), 0);
    EXPECT_EQ(packet->pts, av_rescale_q(c.expected, AVRational{1, 30}, tb));
    EXPECT_EQ(packet->pos, Files().probe[c.expected].pos);
  }
}

TEST(MjpegDemuxerTest, ATruncatedLastFrameIsAStickyError) {
  ASSERT_TRUE(Files().ok);
  const std::string path = test::ScratchPath("truncated.mjpeg");
  std::vector<uint8_t> bytes = test::ReadBytes(Files().plain);
  test::WriteBytes(path, bytes, false);
  // The list of frames is built from the complete file, so its last entry still counts on the 100
  // bytes that are cut off below.
  Opened o = OpenMjpeg(path, 0);  // scanned whole
  bytes.resize(bytes.size() - 100);
  test::WriteBytes(path, bytes, false);  // and then cut
  std::shared_ptr<AVPacket> packet;
  // The first 59 frames are whole and must still be read. Only the 60th runs into the cut.
  for (int i = 0; i < kFrames - 1; ++i) ASSERT_EQ(o.demuxer->NextPacket(packet), 0) << i;
  EXPECT_EQ(o.demuxer->NextPacket(packet), AVERROR_INVALIDDATA);
  EXPECT_EQ(o.demuxer->NextPacket(packet), AVERROR_INVALIDDATA);
  // The error is remembered: even a seek to the start, where the data is intact, returns it.
  EXPECT_EQ(o.demuxer->Seek(0, 0, 0), AVERROR_INVALIDDATA);
}

TEST(MjpegDemuxerTest, ACustomSourceIsScannedItself) {
  ASSERT_TRUE(Files().ok);
  // The URL names nothing: only the custom source holds the bytes.
  auto source = std::make_shared<test::MemorySource>(test::ReadBytes(Files().with_trailer));
  // The source holds the trailer too, so this also checks that the data size limits a custom
  // source.
  Opened o = OpenMjpeg(test::ScratchPath("not-there.mjpeg"), Files().stream_size, false, source);
  ExpectAllFrames(*o.demuxer, o.time_base);
}

TEST(MjpegDemuxerTest, ANonSeekableCustomSourceCannotBeReopened) {
  ASSERT_TRUE(Files().ok);
  auto source = std::make_shared<test::MemorySource>(test::ReadBytes(Files().plain), false);
  Demuxer demuxer("stream.mjpeg", 0);
  demuxer.set_enable_mjpeg_demuxer(true);
  // Opened directly, since the helper expects success. Fast parsing is not asked for, and the
  // failure is reported by Open itself, not by a later read.
  EXPECT_EQ(demuxer.Open(nullptr, source), AVERROR(EIO));
}

TEST(MjpegDemuxerTest, ASingleJpegIsServedAsOneFrame) {
  ASSERT_TRUE(Files().ok);
  const auto& first = Files().probe[0];
  const auto bytes = test::ReadBytes(Files().plain);
  const std::string jpeg = test::ScratchPath("still.jpg");
  // The first frame starts at byte 0 of the stream, so its first.size bytes form a complete JPEG
  // file.
  test::WriteBytes(jpeg, std::vector<uint8_t>(bytes.begin(), bytes.begin() + first.size), false);
  Opened o = OpenMjpeg(jpeg, 0);
  std::shared_ptr<AVPacket> packet;
  ASSERT_EQ(o.demuxer->NextPacket(packet), 0);
  EXPECT_EQ(packet->size, first.size);
  EXPECT_EQ(o.demuxer->NextPacket(packet), AVERROR_EOF);
}

TEST(MjpegDemuxerTest, WithoutTheSwitchFFmpegKeepsServing) {
  ASSERT_TRUE(Files().ok);
  Demuxer demuxer(Files().plain, 0);
  ASSERT_EQ(demuxer.Open(), 0);
  EXPECT_FALSE(demuxer.IsMjpegDemuxer());
  std::shared_ptr<AVPacket> packet;
  EXPECT_EQ(demuxer.NextPacket(packet), 0);
}

TEST(MjpegDemuxerTest, InterruptStopsTheScan) {
  ASSERT_TRUE(Files().ok);
  // Uses the class itself, not the Demuxer around it, to reach frames(). The empty list proves
  // that the scan is still to come.
  MjpegDemuxer demuxer(Files().plain, 0);
  demuxer.SetEnableFastParse(true);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  EXPECT_TRUE(demuxer.frames().empty());
  // Interrupting before the read needs no second thread: the scan that NextPacket would start must
  // give up with AVERROR_EXIT.
  demuxer.Interrupt();
  std::shared_ptr<AVPacket> packet;
  EXPECT_EQ(demuxer.NextPacket(packet), AVERROR_EXIT);
  // The stream indexes do not depend on the scan and are valid after the interrupt.
  EXPECT_EQ(demuxer.GetVideoStreamIndex(), 0);
  EXPECT_EQ(demuxer.GetAudioStreamIndex(), AVERROR_STREAM_NOT_FOUND);
}

TEST(CodecParserTest, CountsAndSplitsFrames) {
  ASSERT_TRUE(Files().ok);
  const auto bytes = test::ReadBytes(Files().plain);
  CodecParser counter(AV_CODEC_ID_MJPEG);
  ASSERT_TRUE(counter.IsValid());
  const int counted = counter.CountFrames(bytes.data(), static_cast<int>(bytes.size()));
  // The parser may hold back the last frame until it knows that nothing follows. The null call
  // flushes it, so only the sum of both counts is certain.
  const int flushed = counter.CountFrames(nullptr, 0);
  EXPECT_EQ(counted + flushed, kFrames);

  CodecParser parser(AV_CODEC_ID_MJPEG);
  std::vector<std::shared_ptr<AVPacket>> packets;
  // Chunks of 777 bytes ignore the frame borders, so frames are split across calls. The parser has
  // to join them and still report positions counted from the start of the stream.
  for (size_t at = 0; at < bytes.size(); at += 777) {
    const int n = static_cast<int>(std::min<size_t>(777, bytes.size() - at));
    ASSERT_EQ(parser.Parse(bytes.data() + at, n, packets), 0);
  }
  // Flushes the last frame into the same list, to which the calls above have been adding.
  ASSERT_EQ(parser.Parse(nullptr, 0, packets), 0);
  ASSERT_EQ(packets.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(packets[i]->pos, Files().probe[i].pos) << i;
  EXPECT_FALSE(CodecParser(AV_CODEC_ID_NONE).IsValid());
}

}  // namespace
}  // namespace kor

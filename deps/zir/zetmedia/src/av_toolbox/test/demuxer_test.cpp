/*
 * Checks the demuxer and the media asset built around it by comparing what they return with what
 * ffprobe reports for the same small clips. The clips are made once per process by Files(), and a
 * test that needs them asserts its ok flag before using a path. Packet tests open a Demuxer, drain
 * it through ReadAll and then match the packets with ffprobe's list by index. The asset tests call
 * Load first, and there a null Error pointer means success.
 */
#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "av_toolbox/demuxer.h"
#include "av_toolbox/media_asset.h"

extern "C" {
#include <libavutil/display.h>
}
#include "reading_test_util.h"

namespace kor {
namespace {

// The two MP4 layouts differ in where the index lies: ahead of the media data in moov_first,
// behind it in moov_last. with_trailer is moov_last with foreign bytes behind its end, and
// raw_h264 is a bare video stream without container or audio. The paths are filled in even when
// making the clips failed, so only ok tells whether the files can be used.
struct Fixtures {
  std::string moov_first, moov_last, with_trailer, raw_h264;
  bool ok = false;
};

const Fixtures& Files() {
  // A function-local static runs the lambda on the first call only, so the tests share one set of
  // files and must not modify them.
  static Fixtures f = [] {
    Fixtures x;
    x.moov_first = test::ScratchPath("demux_first.mp4");
    x.moov_last = test::ScratchPath("demux_last.mp4");
    x.with_trailer = test::ScratchPath("demux_trailer.mp4");
    x.raw_h264 = test::ScratchPath("demux_raw.h264");
    // The chain stops at the first clip that can't be made, which leaves ok false.
    x.ok = test::MakeClip(x.moov_first, "-movflags +faststart", 1.0, true) &&
           test::MakeClip(x.moov_last, "", 1.0, true) &&
           test::MakeClip(x.raw_h264, "-an -f h264", 0.5, false);
    if (x.ok) {
      // The copy has to come first: the second call appends its 4000 bytes to the file that this
      // one creates.
      test::WriteBytes(x.with_trailer, test::ReadBytes(x.moov_last), false);
      test::WriteBytes(x.with_trailer, test::TrailerBytes(4000), true);
    }
    return x;
  }();
  return f;
}

// Drains the demuxer until NextPacket gives a negative code other than EAGAIN. That code goes to
// last_error, which may be null; after a complete read it is AVERROR_EOF, so a caller that wants
// to tell a finished read from a broken one has to look at it.
std::vector<std::shared_ptr<AVPacket>> ReadAll(Demuxer& demuxer, int* last_error) {
  std::vector<std::shared_ptr<AVPacket>> packets;
  int ret = 0;
  while (true) {
    std::shared_ptr<AVPacket> packet;
    ret = demuxer.NextPacket(packet);
    // EAGAIN means that this call yielded no packet but a later one may, so it must not end the
    // loop.
    if (ret == AVERROR(EAGAIN)) continue;
    if (ret < 0) break;
    packets.push_back(packet);
  }
  if (last_error) *last_error = ret;
  return packets;
}

// Accepts the three-byte and the four-byte Annex B start code. The size check comes first so that
// all four byte reads stay in bounds, and it asks for at least one byte of payload after the
// longer code: 00 00 00 01 65 passes, a bare 00 00 00 01 doesn't.
bool StartsWithStartCode(const AVPacket* p) {
  return p->size > 4 && ((p->data[0] == 0 && p->data[1] == 0 && p->data[2] == 1) ||
                         (p->data[0] == 0 && p->data[1] == 0 && p->data[2] == 0 && p->data[3] == 1));
}

// Packets equal ffprobe's in order, stream, timestamps and key flags; audio
// packets also in size (video ones are rewritten to Annex B).
void ExpectProbePackets(const std::string& path, bool buffering) {
  Demuxer demuxer(path, 0);
  // Buffering is configured ahead of Open. The sizes are 1048576 and 262144 bytes, and every check
  // below has to hold just as it does without buffering.
  if (buffering) demuxer.SetBuffering(1 << 20, 1 << 18, nullptr);
  // A failing ASSERT returns from this helper only; the calling test carries on with its next file
  // or mode.
  ASSERT_EQ(demuxer.Open(), 0);
  AVStream* video = demuxer.GetVideoStream();
  // The next check reads through this pointer, so null has to stop here. An avcC record begins
  // with version byte 1, while Annex B extradata begins with a zero byte, which is how the two are
  // told apart.
  ASSERT_NE(video, nullptr);
  // The filter's parameters replaced the avcC configuration.
  EXPECT_TRUE(video->codecpar->extradata_size == 0 || video->codecpar->extradata[0] != 1);
  int last = 0;
  const auto packets = ReadAll(demuxer, &last);
  EXPECT_EQ(last, AVERROR_EOF);
  const auto probe = test::FfprobePackets(path);
  // Both lists are indexed by the same i below, so unequal lengths must end the check here.
  ASSERT_EQ(packets.size(), probe.size());
  for (size_t i = 0; i < probe.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i]->stream_index, probe[i].stream);
    // The probe keeps timestamps as text, so the packet's number is converted rather than the text
    // parsed.
    EXPECT_EQ(std::to_string(packets[i]->pts), probe[i].pts);
    EXPECT_EQ(std::to_string(packets[i]->dts), probe[i].dts);
    EXPECT_EQ((packets[i]->flags & AV_PKT_FLAG_KEY) != 0, probe[i].key);
    if (packets[i]->stream_index == video->index) {
      EXPECT_TRUE(StartsWithStartCode(packets[i].get()));
    } else {
      EXPECT_EQ(packets[i]->size, probe[i].size);
    }
  }
  // End of input stays until a seek.
  std::shared_ptr<AVPacket> packet;
  EXPECT_EQ(demuxer.NextPacket(packet), AVERROR_EOF);
  // Seeking backward to 0 also has to clear the end-of-input state that the previous line has just
  // confirmed.
  EXPECT_EQ(demuxer.Seek(video->index, 0, AVSEEK_FLAG_BACKWARD), 0);
  int ret;
  // As in ReadAll, EAGAIN is retried until there is a packet or a real error.
  do ret = demuxer.NextPacket(packet);
  while (ret == AVERROR(EAGAIN));
  ASSERT_EQ(ret, 0);
  // The first packet again: the first ffprobe lists for its stream.
  const auto first = std::find_if(probe.begin(), probe.end(),
                                  [&](const test::ProbePacket& p) { return p.stream == packet->stream_index; });
  // Guards the dereference below. The lookup goes by stream because the first packet after the
  // seek may belong to either stream.
  ASSERT_NE(first, probe.end());
  EXPECT_EQ(std::to_string(packet->pts), first->pts);
}

TEST(DemuxerTest, Mp4PacketsMatchFfprobe) {
  ASSERT_TRUE(Files().ok);
  for (const std::string& path : {Files().moov_first, Files().moov_last, Files().with_trailer}) {
    SCOPED_TRACE(path);
    // Each call opens a Demuxer of its own, so the buffered pass starts from the beginning of the
    // file again.
    ExpectProbePackets(path, false);
    ExpectProbePackets(path, true);
  }
}

TEST(DemuxerTest, FastParseKeepsTheStreamsAndPackets) {
  ASSERT_TRUE(Files().ok);
  Demuxer demuxer(Files().moov_last, 0);
  // Has to be set before Open, where the streams are parsed. The picture width and the packet
  // count show that the shorter parse lost neither.
  demuxer.SetEnableFastParse(true);
  ASSERT_EQ(demuxer.Open(), 0);
  ASSERT_NE(demuxer.GetVideoStream(), nullptr);
  EXPECT_EQ(demuxer.GetVideoStream()->codecpar->width, 64);
  EXPECT_EQ(ReadAll(demuxer, nullptr).size(), test::FfprobePackets(Files().moov_last).size());
}

TEST(DemuxerTest, StreamsDurationsAndMetadata) {
  ASSERT_TRUE(Files().ok);
  Demuxer demuxer(Files().moov_first, 0);
  ASSERT_EQ(demuxer.Open(), 0);
  EXPECT_EQ(demuxer.GetStreamCount(), 2);
  ASSERT_NE(demuxer.GetAudioStream(), nullptr);
  EXPECT_EQ(demuxer.GetBestStream(AVMEDIA_TYPE_SUBTITLE), nullptr);
  // Stream indexes are 0 and 1 here, so 2 is the first one past the end and gives null.
  EXPECT_EQ(demuxer.GetStream(2), nullptr);
  // Durations are allowed some slack around the one-second clip: 960 to 1040 ms for the video
  // stream, 940 to 1060 ms for the whole file.
  EXPECT_NEAR(demuxer.GetVideoDurationMs(), 1000, 40);
  EXPECT_NEAR(demuxer.GetDurationMs(), 1000, 60);
  std::string brand;
  EXPECT_TRUE(demuxer.GetMetadata("major_brand", brand));
  EXPECT_EQ(demuxer.GetAllMetadata().at("major_brand"), brand);
  // brand still holds the value found above, so the empty string afterwards proves that a failed
  // lookup clears its output.
  EXPECT_FALSE(demuxer.GetMetadata("no such key", brand));
  EXPECT_TRUE(brand.empty());
  EXPECT_FALSE(demuxer.HasSphericalMapping());
  EXPECT_FALSE(demuxer.HasStereo3D());
}

TEST(DemuxerTest, RawH264GetsSynthesisedTimestampsAndNoSeek) {
  ASSERT_TRUE(Files().ok);
  Demuxer demuxer(Files().raw_h264, 0);
  ASSERT_EQ(demuxer.Open(), 0);
  AVStream* video = demuxer.GetVideoStream();
  ASSERT_NE(video, nullptr);
  const auto packets = ReadAll(demuxer, nullptr);
  const auto probe = test::FfprobePackets(Files().raw_h264);
  ASSERT_EQ(packets.size(), probe.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    // A raw stream carries no container timestamps, so packet i is expected at i * 1001/30000
    // seconds in the stream's time base. With a time base of 1/1200000, for example, packet 1
    // lands on 40040. Rescaling from the index each time keeps rounding errors from adding up.
    const int64_t expected = av_rescale_q(static_cast<int64_t>(i), AVRational{1001, 30000}, video->time_base);
    EXPECT_EQ(packets[i]->pts, expected);
    EXPECT_EQ(packets[i]->dts, expected);
    // The size is compared for video too: this stream is Annex B already, so its packets keep
    // their length, unlike those from MP4.
    EXPECT_EQ(packets[i]->size, probe[i].size);
    EXPECT_EQ((packets[i]->flags & AV_PKT_FLAG_KEY) != 0, probe[i].key);
  }
  // There is no index to seek by: an error, not a silent success.
  EXPECT_EQ(demuxer.Seek(0, 0, AVSEEK_FLAG_BACKWARD), AVERROR(ENOSYS));
}

TEST(DemuxerTest, InterruptBeforeOpenCancelsIt) {
  ASSERT_TRUE(Files().ok);
  Demuxer demuxer(Files().moov_first, 0);
  demuxer.SetBuffering(1 << 20, 0, nullptr);
  // The request is made while nothing is running yet. It has to be remembered, so that the later
  // Open returns AVERROR_EXIT instead of reading the file.
  demuxer.Interrupt();
  EXPECT_EQ(demuxer.Open(), AVERROR_EXIT);
}

TEST(DemuxerTest, CustomSourceIsRead) {
  ASSERT_TRUE(Files().ok);
  auto source = std::make_shared<test::MemorySource>(test::ReadBytes(Files().moov_last));
  // No file is written under this name; the bytes come from the source handed to Open.
  Demuxer demuxer("memory-clip.mp4", 0);
  ASSERT_EQ(demuxer.Open(nullptr, source), 0);
  EXPECT_EQ(ReadAll(demuxer, nullptr).size(), test::FfprobePackets(Files().moov_last).size());
}

TEST(DemuxerTest, BadInputsFailCleanly) {
  const std::string garbage = test::ScratchPath("garbage.mp4");
  test::WriteBytes(garbage, test::TrailerBytes(3000), false);
  Demuxer demuxer(garbage, 0);
  EXPECT_LT(demuxer.Open(), 0);
  // After a failed Open the accessors must still be callable and report that there is no stream.
  EXPECT_EQ(demuxer.GetVideoStream(), nullptr);

  Demuxer missing(test::ScratchPath("missing.mp4"), 0);
  EXPECT_LT(missing.Open(), 0);

  // A truncated MP4 (index last, cut in half) never opens as a whole file.
  ASSERT_TRUE(Files().ok);
  std::vector<uint8_t> bytes = test::ReadBytes(Files().moov_last);
  // The index sits at the end of moov_last, so dropping the second half takes it away and leaves
  // media data that nothing describes.
  bytes.resize(bytes.size() / 2);
  const std::string cut = test::ScratchPath("cut.mp4");
  test::WriteBytes(cut, bytes, false);
  Demuxer truncated(cut, 0);
  EXPECT_LT(truncated.Open(), 0);

  // Only listed protocols open.
  Demuxer concat("concat:" + Files().moov_first + "|" + Files().moov_first, 0);
  // Both parts name an existing, readable clip, so the failure can only come from the protocol and
  // not from a missing file.
  EXPECT_LT(concat.Open(), 0);
}

TEST(MediaAssetTest, TracksAndKeyFramesMatchFfprobe) {
  ASSERT_TRUE(Files().ok);
  auto asset = std::make_shared<MediaAsset>(Files().moov_last);
  ASSERT_EQ(asset->Load(), nullptr);
  ASSERT_EQ(asset->GetAllTracks().size(), 2u);
  const auto video = asset->GetTracks(AVMEDIA_TYPE_VIDEO);
  const auto audio = asset->GetTracks(AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(video[0]->GetStreamIndex(), 0);
  EXPECT_EQ(audio[0]->GetStreamIndex(), 1);
  EXPECT_EQ(video[0]->GetWidth(), 64);
  EXPECT_EQ(video[0]->GetHeight(), 48);
  EXPECT_EQ(video[0]->GetCodecID(), AV_CODEC_ID_H264);
  EXPECT_EQ(video[0]->GetRotation(), 0.0);
  EXPECT_EQ(video[0]->GetFrameCount(), 30);
  EXPECT_EQ(audio[0]->GetSampleRate(), 48000);
  EXPECT_NE(audio[0]->GetChannelLayout(), 0u);
  // Key frame times are kept for video only, although audio packets carry key flags as well.
  EXPECT_TRUE(audio[0]->GetKeyFrameTimestamps().empty());
  EXPECT_EQ(video[0]->GetKeyFrameTimestamps(), test::FfprobeKeyFrames(Files().moov_last));
  // The fixed count keeps the comparison above from passing on two empty lists.
  EXPECT_EQ(video[0]->GetKeyFrameTimestamps().size(), 3u);
  EXPECT_GT(asset->GetBitRate(), 0);
}

namespace {

// Copies `in` into `out` with a display matrix turning the picture `degrees`
// clockwise, the way phones and cameras store a rotation.
bool RemuxRotated(const std::string& in, const std::string& out, double degrees) {
  // Streams are copied packet by packet without decoding, so the result differs from the input in
  // its container data and not in its pictures. The steps have a fixed order: streams with their
  // side data, then header, packets and trailer.
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, in.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(input, nullptr);
  AVFormatContext* output = nullptr;
  avformat_alloc_output_context2(&output, nullptr, "mp4", out.c_str());
  bool ok = output != nullptr;
  for (unsigned i = 0; ok && i < input->nb_streams; ++i) {
    AVStream* st = avformat_new_stream(output, nullptr);
    avcodec_parameters_copy(st->codecpar, input->streams[i]->codecpar);
    // The tag belongs to the input container; zero lets the MP4 muxer pick its own.
    st->codecpar->codec_tag = 0;
    st->time_base = input->streams[i]->time_base;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      // A display matrix is nine 32-bit integers. The stream owns this memory, and it must be
      // filled before the header is written for the muxer to take it into account.
      auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * 4));
      av_display_rotation_set(matrix, -degrees);
    }
  }
  ok = ok && avio_open(&output->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  while (ok && av_read_frame(input, packet) >= 0) {
    // Writing the header may change an output stream's time base from the one set above, so
    // timestamps are converted with the value in force now.
    av_packet_rescale_ts(packet, input->streams[packet->stream_index]->time_base,
                         output->streams[packet->stream_index]->time_base);
    // This call takes over the packet's reference and leaves it blank, so the loop can reuse it
    // without an unref.
    ok = av_interleaved_write_frame(output, packet) >= 0;
  }
  av_packet_free(&packet);
  if (ok) ok = av_write_trailer(output) >= 0;
  // Freeing the output context doesn't close its file, so the handle is closed first.
  if (output) avio_closep(&output->pb);
  avformat_free_context(output);
  avformat_close_input(&input);
  return ok;
}

}  // namespace

TEST(MediaAssetTest, RotationComesFromTheDisplayMatrix) {
  ASSERT_TRUE(Files().ok);
  const std::string rotated = test::ScratchPath("rotated.mp4");
  ASSERT_TRUE(RemuxRotated(Files().moov_first, rotated, 90));
  auto asset = std::make_shared<MediaAsset>(rotated);
  ASSERT_EQ(asset->Load(), nullptr);
  const auto video = asset->GetTracks(AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(video.size(), 1u);
  // The clockwise angle, as the old "rotate" tag gave it: minus the
  // counter-clockwise rotation ffprobe reports, in [0, 360).
  const std::string reported = test::RunCommand("ffprobe -v error -select_streams v -show_entries side_data=rotation "
                                                "-of default=nw=1:nk=1 '" + rotated + "'");
  // std::stod throws on empty text, so missing ffprobe output has to stop the test here.
  ASSERT_FALSE(reported.empty());
  // A reported 90 becomes -90 and then 270; a reported -90 becomes 90 and needs no correction.
  double expected = -std::stod(reported);
  if (expected < 0) expected += 360;
  EXPECT_DOUBLE_EQ(expected, video[0]->GetRotation());
  // Rules out agreement by accident, where the matrix got lost and both sides are zero.
  EXPECT_NE(0.0, video[0]->GetRotation());
}

TEST(MediaAssetTest, ReadsToTheEndAndReportsIt) {
  ASSERT_TRUE(Files().ok);
  auto asset = std::make_shared<MediaAsset>(Files().moov_first);
  ASSERT_EQ(asset->Load(), nullptr);
  size_t count = 0;
  std::shared_ptr<MediaSample> sample;
  // The loop below ends on the first non-null error and leaves it here for the checks that follow.
  std::shared_ptr<Error> err;
  while (!(err = asset->ReadPacket(sample))) ++count;
  EXPECT_EQ(count, test::FfprobePackets(Files().moov_first).size());
  EXPECT_EQ(err->code, AVERROR_EOF);
  EXPECT_STREQ(err->domain, "com.korvani.avmedia");
  EXPECT_NE(err->desc.find("(read packet)"), std::string::npos);
  // The end is not final: after a seek the same asset delivers packets again.
  EXPECT_EQ(asset->Seek(0, 0, AVSEEK_FLAG_BACKWARD), nullptr);
  EXPECT_EQ(asset->ReadPacket(sample), nullptr);
}

TEST(MediaAssetTest, InterruptBeforeLoadStopsIt) {
  ASSERT_TRUE(Files().ok);
  auto asset = std::make_shared<MediaAsset>(Files().moov_first);
  asset->Interrupt();
  std::shared_ptr<Error> err = asset->Load();
  ASSERT_NE(err, nullptr);
  // An interrupted load is reported under the asset's own domain with code -1, unlike the end of
  // input, which carries FFmpeg's code.
  EXPECT_EQ(err->code, -1);
  EXPECT_STREQ(err->domain, "com.korvani.zir.MediaAsset");
  EXPECT_EQ(err->desc, "load interrupted");
  EXPECT_EQ(asset->GetDemuxer(), nullptr);
}

TEST(MediaAssetTest, FailedOpenNamesTheStep) {
  // Constructing with a missing path is not an error; it shows up only in Load, whose description
  // names the failed step.
  auto asset = std::make_shared<MediaAsset>(test::ScratchPath("nothing-here.mp4"));
  std::shared_ptr<Error> err = asset->Load();
  ASSERT_NE(err, nullptr);
  EXPECT_LT(err->code, 0);
  EXPECT_NE(err->desc.find("(open demuxer)"), std::string::npos);
  EXPECT_TRUE(asset->GetAllTracks().empty());
}

}  // namespace
}  // namespace kor

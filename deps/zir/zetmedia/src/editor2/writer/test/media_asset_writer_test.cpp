/*
 * Writes small files through MediaAssetWriter and Muxer and checks the results with ffprobe, with
 * the MediaAsset reader or by looking at the bytes. Generated video and silent audio go through
 * frame inputs, and the file is inspected after the writer has finished. Other tests provoke
 * failures at the start, during writing and at the end, and expect them to be reported. The muxer
 * is also driven without encoders, through an in-memory sink and with streams whose parameters are
 * filled in by hand.
 */
#include "editor2/writer/media_asset_writer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include <fstream>
#include <map>

#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_asset.h"
#include "av_toolbox/io_source.h"
#include "av_toolbox/muxer.h"
#include "av_toolbox/packet_utils.h"
#include "encoder_settings.h"
#include "kor_test/shell.h"

using kor::InputSettingKey;
using kor::InputSettings;

namespace {

using kor_test::Shell;

// Error output is merged into the result, so a file ffprobe cannot read shows its reason in the
// text of a failed check.
std::string Probe(const std::string& path) {
  return Shell("ffprobe -v error -show_streams -show_format " + path + " 2>&1");
}

InputSettings VideoSettings(AVCodecID codec, bool hwaccel) {
  auto s = kor::test::VideoSettings(codec, hwaccel, 128, 64, AVRational{30, 1});
  // At most 30 frames, one second at 30 fps, lie between key frames, which matches the 30-frame
  // fragments of the HEVC test.
  s[InputSettingKey::kVideoGopSize] = 30;
  return s;
}

using kor::test::AudioSettings;

std::shared_ptr<kor::MediaSample> VideoFrame(int i) {
  auto frame = kor::NewVideoAVFrame(128, 64, AV_PIX_FMT_YUV420P, 32);
  // The flat value moves by 7 from frame to frame, so neighbouring pictures differ. Frame 30,
  // plane 1, gives 210 + 50 = 260, which the mask turns into 4. Chroma planes have 32 rows against
  // 64 for luma.
  for (int p = 0; p < 3; ++p) memset(frame->data[p], (i * 7 + p * 50) & 0xff, frame->linesize[p] * (p ? 32 : 64));
  frame->pts = static_cast<int64_t>(i) * 3000;  // 1/90000
  return kor::MakeFrameSample(frame);
}

std::shared_ptr<kor::MediaSample> AudioFrame(int i) {
  auto frame = kor::NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
  // Counted in samples, since the audio time base is 1/48000: each frame lasts 1024 / 48000 s,
  // about 21.3 ms.
  frame->pts = static_cast<int64_t>(i) * 1024;
  return kor::MakeFrameSample(frame);
}

// `frames` video frames at 30 fps, each followed by the 48 kHz audio frames
// up to its end.
void AppendInterleaved(kor::MediaAssetWriterFrameInput* video, kor::MediaAssetWriterFrameInput* audio, int frames) {
  int audioFrames = 0;
  for (int i = 0; i < frames; ++i) {
    // A failed ASSERT here leaves this helper only; the calling test carries on with its next
    // statement.
    ASSERT_EQ(nullptr, video->AppendFrame(VideoFrame(i)));
    // Compares the audio frame's start, n * 1024 / 48000 s, with the video frame's end, (i + 1) /
    // 30 s, multiplied out to stay in integers. After video frame 0 the limit is 48000: n = 0 and
    // n = 1 (30720) pass and n = 2 (61440) does not, so two audio frames are sent.
    for (; audioFrames * 1024 * 30 < (i + 1) * 48000; ++audioFrames) {
      ASSERT_EQ(nullptr, audio->AppendFrame(AudioFrame(audioFrames)));
    }
  }
}

int CountBoxes(const std::string& path, const char* type) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  int count = 0;
  // Searches for the four characters anywhere in the file instead of walking the boxes, and steps
  // past each match by its length.
  for (size_t at = data.find(type); at != std::string::npos; at = data.find(type, at + 4)) ++count;
  return count;
}

}  // namespace

TEST(MediaAssetWriter, H264AndAacWithPanoramaMetadata) {
  const std::string path = testing::TempDir() + "/writer_h264.mp4";
  auto videoSettings = VideoSettings(AV_CODEC_ID_H264, false);
  // The input casts this value to std::string, while a bare literal would be stored as a character
  // pointer.
  videoSettings[InputSettingKey::kSphericalProjection] = std::string("equirectangular");
  videoSettings[InputSettingKey::kStereoType] = std::string("mono");
  auto video = std::make_shared<kor::MediaAssetWriterFrameInput>(videoSettings);
  auto audio = std::make_shared<kor::MediaAssetWriterFrameInput>(AudioSettings());
  InputSettings writerSettings;
  writerSettings[InputSettingKey::kMetadata] =
      std::map<std::string, std::string>{{"make", "Korvani"}, {"comment", "generated"}};
  {
    kor::MediaAssetWriter writer(path, "mp4", writerSettings);
    // Metadata is applied in the constructor, so it can be read before writing starts.
    EXPECT_STREQ("Korvani", av_dict_get(writer.muxer()->context()->metadata, "make", nullptr, 0)->value);
    writer.AddInput(video);
    writer.AddInput(audio);
    ASSERT_EQ(nullptr, writer.StartWriting());
    for (int i = 0; i < 60; ++i) {
      ASSERT_EQ(nullptr, video->AppendFrame(VideoFrame(i)));
      if (i < 94) {
        ASSERT_EQ(nullptr, audio->AppendFrame(AudioFrame(i)));
      }
    }
    // Sends the last 34 of 94 audio frames. 94 * 1024 / 48000 is about 2.005 s, just enough to
    // cover the 60 video frames, which last 2 s.
    for (int i = 60; i < 94; ++i) ASSERT_EQ(nullptr, audio->AppendFrame(AudioFrame(i)));
    ASSERT_EQ(nullptr, writer.FinishWriting());
  }
  const std::string probe = Probe(path);
  EXPECT_NE(std::string::npos, probe.find("codec_name=h264")) << probe;
  EXPECT_NE(std::string::npos, probe.find("codec_name=aac"));
  EXPECT_NE(std::string::npos, probe.find("nb_frames=60"));
  EXPECT_NE(std::string::npos, probe.find("r_frame_rate=30/1"));
  EXPECT_NE(std::string::npos, probe.find("side_data_type=Spherical Mapping"));
  EXPECT_NE(std::string::npos, probe.find("projection=equirectangular"));
  EXPECT_NE(std::string::npos, probe.find("side_data_type=Stereo 3D"));
  // The setting says mono, which FFmpeg represents as the 2D stereo type.
  EXPECT_NE(std::string::npos, probe.find("type=2D"));
  EXPECT_NE(std::string::npos, probe.find("TAG:comment=generated"));
  // This is met by the video stream, 60 frames at 30 fps; the audio runs slightly longer.
  EXPECT_NE(std::string::npos, probe.find("duration=2.000000"));

  // Our own reading side sees the same panorama metadata.
  auto asset = std::make_shared<kor::MediaAsset>(path);
  ASSERT_EQ(nullptr, asset->Load());
  const auto tracks = asset->GetTracks(AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(1u, tracks.size());
  EXPECT_TRUE(tracks[0]->HasSphericalMapping());
  EXPECT_EQ(AV_SPHERICAL_EQUIRECTANGULAR, tracks[0]->GetSphericalProjection());
  EXPECT_TRUE(tracks[0]->HasStereo3D());
  EXPECT_EQ(AV_STEREO3D_2D, tracks[0]->GetStereoType());
  EXPECT_EQ(60, tracks[0]->GetFrameCount());
}

// The camera's identity reaches the file, and video and audio start together
// whether or not the file is cut into fragments (the encoder uses B-frames).
TEST(MediaAssetWriter, TagsAndStartTimesInPlainAndFragmentedFiles) {
  for (const bool fragmented : {false, true}) {
    SCOPED_TRACE(fragmented ? "fragmented" : "plain");
    const std::string path = testing::TempDir() + (fragmented ? "/writer_tags_frag.mp4" : "/writer_tags.mp4");
    auto videoSettings = VideoSettings(AV_CODEC_ID_H264, false);
    // 45 frames are appended below, so a count of 15 makes the file span several fragments.
    if (fragmented) videoSettings[InputSettingKey::kFramesPerFragment] = 15;
    auto video = std::make_shared<kor::MediaAssetWriterFrameInput>(videoSettings);
    auto audio = std::make_shared<kor::MediaAssetWriterFrameInput>(AudioSettings());
    InputSettings writerSettings;
    writerSettings[InputSettingKey::kMetadata] = std::map<std::string, std::string>{
        {"make", "Korvani"}, {"model", "Korva One"}, {"comment", "generated"}};
    // The fragment length on the input has no effect by itself; the writer must be told to
    // fragment as well.
    if (fragmented) writerSettings[InputSettingKey::kFragmentedMp4] = true;
    {
      kor::MediaAssetWriter writer(path, "mp4", writerSettings);
      writer.AddInput(video);
      writer.AddInput(audio);
      ASSERT_EQ(nullptr, writer.StartWriting());
      AppendInterleaved(video.get(), audio.get(), 45);
      ASSERT_EQ(nullptr, writer.FinishWriting());
    }
    // The mp4 muxer stores a comment by default, so make and model are the tags that show the
    // extra metadata flag took effect.
    const std::string tags = Shell("ffprobe -v error -show_entries format_tags=make,model,comment -of "
                                   "default=nw=1 " + path + " 2>&1");
    EXPECT_NE(std::string::npos, tags.find("TAG:make=Korvani\n")) << tags;
    EXPECT_NE(std::string::npos, tags.find("TAG:model=Korva One\n")) << tags;
    EXPECT_NE(std::string::npos, tags.find("TAG:comment=generated\n")) << tags;
    // ffprobe prints the fields in its own order, not the order requested: type, B-frame delay,
    // start time. Audio has no B-frame field, so its line is one value shorter.
    const std::string starts = Shell("ffprobe -v error -show_entries stream=codec_type,start_time,has_b_frames "
                                     "-of csv=p=0 " + path + " 2>&1");
    // Plain files keep B-frames (an edit list hides their delay); fragments
    // have none.
    EXPECT_EQ(fragmented ? "video,0,0.000000\naudio,0.000000\n" : "video,2,0.000000\naudio,0.000000\n", starts);
  }
}

TEST(MediaAssetWriter, HevcTiledEquirectangularFragmented) {
  const std::string path = testing::TempDir() + "/writer_hevc.mp4";
  auto videoSettings = VideoSettings(AV_CODEC_ID_HEVC, false);
  videoSettings[InputSettingKey::kSphericalProjection] = std::string("tiled equirectangular");
  videoSettings[InputSettingKey::kStereoType] = std::string("left-right");
  videoSettings[InputSettingKey::kFramesPerFragment] = 30;
  auto video = std::make_shared<kor::MediaAssetWriterFrameInput>(videoSettings);
  auto audio = std::make_shared<kor::MediaAssetWriterFrameInput>(AudioSettings());
  InputSettings writerSettings;
  writerSettings[InputSettingKey::kFragmentedMp4] = true;
  kor::MediaAssetWriter writer(path, "mp4", writerSettings);
  // Known right after construction, as it has to be: the inputs read it when StartWriting
  // initialises them.
  ASSERT_TRUE(writer.muxer()->fragmented());
  writer.AddInput(video);
  writer.AddInput(audio);
  ASSERT_EQ(nullptr, writer.StartWriting());
  EXPECT_EQ(30, video->frames_per_fragment());
  // Audio has no fragment length of its own; its packets go into whichever fragment the video
  // input has open.
  EXPECT_EQ(0, audio->frames_per_fragment());
  // Both streams get data, so the interleaver hands packets on as they come.
  AppendInterleaved(video.get(), audio.get(), 100);
  ASSERT_EQ(nullptr, writer.FinishWriting());

  const std::string probe = Probe(path);
  EXPECT_NE(std::string::npos, probe.find("codec_name=hevc")) << probe;
  EXPECT_NE(std::string::npos, probe.find("codec_tag_string=hvc1"));
  // A tiled projection also carries bounds. ffprobe converts them to pixels of the full panorama,
  // 256 wide for this 128-wide picture: a quarter is 64, which its upward rounding makes 65 on the
  // left, leaving 256 - 128 - 65 = 63 on the right.
  EXPECT_NE(std::string::npos, probe.find("projection=tiled equirectangular"));
  // The stored tile bounds, in pixels as ffprobe gives them.
  EXPECT_NE(std::string::npos, probe.find("bound_left=65\nbound_top=0\nbound_right=63\nbound_bottom=0\n")) << probe;
  EXPECT_NE(std::string::npos, probe.find("type=side by side"));
  // Closed before appends 31, 61 and 91, and once more by the trailer.
  EXPECT_EQ(4, CountBoxes(path, "moof"));
  // Decodes the whole video stream, which shows that no frame was lost where fragments meet.
  const std::string frames = Shell("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                                   "-of default=nw=1:nk=1 " + path);
  EXPECT_EQ("100\n", frames);
}

TEST(MediaAssetWriter, HardwareOpenFailureThenSoftwareRetry) {
  const std::string path = testing::TempDir() + "/writer_retry.mp4";
  {
    auto video = std::make_shared<kor::MediaAssetWriterFrameInput>(VideoSettings(AV_CODEC_ID_H264, true));
    kor::MediaAssetWriter writer(path, "mp4", {});
    writer.AddInput(video);
    auto error = writer.StartWriting();
    // The test expects the NVIDIA encoder to be unusable, so it relies on a machine without a
    // working driver.
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(-3, error->code);
    EXPECT_STREQ("com.korvani.zir.Enocder", error->domain);
  }  // destroyed without FinishWriting: allowed after a failed start
  // The retry builds a new input and a new writer instead of reusing the failed pair. The path can
  // be the same, since the first attempt returned before its muxer was opened.
  auto video = std::make_shared<kor::MediaAssetWriterFrameInput>(VideoSettings(AV_CODEC_ID_H264, false));
  kor::MediaAssetWriter writer(path, "mp4", {});
  writer.AddInput(video);
  ASSERT_EQ(nullptr, writer.StartWriting());
  for (int i = 0; i < 10; ++i) ASSERT_EQ(nullptr, video->AppendFrame(VideoFrame(i)));
  ASSERT_EQ(nullptr, writer.FinishWriting());
  EXPECT_NE(std::string::npos, Probe(path).find("nb_frames=10"));
}

namespace {
// An input whose draining fails, as when the last packets cannot be written.
class FailingInput : public kor::AbstractMediaAssetWriterInput {
 public:
  // Adds no stream to the muxer, so the file made with this input holds the video alone.
  std::shared_ptr<kor::Error> Init(const std::shared_ptr<kor::Muxer>&) override { return nullptr; }
  std::shared_ptr<kor::Error> Finish() override { return kor::MakeError(-28, "test", "drain failed"); }
};
}  // namespace

TEST(MediaAssetWriter, FailuresAtTheEndAreReportedNotHidden) {
  {
    auto video = std::make_shared<kor::MediaAssetWriterFrameInput>(VideoSettings(AV_CODEC_ID_H264, false));
    auto failing = std::make_shared<FailingInput>();
    kor::MediaAssetWriter writer(testing::TempDir() + "/writer_failing.mp4", "mp4", {});
    // The video input comes first and finishes without error, so the reported error must have come
    // from the second input.
    writer.AddInput(video);
    writer.AddInput(failing);
    ASSERT_EQ(nullptr, writer.StartWriting());
    for (int i = 0; i < 5; ++i) ASSERT_EQ(nullptr, video->AppendFrame(VideoFrame(i)));
    auto error = writer.FinishWriting();
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("drain failed", error->desc);
  }
  // A disk without room: the failure shows at the start, an append or the end.
  auto video = std::make_shared<kor::MediaAssetWriterFrameInput>(VideoSettings(AV_CODEC_ID_H264, false));
  // On Linux each write to this device fails for lack of space, but buffering can delay the moment
  // when the failure is seen.
  kor::MediaAssetWriter writer("/dev/full", "mp4", {});
  writer.AddInput(video);
  bool reported = writer.StartWriting() != nullptr;
  if (!reported) {
    for (int i = 0; i < 200 && !reported; ++i) reported = video->AppendFrame(VideoFrame(i)) != nullptr;
    // FinishWriting stands on the left of the || so that it runs even when an append has already
    // failed; skipping it would trip the check in the writer's destructor.
    reported = (writer.FinishWriting() != nullptr) || reported;
  }
  EXPECT_TRUE(reported);
}

// Shows that the text tags and the binary side data are separate. Both strings are tagged in each
// row, but fisheye attaches no spherical mapping and an unknown layout such as sideways attaches
// no stereo data. The tiled projection is tagged as half_equirectangular.
TEST(Muxer, PanoramaMetadataTable) {
  struct Case {
    const char* projection;
    const char* stereo;
    const char* mapping;
    int spherical;  // -1: none attached
    int stereoType;  // -1: none attached
  } cases[] = {
      {"tiled equirectangular", "left-right", "half_equirectangular", AV_SPHERICAL_EQUIRECTANGULAR_TILE, 1},
      {"equirectangular", "mono", "equirectangular", AV_SPHERICAL_EQUIRECTANGULAR, 0},
      {"equirectangular", "top-bottom", "equirectangular", AV_SPHERICAL_EQUIRECTANGULAR, 2},
      {"fisheye", "mono", "fisheye", -1, 0},
      {"equirectangular", "sideways", "equirectangular", AV_SPHERICAL_EQUIRECTANGULAR, -1},
  };
  for (const auto& c : cases) {
    kor::Muxer muxer(kor::NewOutputAVFormatContext("mp4", testing::TempDir() + "/unused.mp4"));
    auto st = muxer.NewStream();
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    muxer.set_panorama_video_metadata(st, c.projection, c.stereo);
    EXPECT_STREQ(c.mapping, av_dict_get(st->metadata, "spherical_mapping", nullptr, 0)->value);
    EXPECT_STREQ(c.stereo, av_dict_get(st->metadata, "stereo_3d", nullptr, 0)->value);
    // -1 is FFmpeg's unofficial compliance level, which its mp4 muxer requires before it writes
    // the spherical and stereo boxes.
    EXPECT_EQ(-1, muxer.context()->strict_std_compliance);
    size_t size = 0;
    auto* spherical =
        reinterpret_cast<AVSphericalMapping*>(av_stream_get_side_data(st.get(), AV_PKT_DATA_SPHERICAL, &size));
    if (c.spherical < 0) {
      EXPECT_EQ(nullptr, spherical) << c.projection;
    } else {
      ASSERT_NE(nullptr, spherical) << c.projection;
      EXPECT_EQ(c.spherical, spherical->projection);
      // Bounds are fractions of 2^32, so 0x40000000 is a quarter. A quarter cut from the left and
      // from the right leaves the middle half of the panorama.
      const uint32_t bound = c.spherical == AV_SPHERICAL_EQUIRECTANGULAR_TILE ? 0x40000000u : 0u;
      EXPECT_EQ(bound, spherical->bound_left);
      EXPECT_EQ(bound, spherical->bound_right);
      EXPECT_EQ(0u, spherical->bound_top);
    }
    auto* stereo = reinterpret_cast<AVStereo3D*>(av_stream_get_side_data(st.get(), AV_PKT_DATA_STEREO3D, &size));
    if (c.stereoType < 0) {
      EXPECT_EQ(nullptr, stereo) << c.stereo;
    } else {
      ASSERT_NE(nullptr, stereo) << c.stereo;
      EXPECT_EQ(c.stereoType, stereo->type);
    }
  }
  kor::Muxer muxer(kor::NewOutputAVFormatContext("mp4", testing::TempDir() + "/unused.mp4"));
  // Asking for an index that does not exist throws, while a search by type that finds nothing
  // returns null.
  EXPECT_THROW(muxer.GetStream(0), std::out_of_range);
  EXPECT_EQ(nullptr, muxer.FindStream(AVMEDIA_TYPE_AUDIO));
  EXPECT_EQ(0, muxer.Close());  // never opened
  auto audio = muxer.NewStream();
  audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  muxer.set_spatial_audio(audio);
  EXPECT_STREQ("1", av_dict_get(audio->metadata, "spatial_audio", nullptr, 0)->value);
  // The very pointer that NewStream returned is expected, not another wrapper around the same
  // stream.
  EXPECT_EQ(audio, muxer.FindStream(AVMEDIA_TYPE_AUDIO));
}

namespace {
// A byte sink in memory for the muxer's custom output.
class MemorySink : public kor::IOSource {
 public:
  MemorySink(bool writable, bool seekable) : writable_(writable), seekable_(seekable) {}
  bool IsSeekable() override { return seekable_; }
  bool IsWritable() override { return writable_; }
  // The sink is for output, so reading reports that it is not implemented.
  int ReadPartion(uint8_t*, int) override { return AVERROR(ENOSYS); }
  int Write(const uint8_t* buf, int size) override {
    // Grows the buffer only when the write passes its end; otherwise bytes are replaced in place.
    // With 100 bytes stored, writing 8 at position 4 keeps the size at 100. The mp4 muxer needs
    // this when it seeks back to fill in a box size.
    if (pos_ + static_cast<size_t>(size) > bytes_.size()) bytes_.resize(pos_ + size);
    memcpy(bytes_.data() + pos_, buf, size);
    pos_ += size;
    return size;
  }
  int64_t Seek(int64_t offset, int whence) override {
    // A size query must answer without moving the write position.
    if (whence == AVSEEK_SIZE) return static_cast<int64_t>(bytes_.size());
    if (whence == SEEK_SET) pos_ = static_cast<size_t>(offset);
    return static_cast<int64_t>(pos_);
  }
  void Interrupt() override {}
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  bool writable_, seekable_;
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};
}  // namespace

TEST(Muxer, CustomSink) {
  // A writable, seekable sink receives the whole file.
  auto sink = std::make_shared<MemorySink>(true, true);
  kor::Muxer muxer(kor::NewOutputAVFormatContext("mp4", "memory.mp4"));
  auto st = muxer.NewStream();
  // A stand-alone stream supplies the codec parameters, so the muxer can write a header without an
  // encoder.
  auto video = kor::NewVideoAVStream(128, 64, {30, 1}, {1, 90000}, AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P);
  avcodec_parameters_copy(st->codecpar, video->codecpar);
  st->time_base = video->time_base;
  ASSERT_EQ(0, muxer.Open(sink));
  EXPECT_EQ(1, muxer.context()->pb->write_flag);
  EXPECT_EQ(0, muxer.Close());
  ASSERT_GT(sink->bytes().size(), 8u);
  // An mp4 box starts with a four-byte size, so the type of the first box is found at offset 4.
  EXPECT_EQ(0, memcmp(sink->bytes().data() + 4, "ftyp", 4));
  EXPECT_EQ(0, muxer.Close());  // a second close does nothing
  // Nothing can be written once the trailer is out.
  auto late = kor::NewPacket();
  ASSERT_EQ(0, av_new_packet(late.get(), 16));
  late->stream_index = 0;
  // The packet is well formed and its stream exists, so the refusal is due to the muxer being
  // closed.
  EXPECT_EQ(AVERROR(EINVAL), muxer.WritePacket(late, {1, 90000}));
  EXPECT_EQ(AVERROR(EINVAL), muxer.FlushFragment());

  // A sink that cannot seek gets no seek function: a fragmented file still works.
  auto stream = std::make_shared<MemorySink>(true, false);
  kor::Muxer streaming(kor::NewOutputAVFormatContext("mp4", "memory.mp4"));
  // A plain mp4 has its media size filled in afterwards, which needs seeking. With these flags the
  // index goes out first, and each fragment follows in order.
  av_opt_set(streaming.context()->priv_data, "movflags", "frag_custom+empty_moov", 0);
  auto sst = streaming.NewStream();
  avcodec_parameters_copy(sst->codecpar, video->codecpar);
  sst->time_base = video->time_base;
  ASSERT_EQ(0, streaming.Open(stream));
  EXPECT_EQ(nullptr, streaming.context()->pb->seek);
  EXPECT_EQ(0, streaming.Close());
  ASSERT_GT(stream->bytes().size(), 8u);
  EXPECT_EQ(0, memcmp(stream->bytes().data() + 4, "ftyp", 4));

  // A sink that cannot be written is refused at once.
  auto readOnly = std::make_shared<MemorySink>(false, true);
  kor::Muxer refusing(kor::NewOutputAVFormatContext("mp4", "memory.mp4"));
  auto rst = refusing.NewStream();
  avcodec_parameters_copy(rst->codecpar, video->codecpar);
  // The refusal comes before any output, which is why the sink is still empty at the end, and the
  // muxer can still be closed.
  EXPECT_EQ(AVERROR(EINVAL), refusing.Open(readOnly));
  EXPECT_FALSE(refusing.opened());
  EXPECT_EQ(0, refusing.Close());
  EXPECT_TRUE(readOnly->bytes().empty());
}

TEST(Muxer, StandAloneStreams) {
  const uint8_t extradata[] = {0, 0, 0, 1, 0x67, 0x64, 0, 0x28};
  auto video = kor::NewVideoAVStream(3840, 1920, {30000, 1001}, {1, 90000}, AV_CODEC_ID_H264, AV_PIX_FMT_NV12,
                                     extradata, sizeof extradata);
  EXPECT_EQ(AVMEDIA_TYPE_VIDEO, video->codecpar->codec_type);
  EXPECT_EQ(3840, video->codecpar->width);
  EXPECT_EQ(AV_PIX_FMT_NV12, video->codecpar->format);
  EXPECT_EQ(30000, video->avg_frame_rate.num);
  // Size and content are compared, which shows that the whole header passed in reached the codec
  // parameters.
  ASSERT_EQ(8, video->codecpar->extradata_size);
  EXPECT_EQ(0, memcmp(extradata, video->codecpar->extradata, 8));
  auto audio = kor::NewAudioAVStream(AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 2, 48000, nullptr, 0, {1, 48000});
  // No codec id is passed to NewAudioAVStream; the stream it returns is AAC, with the 1024-sample
  // frame size that goes with that codec.
  EXPECT_EQ(AV_CODEC_ID_AAC, audio->codecpar->codec_id);
  EXPECT_EQ(2, audio->codecpar->ch_layout.nb_channels);
  EXPECT_EQ(1024, audio->codecpar->frame_size);
  EXPECT_EQ(48000, audio->time_base.den);
}

TEST(MediaAssetWriter, FragmentDefaultsAndOtherFormats) {
  InputSettings writerSettings;
  writerSettings[InputSettingKey::kFragmentedMp4] = true;
  {
    auto video = std::make_shared<kor::MediaAssetWriterFrameInput>(VideoSettings(AV_CODEC_ID_H264, false));
    kor::MediaAssetWriter writer(testing::TempDir() + "/writer_default_fragments.mp4", "mp4", writerSettings);
    writer.AddInput(video);
    ASSERT_EQ(nullptr, writer.StartWriting());
    EXPECT_EQ(90, video->frames_per_fragment());
    // No frame was appended, so this also covers draining an unused encoder and closing a file
    // without samples.
    ASSERT_EQ(nullptr, writer.FinishWriting());
  }
  // Only an mp4 output is cut into fragments; the input's own count is then unused.
  auto settings = VideoSettings(AV_CODEC_ID_H264, false);
  settings[InputSettingKey::kFramesPerFragment] = 30;
  auto video = std::make_shared<kor::MediaAssetWriterFrameInput>(settings);
  kor::MediaAssetWriter writer(testing::TempDir() + "/writer_not_fragmented.mov", "mov", writerSettings);
  EXPECT_FALSE(writer.muxer()->fragmented());
  writer.AddInput(video);
  ASSERT_EQ(nullptr, writer.StartWriting());
  // The 30 from the settings is parsed first and then reset to 0, because the muxer is not
  // fragmented.
  EXPECT_EQ(0, video->frames_per_fragment());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(nullptr, video->AppendFrame(VideoFrame(i)));
  ASSERT_EQ(nullptr, writer.FinishWriting());
}

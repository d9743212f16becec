/*
 * Encodes rendered frames and generated stereo tones into an MP4, and can remux a finished MP4
 * with one more subtitle stream. WriteVideoFile pulls each picture from the render callback, wraps
 * it with VideoSample, then appends enough AudioSample blocks to cover the same stretch of time.
 * Timestamps come from the frame and sample indexes alone. AddFirstSubtitlePacket works on a
 * closed file through libavformat and replaces it only once the new copy is complete.
 */
#include "generator/media_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <opencv2/imgproc.hpp>

#include "av_toolbox/frame_utils.h"
#include "editor2/writer/media_asset_writer.h"

namespace korv {

namespace {

using kor::InputSettingKey;
using kor::InputSettings;

constexpr int kSampleRate = 48000;
// AAC codes 1024 samples per channel in a frame, so one AudioSample fills one AAC frame.
constexpr int kAudioFrame = 1024;

// A null error gives an empty string. The domain is checked as well, because std::string must not
// be built from a null pointer.
std::string Describe(const std::shared_ptr<kor::Error>& e) {
  return e ? std::string(e->domain ? e->domain : "") + " " + std::to_string(e->code) + " " + e->desc : "";
}

// cvtColor packs the I420 planes back to back without padding: for 1920 x 960 that is 1843200
// bytes of Y, then 460800 each of U and V. Rows of the AVFrame can be padded, hence the row-by-row
// copy that steps by linesize. Width and height must be even, as chroma is halved both ways.
std::shared_ptr<kor::MediaSample> VideoSample(const cv::Mat& bgr, int64_t pts) {
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const int w = bgr.cols, h = bgr.rows;
  auto frame = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
  const uint8_t* src = i420.data;
  for (int y = 0; y < h; ++y) std::memcpy(frame->data[0] + y * frame->linesize[0], src + y * w, w);
  src += w * h;
  for (int p = 1; p <= 2; ++p) {
    for (int y = 0; y < h / 2; ++y) std::memcpy(frame->data[p] + y * frame->linesize[p], src + y * (w / 2), w / 2);
    src += (w / 2) * (h / 2);
  }
  frame->pts = pts;
  return kor::MakeFrameSample(frame);
}

// Inside the mark of some N-th frame.
bool InAudioMark(const VideoSpec& spec, int64_t n) {
  if (spec.audio_marks <= 0) return false;
  // Finds the video frame playing at sample n, then rounds down to a multiple of N. At 30 fps with
  // N = 30, sample 48100 falls in frame 48100 * 30 / 48000 = 30, whose mark covers 48000 to 48479,
  // so it is silent.
  const int64_t frame = n * spec.fps_num / (static_cast<int64_t>(kSampleRate) * spec.fps_den);
  int64_t mark = frame / spec.audio_marks * spec.audio_marks;
  if (mark > 0 && AudioMarkStart(spec, static_cast<int>(mark)) > n) mark -= spec.audio_marks;
  // Frame 0 carries no mark. The upper bound matters because the last AAC frame can run past the
  // video: with 90 frames and N = 30, sample 144000 maps to frame 90 and keeps its tone.
  if (mark <= 0 || mark >= spec.frames) return false;
  const int64_t start = AudioMarkStart(spec, static_cast<int>(mark));
  return n >= start && n < start + kAudioMarkSamples;
}

// Builds a full block starting at absolute sample `first`, which is also its pts. The format is
// planar float, so each channel has its own data plane.
std::shared_ptr<kor::MediaSample> AudioSample(const VideoSpec& spec, int64_t first) {
  auto frame = kor::NewSilentAudioAVFrame(AV_CH_LAYOUT_STEREO, kSampleRate, kAudioFrame, AV_SAMPLE_FMT_FLTP);
  const double tones[2] = {spec.left_tone_hz, spec.right_tone_hz};
  for (int c = 0; c < 2; ++c) {
    auto* out = reinterpret_cast<float*>(frame->data[c]);
    for (int i = 0; i < kAudioFrame; ++i) {
      // The phase is taken modulo one period in integers, so long files do
      // not drift.
      const int64_t n = first + i;
      // The period is in samples and may be fractional, about 109.09 for 440 Hz. Since the phase
      // depends on the absolute index, the tone runs on unbroken from block to block and resumes
      // after a mark as if it had never stopped.
      const double period = kSampleRate / tones[c];
      const double phase = std::fmod(static_cast<double>(n), period) / period;
      out[i] = InAudioMark(spec, n) ? 0.0f : static_cast<float>(0.25 * std::sin(2.0 * 3.14159265358979323846 * phase));
    }
  }
  frame->pts = first;
  return kor::MakeFrameSample(frame);
}

}  // namespace

// Rounds to the nearest sample for rates that do not divide 48000: frame 30 at 30000/1001 fps
// starts at 30 * 1001 * 48000 / 30000 = 48048.
int64_t AudioMarkStart(const VideoSpec& spec, int index) {
  return std::llround(static_cast<double>(index) * spec.fps_den * kSampleRate / spec.fps_num);
}

bool WriteVideoFile(const std::string& path, const VideoSpec& spec, const std::function<cv::Mat(int)>& render,
                    std::string* error) {
  InputSettings video;
  video[InputSettingKey::kCodecID] = AV_CODEC_ID_H264;
  video[InputSettingKey::kEnableVideoHwaccel] = false;
  // One tick is one frame, so the frame index serves directly as pts. The audio input likewise
  // uses one tick per sample.
  video[InputSettingKey::kTimebase] = AVRational{spec.fps_den, spec.fps_num};
  video[InputSettingKey::kVideoFramerate] = AVRational{spec.fps_num, spec.fps_den};
  video[InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_YUV420P;
  video[InputSettingKey::kVideoWidth] = spec.width;
  video[InputSettingKey::kVideoHeight] = spec.height;
  video[InputSettingKey::kVideoBitrate] = spec.bitrate;
  // About one second between key frames; 30000/1001 rounds to 30.
  video[InputSettingKey::kVideoGopSize] =
      static_cast<int>(std::lround(static_cast<double>(spec.fps_num) / spec.fps_den));
  video[InputSettingKey::kVideoThreads] = 1;  // one thread: the same bytes every run
  video[InputSettingKey::kVideoPreset] = spec.preset;
  if (spec.spherical) {
    video[InputSettingKey::kSphericalProjection] = std::string("equirectangular");
    video[InputSettingKey::kStereoType] = spec.stereo;
  }
  InputSettings writer_settings;
  if (!spec.tags.empty()) writer_settings[InputSettingKey::kMetadata] = spec.tags;

  auto video_input = std::make_shared<kor::MediaAssetWriterFrameInput>(video);
  std::shared_ptr<kor::MediaAssetWriterFrameInput> audio_input;
  kor::MediaAssetWriter writer(path, "mp4", writer_settings);
  writer.AddInput(video_input);
  if (spec.audio) {
    InputSettings audio;
    audio[InputSettingKey::kCodecID] = AV_CODEC_ID_AAC;
    audio[InputSettingKey::kTimebase] = AVRational{1, kSampleRate};
    audio[InputSettingKey::kAudioSampleFormat] = AV_SAMPLE_FMT_FLTP;
    audio[InputSettingKey::kAudioSampleRate] = kSampleRate;
    audio[InputSettingKey::kAudioChannelLayout] = static_cast<uint64_t>(AV_CH_LAYOUT_STEREO);
    audio[InputSettingKey::kAudioBitrate] = 128000;
    audio_input = std::make_shared<kor::MediaAssetWriterFrameInput>(audio);
    writer.AddInput(audio_input);
  }
  if (auto e = writer.StartWriting()) {
    *error = "cannot start writing " + path + ": " + Describe(e);
    return false;
  }
  int64_t audio_samples = 0;
  const int64_t total_audio =
      static_cast<int64_t>(spec.frames) * kSampleRate * spec.fps_den / spec.fps_num;
  for (int i = 0; i < spec.frames; ++i) {
    const cv::Mat frame = render(i);
    // VideoSample takes its dimensions from the Mat, so they must match what the encoder was told,
    // and the colour conversion expects three 8-bit channels.
    if (frame.cols != spec.width || frame.rows != spec.height || frame.type() != CV_8UC3) {
      *error = "frame " + std::to_string(i) + " has the wrong size or type";
      return false;
    }
    if (auto e = video_input->AppendFrame(VideoSample(frame, i))) {
      *error = "video frame " + std::to_string(i) + ": " + Describe(e);
      return false;
    }
    // Audio up to the end of this frame, in whole AAC frames.
    const int64_t until = static_cast<int64_t>(i + 1) * kSampleRate * spec.fps_den / spec.fps_num;
    // At 30 fps the first frame ends at sample 1600, so two blocks are written (2048 samples) and
    // the next frame continues from there. Blocks are not shortened, so the sound can outlast the
    // picture by up to 1023 samples.
    while (audio_input && audio_samples < std::min(until, total_audio)) {
      if (auto e = audio_input->AppendFrame(AudioSample(spec, audio_samples))) {
        *error = "audio: " + Describe(e);
        return false;
      }
      audio_samples += kAudioFrame;
    }
  }
  if (auto e = writer.FinishWriting()) {
    *error = "cannot finish " + path + ": " + Describe(e);
    return false;
  }
  return true;
}

bool AddFirstSubtitlePacket(const std::string& path, const std::vector<uint8_t>& packet, std::string* error) {
  // The copy sits beside the original, so the final rename stays within one directory.
  const std::string temp = path + ".remux.mp4";
  AVFormatContext* in = nullptr;
  AVFormatContext* out = nullptr;
  bool ok = false;
  auto fail = [&](const std::string& what) { *error = "subtitle remux: " + what; };
  // Runs once; each break jumps to the shared cleanup below with `ok` still false.
  do {
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) { fail("cannot open input"); break; }
    if (avformat_find_stream_info(in, nullptr) < 0) { fail("no stream info"); break; }
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", temp.c_str()) < 0) { fail("no output"); break; }
    bool streams_ok = true;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
      AVStream* s = avformat_new_stream(out, nullptr);
      if (!s || avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) < 0) streams_ok = false;
      if (s) {
        // Zero lets the MP4 muxer choose the tag itself rather than inherit the one read from the
        // input.
        s->codecpar->codec_tag = 0;
        s->time_base = in->streams[i]->time_base;
      }
    }
    // Added after the copied streams, so those keep their input indexes; the packet loop relies on
    // this when it looks up `dst` by the source's stream_index.
    AVStream* sub = avformat_new_stream(out, nullptr);
    if (!streams_ok || !sub) { fail("cannot copy streams"); break; }
    sub->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    sub->codecpar->codec_id = AV_CODEC_ID_MOV_TEXT;
    sub->time_base = AVRational{1, 1000};
    av_dict_copy(&out->metadata, in->metadata, 0);
    if (avio_open(&out->pb, temp.c_str(), AVIO_FLAG_WRITE) < 0) { fail("cannot open output"); break; }
    AVDictionary* options = nullptr;
    // Keeps library version strings out of the output, so equal input gives equal bytes.
    av_dict_set(&options, "fflags", "+bitexact", 0);
    const int header = avformat_write_header(out, &options);
    // avformat_write_header leaves unused entries in the dictionary, so it is freed before the
    // result is checked.
    av_dict_free(&options);
    if (header < 0) { fail("cannot write header"); break; }
    AVPacket* pkt = av_packet_alloc();
    // The struct packet first, so it is the first subtitle packet in file order.
    av_new_packet(pkt, static_cast<int>(packet.size()));
    std::memcpy(pkt->data, packet.data(), packet.size());
    pkt->stream_index = sub->index;
    pkt->pts = pkt->dts = 0;
    pkt->duration = 1000;
    pkt->flags |= AV_PKT_FLAG_KEY;
    // The time base set earlier is only a hint that avformat_write_header may change, so packets
    // are rescaled to the stream's value after the header. The same holds for the copied packets.
    av_packet_rescale_ts(pkt, AVRational{1, 1000}, sub->time_base);
    bool write_ok = av_interleaved_write_frame(out, pkt) >= 0;
    // av_interleaved_write_frame takes over the packet's data and leaves it blank, which is why
    // one AVPacket serves for every read.
    while (write_ok && av_read_frame(in, pkt) >= 0) {
      AVStream* src = in->streams[pkt->stream_index];
      AVStream* dst = out->streams[pkt->stream_index];
      av_packet_rescale_ts(pkt, src->time_base, dst->time_base);
      // The byte position belonged to the old file and means nothing in the new one.
      pkt->pos = -1;
      write_ok = av_interleaved_write_frame(out, pkt) >= 0;
    }
    av_packet_free(&pkt);
    if (!write_ok || av_write_trailer(out) < 0) { fail("cannot write packets"); break; }
    ok = true;
  } while (false);
  // Both contexts must be closed before the rename, so that the output is flushed and the input is
  // no longer held open.
  if (out) {
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
  }
  if (in) avformat_close_input(&in);
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    fail("cannot replace the file");
    ok = false;
  }
  // On failure only the temporary copy is deleted; the file at `path` stays as it was.
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace korv

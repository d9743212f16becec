/*
 * Encodes a synthetic moving pattern into small video files, reads stored packets back, and
 * computes frame checksums both in process and through the ffmpeg tool. WriteVideoFile draws each
 * picture with FillTestFrame, passes it through the encoder and hands the packets to the muxer.
 * The two checksum helpers hash the same unpadded pixel layout, so their strings can be compared
 * directly. No state is kept between calls: each one opens and frees its own FFmpeg objects.
 */
#include "media_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "kor_test/shell.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/opt.h>
}

namespace kor {
namespace test {
namespace {

// Records why a step failed; always false.
bool Fail(std::string* error, const std::string& what, int code) {
  char text[128];
  av_strerror(code, text, sizeof(text));
  // A null error is allowed and drops the text. The false result lets callers record the reason
  // and clear their ok flag in one statement.
  if (error) *error = what + ": " + text;
  return false;
}

}  // namespace

void FillTestFrame(AVFrame* frame, int index) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  // Rounds up, so odd sizes keep their last chroma column: a width of 5 with a shift of 1 gives 3.
  const int chroma_w = AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w);
  const int chroma_h = AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h);
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) {
      // Squares of 8 by 8 pixels that slide 2 pixels left per frame. At x = 0, y = 0, index 0
      // gives box 0 and luma 16, while index 4 gives 8 / 8 = 1 and luma 200.
      const int box = ((x + index * 2) / 8 + y / 8) % 2;
      frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(box ? 200 : (x * 3 + y + index * 5) % 180 + 16);
    }
  }
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < chroma_h; ++y) {
      for (int x = 0; x < chroma_w; ++x) {
        // Writes one byte per sample into planes 1 and 2, so the format has to be 8-bit with
        // separate chroma planes. Values stay within 28 to 227, one plane varying along x and the
        // other along y.
        frame->data[plane][y * frame->linesize[plane] + x] =
            static_cast<uint8_t>(plane == 1 ? (x * 4 + index * 3) % 200 + 28 : (y * 4 + index) % 200 + 28);
      }
    }
  }
}

// After the encoder context exists, a failure only clears ok: later steps are skipped and control
// still reaches the shared cleanup at the end.
bool WriteVideoFile(const std::string& path, const VideoSpec& spec, const std::string& format, bool faststart,
                    std::string* error) {
  AVFormatContext* fmt = nullptr;
  int r = avformat_alloc_output_context2(&fmt, nullptr, format.c_str(), path.c_str());
  if (r < 0 || !fmt) return Fail(error, "alloc output", r);
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.encoder.c_str());
  if (!codec) {
    if (error) *error = "no encoder " + spec.encoder;
    avformat_free_context(fmt);
    return false;
  }
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = spec.width;
  enc->height = spec.height;
  enc->pix_fmt = spec.pixel_format;
  // One tick is one frame, so the frame number serves as its pts: at 30 fps, pts 15 is 0.5 s.
  enc->time_base = AVRational{1, spec.fps};
  enc->framerate = AVRational{spec.fps, 1};
  enc->gop_size = spec.gop;
  enc->max_b_frames = spec.bframes;
  // A single thread keeps the output from depending on how many cores the machine has.
  enc->thread_count = 1;
  // Such containers keep the codec headers in the extradata, not in the packets. The flag has to
  // be set before the encoder is opened.
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (spec.encoder == "libx264") {
    av_dict_set(&options, "preset", "ultrafast", 0);
    // Equal keyint and min-keyint with scene cuts off put key frames at exact multiples of the
    // gop: 30 frames with a gop of 10 have them at 0, 10 and 20.
    av_dict_set(&options, "x264-params", ("keyint=" + std::to_string(spec.gop) + ":min-keyint=" +
                                          std::to_string(spec.gop) + ":scenecut=0:log=-1").c_str(), 0);
    if (spec.bframes > 0) av_dict_set(&options, "bf", std::to_string(spec.bframes).c_str(), 0);
  }
  r = avcodec_open2(enc, codec, &options);
  av_dict_free(&options);
  bool ok = r >= 0;
  if (!ok) Fail(error, "open encoder", r);
  AVStream* stream = ok ? avformat_new_stream(fmt, nullptr) : nullptr;
  if (ok) {
    stream->time_base = enc->time_base;
    avcodec_parameters_from_context(stream->codecpar, enc);
    if (!(fmt->oformat->flags & AVFMT_NOFILE)) {
      r = avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE);
      if (r < 0) ok = Fail(error, "open file", r);
    }
  }
  AVDictionary* mux_options = nullptr;
  if (ok && faststart) av_dict_set(&mux_options, "movflags", "faststart", 0);
  if (ok && (r = avformat_write_header(fmt, &mux_options)) < 0) ok = Fail(error, "write header", r);
  av_dict_free(&mux_options);

  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  frame->width = spec.width;
  frame->height = spec.height;
  frame->format = spec.pixel_format;
  av_frame_get_buffer(frame, 0);
  // Writes out what the encoder has ready and stops at its first negative result, which is
  // normally "needs more input" or "finished".
  auto drain = [&]() {
    while (ok) {
      const int rr = avcodec_receive_packet(enc, packet);
      if (rr < 0) break;
      // Writing the header may have changed the stream's time base. If it became 1/15360, a pts of
      // 3 in 1/30 units turns into 1536.
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(fmt, packet) < 0) ok = false;
    }
  };
  for (int i = 0; ok && i < spec.frames; ++i) {
    // The encoder may still hold a reference to the last picture, so this gives the frame a buffer
    // of its own before it is redrawn.
    av_frame_make_writable(frame);
    FillTestFrame(frame, i);
    frame->pts = i;
    if (avcodec_send_frame(enc, frame) < 0) ok = false;
    drain();
  }
  if (ok) {
    // A null frame tells the encoder that input has ended, which releases its delayed packets.
    // They must be written before the trailer.
    avcodec_send_frame(enc, nullptr);
    drain();
    if ((r = av_write_trailer(fmt)) < 0) ok = Fail(error, "write trailer", r);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&enc);
  // Freeing the format context does not close its file, so that is done first. After a failure
  // before the open, pb is null and this is skipped.
  if (fmt->pb && !(fmt->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  return ok;
}

bool ReadVideoPackets(const std::string& path, VideoPackets* out) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(fmt, nullptr);
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    avformat_close_input(&fmt);
    return false;
  }
  const AVCodecParameters* par = fmt->streams[index]->codecpar;
  out->codec_id = par->codec_id;
  out->extradata.assign(par->extradata, par->extradata + par->extradata_size);
  out->width = par->width;
  out->height = par->height;
  out->time_base = fmt->streams[index]->time_base;
  out->packets.clear();
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(fmt, packet) >= 0) {
    if (packet->stream_index == index) {
      // The clone holds its own reference to the data, so the packets stay usable after the
      // reader's packet is unreferenced and the file closed.
      AVPacket* copy = av_packet_clone(packet);
      out->packets.emplace_back(copy, [](AVPacket* p) { av_packet_free(&p); });
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&fmt);
  return true;
}

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir && *dir ? dir : "/tmp";
  // The process id keeps parallel test processes apart, but the same name in one process gives the
  // same path again. Process 123 and "a.mp4" give /tmp/kor_media_123_a.mp4 when TMPDIR is unset or
  // empty.
  return base + "/kor_media_" + std::to_string(getpid()) + "_" + name;
}

std::string RunCommand(const std::string& command) { return kor_test::Shell(command); }

std::vector<std::string> FfmpegFrameMd5(const std::string& path, const std::string& extra_args) {
  std::vector<std::string> md5s;
  // extra_args is left unquoted so that it can hold several options, and it stands after the
  // input, so they apply to the output. Errors are discarded: a failed run shows only as missing
  // checksums.
  std::istringstream lines(RunCommand("ffmpeg -v error -nostdin -i '" + path + "' " + extra_args +
                                      " -map 0:v:0 -f framemd5 - 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The checksum is the last column, after a comma and padding: "0, 0, 0, 1, 4608, <md5>" keeps
    // only the hash.
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    size_t start = comma + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    md5s.push_back(line.substr(start));
  }
  return md5s;
}

std::string FrameMd5(const AVFrame* frame) {
  // Alignment 1 means rows without padding. A 64x48 yuv420p frame takes 3072 + 768 + 768 = 4608
  // bytes.
  const int size = av_image_get_buffer_size(static_cast<AVPixelFormat>(frame->format), frame->width,
                                            frame->height, 1);
  std::vector<uint8_t> packed(size > 0 ? size : 0);
  av_image_copy_to_buffer(packed.data(), size, frame->data, frame->linesize,
                          static_cast<AVPixelFormat>(frame->format), frame->width, frame->height, 1);
  uint8_t digest[16];
  av_md5_sum(digest, packed.data(), size);
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites. The last one lands
  // in hex[32], hence 33 bytes.
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

}  // namespace test
}  // namespace kor

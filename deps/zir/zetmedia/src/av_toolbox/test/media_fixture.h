#pragma once

// Test fixtures made with FFmpeg's own encoders: small H.264 files and
// helpers to compare with the FFmpeg command-line tools.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace kor {
namespace test {

struct VideoSpec {
  int width = 64;
  int height = 48;
  int frames = 30;
  int gop = 10;
  int fps = 30;
  int bframes = 0;
  AVPixelFormat pixel_format = AV_PIX_FMT_YUV420P;
  std::string encoder = "libx264";
};

// Writes `spec` into `path` with the muxer `format` ("mp4", "h264",
// "mjpeg" ...); `faststart` puts the MP4 index first. False and a reason
// in `error` when something fails.
bool WriteVideoFile(const std::string& path, const VideoSpec& spec, const std::string& format, bool faststart,
                    std::string* error);

// Fills `frame` (allocated, planar YUV) with a moving pattern.
void FillTestFrame(AVFrame* frame, int index);

// A fresh path in the test's temporary folder.
std::string TempPath(const std::string& name);

// The packets of a file's first video stream as the container stores them.
struct VideoPackets {
  std::vector<std::shared_ptr<AVPacket>> packets;
  AVCodecID codec_id = AV_CODEC_ID_NONE;
  std::vector<uint8_t> extradata;
  int width = 0;
  int height = 0;
  AVRational time_base{0, 1};
};
bool ReadVideoPackets(const std::string& path, VideoPackets* out);

// Runs a shell command and returns its standard output.
std::string RunCommand(const std::string& command);

// The md5 column of `ffmpeg -f framemd5` for the first video stream.
std::vector<std::string> FfmpegFrameMd5(const std::string& path, const std::string& extra_args = "");

// The md5 of a frame's pixels packed with no padding (as framemd5 does).
std::string FrameMd5(const AVFrame* frame);

}  // namespace test
}  // namespace kor

#pragma once

// Video files of the generator: H.264 (software, one thread, so a seed gives
// the same bytes) with AAC stereo tones, through the media library's asset
// writer.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace korv {

struct VideoSpec {
  int width = 0;
  int height = 0;
  int fps_num = 30;
  int fps_den = 1;
  int frames = 0;
  int bitrate = 4000000;
  std::string preset = "veryfast";
  bool spherical = false;  // equirectangular side data
  std::string stereo = "mono";  // with spherical: "mono", "left-right" or "top-bottom"
  bool audio = true;
  double left_tone_hz = 440;
  double right_tone_hz = 660;
  // A 10 ms gap in the tone (both channels) at the time of every N-th
  // frame (N, 2N, ...); 0: none.
  int audio_marks = 0;
  std::map<std::string, std::string> tags;  // container metadata
};

// Length of an audio mark, in samples at 48 kHz (10 ms).
constexpr int kAudioMarkSamples = 480;
// First sample of the mark at frame `index`.
int64_t AudioMarkStart(const VideoSpec& spec, int index);

// `render(i)` gives frame i as BGR of width x height.
bool WriteVideoFile(const std::string& path, const VideoSpec& spec, const std::function<cv::Mat(int)>& render,
                    std::string* error);

// Rewrites the MP4 at `path` with one more stream, a timed-text track whose
// first (only) packet holds `packet`, as first-generation cameras did.
bool AddFirstSubtitlePacket(const std::string& path, const std::vector<uint8_t>& packet, std::string* error);

}  // namespace korv

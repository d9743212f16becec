#pragma once

// Files for the media item and video-sources tests: lavfi test sources
// made here by the ffmpeg program, generator clips, and what ffprobe says
// about them (packet key flags, frame times in ms).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include <opencv2/core.hpp>

#include "generator/generator.h"
#include "generator/scene.h"
#include "kor_test/shell.h"

namespace atelier_test {

inline std::string FootageDir() {
  static const std::string dir = [] {
    const std::string d = std::filesystem::path(testing::TempDir()) / "media_items";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// ffmpeg -f lavfi -i <source> [-f lavfi -i <sound>] <args> <dir>/<name>
// (H.264 for video, AAC for sound), made once.
inline std::string Lavfi(const std::string& name, const std::string& source, const std::string& args,
                         const std::string& sound = "") {
  const std::string path = FootageDir() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  const bool video = source.rfind("testsrc", 0) == 0;
  int status = -1;
  const std::string second = sound.empty() ? "" : "-f lavfi -i '" + sound + "' -c:a aac ";
  // Tests run in parallel: each writes its own copy and renames it in place.
  const std::string part = FootageDir() + "/part_" + std::to_string(::getpid()) + "_" + name;
  kor_test::Shell("ffmpeg -v error -y -f lavfi -i '" + source + "' " + second +
                      (video ? "-c:v libx264 -pix_fmt yuv420p " : "") + args + " '" + part + "' 2>&1",
                  &status);
  EXPECT_EQ(status, 0) << name;
  std::error_code error;
  std::filesystem::rename(part, path, error);
  return path;
}

inline korv::GeneratorOptions GeneratorClip(const std::string& name, int frames) {
  korv::GeneratorOptions o;
  o.out = FootageDir() + "/" + name;
  o.height = 160;  // frame-code cells of 4 pixels
  o.frames = frames;
  o.audio = false;
  o.thumbnail = false;
  o.truth = false;
  return o;
}

inline korv::GenerateResult GenerateClip(const korv::GeneratorOptions& o) {
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  return result;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The key flag of every packet of the first video stream, in file order.
inline std::vector<bool> FfprobeKeyFlags(const std::string& path) {
  std::vector<bool> keys;
  for (const std::string& line : Lines(kor_test::Shell(
           "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + path + "'"))) {
    keys.push_back(line.find('K') != std::string::npos);
  }
  return keys;
}

// The presentation times of the first `kind` ("v" or "a") stream's frames
// in ms (rescaled as FFmpeg rescales), ascending.
inline std::vector<int64_t> FfprobeFrameTimes(const std::string& path, const std::string& kind) {
  const std::string base = Lines(kor_test::Shell("ffprobe -v error -select_streams " + kind +
                                                 ":0 -show_entries stream=time_base -of csv=p=0 '" + path + "'"))
                               .at(0);
  AVRational tb{1, 1};
  std::sscanf(base.c_str(), "%d/%d", &tb.num, &tb.den);
  std::vector<int64_t> times;
  for (const std::string& line : Lines(kor_test::Shell("ffprobe -v error -select_streams " + kind +
                                                       ":0 -show_entries frame=pts -of csv=p=0 '" + path + "'"))) {
    times.push_back(av_rescale_q(std::stoll(line), tb, AVRational{1, 1000}));
  }
  std::sort(times.begin(), times.end());
  return times;
}

// ffprobe's duration of the first `kind` stream in ms, truncated.
inline int64_t FfprobeDurationMs(const std::string& path, const std::string& kind) {
  const auto lines = Lines(kor_test::Shell("ffprobe -v error -select_streams " + kind +
                                           ":0 -show_entries stream=duration -of csv=p=0 '" + path + "'"));
  return lines.empty() ? -1 : static_cast<int64_t>(std::stod(lines[0]) * 1000.0 + 1e-6);
}

// The time of `times` nearest to t, the earlier one on a tie.
inline int64_t NearestTime(const std::vector<int64_t>& times, int64_t t) {
  int64_t best = times.front();
  for (int64_t time : times) {
    if (std::llabs(time - t) < std::llabs(best - t)) best = time;
  }
  return best;
}

// The generator's frame code in the luma of a decoded frame.
inline int FrameCodeOf(const AVFrame& frame) {
  const cv::Mat grey(frame.height, frame.width, CV_8UC1, frame.data[0], static_cast<size_t>(frame.linesize[0]));
  return korv::ReadFrameCode(grey, korv::FrameCodeCell(frame.height));
}

// An AVI whose video stream names a codec FFmpeg does not know.
inline std::string UnknownCodecAvi() {
  const std::string known = Lavfi("known.avi", "testsrc2=size=64x48:rate=30:duration=1", "-c:v mpeg4 -an");
  const std::string path = FootageDir() + "/unknown_codec_" + std::to_string(::getpid()) + ".avi";
  std::ifstream in(known, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string tag : {"FMP4", "XVID", "DIVX", "fmp4", "xvid", "divx"}) {
    for (size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 4)) bytes.replace(at, 4, "QQQQ");
  }
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace atelier_test

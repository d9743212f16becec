#pragma once

// Small media files made by ffmpeg for the source tests, and what ffprobe
// says of their packets.

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "av_toolbox/test/media_fixture.h"

namespace kor {
namespace test {

// 2 s of 30 fps H.264 (a key frame every 10, no B frames) and 48 kHz AAC.
inline void MakeVideoWithAudio(const std::string& path) {
  RunCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=30:duration=2 "
             "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -g 10 "
             "-keyint_min 10 -sc_threshold 0 -bf 0 -c:a aac -shortest '" + path + "'");
}

// pts and key flag of each packet of `stream`.
inline std::vector<std::pair<int64_t, bool>> ProbePackets(const std::string& path, int stream) {
  std::istringstream lines(RunCommand("ffprobe -v error -select_streams " + std::to_string(stream) +
                                      " -show_entries packet=pts,flags -of csv=p=0 '" + path + "'"));
  std::vector<std::pair<int64_t, bool>> packets;
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    const std::string pts = line.substr(0, comma);
    if (pts.empty()) continue;
    packets.emplace_back(std::stoll(pts), comma != std::string::npos && line.find('K', comma) != std::string::npos);
  }
  return packets;
}

}  // namespace test
}  // namespace kor

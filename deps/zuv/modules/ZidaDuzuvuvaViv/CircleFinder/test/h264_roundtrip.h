/*
 * Each frame is written as a numbered PNG in a scratch directory, encoded into one MP4 and decoded
 * to PNGs again, which are read back in input order. A failed command or a missing output frame
 * yields an empty list, not a shortened one.
 */
#pragma once

// Frames through libx264 and back with the ffmpeg program, for tests of
// what compression does; an empty list when ffmpeg is not installed.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace h264test {

inline std::vector<cv::Mat> roundTrip(const std::vector<cv::Mat>& frames, const std::string& name) {
  if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) return {};
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kor_h264_" + name);
  // Leftovers under the same name could be taken for this run's frames, so calls running at once
  // need different names.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (size_t i = 0; i < frames.size(); ++i) cv::imwrite((dir / ("in" + std::to_string(i) + ".png")).string(), frames[i]);
  const std::string d = dir.string();
  // ffmpeg numbers output images from 1 by default; -start_number 0 makes out0.png the partner of
  // in0.png.
  const std::string command = "ffmpeg -nostdin -loglevel error -y -i " + d + "/in%d.png" +
                              " -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p " + d + "/out.mp4" +
                              " && ffmpeg -nostdin -loglevel error -y -i " + d + "/out.mp4 -start_number 0 " + d +
                              "/out%d.png";
  std::vector<cv::Mat> decoded;
  if (std::system(command.c_str()) == 0) {
    for (size_t i = 0; i < frames.size(); ++i) {
      cv::Mat f = cv::imread((dir / ("out" + std::to_string(i) + ".png")).string(), cv::IMREAD_COLOR);
      if (f.empty()) return {};
      decoded.push_back(f);
    }
  }
  std::filesystem::remove_all(dir);
  return decoded;
}

}  // namespace h264test

#pragma once

// Tone levels for the export engine's audio tests: the amplitude of one
// frequency in a window of samples (Goertzel), and decoded audio read back
// through the ffmpeg program.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kor_test/shell.h"

namespace kor_export_test {

// Amplitude of `hz` in samples [start, start + count) at `rate`; exact for
// windows of whole periods.
inline double ToneAmplitude(const std::vector<float>& samples, size_t start, size_t count, double hz,
                            int rate = 48000) {
  if (start + count > samples.size() || count == 0) return 0.0;
  const double w = 2.0 * M_PI * hz / rate;
  const double c = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double s0 = samples[start + i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

inline double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// The channels of `path` decoded by ffmpeg at 48 kHz (planar float);
// `filter` is an optional -af chain. Empty on failure.
inline std::vector<std::vector<float>> DecodeWithFfmpeg(const std::string& path, int channels,
                                                        const std::string& filter = "",
                                                        const std::string& input = "") {
  const std::string raw = path + ".f32";
  std::string command = "ffmpeg -v error -y " + (input.empty() ? "-i '" + path + "'" : input);
  if (!filter.empty()) command += " -af '" + filter + "'";
  command += " -f f32le -acodec pcm_f32le -ar 48000 -ac " + std::to_string(channels) + " '" + raw + "' 2>&1";
  int status = -1;
  kor_test::Shell(command, &status);
  std::vector<std::vector<float>> planes(channels);
  if (status != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> frame(channels);
  while (in.read(reinterpret_cast<char*>(frame.data()), sizeof(float) * channels)) {
    for (int c = 0; c < channels; ++c) planes[c].push_back(frame[c]);
  }
  std::remove(raw.c_str());
  return planes;
}

}  // namespace kor_export_test

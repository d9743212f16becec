#pragma once

// Helpers of the DNG tests: raw files from the generator in a scratch
// folder, LibRaw's view of a file, and the log lines of a call.

#include <gtest/gtest.h>
#include <libraw/libraw.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "generator/generator.h"
#include "generator/raw_shot.h"

namespace dng_test {

inline std::string ScratchDir() {
  static const std::string dir = [] {
    char name[] = "/tmp/zuv_dng_test_XXXXXX";
    return std::string(mkdtemp(name));
  }();
  return dir;
}

// A raw file written by the generator (kind raw-dng unless `scene`), and
// the same shot from the in-memory call.
struct RawFile {
  std::string path;
  korv::RawShot shot;
};

inline RawFile Generate(const std::string& name, korv::RawFileOptions raw, korv::Damage damage = korv::Damage::kNone,
                        bool scene = false, int height = 64) {
  korv::GeneratorOptions o;
  o.out = ScratchDir() + "/" + name;
  o.kind = scene ? korv::FileKind::kRawScene : korv::FileKind::kRawDng;
  o.height = height;
  o.seed = 11;
  o.damage = damage;
  o.truth = false;
  o.raw = raw;
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
  raw.shot.rig = !scene;
  raw.shot.height = height;
  raw.shot.seed = o.seed;
  raw.shot.camera_model = o.camera_model;
  return {o.out, korv::MakeRawShot(raw.shot)};
}

// LibRaw's raw_image (one channel) of a file.
inline cv::Mat LibRawImage(const std::string& path) {
  LibRaw raw;
  if (raw.open_file(path.c_str()) != LIBRAW_SUCCESS || raw.unpack() != LIBRAW_SUCCESS || !raw.imgdata.rawdata.raw_image) {
    return cv::Mat();
  }
  const auto& s = raw.imgdata.sizes;
  cv::Mat view(s.raw_height, s.raw_width, CV_16UC1, raw.imgdata.rawdata.raw_image, s.raw_pitch);
  return view.clone();
}

inline bool Same(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  if (a.empty()) return true;
  cv::Mat diff;
  cv::compare(a.reshape(1), b.reshape(1), diff, cv::CMP_NE);
  return cv::countNonZero(diff) == 0;
}

// Error lines (" E ") of the log while it lives.
class ErrorLines {
 public:
  ErrorLines() { testing::internal::CaptureStderr(); }
  std::vector<std::string> lines() {
    if (!done_) {
      std::string text = testing::internal::GetCapturedStderr();
      done_ = true;
      size_t at = 0;
      while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line.find(" E ") != std::string::npos) lines_.push_back(line);
        at = end + 1;
      }
    }
    return lines_;
  }
  ~ErrorLines() { lines(); }

 private:
  bool done_ = false;
  std::vector<std::string> lines_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dng_test

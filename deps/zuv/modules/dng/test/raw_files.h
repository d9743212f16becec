#pragma once

// Helpers of the DNG tests: raw files from the generator in a scratch
// folder, small DNGs written byte by byte, LibRaw's view of a file, and the
// log lines of a call.

#include <gtest/gtest.h>
#include <libraw/libraw.h>
#include <unistd.h>

#include <algorithm>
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

// One directory entry; `value` holds its bytes, which may be more or fewer
// than `count` says (a crafted Make running on into the bytes after it).
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> value;
};

inline Entry Ascii(uint16_t tag, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return {tag, 2, static_cast<uint32_t>(bytes.size()), bytes};
}

// A 32 x 32 8-bit CFA DNG written byte by byte, in either byte order, with
// the given entries besides (or in place of) the image's own.
inline std::vector<uint8_t> SmallDng(std::vector<Entry> extra, bool big_endian = false) {
  const auto u16 = [&](uint32_t v) {
    return big_endian ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)} : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
  };
  const auto u32 = [&](uint32_t v) {
    std::vector<uint8_t> b = u16(big_endian ? v >> 16 : v), c = u16(big_endian ? v : v >> 16);
    b.insert(b.end(), c.begin(), c.end());
    return b;
  };
  constexpr uint32_t kSide = 32;
  std::vector<Entry> entries = {
      {254, 4, 1, u32(0)},         {256, 4, 1, u32(kSide)},       {257, 4, 1, u32(kSide)},
      {258, 3, 1, u16(8)},         {259, 3, 1, u16(1)},           {262, 3, 1, u16(32803)},
      {273, 4, 1, u32(0)},         {277, 3, 1, u16(1)},           {278, 4, 1, u32(kSide)},
      {279, 4, 1, u32(kSide * kSide)}, {33421, 3, 2, u32(2 << 16 | 2)}, {33422, 1, 4, {0, 1, 1, 2}},
      {50706, 1, 4, {1, 4, 0, 0}},
  };
  for (const Entry& e : extra) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& own) { return own.tag == e.tag; }),
                  entries.end());
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

  std::vector<uint8_t> out = {uint8_t(big_endian ? 'M' : 'I'), uint8_t(big_endian ? 'M' : 'I')};
  const auto put = [&](const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); };
  put(u16(42));
  put(u32(8));
  put(u16(static_cast<uint32_t>(entries.size())));
  uint32_t data = static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4);
  std::vector<uint8_t> blobs;
  size_t strip_at = 0;
  for (const Entry& e : entries) {
    put(u16(e.tag));
    put(u16(e.type));
    put(u32(e.count));
    if (e.tag == 273) strip_at = out.size();
    const uint64_t unit = e.type == 3 ? 2 : e.type == 4 || e.type == 11 ? 4 : e.type == 5 || e.type == 12 ? 8 : 1;
    if (e.count * unit <= 4) {
      std::vector<uint8_t> inline_value = e.value;
      inline_value.resize(4, 0);
      put(inline_value);
    } else {
      put(u32(data + static_cast<uint32_t>(blobs.size())));
      blobs.insert(blobs.end(), e.value.begin(), e.value.end());
      if (blobs.size() % 2) blobs.push_back(0);
    }
  }
  put(u32(0));
  put(blobs);
  const std::vector<uint8_t> strip = u32(static_cast<uint32_t>(out.size()));
  std::copy(strip.begin(), strip.end(), out.begin() + strip_at);
  out.resize(out.size() + kSide * kSide, 0x40);
  return out;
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

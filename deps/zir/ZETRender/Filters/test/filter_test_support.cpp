/*
 * Builds RGBA test images, runs filters on them offscreen and measures how far the result is from
 * a reference. A typical test makes an image, uploads it as a texture, hands it to a filter,
 * renders into a pooled target, reads the pixels back and takes the largest channel difference.
 * References are either bytes or floats in 0..1, the latter quantised here before comparison. The
 * remaining helpers supply a decoded video frame, temporary folders, PNG files and captured log
 * output.
 */
#include "Filters/test/filter_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Util/TextureUtils.h"

namespace zetrender {
namespace test {

namespace {

// Clamps before rounding to nearest, as an 8-bit target stores a colour: 0.5 gives 127.5 and so
// 128, -0.25 gives 0 and 1.5 gives 255.
int ToByte(float v) { return int(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f)); }

}  // namespace

Rgba MakeImage(int width, int height) {
  Rgba image;
  image.width = width;
  image.height = height;
  // Widening to size_t first keeps the product from overflowing int. Rows are packed at 4 bytes a
  // pixel, and every channel starts at 0.
  image.px.assign(size_t(width) * height * 4, 0);
  return image;
}

Rgba Gradient(int width, int height, int seed) {
  Rgba image = MakeImage(width, height);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint8_t* p = image.at(x, y);
      // max(1, ...) avoids dividing by zero on images one pixel wide. The seed shifts the ramp,
      // which wraps: at width 32 and seed 1 the last column is (255 + 37) % 256 = 36.
      p[0] = uint8_t((x * 255 / std::max(1, width - 1) + seed * 37) % 256);
      p[1] = uint8_t((y * 255 / std::max(1, height - 1) + seed * 59) % 256);
      p[2] = uint8_t(((x + y) * 255 / std::max(1, width + height - 2) + seed * 83) % 256);
      // Stays within 56..255, so alpha varies but is never 0.
      p[3] = uint8_t(255 - ((x * 3 + y * 5 + seed * 17) % 200));
    }
  }
  return image;
}

Rgba Flat(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Rgba image = MakeImage(width, height);
  for (size_t i = 0; i < image.px.size(); i += 4) {
    image.px[i] = r;
    image.px[i + 1] = g;
    image.px[i + 2] = b;
    image.px[i + 3] = a;
  }
  return image;
}

// An unset variable or a failed decode yields a default Rgba instead of an error, so callers must
// check the width before using it.
Rgba FixtureFrame() {
  Rgba image;
  const char* path = std::getenv("KOR_FIXTURE_FOOTAGE");
  if (nullptr == path) return image;
  auto decoded = DecodeFirstVideoFrame(path);
  if (!decoded) return image;
  image.width = decoded->width;
  image.height = decoded->height;
  image.px = SwsToRgba(decoded.get());
  return image;
}

Oryol::Id Upload(RenderContext& rc, const Rgba& image) {
  Oryol::TextureSetup used;
  return CreateTextureWithRgbData(rc.gfx(), image.px.data(), image.width, image.height, FilterImageTextureHint(), used,
                                  true);
}

Rgba RenderFilter(RenderContext& rc, FilterObject& filter, int width, int height) {
  Oryol::RenderPassPool pool(rc.context(), 2);
  Oryol::PooledPass pass = pool.Obtain(width, height, true, false, Oryol::TextureWrapMode::ClampToEdge);
  filter.Render({0, 0, float(width), float(height)}, {&pass});
  Rgba out = MakeImage(width, height);
  out.px = ReadPass(rc.gfx(), pass.pass, width, height);
  // Released only after the read-back, since the pool may hand a released target out again.
  pool.Release(pass);
  rc.gfx()->CommitFrame();
  return out;
}

Vec4 SampleBilinear(const Rgba& image, float u, float v) {
  // Texel centres lie at half positions. With width 4 and u = 0.5, fx is 1.5, an equal mix of
  // texels 1 and 2.
  const float fx = u * image.width - 0.5f, fy = v * image.height - 0.5f;
  // floor, not truncation: u = 0 gives fx = -0.5, so x0 is -1 with weight 0.5, and clamping maps
  // both neighbours to texel 0.
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const float ax = fx - x0, ay = fy - y0;
  auto texel = [&](int x, int y, int c) {
    x = std::min(image.width - 1, std::max(0, x));
    y = std::min(image.height - 1, std::max(0, y));
    return image.at(x, y)[c] / 255.0f;
  };
  float out[4];
  for (int c = 0; c < 4; c++) {
    const float top = texel(x0, y0, c) * (1 - ax) + texel(x0 + 1, y0, c) * ax;
    const float bottom = texel(x0, y0 + 1, c) * (1 - ax) + texel(x0 + 1, y0 + 1, c) * ax;
    out[c] = top * (1 - ay) + bottom * ay;
  }
  return {out[0], out[1], out[2], out[3]};
}

void WritePng(const std::string& path, const Rgba& image) {
  cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.px.data()));
  cv::Mat bgra;
  // cv::imwrite takes colour in BGRA order, so red and blue are swapped first.
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  cv::imwrite(path, bgra);
}

std::string TempFolder(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("kor_filters_" + name + "_" + std::to_string(::getpid()));
  // Starts from an empty folder, which also means that a second call with the same name in one
  // process deletes the first call's files.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

int MaxDiff(const Rgba& a, const Rgba& b, unsigned channels) {
  int worst = 0;
  for (size_t i = 0; i < a.px.size() && i < b.px.size(); i++) {
    // Bit c of the mask selects channel c, so 7 compares colour and ignores alpha.
    if (!(channels & (1u << (i % 4)))) continue;
    worst = std::max(worst, std::abs(int(a.px[i]) - int(b.px[i])));
  }
  // Images of different byte size count as the largest possible difference, even if their common
  // part matches.
  if (a.px.size() != b.px.size()) worst = 255;
  return worst;
}

int MaxDiff(const Rgba& a, const std::vector<Vec4>& ref, unsigned channels) {
  if (a.px.size() != ref.size() * 4) return 255;
  int worst = 0;
  for (size_t i = 0; i < ref.size(); i++) {
    const float r[4] = {ref[i].r, ref[i].g, ref[i].b, ref[i].a};
    for (int c = 0; c < 4; c++) {
      if (!(channels & (1u << c))) continue;
      worst = std::max(worst, std::abs(int(a.px[i * 4 + c]) - ToByte(r[c])));
    }
  }
  return worst;
}

// Returns all of stdout followed by all of stderr, so the order of lines between the two streams
// is lost.
std::string CaptureLog(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
}

}  // namespace test
}  // namespace zetrender

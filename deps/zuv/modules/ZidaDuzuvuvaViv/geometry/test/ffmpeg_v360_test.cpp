// Checks the panorama maps against FFmpeg's v360 filter: the filter remaps a
// coordinate image (each pixel holds its own x and y) with nearest-neighbour
// sampling, so its output names the source pixel of every output pixel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/LayoutMaps.h"

namespace {

bool haveFfmpeg() { return std::system("command -v ffmpeg > /dev/null 2>&1") == 0; }

// Writes a W x H rgb24 image whose pixel (x, y) is (x, y, 0), runs the filter
// and returns the output (outW x outH rgb24), empty on failure.
std::vector<uint8_t> runV360(const std::string& tag, int W, int H, const std::string& filter, int outW, int outH) {
  const std::string in = "v360_" + tag + "_in.rgb", out = "v360_" + tag + "_out.rgb";
  std::vector<uint8_t> img(static_cast<size_t>(W) * H * 3, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      img[(static_cast<size_t>(y) * W + x) * 3] = static_cast<uint8_t>(x);
      img[(static_cast<size_t>(y) * W + x) * 3 + 1] = static_cast<uint8_t>(y);
    }
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
  const std::string cmd = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(W) + "x" +
                          std::to_string(H) + " -i " + in + " -vf " + filter + ",format=rgb24 -f rawvideo " + out;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(out, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(in.c_str());
  std::remove(out.c_str());
  if (data.size() != static_cast<size_t>(outW) * outH * 3) return {};
  return data;
}

// 16-bit version of runV360: pixel (x, y) of the W x H input is (x, y, 0) in
// rgb48le, so coordinates of full-size images survive.
std::vector<uint16_t> runV360Wide(const std::string& tag, int W, int H, const std::string& filter, int outW,
                                  int outH) {
  const std::string in = "v360_" + tag + "_in.rgb48", out = "v360_" + tag + "_out.rgb48";
  std::vector<uint16_t> img(static_cast<size_t>(W) * H * 3, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      img[(static_cast<size_t>(y) * W + x) * 3] = static_cast<uint16_t>(x);
      img[(static_cast<size_t>(y) * W + x) * 3 + 1] = static_cast<uint16_t>(y);
    }
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size() * 2);
  const std::string cmd = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb48le -s " + std::to_string(W) + "x" +
                          std::to_string(H) + " -i " + in + " -vf " + filter + ",format=rgb48le -f rawvideo " + out;
  const int rc = std::system(cmd.c_str());
  std::remove(in.c_str());
  if (rc != 0) return {};
  std::ifstream f(out, std::ios::binary);
  std::vector<uint16_t> data(static_cast<size_t>(outW) * outH * 3);
  f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * 2));
  const bool complete = f.gcount() == static_cast<std::streamsize>(data.size() * 2);
  std::remove(out.c_str());
  if (!complete) return {};
  return data;
}

// Lens rotation of the offset angles: Ry(rotY + 90) Rz(rotZ) Rx(rotX).
std::vector<float> lensRotation(float rotX, float rotY, float rotZ) {
  std::vector<float> R = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  kor::rotateY(rotY + 90.0f, R.data());
  kor::rotateZ(rotZ, R.data());
  kor::rotateX(rotX, R.data());
  return R;
}

}  // namespace

// An equidistant 190-degree pair (a lens type without a polynomial row) at
// full size maps like FFmpeg's dual fisheye once lens 0 takes the angles
// rotX 90, rotY 180 and lens 1 rotX 90, rotY 0. Our panorama pixel (x, y) is
// the direction at its top-left corner (theta = y pi / H), FFmpeg's at its
// centre: the centre of pixel (x, y) is the corner (2x + 1, 2y + 1) of a map
// twice the size, built here one row at a time.
TEST(FfmpegV360, DualFisheyeToEquirectAtFullSize) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  const int S = 1920, W = 2 * S, H = S;  // two S x S lenses side by side
  const int PW = 3840, PH = 1920;
  const auto ff = runV360Wide("full", W, H,
                              "v360=input=dfisheye:output=e:ih_fov=190:iv_fov=190:interp=near:w=" +
                                  std::to_string(PW) + ":h=" + std::to_string(PH),
                              PW, PH);
  ASSERT_FALSE(ff.empty()) << "ffmpeg failed";
  const std::vector<float> rotations[2] = {lensRotation(90, 180, 0), lensRotation(90, 0, 0)};
  // FFmpeg's lens centre is the corner between the middle pixels.
  const float cy = S * 0.5f - 0.5f, radius = S * 0.5f;
  int count[2] = {0, 0}, match[2] = {0, 0};
  std::vector<float> row(static_cast<size_t>(2 * PW) * 2);
  for (int lens = 0; lens < 2; ++lens) {
    const float cx = S * 0.5f - 0.5f + lens * S;
    for (int y = 0; y < PH; ++y) {
      kor::getFisheyeMap(row.data(), cx, cy, radius, W, H, W, H, 2 * PW, 2 * PH, 0, rotations[lens].data(), 0,
                         2 * y + 1, 2 * PW, 1, 190.0f, 0);
      for (int x = 0; x < PW; ++x) {
        const size_t i = static_cast<size_t>(y) * PW + x;
        const int fx = ff[3 * i], fy = ff[3 * i + 1];
        if ((fx >= S) != (lens == 1)) continue;  // FFmpeg took the other lens here
        const float u = row[2 * (2 * x + 1)], v = row[2 * (2 * x + 1) + 1];
        if (u == 0.0f && v == 0.0f) continue;  // outside our lens circle
        ++count[lens];
        if (std::fabs(u - fx) <= 1.0f && std::fabs(v - fy) <= 1.0f) ++match[lens];
      }
    }
  }
  for (int lens = 0; lens < 2; ++lens) {
    // each lens covers its half of the sphere
    EXPECT_GT(count[lens], PW * PH * 4 / 10) << "lens " << lens;
    std::printf("lens %d: %d of %d within 1 px of v360\n", lens, match[lens], count[lens]);
    EXPECT_GE(match[lens], count[lens] * 0.995) << "lens " << lens << ": " << match[lens] << " of " << count[lens];
  }
}

// Pixel mode samples panorama pixel corners: the pixel in the middle of a
// 3840 x 1920 panorama is the direction -X exactly, which an unturned
// equidistant lens (Ry(90)) sees at its centre, and row 0 is the +Z pole.
TEST(FfmpegV360, PanoramaPixelsAreCorners) {
  const int PW = 3840, PH = 1920;
  const std::vector<float> R = lensRotation(0, 0, 0);
  std::vector<float> map(static_cast<size_t>(PW) * 2);
  kor::getFisheyeMap(map.data(), 959.5f, 959.5f, 960.0f, 1920, 1920, 1920, 1920, PW, PH, 0, R.data(), 0, PH / 2, PW, 1,
                     190.0f, 0);
  EXPECT_NEAR(map[2 * (PW / 2)], 959.5f, 1e-3f);
  EXPECT_NEAR(map[2 * (PW / 2) + 1], 959.5f, 1e-3f);
  kor::getFisheyeMap(map.data(), 959.5f, 959.5f, 960.0f, 1920, 1920, 1920, 1920, PW, PH, 0, R.data(), 0, 0, PW, 1,
                     190.0f, 0);
  for (int x = 1; x < PW; ++x) {
    ASSERT_NEAR(map[2 * x], map[0], 1e-3f) << x;
    ASSERT_NEAR(map[2 * x + 1], map[1], 1e-3f) << x;
  }
}

TEST(FfmpegV360, EquirectToCube3x2) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  const int PW = 256, PH = 128, n = 64;
  const auto ff = runV360("c3x2", PW, PH, "v360=input=equirect:output=c3x2:interp=near:w=192:h=128", 3 * n, 2 * n);
  ASSERT_FALSE(ff.empty()) << "ffmpeg failed";
  std::unique_ptr<float[]> map(kor::createCubeLayoutEquirectMap(PW, PH, 3 * n, 2 * n, nullptr, 1));
  int count = 0, match = 0;
  for (int y = 0; y < 2 * n; ++y)
    for (int x = 0; x < 3 * n; ++x) {
      const int fi = y % n, fj = x % n;
      if (fi < 2 || fj < 2 || fi > n - 3 || fj > n - 3) continue;  // face edges
      const size_t i = static_cast<size_t>(y) * 3 * n + x;
      // FFmpeg samples face pixels at their centres, the layout map at their
      // top-left corners: read the map half a pixel on (inside the face).
      float e[2];
      kor::sampleBilinearWrap(map.get(), x + 0.5f, y + 0.5f, e, 3 * n, 2 * n, 2);
      if (std::fabs(e[0] - map[2 * i]) > 0.5f) continue;  // the azimuth seam
      const float u = e[0] * PW, v = e[1] * PH;
      if (v < 3 || v > PH - 3) continue;  // the poles
      ++count;
      const float du = std::remainder(u - 0.5f - ff[3 * i], static_cast<float>(PW));
      const float dv = v - 0.5f - ff[3 * i + 1];
      if (std::fabs(du) <= 1.0f && std::fabs(dv) <= 1.0f) ++match;
    }
  ASSERT_GT(count, 10000);
  EXPECT_GE(match, count * 0.99) << match << " of " << count;
}

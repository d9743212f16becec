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

// The 24 rotations that take axes to axes.
std::vector<std::vector<float>> axisRotations() {
  std::vector<std::vector<float>> out;
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& p : perms)
    for (int s = 0; s < 8; ++s) {
      std::vector<float> R(9, 0.0f);
      for (int r = 0; r < 3; ++r) R[3 * r + p[r]] = (s >> r & 1) ? -1.0f : 1.0f;
      const float det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) +
                        R[2] * (R[3] * R[7] - R[4] * R[6]);
      if (det > 0) out.push_back(R);
    }
  return out;
}

}  // namespace

// An equidistant lens (a type without a polynomial row) with an explicit
// field of view maps like FFmpeg's dual fisheye, away from the rim and the
// seam between the lenses.
TEST(FfmpegV360, DualFisheyeToEquirect) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  const int S = 128, W = 2 * S, H = S;  // input: two S x S lens images side by side
  const int PW = 256, PH = 128;         // panorama
  for (float fov : {180.0f, 200.0f}) {
    const std::string f = std::to_string(static_cast<int>(fov));
    const auto ff = runV360("df" + f, W, H,
                            "v360=input=dfisheye:output=equirect:ih_fov=" + f + ":iv_fov=" + f +
                                ":interp=near:w=" + std::to_string(PW) + ":h=" + std::to_string(PH),
                            PW, PH);
    ASSERT_FALSE(ff.empty()) << "ffmpeg failed";
    const float margin = 0.85f * std::min(fov * 0.5f, 90.0f);  // away from the rim and the seam
    for (int lens = 0; lens < 2; ++lens) {
      // FFmpeg's lens centre is the corner between the middle pixels
      const float cx = S * 0.5f - 0.5f + lens * S, cy = S * 0.5f - 0.5f, radius = S * 0.5f;
      int bestMatch = -1, bestCount = 0;
      for (const auto& R : axisRotations()) {
        std::unique_ptr<float[]> map(
            kor::createFisheyeMap(cx, cy, radius, W, H, W, H, PW, PH, 0, R.data(), 0, 0, 0, 0, fov, 0));
        int count = 0, match = 0;
        for (int y = 0; y < PH; ++y)
          for (int x = 0; x < PW; ++x) {
            const double th = y * M_PI / PH, ph = 2 * M_PI - x * 2 * M_PI / PW;
            const double d[3] = {std::cos(ph) * std::sin(th), std::sin(ph) * std::sin(th), std::cos(th)};
            const double vz = R[6] * d[0] + R[7] * d[1] + R[8] * d[2];
            if (std::acos(vz) * 180 / M_PI > margin) continue;
            const size_t i = static_cast<size_t>(y) * PW + x;
            ++count;
            // FFmpeg's output pixels sit at half-pixel centres of the panorama
            float e[2];
            kor::sampleBilinearWrap(map.get(), x + 0.5f, y + 0.5f, e, PW, PH, 2);
            const float du = e[0] - ff[3 * i], dv = e[1] - ff[3 * i + 1];
            if (std::fabs(du) <= 1.0f && std::fabs(dv) <= 1.0f) ++match;
          }
        if (match > bestMatch) {
          bestMatch = match;
          bestCount = count;
        }
      }
      ASSERT_GT(bestCount, 1000);
      EXPECT_GE(bestMatch, bestCount * 0.99) << "fov " << fov << " lens " << lens << ": " << bestMatch << " of "
                                             << bestCount;
    }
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

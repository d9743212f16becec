#include "staple/fhog.h"
#include "staple/private/fhog_steps.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kCell = 4;
constexpr float kClip = 0.2f;

// A plain double-precision FHOG: exact square root, division and arc cosine,
// the same bins, interpolation, normalisation and truncation. Returns the 31
// feature planes as a hb x wb x 31 matrix.
cv::Mat referenceFhog(const cv::Mat& image, int cell) {
  const int h = image.rows, w = image.cols, hb = h / cell, wb = w / cell;
  auto value = [&](int p, int y, int x) { return double(image.at<cv::Vec3b>(y, x)[2 - p]); };
  cv::Mat1d mag(h, w), ori(h, w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double bx = 0, by = 0, bs = -1;
      for (int p = 0; p < 3; ++p) {
        const int xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
        const int yu = std::max(y - 1, 0), yd = std::min(y + 1, h - 1);
        const double gx = (value(p, y, xr) - value(p, y, xl)) / (xr - xl);
        const double gy = (value(p, yd, x) - value(p, yu, x)) / (yd - yu);
        if (gx * gx + gy * gy > bs) bx = gx, by = gy, bs = gx * gx + gy * gy;
      }
      const double m = std::sqrt(bs);
      mag(y, x) = m;
      const double a = m > 0 ? std::acos(std::clamp(bx / m, -1.0, 1.0)) : M_PI / 2;
      ori(y, x) = by < 0 ? 2 * M_PI - a : a;
    }
  }
  const int nb = hb * wb;
  auto at = [&](int x, int y) { return x * hb + y; };
  std::vector<double> r1(18 * nb, 0.0);
  for (int x = 0; x < wb * cell; ++x) {
    for (int y = 0; y < hb * cell; ++y) {
      int k = int(std::floor(ori(y, x) * 18 / (2 * M_PI) + 0.5)) % 18;
      const double m = mag(y, x) / cell / cell;
      const double xb = (x + 0.5) / cell - 0.5, yb = (y + 0.5) / cell - 0.5;
      const int x0 = int(std::floor(xb)), y0 = int(std::floor(yb));
      const double dx = xb - x0, dy = yb - y0;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
          const int cx = x0 + i, cy = y0 + j;
          if (cx < 0 || cy < 0 || cx >= wb || cy >= hb) continue;
          r1[k * nb + at(cx, cy)] += m * (i ? dx : 1 - dx) * (j ? dy : 1 - dy);
        }
    }
  }
  for (int k = 0; k < 18; ++k)
    for (int x = 0; x < wb; ++x)
      for (int y = 0; y < hb; ++y) {
        const int edges = (x == 0) + (y == 0) + (x == wb - 1) + (y == hb - 1);
        r1[k * nb + at(x, y)] *= std::pow(8.0 / 7.0, edges);
      }
  std::vector<double> r2(9 * nb), energy(nb, 0.0);
  for (int k = 0; k < 9; ++k)
    for (int i = 0; i < nb; ++i) {
      r2[k * nb + i] = r1[k * nb + i] + r1[(k + 9) * nb + i];
      energy[i] += r2[k * nb + i] * r2[k * nb + i];
    }
  const double eps = 1e-4 / (4.0 * std::pow(cell, 4));
  auto block = [&](int bx, int by) {
    bx = std::clamp(bx, 0, wb - 2), by = std::clamp(by, 0, hb - 2);
    return 1 / std::sqrt(energy[at(bx, by)] + energy[at(bx + 1, by)] + energy[at(bx, by + 1)] +
                         energy[at(bx + 1, by + 1)] + eps);
  };
  cv::Mat out(hb, wb, CV_64FC(31), cv::Scalar::all(0));
  for (int x = 0; x < wb; ++x)
    for (int y = 0; y < hb; ++y) {
      const double n[4] = {block(x, y), block(x, y - 1), block(x - 1, y), block(x - 1, y - 1)};
      double* f = out.ptr<double>(y) + 31 * x;
      for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 18; ++k) {
          const double t = std::min(r1[k * nb + at(x, y)] * n[c], double(kClip));
          f[k] += 0.5 * t;
          f[27 + c] += 0.2357 * t;
        }
        for (int k = 0; k < 9; ++k) f[18 + k] += 0.5 * std::min(r2[k * nb + at(x, y)] * n[c], double(kClip));
      }
    }
  return out;
}

// Channel `c` of a multi-channel float map at (y, x).
float channel(const cv::Mat& map, int y, int x, int c) { return map.ptr<float>(y)[x * map.channels() + c]; }

// A smooth generated patch: a lit sphere-like cap, stripes and a dark bar.
cv::Mat generatedPatch(int rows, int cols) {
  cv::Mat patch(rows, cols, CV_8UC3, cv::Scalar(128, 128, 128));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      patch.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(100 + 60 * std::sin(x * 0.21)),
                                            static_cast<uchar>(128 + 50 * std::cos(y * 0.17 + x * 0.05)), 90);
  cv::circle(patch, {cols / 2, rows / 2}, std::min(rows, cols) / 3, cv::Scalar(30, 40, 220), cv::FILLED, cv::LINE_AA);
  cv::rectangle(patch, cv::Rect(cols / 5, rows / 6, cols / 7, rows / 2), cv::Scalar(10, 200, 10), cv::FILLED);
  cv::GaussianBlur(patch, patch, cv::Size(0, 0), 1.2);
  return patch;
}

// Worst difference from the reference and the share of values off by more than 1e-3.
struct Agreement {
  double worst = 0, looseShare = 0;
};

Agreement compareWithReference(const cv::Mat& patch) {
  const cv::Mat reference = referenceFhog(patch, kCell);
  cv::Mat map28, map31;
  bva::fhogMap28(map28, patch, kCell, 9, kClip);
  bva::fhogMap31(map31, patch, kCell, 9, kClip);
  EXPECT_EQ(map31.type(), CV_32FC(31));
  EXPECT_EQ(map28.type(), CV_32FC(28));
  EXPECT_EQ(map31.size(), reference.size());
  EXPECT_EQ(map28.size(), reference.size());
  Agreement agreement;
  if (map31.size() != reference.size() || map28.size() != reference.size()) return {1e9, 1};
  size_t values = 0, loose = 0;
  for (int y = 0; y < map31.rows; ++y)
    for (int x = 0; x < map31.cols; ++x) {
      EXPECT_EQ(channel(map28, y, x, 0), 0.0f);
      for (int c = 0; c < 31; ++c) {
        const double error = std::abs(channel(map31, y, x, c) - reference.ptr<double>(y)[31 * x + c]);
        agreement.worst = std::max(agreement.worst, error);
        loose += error > 1e-3;
        ++values;
        if (c < 27) {
          EXPECT_EQ(channel(map28, y, x, c + 1), channel(map31, y, x, c));
        }
      }
    }
  agreement.looseShare = double(loose) / values;
  return agreement;
}

TEST(Fhog, MatchesAPlainDoublePrecisionComputation) {
  for (const cv::Size size : {cv::Size(178, 127), cv::Size(37, 41), cv::Size(64, 48)}) {
    const Agreement a = compareWithReference(generatedPatch(size.height, size.width));
    EXPECT_LE(a.looseShare, 1e-3) << size;
    EXPECT_LE(a.worst, 0.02) << size;
  }
}

TEST(Fhog, MatchesTheReferenceOnNoise) {
  // The arc-cosine table holds the cosine in steps of 1e-4, which moves a
  // direction by up to about 0.03 degrees at the bin boundaries nearest the
  // axes; noise has so many strong gradients that about a hundredth of its
  // pixels sit that close to a boundary and land in the neighbouring bin,
  // each moving a few channels of its cells by up to the truncation value.
  // Everything else agrees closely.
  cv::RNG rng(7);
  for (const cv::Size size : {cv::Size(178, 127), cv::Size(37, 41)}) {
    cv::Mat patch(size, CV_8UC3);
    rng.fill(patch, cv::RNG::UNIFORM, 0, 256);
    const Agreement a = compareWithReference(patch);
    EXPECT_LE(a.looseShare, 0.03) << size;
    EXPECT_LE(a.worst, kClip) << size;
  }
}

TEST(Fhog, UniformImageLeavesOnlyTheUpwardBinAndEnergy) {
  const cv::Mat patch(32, 24, CV_8UC3, cv::Scalar(90, 90, 90));
  cv::Mat map;
  bva::fhogMap31(map, patch, kCell, 9, kClip);
  ASSERT_EQ(map.size(), cv::Size(6, 8));
  for (int y = 0; y < map.rows; ++y)
    for (int x = 0; x < map.cols; ++x)
      for (int c = 0; c < 31; ++c) {
        const float v = channel(map, y, x, c);
        if (c == 5 || c == 23 || c >= 27) {
          EXPECT_GT(v, 0.0f) << c;
          EXPECT_LT(v, 1e-6f) << c;
        } else {
          EXPECT_EQ(v, 0.0f) << c;
        }
      }
}

TEST(Fhog, MapSizeIgnoresSpareRowsAndColumns) {
  cv::Mat patch(37, 41, CV_8UC3);
  cv::randu(patch, 0, 256);
  cv::Mat map;
  bva::fhogMap31(map, patch, kCell, 9, kClip);
  EXPECT_EQ(map.rows, 9);
  EXPECT_EQ(map.cols, 10);
}

TEST(Fhog, ImageUnderTwoCellsGivesAnEmptyMap) {
  for (const cv::Size size : {cv::Size(130, 3), cv::Size(7, 40), cv::Size(7, 7), cv::Size(0, 0)}) {
    cv::Mat patch(size, CV_8UC3, cv::Scalar(1, 2, 3)), map28(2, 2, CV_8UC1), map31(2, 2, CV_8UC1);
    bva::fhogMap28(map28, patch, kCell, 9, kClip);
    bva::fhogMap31(map31, patch, kCell, 9, kClip);
    EXPECT_TRUE(map28.empty()) << size;
    EXPECT_TRUE(map31.empty()) << size;
  }
}

// The one sensitive bin (and insensitive bin) holding weight over the map.
struct Ramp {
  cv::Vec3i slopeX, slopeY;  // per channel (B, G, R): value grows by slope per column / row
  int sensitive, insensitive;
};

TEST(Fhog, RampsFallInTheirOrientationBins) {
  const Ramp ramps[] = {
      {{0, 0, 3}, {0, 0, 0}, 0, 0},    // rising to the right
      {{0, 0, -3}, {0, 0, 0}, 9, 0},   // rising to the left
      {{0, 0, 0}, {0, 3, 0}, 5, 5},    // rising downwards: 90 degrees goes to the upper bin
      {{0, 0, 3}, {3, 0, 0}, 0, 0},    // red and blue equally strong: red's direction
      {{0, 0, 3}, {4, 0, 0}, 5, 5},    // blue stronger
      {{3, 0, 0}, {0, 0, 3}, 5, 5},    // blue rising right, red equally downwards: red's direction
  };
  for (size_t r = 0; r < std::size(ramps); ++r) {
    const Ramp& ramp = ramps[r];
    cv::Mat patch(24, 24, CV_8UC3);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x)
        for (int c = 0; c < 3; ++c)
          patch.at<cv::Vec3b>(y, x)[c] = static_cast<uchar>(
              100 + ramp.slopeX[c] * (ramp.slopeX[c] < 0 ? x - 23 : x) + ramp.slopeY[c] * y);
    cv::Mat map;
    bva::fhogMap31(map, patch, kCell, 9, kClip);
    const int expectedSensitive = ramp.sensitive, expectedInsensitive = ramp.insensitive;
    for (int y = 0; y < map.rows; ++y)
      for (int x = 0; x < map.cols; ++x)
        for (int c = 0; c < 27; ++c) {
          const bool expected = c == expectedSensitive || c == 18 + expectedInsensitive;
          EXPECT_EQ(channel(map, y, x, c) > 0, expected) << "ramp " << r << " channel " << c;
        }
  }
}

TEST(FhogSteps, BordersUseOneSidedDifferences) {
  // One plane, 3 rows x 5 columns, I = x^2 + 2 y^2 (column-major).
  const int h = 3, w = 5;
  std::vector<float> plane(h * w), magnitude(h * w), orientation(h * w);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) plane[x * h + y] = float(x * x + 2 * y * y);
  bva::gradientMagnitudeOrientation(plane.data(), magnitude.data(), orientation.data(), h, w, 1);
  const double gx[] = {1, 2, 4, 6, 7};  // one-sided at both ends, half the central difference inside
  const double gy[] = {2, 4, 6};
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const double m = std::hypot(gx[x], gy[y]);
      EXPECT_NEAR(magnitude[x * h + y], m, m * 1e-3) << x << "," << y;
      EXPECT_NEAR(orientation[x * h + y], std::atan2(gy[y], gx[x]), 2e-3) << x << "," << y;
    }
}

// The gradient step one pixel at a time in plain single precision: the
// strongest plane's differences, the correctly rounded square root and
// division, the table index truncated. Every operation is IEEE-exact, so
// these bits are the same on every x86-64 processor.
void plainMagnitudeOrientation(const std::vector<float>& image, int h, int w, int planes,
                               std::vector<float>& magnitude, std::vector<float>& orientation) {
  const float* table = bva::arccosLookup();
  magnitude.assign(size_t(h) * w, 0.0f);
  orientation.assign(size_t(h) * w, 0.0f);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      float bx = 0, by = 0, bs = 0;
      for (int p = 0; p < planes; ++p) {
        auto at = [&](int yy, int xx) { return image[(size_t(p) * w + xx) * h + yy]; };
        const float gx = x == 0 ? at(y, 1) - at(y, 0)
                         : x == w - 1 ? at(y, w - 1) - at(y, w - 2)
                                      : (at(y, x + 1) - at(y, x - 1)) * 0.5f;
        const float gy = y == 0 ? at(1, x) - at(0, x)
                         : y == h - 1 ? at(h - 1, x) - at(h - 2, x)
                                      : (at(y + 1, x) - at(y - 1, x)) * 0.5f;
        const float s = gx * gx + gy * gy;
        if (p == 0 || s > bs) bx = gx, by = gy, bs = s;
      }
      const float m = std::max(std::sqrt(bs), 1e-10f);
      const float r = 1.0f / m;
      float c = bx * r * 10000.0f;
      if (std::signbit(by)) c = -c;
      magnitude[size_t(x) * h + y] = m;
      orientation[size_t(x) * h + y] = table[int(c)] + (by < 0 ? 3.14159265f : 0.0f);
    }
}

TEST(FhogSteps, GradientsAreTheBitsOfAPlainComputation) {
  // Noise (strong gradients in every direction, many near bin boundaries)
  // and a smooth patch, at heights that are and are not whole vectors.
  cv::RNG rng(11);
  for (const cv::Size size : {cv::Size(178, 127), cv::Size(37, 41), cv::Size(24, 32)}) {
    for (int kind = 0; kind < 2; ++kind) {
      cv::Mat patch(size, CV_8UC3);
      if (kind == 0) rng.fill(patch, cv::RNG::UNIFORM, 0, 256);
      else patch = generatedPatch(size.height, size.width);
      const int h = size.height, w = size.width;
      std::vector<float> planes(3 * size_t(h) * w);
      for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
          for (int p = 0; p < 3; ++p) planes[(size_t(p) * w + x) * h + y] = patch.at<cv::Vec3b>(y, x)[2 - p];
      std::vector<float> magnitude(size_t(h) * w), orientation(size_t(h) * w), plainM, plainO;
      bva::gradientMagnitudeOrientation(planes.data(), magnitude.data(), orientation.data(), h, w, 3);
      plainMagnitudeOrientation(planes, h, w, 3, plainM, plainO);
      size_t differ = 0;
      for (size_t i = 0; i < magnitude.size(); ++i)
        differ += std::memcmp(&magnitude[i], &plainM[i], 4) != 0 || std::memcmp(&orientation[i], &plainO[i], 4) != 0;
      EXPECT_EQ(differ, 0u) << size << (kind == 0 ? " noise" : " smooth");
    }
  }
}

TEST(FhogSteps, BorderCellsAreCompensatedByEightSevenths) {
  // Cell size 1, unit magnitude, direction 0: every cell's weight lands in bin 0.
  const int h = 4, w = 5;
  std::vector<float> magnitude(h * w, 1.0f), orientation(h * w, 0.0f), histogram(18 * h * w + 2, 0.0f);
  bva::orientationHistograms(magnitude.data(), orientation.data(), histogram.data(), h, w, 1, 18);
  const float k = 8.0f / 7.0f;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      const int edges = (x == 0 || x == w - 1) + (y == 0 || y == h - 1);
      EXPECT_FLOAT_EQ(histogram[x * h + y], edges == 2 ? k * k : edges == 1 ? k : 1.0f) << x << "," << y;
    }
  for (size_t i = h * w; i < histogram.size(); ++i) EXPECT_EQ(histogram[i], 0.0f);
}

TEST(FhogSteps, ArcCosineTableEnds) {
  const float* table = bva::arccosLookup();
  EXPECT_FLOAT_EQ(table[0], float(M_PI / 2));
  EXPECT_FLOAT_EQ(table[5000], std::acos(0.5f));
  EXPECT_EQ(table[10000], 0.0f);
  EXPECT_EQ(table[10009], 0.0f);
  EXPECT_EQ(table[-10010], 3.1415915f);
  EXPECT_EQ(table[-10000], 3.1415915f);
  EXPECT_LT(table[-9000], 3.1415915f);
}

TEST(Fhog, ThreadsComputeEqualMaps) {
  const cv::Mat patch = generatedPatch(127, 178);
  cv::Mat serial;
  bva::fhogMap31(serial, patch, kCell, 9, kClip);
  std::vector<cv::Mat> maps(6);
  std::vector<std::thread> threads;
  for (cv::Mat& map : maps) threads.emplace_back([&patch, &map] { bva::fhogMap31(map, patch, kCell, 9, kClip); });
  for (std::thread& t : threads) t.join();
  for (const cv::Mat& map : maps) {
    ASSERT_EQ(map.size(), serial.size());
    EXPECT_EQ(cv::norm(map, serial, cv::NORM_INF), 0.0);
  }
}

}  // namespace

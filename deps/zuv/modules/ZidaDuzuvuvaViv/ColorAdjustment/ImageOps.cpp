/*
 * Converts images between a fisheye disc and its polar strip, builds masks and turns panorama
 * images. The conversions work backwards: the templates walk the output image, compute where each
 * pixel comes from and hand that position to a sampler chosen by the thin public wrappers. The map
 * builders use the same geometry but store the positions instead. discPixelToPolar and polarAngle
 * have to stay inverse to each other, or a trip from disc to polar and back would turn or mirror
 * the image.
 */
#include "ZidaDuzuvuvaViv/ColorAdjustment/ImageOps.h"

#include <algorithm>
#include <cmath>

#include "ZidaDuzuvuvaViv/ColorAdjustment/private/Turn.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace kor {

namespace {

const double kTwoPi = 2.0 * M_PI;

// Polar position of disc pixel (i, j) of a C x C disc whose radius `r0`
// spans the polar rows; false beyond `limit`.
bool discPixelToPolar(int i, int j, int C, double r0, double limit, int P, int Q, cv::Vec2f& out) {
  const double dx = j - (C - 1) / 2.0, dy = i - (C - 1) / 2.0;
  const double rho = std::sqrt(dx * dx + dy * dy);
  // The output is left untouched here; makeDiscToPolarMap depends on that for its (0, 0) entries.
  if (rho > limit) return false;
  // The angle is 0 straight below the centre. A pixel directly to the right gives -pi/2, lifted to
  // 3 pi/2, so column 0.75 P; polarAngle turns that column back into pi/2, whose sine of 1 points
  // right again.
  double alpha = std::atan2(-dx, dy);
  if (alpha < 0) alpha += kTwoPi;
  out = cv::Vec2f(static_cast<float>(alpha / kTwoPi * P), static_cast<float>(rho / r0 * (Q - 1)));
  return true;
}

// Angle of polar column j of K.
double polarAngle(int j, int K) { return kTwoPi - j * kTwoPi / K; }

// Row i of R as a fraction of the radius (a single row is the centre).
double polarFraction(int i, int R) { return R > 1 ? static_cast<double>(i) / (R - 1) : 0.0; }

template <typename Px, typename Sample>
void polarToDisc(const cv::Mat& polar, cv::Mat& disc, int type, double radiusScale, Sample sample) {
  const int C = polar.cols, P = polar.cols, Q = polar.rows;
  disc = cv::Mat::zeros(C, C, type);
  for (int i = 0; i < C; ++i) {
    auto* row = disc.ptr<Px>(i);
    for (int j = 0; j < C; ++j) {
      cv::Vec2f pos;
      if (discPixelToPolar(i, j, C, radiusScale, radiusScale, P, Q, pos)) sample(polar, pos, row[j], Px::channels);
    }
  }
}

template <typename Px, typename Sample>
void discToPolar(const cv::Mat& disc, cv::Mat& polar, Sample sample) {
  const int A = disc.cols, R = polar.rows, K = polar.cols;
  const double c = (A - 1) / 2.0;
  for (int i = 0; i < R; ++i) {
    auto* row = polar.ptr<Px>(i);
    // The outer row reaches A/2 from a centre at (A - 1)/2, half a pixel past the last column: up
    // to 1023.5 for A = 1024. The sampler has to cope with such positions.
    const double radius = A / 2.0 * polarFraction(i, R);
    for (int j = 0; j < K; ++j) {
      const double a = polarAngle(j, K);
      sample(disc, cv::Vec2f(static_cast<float>(std::sin(a) * radius + c), static_cast<float>(std::cos(a) * radius + c)),
             row[j]);
    }
  }
}

// S = a copy of the image; image(i, j) = S at the turned position of (j, i).
template <typename Px, typename Sample>
void rotateImage90(cv::Mat& image, const cv::Mat& directions, Sample sample) {
  float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  rotateY(90.0f, R);
  // The turned position can lie in rows already written, so reading needs an untouched copy.
  const cv::Mat S = image.clone();
  for (int i = 0; i < image.rows; ++i) {
    auto* row = image.ptr<Px>(i);
    for (int j = 0; j < image.cols; ++j) {
      const cv::Point2f p = rotatedPosition(cv::Point2f(static_cast<float>(j), static_cast<float>(i)), R, directions,
                                            image.cols, image.rows);
      sample(S, p, row[j]);
    }
  }
}

}  // namespace

void makeDiscMask(cv::Mat& mask) {
  mask.setTo(0);
  const int C = mask.cols, rows = std::min(C, mask.rows);
  // The limit is half a pixel more than the centre offset, so edge pixels count: with C = 4 the
  // centre is 1.5 and the limit 2, and just the four corners, at about 2.12, stay clear.
  const double c = (C - 1) / 2.0, limit = C / 2.0;
  for (int i = 0; i < rows; ++i) {
    auto* row = mask.ptr<uint8_t>(i);
    for (int j = 0; j < C; ++j) {
      if (std::hypot(i - c, j - c) <= limit) row[j] = 255;
    }
  }
}

void makeFullMask(cv::Mat& mask) { mask.setTo(255); }

void maskToFloat(const cv::Mat& reference, cv::Mat& out, const cv::Mat& mask) {
  out.create(reference.size(), CV_32F);
  for (int i = 0; i < reference.rows; ++i) {
    const auto* m = mask.ptr<uint8_t>(i);
    auto* o = out.ptr<float>(i);
    for (int j = 0; j < reference.cols; ++j) o[j] = m[j] != 0 ? 1.0f : 0.0f;
  }
}

cv::Mat alphaToMaskSerial(const cv::Mat& alpha) {
  cv::Mat mask(alpha.size(), CV_8U);
  for (int i = 0; i < alpha.rows; ++i) {
    const auto* a = alpha.ptr<float>(i);
    auto* m = mask.ptr<uint8_t>(i);
    // The comparison is made in double, so a stored 0.2f, which is slightly above 0.2, already
    // counts as set.
    for (int j = 0; j < alpha.cols; ++j) m[j] = static_cast<double>(a[j]) > 0.2 ? 255 : 0;
  }
  return mask;
}

cv::Rect positiveRunExtent(const cv::Mat& values) {
  const int C = values.cols;
  if (C == 0 || values.rows == 0) return cv::Rect(-1, 0, 0, values.rows);
  const float* v = values.ptr<float>(0);
  // Positive values at both ends form one run through the border. For 1 1 0 0 1 the last zero is
  // at 3 and two values lead, so x = 4 and the width is 5 + 2 - 4 = 3. Positive runs between other
  // zeros are ignored here.
  if (v[0] > 0 && v[C - 1] > 0) {
    int lastNonPositive = -1;
    for (int j = 0; j < C; ++j) {
      if (!(v[j] > 0)) lastNonPositive = j;
    }
    if (lastNonPositive < 0) return cv::Rect(0, 0, C, values.rows);
    int leading = 0;
    while (leading < C && v[leading] > 0) ++leading;
    const int x = lastNonPositive + 1;
    return cv::Rect(x, 0, C + leading - x, values.rows);
  }
  // Without a wrap the extent goes from the first to the last positive value, gaps included.
  int first = -1, last = -1;
  for (int j = 0; j < C; ++j) {
    if (v[j] > 0) {
      if (first < 0) first = j;
      last = j;
    }
  }
  if (first < 0) return cv::Rect(-1, 0, 0, values.rows);
  return cv::Rect(first, 0, last - first + 1, values.rows);
}

void keepFirstRunPerRow(cv::Mat& mask, int& start) {
  const int s0 = start, C = mask.cols;
  for (int i = 0; i < mask.rows; ++i) {
    auto* p = mask.ptr<uint8_t>(i);
    for (int j = 0; j < std::min(start, C); ++j) p[j] = 0;
    enum { kBefore, kInside, kAfter } state = kBefore;
    // Each row is scanned from s0 again, but the columns before start are already zero, so a run
    // can begin at most one column further left than the run found before it.
    for (int j = std::max(s0, 0); j < C - 1; ++j) {
      if (state == kBefore) {
        if (p[j] == 0 && p[j + 1] != 0) {
          start = j;
          state = kInside;
        } else {
          p[j] = 0;
        }
      } else if (state == kInside) {
        // The run's last pixel is cleared on the way out: with start at 0, the row 0 9 9 9 0 0
        // becomes 0 9 9 0 0 0.
        if (p[j] != 0 && p[j + 1] == 0) {
          p[j] = 0;
          state = kAfter;
        }
      } else {
        p[j] = 0;
      }
    }
  }
}

void makeDiscToPolarMap(cv::Mat& map, int polarWidth, int polarHeight) {
  map.setTo(0);
  const int C = map.cols;
  const double r0 = (C - 1) / 2.0;
  for (int i = 0; i < std::min(C, map.rows); ++i) {
    auto* row = map.ptr<cv::Vec2f>(i);
    for (int j = 0; j < C; ++j) discPixelToPolar(i, j, C, r0, r0, polarWidth, polarHeight, row[j]);
  }
}

void makePolarToDiscMap(cv::Mat& map, int discWidth, int discHeight) {
  map.setTo(0);
  const int R = map.rows, K = map.cols;
  // The radius comes from the width alone and the height just shifts the centre, so the circle
  // stays round in a non-square image.
  const double d = (discWidth - 1) / 2.0, cy = (discHeight - 1) / 2.0;
  for (int i = 0; i < R; ++i) {
    auto* row = map.ptr<cv::Vec2f>(i);
    const double radius = d * polarFraction(i, R);
    for (int j = 0; j < K; ++j) {
      const double a = polarAngle(j, K);
      row[j] = cv::Vec2f(static_cast<float>(std::sin(a) * radius + d), static_cast<float>(std::cos(a) * radius + cy));
    }
  }
}

void polarToDiscF32x2(const cv::Mat& polar, cv::Mat& disc) {
  polarToDisc<PixF32x2>(polar, disc, CV_32FC2, (polar.cols - 1) / 2.0, &sampleBilinearClampF32x2);
}

// Spreads the polar rows over C/2, the radius discToPolar uses, so the two undo each other up to
// sampling. The two-channel variant uses (C - 1)/2, as the map builders do.
void polarToDiscF32(const cv::Mat& polar, cv::Mat& disc) {
  polarToDisc<PixF32>(polar, disc, CV_32F, polar.cols / 2.0, &sampleBilinearClampF32);
}

void discToPolarF32(const cv::Mat& disc, cv::Mat& polar) {
  discToPolar<PixF32>(disc, polar,
                      [](const cv::Mat& src, const cv::Vec2f& p, PixF32& out) { sampleBilinearClampF32(src, p, out, 1); });
}

void discToPolarU8Max(const cv::Mat& disc, cv::Mat& polar) {
  discToPolar<uint8_t>(disc, polar, [](const cv::Mat& src, const cv::Vec2f& p, uint8_t& out) {
    sampleMaxNearest(src, cv::Point2f(p[0], p[1]), out);
  });
}

cv::Point2f rotatedPosition(cv::Point2f point, const float* R, const cv::Mat& directions, int width, int height) {
  PixF32x3 d;
  sampleBilinearWrapF32x3(directions, cv::Vec2f(point.x, point.y), d, 3);
  const cv::Vec2f p = turn::panoramaPosition(R, d, width, height);
  return cv::Point2f(p[0], p[1]);
}

void rotateImage90F32(cv::Mat& image, const cv::Mat& directions) {
  rotateImage90<PixF32>(image, directions, [](const cv::Mat& S, cv::Point2f p, PixF32& out) {
    sampleBilinearWrapYF32(S, cv::Vec2f(p.x, p.y), out, 1);
  });
}

void rotateImage90U8Max(cv::Mat& image, const cv::Mat& directions) {
  rotateImage90<uint8_t>(image, directions,
                         [](const cv::Mat& S, cv::Point2f p, uint8_t& out) { sampleMaxNearest(S, p, out); });
}

void rotateImage90F32x2(cv::Mat& image, const cv::Mat& directions) {
  rotateImage90<PixF32x2>(image, directions, [](const cv::Mat& S, cv::Point2f p, PixF32x2& out) {
    sampleBilinearWrapYF32x2(S, cv::Vec2f(p.x, p.y), out, 2);
  });
}

}  // namespace kor

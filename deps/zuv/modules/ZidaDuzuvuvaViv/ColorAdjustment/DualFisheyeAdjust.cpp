// Whole-image brightness and white-balance adjustment of a side-by-side
// dual-fisheye frame, measured on two seam strips (one per lens).

#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjustment.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/ColorAdjustment/private/Turn.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "llog/llog.h"

namespace kor {

namespace {

// Evens out brightness and colour between the two halves of a side-by-side fisheye frame by
// comparing what both lenses see along the seam. setOffsetAndSize reads the lens geometry and
// prepares a radial gain image and one strip map per lens; it has to succeed first, because adjust
// otherwise leaves the image unchanged. adjust works in place: it samples both strips from the
// lightness channel, lifts the darker half, then samples them again from the corrected colours and
// scales blue and red of the right half. solveGains, compensateRadialRamp and buildDirectionMap
// are separate steps that adjust does not call.
const float kTwoPiF = 6.2831855f;

// Runs both on threads of their own and joins them.
template <class A, class B>
void inParallel(A&& a, B&& b) {
  turn::perItem(2, [&](int k) { k == 0 ? a() : b(); });
}

// x of every entry (the unseen (0, 0) too) becomes 0.5 - x.
void mirrorX(cv::Mat& map, int bands) {
  turn::onThreads(map.rows, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      auto* p = map.ptr<cv::Vec2f>(i);
      // The left lens lies at x from 0 to 0.5 of the frame width, so this mirrors within that
      // half: 0.1 becomes 0.4. The map has to be normalised already.
      for (int j = 0; j < map.cols; ++j) p[j][0] = 0.5f - p[j][0];
    }
  });
}

// Multiplies the columns [from, to) of an 8-bit image by a per-channel
// factor, rounding half to even and saturating.
void scaleColumns(cv::Mat& image, int from, int to, const float* gains, int bands) {
  const int cn = image.channels();
  turn::onThreads(image.rows, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      uint8_t* p = image.ptr<uint8_t>(i);
      for (int j = from; j < to; ++j)
        for (int c = 0; c < cn; ++c) {
          uint8_t& v = p[j * cn + c];
          v = cv::saturate_cast<uint8_t>(static_cast<float>(v) * gains[c]);
        }
    }
  });
}

// a / b, or 1 when either is zero or the quotient is not finite.
double safeRatio(double a, double b) {
  const double r = a / b;
  return (a > 0 && b > 0 && std::isfinite(r)) ? r : 1.0;
}

}  // namespace

// Parses first and checks afterwards, so a refused call still replaces the lens fields. The zeroed
// source size is what makes adjust refuse to run until a later call succeeds.
void ColorAdjustment::setOffsetAndSize(const std::string& offset, int width, int height) {
  parseOffset(offset);
  srcWidth_ = width;
  srcHeight_ = height;
  stripMaps_.clear();
  panoLensMaps_.clear();
  if (lensCount_ < 2 || width <= 0 || height <= 0 || imageWidth_.size() < 2) {
    LOG(ERROR) << "dual-fisheye adjustment needs two lenses and an image size (lenses " << lensCount_ << ", size "
               << width << "x" << height << ")";
    srcWidth_ = srcHeight_ = 0;
    return;
  }
  inParallel(
      [&] {
        if (vignetteGain_.size() != cv::Size(width, height) || vignetteGain_.type() != CV_32F)
          vignetteGain_.create(height, width, CV_32F);
        buildVignetteGain(6);
      },
      [&] { buildStripMaps(); });
}

void ColorAdjustment::parseOffset(const std::string& offset) {
  OffsetParams params;
  params.setOffset(offset);
  params.getLensTypes(lensTypes_);
  params.getVersion(version_);
  params.getRotations(rotX_, rotY_, rotZ_);
  params.getLensCircles(centerX_, centerY_, radius_);
  params.getImageSizes(imageWidth_, imageHeight_);
  params.getLensCount(lensCount_);
}

void ColorAdjustment::buildVignetteGain(int bands) {
  const float sx = static_cast<float>(imageWidth_[0]) / static_cast<float>(srcWidth_);
  const float sy = static_cast<float>(imageHeight_[0]) / static_cast<float>(srcHeight_);
  turn::onThreads(srcHeight_, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      float* g = vignetteGain_.ptr<float>(i);
      for (int j = 0; j < srcWidth_; ++j) {
        const int lens = j < srcWidth_ / 2 ? 0 : 1;
        const float u = static_cast<float>(j) / sx - centerX_[lens];
        const float v = static_cast<float>(i) / sy - centerY_[lens];
        const float q = std::sqrt(u * u + v * v) / radius_[lens];
        // The gain is 1 below 0.7 of the lens radius and then doubles per further radius: at the
        // rim, q = 1, it is 2^0.3, about 1.23.
        g[j] = q >= 0.7f ? std::pow(2.0f, (q - 0.7f) * 1.0f) : 1.0f;
      }
    }
  });
}

void ColorAdjustment::buildStripMaps() {
  stripMaps_.assign(2, cv::Mat());
  panoLensMaps_.assign(2, cv::Mat());
  turn::perItem(2, [&](int lens) {
    stripMaps_[lens] = cv::Mat::zeros(stripHeight_, stripWidth_, CV_32FC2);
    cv::Mat& pano = panoLensMaps_[lens];
    pano = cv::Mat::zeros(panoHeight_, panoWidth_, CV_32FC2);
    float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    rotateY(rotY_[lens] + 90.0f, R);
    rotateZ(rotZ_[lens], R);
    rotateX(rotX_[lens], R);
    if (lens == 0) rotateZ(-180.0f, R);
    // In pixels, then divided by the image size: the remaps multiply
    // normalised points by the size (not the size less one).
    getFisheyeMap(pano.ptr<float>(), centerX_[lens], centerY_[lens], radius_[lens], imageWidth_[lens],
                  imageHeight_[lens], srcWidth_, srcHeight_, panoWidth_, panoHeight_, lensTypes_[lens], R, 0, 0, 0, 0,
                  0.0f, 0);
    pano = pano.mul(cv::Scalar(1.0 / srcWidth_, 1.0 / srcHeight_));
    // The flip has to follow the division by the image size, since it computes 0.5 - x in
    // fractions of the frame width.
    if (lens == 0 && version_ == 5) flipLeftMap(pano, 4);
    // The seam strip holds panorama positions and the panorama map holds normalised source
    // positions. Chaining them gives one map straight from strip pixel to source, so adjust can
    // sample a strip without building a panorama.
    cv::Mat strip = cv::Mat::zeros(stripHeight_, stripWidth_, CV_32FC2);
    buildSeamStrip(strip, lens, 6);
    composeMaps(strip.ptr<float>(), pano.ptr<float>(), stripMaps_[lens].ptr<float>(), stripWidth_, stripHeight_,
                panoWidth_, panoHeight_);
  });
}

void ColorAdjustment::flipLeftMap(cv::Mat& map, int bands) { mirrorX(map, bands); }

// Side 0 negates x and y of side 1's vector, which is a half turn about Z. With two lenses turnDeg
// is 0 for side 0 and -180 for side 1, and that cancels the half turn, so pixel (i, j) looks in
// the same direction in both strips. getStripMeans depends on this pixel-for-pixel match.
void ColorAdjustment::buildSeamStrip(cv::Mat& strip, int side, int bands) const {
  const float step = (stripLatMax_ - stripLatMin_) / static_cast<float>(stripHeight_ - 1);
  const float half = static_cast<float>(stripWidth_ - 1) * 0.5f;
  const float perRadian = 360.0f / step / kTwoPiF;
  const float n = static_cast<float>(std::max(lensCount_, 1));
  const float turnDeg = side == 0 ? -((180.0f - 360.0f / n) * 0.5f + side * 360.0f / n)
                                  : -(side * 360.0f / n - (180.0f - 360.0f / n) * 0.5f);
  float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  rotateZ(turnDeg, R);
  const int W = panoWidth_, H = panoHeight_;
  turn::onThreads(strip.rows, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const double lat = (i * step + stripLatMin_) * 3.141592653589793 / 180.0;
      const float s = static_cast<float>(std::sin(lat)), c = static_cast<float>(std::cos(lat));
      auto* out = strip.ptr<cv::Vec2f>(i);
      for (int j = 0; j < strip.cols; ++j) {
        const float d = side == 0 ? (half - j) / perRadian : (j - half) / perRadian;
        const float v[3] = {d, side == 0 ? -s : s, c};
        const float x = R[0] * v[0] + R[1] * v[1] + R[2] * v[2];
        const float y = R[3] * v[0] + R[4] * v[1] + R[5] * v[2];
        const float z = R[6] * v[0] + R[7] * v[1] + R[8] * v[2];
        const float g = std::sqrt(x * x + y * y + z * z);
        // atan2 lies within -pi to pi, so the sum stays positive and fmod brings it into 0 to 2
        // pi. Longitude runs against the angle, matching the column order in buildDirectionMap.
        const float lon = std::fmod(kTwoPiF - std::atan2(y / g, x / g) + 2.0f * kTwoPiF, kTwoPiF);
        const float zc = std::max(-1.0f, std::min(1.0f, z / g));
        out[j] = cv::Vec2f(lon * static_cast<float>(W - 1) / kTwoPiF,
                           static_cast<float>(std::acos(zc) * (H - 1) / M_PI));
      }
    }
  });
}

// Averages both strips over the same pixels, those whose largest channel difference stays below
// the threshold, so content that differs between the lenses does not sway the result. The strips
// must match in size and channels. If no pixel qualifies, both means stay zero, which adjust takes
// as having no ratio.
void ColorAdjustment::getStripMeans(const cv::Mat& A, const cv::Mat& B, cv::Scalar& mA, cv::Scalar& mB,
                                    double threshold) {
  mA = mB = cv::Scalar::all(0);
  const int cn = A.channels();
  long count = 0;
  for (int i = 0; i < A.rows; ++i) {
    const uint8_t* a = A.ptr<uint8_t>(i);
    const uint8_t* b = B.ptr<uint8_t>(i);
    for (int j = 0; j < A.cols; ++j) {
      int e = 0;
      for (int c = 0; c < cn; ++c) e = std::max(e, std::abs(a[j * cn + c] - b[j * cn + c]));
      if (e >= threshold) continue;
      for (int c = 0; c < cn; ++c) {
        mA[c] += a[j * cn + c];
        mB[c] += b[j * cn + c];
      }
      ++count;
    }
  }
  if (count > 0) {
    mA /= static_cast<double>(count);
    mB /= static_cast<double>(count);
  }
}

void ColorAdjustment::compensateVignette(cv::Mat& image, const cv::Mat& gain, int bands) {
  turn::onThreads(image.rows, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      uint8_t* p = image.ptr<uint8_t>(i);
      const float* g = gain.ptr<float>(i);
      for (int j = 0; j < image.cols; ++j) {
        const float v = p[j];
        // The brighter the pixel, the less of the gain it gets, which holds back clipping: with g
        // = 1.2, 100 becomes about 117 (factor 1.167) and 200 about 227 (factor 1.133).
        p[j] = cv::saturate_cast<uint8_t>(((1.0f - v / 600.0f) * (g[j] - 1.0f) + 1.0f) * v);
      }
    }
  });
}

void ColorAdjustment::mulCompensate(cv::Mat& image, const float gains[3], int bands) {
  scaleColumns(image, 0, image.cols, gains, bands);
}

void ColorAdjustment::adjust(cv::Mat& image) {
  if (srcWidth_ <= 0 || stripMaps_.size() != 2) {
    LOG(ERROR) << "adjust called before setOffsetAndSize: image unchanged";
    return;
  }
  if (image.type() != CV_8UC3 || image.cols != srcWidth_ || image.rows != srcHeight_) {
    LOG(ERROR) << "adjust expects an 8-bit BGR image of " << srcWidth_ << "x" << srcHeight_ << ", got "
               << image.cols << "x" << image.rows << " type " << image.type() << ": image unchanged";
    return;
  }
  const int64 start = cv::getTickCount();
  const int half = srcWidth_ / 2;

  cv::Mat lab;
  cv::cvtColor(image, lab, cv::COLOR_BGR2Lab);
  std::vector<cv::Mat> channels;
  cv::split(lab, channels);
  cv::Mat& L = channels[0];
  if (!lensTypes_.empty() && (lensTypes_[0] == 15 || lensTypes_[0] == 23)) compensateVignette(L, vignetteGain_, 6);

  const cv::Mat source = L;
  auto strips = [&](const cv::Mat& src, std::vector<cv::Mat>& out) {
    // parallelRemap gets a bare pointer and no row stride, so an image with padded rows has to be
    // copied into continuous memory first.
    const cv::Mat s = src.isContinuous() ? src : src.clone();
    out.assign(2, cv::Mat());
    turn::perItem(2, [&](int k) {
      out[k] = cv::Mat::zeros(stripHeight_, stripWidth_, CV_8UC(s.channels()));
      parallelRemap(s.ptr<uint8_t>(), out[k].ptr<uint8_t>(), stripMaps_[k].ptr<float>(), srcWidth_, srcHeight_,
                    stripWidth_, stripHeight_, s.channels(), 1);
    });
  };
  std::vector<cv::Mat> lStrips;
  strips(source, lStrips);
  cv::Scalar m0, m1;
  // The first pass drops just the pixels that differ by the full 255 and yields rough means. The
  // second allows the difference of those means plus 30: 100 and 120 give a limit of 50, so a
  // plain exposure offset is not mistaken for differing content.
  getStripMeans(lStrips[0], lStrips[1], m0, m1, 255);
  getStripMeans(lStrips[0], lStrips[1], m0, m1, std::trunc(std::abs(m1[0] - m0[0]) + 30));
  const double g = m1[0], h = m0[0];
  // A dark strip (or none counted) gives no brightness ratio.
  if (g > 0 && h > 0) {
    // The larger mean over the smaller is at least 1, so the darker half is raised and the
    // brighter one stays: g = 120 and h = 100 scale the left half by 1.2.
    const float factor = static_cast<float>(g > h ? g / h : h / g);
    const float gains[3] = {factor, factor, factor};
    if (g > h) {
      scaleColumns(L, 0, half, gains, 8);
    } else {
      scaleColumns(L, half, srcWidth_, gains, 8);
    }
  }
  cv::merge(channels, lab);
  // Size and type already match, so the result lands in the caller's own pixels. The colour strips
  // are taken afterwards so that they include the brightness change.
  cv::cvtColor(lab, image, cv::COLOR_Lab2BGR);

  std::vector<cv::Mat> cStrips;
  strips(image, cStrips);
  cv::Scalar c0, c1;
  getStripMeans(cStrips[0], cStrips[1], c0, c1, 30);
  // Blue and red are compared relative to green, so a remaining brightness difference cancels out:
  // blue over green of 1.1 on the left and 0.9 on the right gives the right half a gain of about
  // 1.22. A failed inner ratio counts as 1 and would let the other lens's ratio through alone,
  // hence the checks below on all four means.
  const float wb[3] = {static_cast<float>(safeRatio(safeRatio(c0[0], c0[1]), safeRatio(c1[0], c1[1]))), 1.0f,
                       static_cast<float>(safeRatio(safeRatio(c0[2], c0[1]), safeRatio(c1[2], c1[1])))};
  // A zero term anywhere keeps that channel's gain at 1.
  const float gainB = (c0[0] > 0 && c0[1] > 0 && c1[0] > 0 && c1[1] > 0) ? wb[0] : 1.0f;
  const float gainR = (c0[2] > 0 && c0[1] > 0 && c1[2] > 0 && c1[1] > 0) ? wb[2] : 1.0f;
  const float gains[3] = {gainB, 1.0f, gainR};
  cv::Mat right = image.colRange(half, srcWidth_);
  mulCompensate(right, gains, 8);

  LOG(INFO) << "adjustment time:" << static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency();
}

// Finds the gains that minimise alpha * (g0 * I01 - g1 * I10)^2 + beta * ((1 - g0)^2 + (1 -
// g1)^2), weighing equal means against gains near 1; setting both derivatives to zero gives the 2
// x 2 system. Means of 100 and 120 give about 1.058 and 0.930, which narrows the gap from 20 to
// about 6.
cv::Mat ColorAdjustment::solveGains(const cv::Mat& first, const cv::Mat& second) {
  auto meanIntensity = [](const cv::Mat& image) {
    if (image.channels() == 1) return cv::mean(image)[0];
    cv::Mat f, sq;
    image.convertTo(f, CV_64F);
    cv::Mat flat = f.reshape(1, static_cast<int>(f.total()));
    cv::reduce(flat.mul(flat), sq, 1, cv::REDUCE_SUM);
    cv::sqrt(sq, sq);
    return cv::mean(sq)[0];
  };
  const double N = static_cast<double>(first.rows) * first.cols;
  const double I01 = meanIntensity(first), I10 = meanIntensity(second);
  const double alpha = 0.01, beta = 100;
  cv::Mat A = (cv::Mat_<double>(2, 2) << 2 * beta * N + 2 * alpha * I01 * I01 * N, -2 * alpha * I01 * I10 * N,
               -2 * alpha * I10 * I01 * N, 2 * beta * N + 2 * alpha * I10 * I10 * N);
  cv::Mat b = (cv::Mat_<double>(2, 1) << 2 * beta * N, 2 * beta * N);
  cv::Mat gains;
  cv::solve(A, b, gains, cv::DECOMP_LU);
  return gains;
}

// The gain climbs in a straight line from 1 at 0.7 of the radius to the rim gain at q = 1, and on
// beyond it: a rim gain of 1.2 gives 1.1 at q = 0.85. The images are single-channel halves, and
// adding lens1.cols turns a right-half column into a full-frame one.
void ColorAdjustment::compensateRadialRamp(cv::Mat& lens0, cv::Mat& lens1, float rimGain0, float rimGain1) const {
  if (centerX_.size() < 2 || radius_.size() < 2) return;
  auto ramp = [](cv::Mat& image, float cx, float cy, float r, int dx, float gain) {
    for (int i = 0; i < image.rows; ++i) {
      uint8_t* p = image.ptr<uint8_t>(i);
      for (int j = 0; j < image.cols; ++j) {
        const float q = std::hypot(static_cast<float>(j + dx) - cx, static_cast<float>(i) - cy) / r;
        if (q > 0.7f) p[j] = cv::saturate_cast<uint8_t>(((gain - 1.0f) / 0.3f * (q - 0.7f) + 1.0f) * p[j]);
      }
    }
  };
  ramp(lens0, centerX_[0], centerY_[0], radius_[0], 0, rimGain0);
  ramp(lens1, centerX_[1], centerY_[1], radius_[1], lens1.cols, rimGain1);
}

void ColorAdjustment::buildDirectionMap(cv::Mat& directions, int bands) const {
  if (directions.size() != cv::Size(panoWidth_, panoHeight_) || directions.type() != CV_32FC3)
    directions.create(panoHeight_, panoWidth_, CV_32FC3);
  const int H = panoHeight_, W = panoWidth_;
  turn::onThreads(H, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const double theta = i * M_PI / (H - 1);
      auto* p = directions.ptr<cv::Vec3f>(i);
      for (int j = 0; j < W; ++j) {
        const double phi = kTwoPiF - j * kTwoPiF / (W - 1);
        p[j] = cv::Vec3f(static_cast<float>(std::cos(phi) * std::sin(theta)),
                         static_cast<float>(std::sin(phi) * std::sin(theta)), static_cast<float>(std::cos(theta)));
      }
    }
  });
}

}  // namespace kor

/*
 * Compares the colours of two lenses along their seam and turns the difference into per-pixel
 * gains or one tone curve per lens. setSphereMap builds the turn maps that setAlphas and setMaps
 * apply, so it has to run before them; they leave the overlap mask and the turned lens maps.
 * calculate samples both images through these inside the overlap, then hands over to the ramp or
 * the curve path by adjust type. The entries of bgrAlphas_ are views into bgrAlpha_, so gains must
 * be written in place to reach getResult.
 */
#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjustment.h"

#include <cmath>

#include "ZidaDuzuvuvaViv/ColorAdjustment/private/Turn.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "ZidaDuzuvuvaViv/common/BrightnessCurve.h"

namespace kor {

using turn::onThreads;
using turn::perItem;

void ColorAdjustment::setOffsetParams(const OffsetParams& params) {
  params.getLensCircles(centerX_, centerY_, radius_);
  params.getImageSizes(imageWidth_, imageHeight_);
}

void ColorAdjustment::setSphereMap(const cv::Mat& sphereMap) {
  panoWidth_ = sphereMap.cols;
  panoHeight_ = sphereMap.rows;
  sphereMap_ = sphereMap;
  // The turned alphas, masks and lens maps are derived from these, so a new sphere map needs
  // setAlphas and setMaps again.
  turn::buildTurnMaps(sphereMap_, forwardMap_, backwardMap_);
}

void ColorAdjustment::setAlphas(const std::vector<cv::Mat>& alphas) {
  for (const cv::Mat& a : alphas) alphas_.push_back(a);
  if (alphas.empty()) return;
  const int h = alphas[0].rows, w = alphas[0].cols, n = static_cast<int>(alphas.size());
  rotAlphas_.assign(static_cast<size_t>(n), cv::Mat());
  masks_.assign(static_cast<size_t>(n), cv::Mat());
  bgrAlphas_.assign(static_cast<size_t>(n), cv::Mat());
  cv::Mat stacked = cv::Mat::zeros(n * h, w, CV_8U);
  bgrAlpha_ = cv::Mat::zeros(n * h, w, CV_32FC3);
  perItem(n, [&](int k) {
    const size_t i = static_cast<size_t>(k);
    rotAlphas_[i] = cv::Mat::zeros(alphas[i].size(), CV_32F);
    remapWithWrap<PixF32>(alphas[i], rotAlphas_[i], forwardMap_, 2, 0, 8);
    // A view, not a copy: item k owns rows k * h to (k + 1) * h of the stacked buffers, so items
    // do not write over each other. This relies on all alphas having the size of the first.
    cv::Mat mask = stacked.rowRange(k * h, (k + 1) * h);
    onThreads(h, 8, [&](int begin, int end) {
      for (int r = begin; r < end; ++r) {
        const float* a = rotAlphas_[i].ptr<float>(r);
        uint8_t* m = mask.ptr<uint8_t>(r);
        for (int c = 0; c < w; ++c) m[c] = a[c] > 0.0f ? 255 : 0;
      }
    });
    masks_[i] = mask;
    bgrAlphas_[i] = bgrAlpha_.rowRange(k * h, (k + 1) * h);
  });
  overlapMask_ = cv::Mat();
  // Without exactly two alphas the overlap stays empty, and calculate then returns before
  // measuring.
  if (masks_.size() == 2) cv::bitwise_and(masks_[0], masks_[1], overlapMask_);
}

void ColorAdjustment::setMaps(const std::vector<cv::Mat>& maps) {
  lensMaps_ = maps;
  rotLensMaps_.assign(maps.size(), cv::Mat());
  perItem(static_cast<int>(maps.size()), [&](int k) {
    const size_t i = static_cast<size_t>(k);
    // Only the layout is turned. The stored values still point into the lens image, so
    // rotateOverlap gets from lens image to turned frame in a single remap.
    rotLensMaps_[i] = cv::Mat::zeros(maps[i].size(), maps[i].type());
    remapWithWrap<PixF32x2>(maps[i], rotLensMaps_[i], forwardMap_, 2, 0, 8);
  });
}

// Reads the panorama size, lens circles and lens maps at the time of the call, so setOffsetParams,
// setSphereMap and setMaps have to come first. Without circles or maps the gain stays at the
// neutral 1.
void ColorAdjustment::setRadialCompensation(bool on) {
  radialEnabled_ = on;
  if (!on) return;
  const int H = panoHeight_, W = panoWidth_;
  radialGain_ = cv::Mat::ones(2 * H, W, CV_32F);
  if (lensMaps_.size() < 2 || centerX_.size() < 2 || imageWidth_.empty()) return;
  const float iw = static_cast<float>(imageWidth_[0]), ih = static_cast<float>(imageHeight_[0]);
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      for (int k = 0; k < 2; ++k) {
        const cv::Vec2f m = lensMaps_[static_cast<size_t>(k)].at<cv::Vec2f>(r, c);
        const float dx = m[0] * iw - centerX_[static_cast<size_t>(k)];
        const float dy = m[1] * ih - centerY_[static_cast<size_t>(k)];
        // Distance from the lens centre as a fraction of the circle's radius. Beyond 0.9 the gain
        // grows linearly: q = 0.95 gives 1.05.
        const float q = std::sqrt(dx * dx + dy * dy) / radius_[static_cast<size_t>(k)];
        if (q > 0.9f) radialGain_.at<float>(k * H + r, c) += q - 0.9f;
      }
    }
  }
}

void ColorAdjustment::calculate(const std::vector<cv::Mat>& images) {
  // Returning here keeps the previous result, which is all zeros right after setAlphas.
  if (images.size() < 2 || masks_.size() < 2 || rotLensMaps_.size() < 2 || overlapMask_.empty()) return;
  if (adjustType_ == 1) {
    calculateGainRamps(images);
  } else if (adjustType_ == 2) {
    calculateToneCurves(images);
  }
}

std::vector<cv::Mat> ColorAdjustment::rotateOverlap(const std::vector<cv::Mat>& images) const {
  const int t = images[0].type();
  std::vector<cv::Mat> rot(2);
  perItem(2, [&](int k) {
    const size_t i = static_cast<size_t>(k);
    rot[i] = cv::Mat::zeros(rotLensMaps_[i].size(), t);
    // Leaves only this lens black. Later code reads both images with the type of the first, so a
    // differing one must not be passed on.
    if (images[i].type() != t) return;
    switch (t) {
      case CV_8UC3: remapWithWrapMasked<PixU8x3>(images[i], rot[i], rotLensMaps_[i], overlapMask_, 0, 1, 8); break;
      case CV_16UC1: remapWithWrapMasked<PixU16>(images[i], rot[i], rotLensMaps_[i], overlapMask_, 0, 1, 8); break;
      case CV_16UC3: remapWithWrapMasked<PixU16x3>(images[i], rot[i], rotLensMaps_[i], overlapMask_, 0, 1, 8); break;
      default: break;
    }
  });
  return rot;
}

namespace {

template <typename T, int CN>
void windowMeans(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M, cv::Scalar& mA, cv::Scalar& mB, int from,
                 int to, double threshold) {
  const int rows = A.rows;
  double count = 0;
  for (int r = from; r < to; ++r) {
    // The seam is a closed circle, so rows wrap: of 1024 rows, -5 becomes 1019 and 1030 becomes 6.
    // C++ keeps the sign of a negative remainder, hence the added rows and second modulo.
    const int o = ((r % rows) + rows) % rows;
    const T* a = A.ptr<T>(o);
    const T* b = B.ptr<T>(o);
    const uint8_t* m = M.ptr<uint8_t>(o);
    for (int x = 0; x < A.cols; ++x) {
      if (m[x] == 0) continue;
      double e = 0;
      for (int ch = 0; ch < CN; ++ch) e = std::max(e, std::fabs(double(a[x * CN + ch]) - double(b[x * CN + ch])));
      // A pixel counts for both lenses or for neither, so the two means describe the same points.
      // The limit is strict: a difference equal to the threshold is dropped.
      if (!(e < threshold)) continue;
      for (int ch = 0; ch < CN; ++ch) {
        mA[ch] += a[x * CN + ch];
        mB[ch] += b[x * CN + ch];
      }
      count += 1;
    }
  }
  // With no accepted pixel the zeros set by getWindowMeans remain, and calculateGainRamps reads
  // them as no measurement.
  if (count > 0) {
    mA /= count;
    mB /= count;
  }
}

}  // namespace

void ColorAdjustment::getWindowMeans(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M, cv::Scalar& mA,
                                     cv::Scalar& mB, int from, int to, double threshold) {
  mA = cv::Scalar::all(0);
  mB = cv::Scalar::all(0);
  switch (A.type()) {
    case CV_8UC1: windowMeans<uint8_t, 1>(A, B, M, mA, mB, from, to, threshold); break;
    case CV_8UC3: windowMeans<uint8_t, 3>(A, B, M, mA, mB, from, to, threshold); break;
    case CV_16UC1: windowMeans<uint16_t, 1>(A, B, M, mA, mB, from, to, threshold); break;
    case CV_16UC3: windowMeans<uint16_t, 3>(A, B, M, mA, mB, from, to, threshold); break;
    default: break;
  }
}

void ColorAdjustment::getMeans(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M, cv::Scalar& mA, cv::Scalar& mB,
                               double threshold) {
  if (A.depth() != CV_8U) {
    mA = cv::Scalar::all(0);
    mB = cv::Scalar::all(0);
    return;
  }
  getWindowMeans(A, B, M, mA, mB, 0, A.rows, threshold);
}

namespace {

template <typename T>
void pairsBelow(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M, std::vector<T>& listA, std::vector<T>& listB,
                int from, int to, double threshold) {
  using Traits = cv::DataType<T>;
  constexpr int CN = Traits::channels;
  using Channel = typename Traits::channel_type;
  // The row pointers below reinterpret raw memory, so a mismatched type or size must stop here
  // with an exception.
  CV_Assert(A.type() == cv::traits::Type<T>::value && B.type() == A.type() && B.size() == A.size() && M.size() == A.size());
  const int rows = A.rows;
  for (int r = from; r < to; ++r) {
    const int o = ((r % rows) + rows) % rows;
    const T* a = A.ptr<T>(o);
    const T* b = B.ptr<T>(o);
    const uint8_t* m = M.ptr<uint8_t>(o);
    for (int x = 0; x < A.cols; ++x) {
      if (m[x] == 0) continue;
      // Viewing a pixel as a run of channels lets one loop serve both the vector types and plain
      // uint16_t.
      const Channel* pa = reinterpret_cast<const Channel*>(&a[x]);
      const Channel* pb = reinterpret_cast<const Channel*>(&b[x]);
      int e = 0;
      for (int ch = 0; ch < CN; ++ch) e = std::max(e, std::abs(int(pa[ch]) - int(pb[ch])));
      if (e < threshold) {
        // Both lists grow together, so equal indices stay the same seam point seen by each lens.
        listA.push_back(a[x]);
        listB.push_back(b[x]);
      }
    }
  }
}

}  // namespace

void ColorAdjustment::collectPairs(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M,
                                   std::vector<cv::Vec3b>& listA, std::vector<cv::Vec3b>& listB, int from, int to,
                                   double threshold) {
  pairsBelow(A, B, M, listA, listB, from, to, threshold);
}

void ColorAdjustment::collectPairs(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M,
                                   std::vector<uint16_t>& listA, std::vector<uint16_t>& listB, int from, int to,
                                   double threshold) {
  pairsBelow(A, B, M, listA, listB, from, to, threshold);
}

void ColorAdjustment::collectPairs(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M,
                                   std::vector<cv::Vec3w>& listA, std::vector<cv::Vec3w>& listB, int from, int to,
                                   double threshold) {
  pairsBelow(A, B, M, listA, listB, from, to, threshold);
}

void ColorAdjustment::clampChannels(cv::Mat& image, float lo, float hi, int bands) {
  CV_Assert(image.type() == CV_32FC3);
  onThreads(image.rows, bands, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      float* p = image.ptr<float>(r);
      for (int k = 0; k < image.cols * 3; ++k) p[k] = p[k] > hi ? hi : (p[k] < lo ? lo : p[k]);
    }
  });
}

void ColorAdjustment::calculateGainRamps(const std::vector<cv::Mat>& images) {
  const int W = masks_[0].cols, H = masks_[1].rows;
  const int threads = static_cast<int>(images.size());
  const std::vector<cv::Mat> rot = rotateOverlap(images);
  const bool wide = images[0].depth() == CV_16U;
  const double hi = wide ? 10000 : 255, lo = wide ? 1000 : 30;
  // W = 1024 gives 25, a window of 50 seam columns around each position.
  const int half = (W / 20) / 2;
  // Transposed so that a seam column becomes a row, which is the direction getWindowMeans windows
  // over.
  cv::Mat A = rot[0].t(), B = rot[1].t(), M = overlapMask_.t();
  cv::Mat statsA(W, 1, CV_32FC3), statsB(W, 1, CV_32FC3);
  onThreads(W, threads, [&](int begin, int end) {
    for (int c = begin; c < end; ++c) {
      cv::Scalar mA, mB;
      // The first pass takes nearly every overlap pixel to find the typical difference d; the
      // second keeps only pixels that differ by less than d plus a margin, so strong mismatches do
      // not pull the means. For 8-bit images, d = 12.6 gives a threshold of 42.
      getWindowMeans(A, B, M, mA, mB, c - half, c + half, hi);
      double d = 0;
      for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::fabs(mA[ch] - mB[ch]));
      getWindowMeans(A, B, M, mA, mB, c - half, c + half, std::trunc(d + lo));
      statsA.at<cv::Vec3f>(c) = cv::Vec3f(float(mA[0]), float(mA[1]), float(mA[2]));
      statsB.at<cv::Vec3f>(c) = cv::Vec3f(float(mB[0]), float(mB[1]), float(mB[2]));
    }
  });
  for (cv::Mat& g : bgrAlphas_) g.setTo(cv::Scalar::all(1.0));
  // The ramp starts (1 - rampRatio_) / 2 of the height away from each lens's own edge: ratio 0.5
  // with H = 512 gives s = 4 and offset 128.
  const float s = 1.0f / ((1.0f - rampRatio_) * 0.5f);
  const float offset = static_cast<float>(H) / s;
  // A separate pass, because every column reads the statistics of ten neighbours on either side.
  onThreads(W, threads, [&](int begin, int end) {
    for (int c = begin; c < end; ++c) {
      float slopeA[3], slopeB[3];
      for (int ch = 0; ch < 3; ++ch) {
        // Averaging 21 wrapped columns keeps the gains from jumping along the seam. A column
        // without measurement adds 0 to both sums, which leaves the ratio of a to b to the
        // measured ones.
        double sa = 0, sb = 0;
        for (int j = -10; j <= 10; ++j) {
          const int row = (c + W + j) % W;
          sa += statsA.at<cv::Vec3f>(row)[ch];
          sb += statsB.at<cv::Vec3f>(row)[ch];
        }
        const float a = static_cast<float>(sa * (1.0 / 21)), b = static_cast<float>(sb * (1.0 / 21));
        // Where a lens measured nothing, both keep gain 1.
        if (!(a > 0.0f) || !(b > 0.0f)) {
          // Channels 1 and 2 of a single-channel image end here too, since their means are 0.
          slopeA[ch] = slopeB[ch] = 0.0f;
          continue;
        }
        const float avg = (a + b) * 0.5f;
        // At ratio 0.5 the ramp is H / 4 rows long at the seam, which the factor 4 / H turns into
        // 1. With a = 100 and b = 120 the average is 110, the gains there are about 1.091 and
        // 0.909, and both lenses meet near 109.1.
        slopeA[ch] = (1.0f - a / avg) * 4.0f * (1.0f / static_cast<float>(H));
        slopeB[ch] = (1.0f - b / avg) * 4.0f * (1.0f / static_cast<float>(H));
      }
      for (int k = 0; k < H; ++k) {
        // Lens 0 counts rows from the top and lens 1 from the bottom; before the ramp starts the
        // distance is 0 and the gain 1.
        const int dA = static_cast<int>(std::max(static_cast<float>(k) - offset, 0.0f));
        const int dB = static_cast<int>(std::max(static_cast<float>(H - k - 1) - offset, 0.0f));
        cv::Vec3f& ga = bgrAlphas_[0].at<cv::Vec3f>(k, c);
        cv::Vec3f& gb = bgrAlphas_[1].at<cv::Vec3f>(k, c);
        for (int ch = 0; ch < 3; ++ch) {
          // The ramp runs on past the seam to about three times its seam value, where a steep
          // negative slope would drop below 0 without the limit.
          ga[ch] = std::max(0.0f, 1.0f + static_cast<float>(dA) * slopeA[ch]);
          gb[ch] = std::max(0.0f, 1.0f + static_cast<float>(dB) * slopeB[ch]);
        }
      }
    }
  });
  for (cv::Mat& g : bgrAlphas_) {
    // The remap needs an unchanged source while it overwrites g, and g itself must stay the view
    // into bgrAlpha_.
    const cv::Mat copy = g.clone();
    remapWithWrap<PixF32x3>(copy, g, backwardMap_, 0, 0, 8);
  }
  // Applied after turning back, because radialGain_ is laid out in panorama coordinates. A size
  // mismatch, as after new alphas of another size, skips it.
  if (radialEnabled_ && radialGain_.size() == bgrAlpha_.size()) {
    for (int r = 0; r < bgrAlpha_.rows; ++r) {
      auto* p = bgrAlpha_.ptr<cv::Vec3f>(r);
      const float* g = radialGain_.ptr<float>(r);
      for (int c = 0; c < bgrAlpha_.cols; ++c) p[c] *= g[c];
    }
  }
}

void ColorAdjustment::calculateToneCurves(const std::vector<cv::Mat>& images) {
  const int W = masks_[0].cols;
  const std::vector<cv::Mat> rot = rotateOverlap(images);
  // For other types the curves of an earlier frame stay in place, as they do when the fit gives
  // fewer than two gains.
  if (images[0].type() != CV_8UC3) return;
  const cv::Mat A = rot[0].t(), B = rot[1].t(), M = overlapMask_.t();
  BrightnessSamples list0, list1;
  const int reach = W / 40;
  for (int c = 0; c < W; ++c) {
    cv::Scalar mA, mB;
    getWindowMeans(A, B, M, mA, mB, c - reach, c + reach, 255);
    double d = 0;
    for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::fabs(mA[ch] - mB[ch]));
    // Neighbouring windows overlap, so a pixel can enter the lists once per window that accepts
    // it: up to 50 times for W = 1024, where reach is 25.
    collectPairs(A, B, M, list0, list1, c - reach, c + reach, std::trunc(d + 30));
  }
  std::vector<double> gains;
  // The second argument is the first with the lenses swapped, so each lens's samples are paired
  // with the other's at the same seam points.
  fitBrightnessGains({list0, list1}, {list1, list0}, gains);
  if (gains.size() < 2) return;
  leftCurve_ = makeBrightnessCurveLut(gains[0]);
  rightCurve_ = makeBrightnessCurveLut(gains[1]);
}

}  // namespace kor

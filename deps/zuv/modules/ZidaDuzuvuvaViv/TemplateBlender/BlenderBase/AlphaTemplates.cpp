// Lens weights (alpha templates), lens coverage and the VR180 mask.

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/private/GatherTable.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "llog/llog.h"

namespace kor {

namespace {

// Lens types whose blend band narrows towards the nadir.
bool narrowsAtNadir(int lensType) {
  switch (lensType) {
    case 13: case 17: case 19: case 24: case 27: case 29: case 33: case 38: case 39: case 40:
      return true;
    default:
      return false;
  }
}

constexpr double kRadToDeg = 180.0 / M_PI;

// First row of Rz(angle).
cv::Vec3f zRotationRow(float angle) {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  rotateZ(angle, m);
  return cv::Vec3f(m[0], m[1], m[2]);
}

// Weight at theta degrees from the axis, g being half the blend band: 1 up to 90 - g, then linear
// down to 0 at 90 + g. With g = 5, 85 gives 1, 90 gives 0.5 and 95 gives 0. The negated test also
// sends a non-number to -1, and with g = 0 the division by 2g is not reached.
float weightOf(float theta, float g) {
  if (!(theta >= 0.0f && theta <= 90.0f + g)) return -1.0f;  // not in this lens's part
  if (theta <= 90.0f - g) return 1.0f;
  return 1.0f - (theta - (90.0f - g)) / (2.0f * g);
}

float bandAngle(const cv::Vec3f& s, const cv::Vec3f& axis) {
  return static_cast<float>(std::acos(-(s.dot(axis))) * kRadToDeg);
}

}  // namespace

void TemplateBlenderImpl::buildAlphaTemplates(int outputMode, float blendAngle) {
  const int W = mapWidth_, H = mapHeight_, N = circleNum_;
  // Lens type 33 gets a second template with a narrowed band. Each template stacks the N lenses
  // vertically, H rows apiece.
  const int n = (!lensTypes_.empty() && lensTypes_[0] == 33) ? 2 : 1;
  alphaTemplates_.assign(static_cast<size_t>(n), cv::Mat());
  alphaIndexes_.assign(static_cast<size_t>(n), cv::Mat());
  for (int t = 0; t < n; ++t) {
    alphaTemplates_[static_cast<size_t>(t)] = cv::Mat::zeros(N * H, W, CV_32F);
    alphaIndexes_[static_cast<size_t>(t)] = cv::Mat::zeros(H, W, CV_8U);
  }
  // Derives the right lens from the left one, so the left alpha must be complete first. Size and
  // type already match, so subtract writes through the view into tmpl. Mode 0 gives complements,
  // such as 0.3 left and 0.7 right; in the other modes both lenses end up with the complement, 0.7
  // and 0.7.
  auto applyRightRule = [&](cv::Mat& tmpl) {
    leftAlpha_ = tmpl(lensRects_[0]);
    if (lensRects_.size() >= 2) rightAlpha_ = tmpl(lensRects_[1]);
    if (outputMode == 0) {
      if (lensRects_.size() >= 2) {
        cv::subtract(1.0, leftAlpha_, rightAlpha_);
      } else {
        rightAlpha_ = 1.0 - leftAlpha_;  // an image of its own with one lens
      }
    } else if (lensRects_.size() >= 2) {
      cv::subtract(1.0, leftAlpha_, rightAlpha_);
      rightAlpha_.copyTo(leftAlpha_);
    }
  };
  // These headers share pixels with entry 0 of the two lists, so the calls below fill the stored
  // template itself. The index comes last because it is read off the finished weights.
  SphereAlpha_ = alphaTemplates_[0];
  sphereAlphaIndex_ = alphaIndexes_[0];
  leftAlpha_ = SphereAlpha_(lensRects_[0]);
  getLeftSphereAlpha(leftAlpha_, blendAngle, 1, 8);
  applyRightRule(SphereAlpha_);
  buildAlphaIndex(lensViews(SphereAlpha_), sphereAlphaIndex_, 6);
  if (n == 2) {
    cv::Mat& second = alphaTemplates_[1];
    leftAlpha_ = second(lensRects_[0]);
    // s is about 0.669, so the narrowing applies to heights z between -0.669 and 0.669. leftAlpha_
    // and rightAlpha_ are only working views here and are pointed back at template 0 afterwards.
    const float s = std::sin(0.7330383f);
    getLeftSphereAlpha2(leftAlpha_, blendAngle, specificAngle_, -s, s, 1, 8);
    applyRightRule(second);
    buildAlphaIndex(lensViews(second), alphaIndexes_[1], 6);
    leftAlpha_ = SphereAlpha_(lensRects_[0]);
    if (lensRects_.size() >= 2) rightAlpha_ = SphereAlpha_(lensRects_[1]);
  }
  // A build does not move the selected template index; the current template
  // is template 0 until selectLevel() is called again.
  invalidateGather();
}

void TemplateBlenderImpl::getLeftSphereAlpha(cv::Mat& alpha, float blendAngle, int lensIndex, int bands) {
  getLeftSphereAlpha2(alpha, blendAngle, -1.0f, 0.0f, 0.0f, lensIndex, bands);
}

// A negative specificAngle means no narrowed latitude band.
void TemplateBlenderImpl::getLeftSphereAlpha2(cv::Mat& alpha, float blendAngle, float specificAngle, float sZ,
                                              float eZ, int lensIndex, int bands) {
  const float g0 = blendAngle * 0.5f;
  // minBlendAngle_ outlives the call and can only shrink here, so gMin follows the narrowest band
  // built so far, not just this one.
  minBlendAngle_ = std::min(minBlendAngle_, g0);
  float gMin = g0;
  if (!lensTypes_.empty() && narrowsAtNadir(lensTypes_[0])) gMin = minBlendAngle_ * 0.5f;
  // rot0 serves phi from 180 to 360 and rot1 the other half turn. Two lenses give c = 180 and d =
  // 0, so both axes coincide; three give c = 120 and d = 30, which sets the axes 60 degrees apart.
  const float c = 360.0f / static_cast<float>(circleNum_);
  const float indexAngle = static_cast<float>(lensIndex) * c;
  const float d = (180.0f - c) * 0.5f;
  const cv::Vec3f rot0 = zRotationRow(d + indexAngle);
  const cv::Vec3f rot1 = zRotationRow(indexAngle - d);
  const bool narrowed = specificAngle >= 0.0f;
  const float p = specificAngle;
  // The outer tenth at either end of the narrowed band is a ramp. sZA and eZA are the half-widths
  // the nadir rule gives at the two ends, so the ramps meet the ordinary band without a step.
  const float sZ_ = static_cast<float>(sZ + 0.1 * (static_cast<double>(eZ) - sZ));
  const float eZ_ = static_cast<float>(eZ - 0.1 * (static_cast<double>(eZ) - sZ));
  const float sZA = sZ < 0.0f ? g0 + (g0 - gMin) * sZ : g0;
  const float eZA = eZ < 0.0f ? g0 + (g0 - gMin) * eZ : g0;
  const int H = std::min(alpha.rows, mapHeight_), W = std::min(alpha.cols, mapWidth_);
  detail::runRowBands(*pool_, H, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const auto* s = sphereMap_.ptr<cv::Vec3f>(i);
      float* out = alpha.ptr<float>(i);
      for (int j = 0; j < W; ++j) {
        const cv::Vec3f& v = s[j];
        // Adding 360 keeps the fmod argument positive. The cast to float can round a value just
        // under 360 up to 360, hence the closed upper end in the test below.
        const float phi = static_cast<float>(
            std::fmod(std::atan2(static_cast<double>(v[1]), static_cast<double>(v[0])) * kRadToDeg + 360.0 +
                          indexAngle,
                      360.0));
        float g = g0;
        // Slides from g0 at the horizon to gMin at z = -1: g0 = 5 and gMin = 2.5 give 3.75 at z =
        // -0.5.
        if (v[2] < 0.0f) g = g0 + (g0 - gMin) * v[2];
        if (phi >= 180.0f && phi <= 360.0f) {
          const float w = weightOf(bandAngle(v, rot0), g);
          // Pixels outside the lens are not written, so the caller has to pass an image that is
          // already zeroed.
          if (w >= 0.0f) out[j] = w;
        } else if (phi >= 0.0f && phi < 180.0f) {
          if (narrowed) {
            const float z = v[2];
            if (z > eZ_ && z < eZ && p < eZA) {
              // Linear from p at the inner edge to eZA at the outer one: p = 1 and eZA = 5 give 3
              // halfway.
              g = p + (eZA - p) * (z - eZ_) / (eZ - eZ_);
            } else if (z > sZ && z < sZ_ && p < sZA) {
              g = p + (sZA - p) * (sZ_ - z) / (sZ_ - sZ);
            } else if (z > sZ_ && z < eZ_) {
              g = std::min(g, p);
            }
          }
          const float w = weightOf(bandAngle(v, rot1), g);
          if (w >= 0.0f) out[j] = w;
        }
      }
    }
  });
  // A pole has no azimuth to choose a side by, so its row copies its neighbour. runRowBands has
  // waited for its bands, so the rows read here are final.
  if (H >= 2) {
    alpha.row(1).copyTo(alpha.row(0));
    alpha.row(H - 2).copyTo(alpha.row(H - 1));
  }
}

void TemplateBlenderImpl::buildAlphaIndex(const std::vector<cv::Mat>& alphas, cv::Mat& index, int bands) {
  if (alphas.empty()) return;
  const cv::Mat& first = alphas[0];
  if (index.rows != first.rows || index.cols != first.cols || index.type() != CV_8U) {
    index.create(first.rows, first.cols, CV_8U);
  }
  index.setTo(0);
  const size_t lenses = std::min<size_t>(alphas.size(), 8);
  detail::runRowBands(*pool_, index.rows, bands, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      uint8_t* out = index.ptr<uint8_t>(i);
      for (size_t l = 0; l < lenses; ++l) {
        const float* a = alphas[l].ptr<float>(i);
        for (int j = 0; j < index.cols; ++j) {
          // Bit l stands for lens l: a pixel where lenses 0 and 1 overlap holds 3. One byte has
          // room for eight lenses, hence the limit above.
          if (a[j] > 0.0f) out[j] = static_cast<uint8_t>(out[j] | (1u << l));
        }
      }
    }
  });
}

void TemplateBlenderImpl::getVR180MaskAlpha() {
  const int W = mapWidth_, H = mapHeight_;
  vr180Mask_ = cv::Mat::zeros(H, W, CV_32F);
  for (int i = 0; i < H; ++i) {
    const auto* s = sphereMap_.ptr<cv::Vec3f>(i);
    float* out = vr180Mask_.ptr<float>(i);
    for (int j = W / 4; j < (3 * W) / 4; ++j) {
      // t is the angle from the -x direction as a fraction of 90 degrees. The mask is 1 up to t =
      // 0.8 and then eases off: t = 0.9 gives e = 0.5 and S = 0.5, t = 0.95 gives about 0.09.
      const float t = static_cast<float>(2.0 * static_cast<double>(std::acos(-s[j][0])) / M_PI);
      const float e = t <= 0.8f ? 1.0f : 1.0f - (t - 0.8f) / 0.19999999f;
      const double S = e <= 0.5f ? 0.5 * std::pow(2.0 * e, 2.5) : 1.0 - 0.5 * std::pow(2.0 * (1.0 - e), 2.5);
      out[j] = static_cast<float>(S);
    }
  }
}

void TemplateBlenderImpl::setAlpha(cv::InputArrayOfArrays alphas) {
  std::vector<cv::Mat> images;
  if (alphas.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    alphas.getMatVector(images);
  } else if (alphas.kind() == cv::_InputArray::MAT) {
    images.push_back(alphas.getMat());
  }
  // Every image is checked before the first one is written, so a refused call cannot leave a
  // mixture of old and new alphas.
  bool ok = !SphereAlpha_.empty() && static_cast<int>(images.size()) >= circleNum_;
  for (int k = 0; ok && k < circleNum_; ++k) {
    const cv::Mat& m = images[static_cast<size_t>(k)];
    ok = !m.empty() && m.type() == CV_32FC1;
  }
  if (!ok) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::setAlpha" << " needs " << circleNum_
               << " single-channel float images; got " << images.size() << ", the old alphas are kept";
    return;
  }
  for (int k = 0; k < circleNum_; ++k) {
    cv::Mat dst = SphereAlpha_(lensRects_[static_cast<size_t>(k)]);
    cv::Mat resized;
    cv::resize(images[static_cast<size_t>(k)], resized, dst.size(), 0, 0, cv::INTER_LINEAR);
    resized.copyTo(dst);
  }
  invalidateGather();
}

// For a cv::Mat, assign hands over a header on the same pixels rather than a copy, so a caller
// that writes to it changes the stored weights.
void TemplateBlenderImpl::getLeftAlpha(cv::OutputArray out) { out.assign(leftAlpha_); }

void TemplateBlenderImpl::getRightAlpha(cv::OutputArray out) { out.assign(rightAlpha_); }

void TemplateBlenderImpl::selectLevel(int index) {
  if (index < 0 || index >= static_cast<int>(alphaTemplates_.size())) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::selectLevel" << " no alpha template " << index << " (there are "
               << alphaTemplates_.size() << ")";
    return;
  }
  selectedTemplate_ = index;
  SphereAlpha_ = alphaTemplates_[static_cast<size_t>(index)];
  sphereAlphaIndex_ = alphaIndexes_[static_cast<size_t>(index)];
  invalidateGather();
}

// Returns the lens bits of the four pixels around the position, combined with OR, since a bilinear
// alpha sample there is non-zero if any of the four is. With 100 columns, x = 99.5 reads columns
// 99 and 0.
int TemplateBlenderImpl::getImageIndex(float x, float y) const {
  const int R = sphereAlphaIndex_.rows, C = sphereAlphaIndex_.cols;
  // x may come out as C (a direction at longitude 0) or beyond; y is clamped.
  x = sampling::wrapAxis(x, C);
  y = sampling::clampAxis(y, R);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  int x1 = static_cast<int>(x + 1.0f), y1 = static_cast<int>(y + 1.0f);
  if (x1 >= C) x1 = 0;
  if (y1 >= R) y1 = R - 1;
  const uint8_t* r0 = sphereAlphaIndex_.ptr<uint8_t>(y0);
  const uint8_t* r1 = sphereAlphaIndex_.ptr<uint8_t>(y1);
  return r0[x0] | r1[x0] | r0[x1] | r1[x1];
}

}  // namespace kor

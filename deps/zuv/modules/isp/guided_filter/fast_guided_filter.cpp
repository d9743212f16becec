/*
 * Smooths an image by fitting a line, output = a x guide + b, in box windows and evaluating it at
 * full size. GuidedFilter makes its checks first, then gamma-encodes 16-bit inputs, takes box
 * means of nearest-sampled reduced copies and solves for a and b. Finish averages and enlarges the
 * two coefficient images and applies them to the full-size guide, so fine detail comes from the
 * guide and not from the reduced copies. The statistics share one 0..255 float scale whatever the
 * depth, which is why b is rescaled before use and a is not.
 */
#include "isp/guided_filter/fast_guided_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "isp/ToneLut.h"
#include "llog/llog.h"

namespace zuv {
namespace isp {

namespace {

constexpr float kGamma = 0.45454544f;  // 1 / 2.2 in single precision, one ulp low

// One entry per level 0..maxValue; larger samples rely on ApplyLutU16 reading the last entry for
// them. With maxValue 4095 the table has 4096 entries and 4095 maps to 65535.
std::vector<uint16_t> ForwardGamma(int maxValue) {
  std::vector<uint16_t> table(static_cast<size_t>(maxValue) + 1);
  for (int i = 0; i <= maxValue; ++i) {
    const float v = std::pow(static_cast<float>(i) / static_cast<float>(maxValue), kGamma) * 65535.f + 0.5f;
    table[i] = static_cast<uint16_t>(std::min(std::max(v, 0.f), 65535.f));
  }
  return table;
}

// The index spans all 16 bits because the filtered samples are still gamma-encoded; the results
// stop at maxValue.
std::vector<uint16_t> InverseGamma(int maxValue) {
  std::vector<uint16_t> table(65536);
  const float top = static_cast<float>(maxValue);
  for (int i = 0; i < 65536; ++i) {
    const float v = std::pow(static_cast<float>(i) / 65535.f, 2.2f) * top + 0.5f;
    table[i] = static_cast<uint16_t>(std::min(std::max(v, 0.f), top));
  }
  return table;
}

// The box mean of the reduced statistics.
cv::Mat Box(const cv::Mat& m, int k) {
  cv::Mat out;
  cv::blur(m, out, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  return out;
}

// The reduced copy of an image on the common 0..255 working range, CV_32F.
// A 16-bit image must already be gamma-encoded.
cv::Mat Reduce(const cv::Mat& image, cv::Size reduced) {
  cv::Mat small, out;
  cv::resize(image, small, reduced, 0, 0, cv::INTER_NEAREST);
  // The factors bring full scale to 255 at each accepted depth, so one scaling of eps serves them
  // all.
  const double factor = image.depth() == CV_8U ? 1.0 : image.depth() == CV_16U ? 255.0 / 65535.0 : 255.0;
  small.convertTo(out, CV_32F, factor);
  return out;
}

template <typename T>
T Store(float v) {
  if constexpr (std::is_same<T, float>::value) {
    return v;
  } else {
  // Nearest, ties to even (the default rounding mode), then saturated.
  const float r = std::nearbyint(v);
  const float lo = static_cast<float>(std::numeric_limits<T>::min());
  const float hi = static_cast<float>(std::numeric_limits<T>::max());
  return static_cast<T>(r < lo ? lo : (r > hi ? hi : r));
  }
}

template <typename T>
void MultiplyAdd(const cv::Mat& A, const cv::Mat& B, const cv::Mat& guide, cv::Mat& dst) {
  const size_t n = guide.total() * static_cast<size_t>(guide.channels());
  const float* a = A.ptr<float>();
  const float* b = B.ptr<float>();
  const T* g = guide.ptr<T>();
  T* d = dst.ptr<T>();
  // The flat walk needs continuous rows in all four images. Sample j of the guide is read before
  // sample j of dst is written, so dst may be the guide itself.
  for (size_t j = 0; j < n; ++j) d[j] = Store<T>(a[j] * static_cast<float>(g[j]) + b[j]);
}

// dst = A I + B from the reduced coefficients a, b (working range). B is
// carried back to the image range in float, so that a negative offset is
// not clipped before the sum.
void Finish(const cv::Mat& a, const cv::Mat& b, int k, const cv::Mat& I, cv::Mat& dst) {
  const cv::Mat meanA = Box(a, k);
  cv::Mat meanB = Box(b, k);
  const int depth = I.depth();
  // An offset of 10 on the working range is 2570 in 16 bits and 10 / 255 in float; the slope a is
  // a ratio and has no unit to convert.
  if (depth == CV_16U) meanB *= 257.0;
  else if (depth == CV_32F) meanB *= 1.0 / 255.0;
  cv::Mat A, B;
  cv::resize(meanA, A, I.size(), 0, 0, cv::INTER_LINEAR);
  cv::resize(meanB, B, I.size(), 0, 0, cv::INTER_LINEAR);
  if (depth == CV_8U) MultiplyAdd<uint8_t>(A, B, I, dst);
  else if (depth == CV_16U) MultiplyAdd<uint16_t>(A, B, I, dst);
  else MultiplyAdd<float>(A, B, I, dst);
}

// 65025 is 255 squared, the variance scale of the working range: eps 0.01 becomes 650.25. Three
// channels need the value three times, since a Scalar entry left at 0 would leave its channel
// without regularisation.
cv::Scalar Regularisation(int channels, double eps) {
  const double r = eps * 65025.0;
  return channels == 3 ? cv::Scalar(r, r, r, 0) : cv::Scalar(r, 0, 0, 0);
}

Status Refuse(int code, const char* text) {
  LOG(ERROR) << text;
  return Status(code);
}

}  // namespace

Status GuidedFilter(cv::InputOutputArray guideArray, cv::InputOutputArray srcArray, cv::OutputArray dstArray,
                    int radius, double eps, int scale, int maxValue) {
  if (!guideArray.isMat() || !srcArray.isMat() || !dstArray.isMat()) return Refuse(kNotImplement, "not implemtented. ");
  cv::Mat I = guideArray.getMat();
  cv::Mat p = srcArray.getMat();
  if (I.depth() != p.depth()) return Refuse(kInvalidParam, "INPUT AND GUIDE DEPTH NOT MATCH!!");
  if (I.rows != p.rows || I.cols != p.cols) return Refuse(kInvalidParam, "INPUT AND GUIDE SIZE NOT MATCH!!");
  // The scale < 1 test stands first so that the divisions after it cannot divide by zero; the rest
  // keeps the reduced size at 1 x 1 or more.
  if (scale < 1 || I.cols / scale < 1 || I.rows / scale < 1 || radius < 0)
    return Refuse(kInvalidParam, "ratio below 1, larger than the image, or a negative radius");
  if (!I.isContinuous() || !p.isContinuous()) return Refuse(kInvalidParam, "guide and source must be continuous");
  const int depth = I.depth();
  if (depth != CV_8U && depth != CV_16U && depth != CV_32F) return Refuse(kUnsupport, "type not supported");
  if (depth == CV_8U) maxValue = 255;
  if (depth == CV_16U && (maxValue < 1 || maxValue > 65535))
    return Refuse(kInvalidParam, "maxValue of 16-bit images must lie in 1..65535");
  // A shared buffer selects the self-guided path, which needs no separate source statistics.
  const bool self = I.data == p.data;
  const int C = p.channels();
  if (self) {
    if (C != 1 && C != 3) return Refuse(kUnsupport, "only supports 1 ot 3 channel image. ");
  } else if (I.channels() == 3 && C == 1) {
    return Refuse(kNotImplement, "not implemented yet");
  } else if (I.channels() != C || (C != 1 && C != 3)) {
    return Refuse(kUnsupport, "only supports 1 ot 3 channel image. ");
  }
  {
    // This block comes after the other refusals, so a refused call does not reallocate the
    // destination.
    const cv::Mat d = dstArray.getMat();
    const bool fits = d.rows == p.rows && d.cols == p.cols && d.type() == p.type();
    if (fits && !d.isContinuous()) return Refuse(kInvalidParam, "destination must be continuous");
    if (!fits) {
      LOG(WARNING) << "ALLOCATE MEMORY INSIDE, CONSIDERING INITILIZATION OUTSIDE!!";
      dstArray.create(p.size(), p.type());
    }
  }
  cv::Mat dst = dstArray.getMat();

  const cv::Size reduced(I.cols / scale, I.rows / scale);
  const int k = 2 * radius / scale + 1;
  const cv::Scalar reg = Regularisation(C, eps);
  std::vector<uint16_t> forward;
  if (depth == CV_16U) {
    forward = ForwardGamma(maxValue);
    // Encoding must precede both Reduce and Finish, which read I: the fit and its evaluation have
    // to happen in the same domain.
    ApplyLutU16(I, I, forward);
  }

  cv::Mat a, b;
  const cv::Mat Ir = Reduce(I, reduced);
  const cv::Mat meanI = Box(Ir, k);
  const cv::Mat varI = Box(Ir.mul(Ir), k) - meanI.mul(meanI);
  if (self) {
    // Where the variance is small against reg, a nears 0 and the output nears the local mean;
    // where it is large, a nears 1 and the edge stays. A variance equal to reg gives a = 0.5.
    cv::divide(varI, varI + reg, a);
    b = meanI - a.mul(meanI);
  } else {
    // Done in this branch alone: a self-guided source shares the buffer of I, and a second pass
    // would apply the gamma twice.
    if (depth == CV_16U) ApplyLutU16(p, p, forward);
    const cv::Mat pr = Reduce(p, reduced);
    const cv::Mat meanP = Box(pr, k);
    const cv::Mat covIp = Box(Ir.mul(pr), k) - meanI.mul(meanP);
    cv::divide(covIp, varI + reg, a);
    b = meanP - a.mul(meanI);
  }
  // The source is no longer read from here on, so dst may overwrite it.
  Finish(a, b, k, I, dst);
  if (depth == CV_16U) ApplyLutU16(dst, dst, InverseGamma(maxValue));
  return Status(kOk);
}

}  // namespace isp
}  // namespace zuv

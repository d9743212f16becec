/*
 * Applies photographic adjustments through one shared path. The strength-based functions turn
 * their integers into backend parameters, wrap a CPU, a CUDA and an OpenCL call, and pass them to
 * run, which copies the source, decides whether anything is left to do and picks the call by
 * container kind. Gamma correction, histogram and defringe take cv::Mat directly and do their work
 * here. All of them return a status, 0 for success, and log failures.
 */
#include "ImageProc/ImageProc.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <opencv2/core/cuda.hpp>

#include "ImageProc/ImageProc_CUDA/cudaImageProc.h"
#include "ImageProc/ImageProc_OPENCL/openclImageProc.h"
#include "ImageProc/ToneCurve.h"
#include "ImageProc/private/backends.h"
#include "llog/llog.h"

namespace zuv {
namespace imageProc {

namespace {

constexpr int kInvalidType = -10;

// The three host functions of one adjustment.
struct Backends {
  // The callables hold references to their caller's locals, so they must not outlive the
  // adjustment's call. run invokes at most one of them and keeps none.
  std::function<int(const cv::Mat&, cv::Mat&)> cpu;
  std::function<int(const cv::cuda::GpuMat&, cv::cuda::GpuMat&)> cuda;
  std::function<int(const cv::UMat&, cv::UMat&)> opencl;
};

// What sets one adjustment apart when it fails: its log prefix, its status for an unsupported
// container and whether it insists on 8-bit BGR.
struct Adjustment {
  const char* errorText;
  int unknownKind;   // status for a container of no backend
  bool bgrOnly;      // refuses every type but 8-bit three-channel
};

// Hands the status back unchanged, so a caller can log and return in one statement; 0 logs
// nothing.
int report(const Adjustment& a, int status) {
  if (status != 0) LOG(ERROR) << a.errorText << status;
  return status;
}

// Copy, neutral check, type check and backend, in that order.
int run(const Adjustment& a, cv::InputArray src, cv::OutputArray dst, bool neutral, const Backends& b) {
  using K = cv::_InputArray;
  const int kind = src.kind();
  // Tested before anything is written, so a cv::Mat source with a cv::UMat destination is refused
  // with dst untouched.
  if ((kind != K::MAT && kind != K::CUDA_GPU_MAT && kind != K::UMAT) || dst.kind() != kind)
    return report(a, a.unknownKind);
  const bool refused = a.bgrOnly && src.type() != CV_8UC3;
  if (kind == K::MAT) {
    src.copyTo(dst);
    // Neutral comes before the type check, so a neutral call succeeds with its copy even for a
    // type the adjustment refuses. If src and dst are one image, the copy does nothing and the
    // backend reads and writes the same pixels.
    if (neutral) return 0;
    if (refused) return report(a, kInvalidType);
    return report(a, b.cpu(src.getMat(), dst.getMatRef()));
  }
  if (kind == K::UMAT) {
    src.copyTo(dst);
    if (neutral) return 0;
    if (refused) return report(a, kInvalidType);
    return report(a, b.opencl(src.getUMat(), dst.getUMatRef()));
  }
  // This OpenCV has no CUDA module: the copy goes through the CUDA runtime.
  const auto& s = *static_cast<const cv::cuda::GpuMat*>(src.getObj());
  auto& d = dst.getGpuMatRef();
  const int copied = cudaImageProc::copyInto(s, d);
  // Here the copy itself can fail, so even a neutral call may return an error status.
  if (copied != 0) return report(a, copied);
  if (neutral) return 0;
  if (refused) return report(a, kInvalidType);
  return report(a, b.cuda(s, d));
}

int clamp100(int v) { return std::min(100, std::max(-100, v)); }

// The logarithm of 255 is about 5.541, so this is the root of about 66.5, or 8.154.
const float kUnsharpSigma = std::sqrt(12.f * std::log(255.f));

}  // namespace

int brightnessConstrast(cv::InputArray src, cv::OutputArray dst, int brightness, int contrast) {
  brightness = clamp100(brightness);
  contrast = clamp100(contrast);
  const float k = static_cast<float>(contrast) / 100.f * 0.4f;
  // Opposite contrasts give reciprocal factors: 50 has k = 0.2 and factor 1.25, while -50 gives
  // 0.8. The clamp keeps k at 0.4 or less, so the divisor never falls below 0.6.
  const float factor = k >= 0.f ? 1.f / (1.f - k) : 1.f + k;
  const float b = static_cast<float>(brightness);
  return run({"BrightnessConstrast Error code : ", -1, false}, src, dst, brightness == 0 && contrast == 0,
             {[&](const cv::Mat& s, cv::Mat& d) { return cpu::brightnessConstrast(s, d, factor, b); },
              [&](const cv::cuda::GpuMat& s, cv::cuda::GpuMat& d) {
                return cudaImageProc::brightnessConstrast(s, d, factor, b);
              },
              [&](const cv::UMat& s, cv::UMat& d) { return openclImageProc::brightnessConstrast(s, d, factor, b); }});
}

int clarity(cv::InputArray src, cv::OutputArray dst, int amount) {
  // Amount 50 gives x = 1.75, thus 1.75 of the source minus 0.75 of its blur, which sharpens local
  // contrast. A negative amount softens: -40 gives 0.4 of the source plus 0.6 of the blur.
  const float x = 1.f + static_cast<float>(amount) * 1.5f / 100.f;
  return run({"Clarity Error code : ", -1, false}, src, dst, amount == 0,
             {[&](const cv::Mat& s, cv::Mat& d) { return cpu::clarity(s, d, x, 7, 4.f, 0); },
              [&](const cv::cuda::GpuMat& s, cv::cuda::GpuMat& d) { return cudaImageProc::clarity(s, d, x, 7, 4.f, 0); },
              [&](const cv::UMat& s, cv::UMat& d) { return openclImageProc::clarity(s, d, x, 7, 4.f, 0); }});
}

int colortTintAndTemperature(cv::InputArray src, cv::OutputArray dst, int tint, int temperature) {
  tint = clamp100(tint);
  temperature = clamp100(temperature);
  // The ranges differ: tint ends in -5..5 and temperature in -0.5..0.5, so 40 becomes 2 for the
  // one and 0.2 for the other.
  const float t = static_cast<float>(tint) / 10.f * 0.5f, w = static_cast<float>(temperature) / 100.f * 0.5f;
  return run({"ColortTintAndTemperature Error code : ", -1, true}, src, dst, tint == 0 && temperature == 0,
             {[&](const cv::Mat& s, cv::Mat& d) { return cpu::colortTintAndTemperature(s, d, t, w); },
              [&](const cv::cuda::GpuMat& s, cv::cuda::GpuMat& d) {
                return cudaImageProc::colortTintAndTemperature(s, d, t, w);
              },
              [&](const cv::UMat& s, cv::UMat& d) { return openclImageProc::colortTintAndTemperature(s, d, t, w); }});
}

int highlightAndShadow(cv::InputArray src, cv::OutputArray dst, int highlight, int shadow) {
  highlight = clamp100(highlight);
  shadow = clamp100(shadow);
  ToneTable table;
  // The shadow changes sign on its way into the table: highlight 50 enters as 32, shadow 50 as
  // -32. The table is built once, before the backend is known, and all three share it.
  highlightShadowTable(0.f, 0.f, static_cast<float>(highlight) * 0.64f, static_cast<float>(-shadow) * 0.64f, table);
  return run({"HighlightAndShadow Error code : ", -1, true}, src, dst, highlight == 0 && shadow == 0,
             {[&](const cv::Mat& s, cv::Mat& d) { return cpu::highlightAndShadow(s, d, table); },
              [&](const cv::cuda::GpuMat& s, cv::cuda::GpuMat& d) {
                return cudaImageProc::highlightAndShadow(s, d, table);
              },
              [&](const cv::UMat& s, cv::UMat& d) { return openclImageProc::highlightAndShadow(s, d, table); }});
}

int saturation(cv::InputArray src, cv::OutputArray dst, int amount) {
  const float s = static_cast<float>(clamp100(amount)) / 100.f;
  // The exact comparison with 0 holds, because s comes from a whole number and is 0 just when the
  // amount is.
  return run({"Saturation Error code : ", -1, true}, src, dst, s == 0.f,
             {[&](const cv::Mat& a, cv::Mat& d) { return cpu::saturation(a, d, s); },
              [&](const cv::cuda::GpuMat& a, cv::cuda::GpuMat& d) { return cudaImageProc::saturation(a, d, s); },
              [&](const cv::UMat& a, cv::UMat& d) { return openclImageProc::saturation(a, d, s); }});
}

int unsharpMask(cv::InputArray src, cv::OutputArray dst, int amount) {
  amount = clamp100(amount);
  const float a = static_cast<float>(amount) / 100.f;
  const float sigma = kUnsharpSigma;
  // An unsupported container reports -5 here, where the other adjustments report -1.
  return run({"unsharpMask Error code : ", -5, true}, src, dst, amount == 0,
             {[&](const cv::Mat& s, cv::Mat& d) { return cpu::unsharpMask(s, d, a, 5, sigma, 10); },
              [&](const cv::cuda::GpuMat& s, cv::cuda::GpuMat& d) {
                return cudaImageProc::unsharpMask(s, d, a, 5, sigma, 10);
              },
              [&](const cv::UMat& s, cv::UMat& d) { return openclImageProc::unsharpMask(s, d, a, 5, sigma, 10); }});
}

// Computes the curve once for the 256 levels and looks every channel value up in it. Just the
// depth is checked, so the channel count does not matter.
int gammaCorrection(const cv::Mat& src, cv::Mat& dst, double gamma) {
  if (src.depth() != CV_8U) {
    LOG(ERROR) << "gammaCorrection: an 8-bit image is needed";
    return kInvalidType;
  }
  cv::Mat table(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) {
    // With gamma 2, level 128 gives 0.252, then 64.25 + 0.5, truncated to 64. A gamma above 1
    // darkens the middle levels, one between 0 and 1 brightens them, and both leave 0 and 255 in
    // place.
    const float v = std::pow(static_cast<float>(i) / 255.f, static_cast<float>(gamma));
    table.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(std::trunc(v * 255.f + 0.5f));
  }
  cv::Mat result;
  cv::LUT(src, table, result);
  result.copyTo(dst);
  return 0;
}

int histogram(const cv::Mat& src, std::vector<cv::Vec4f>& hist, cv::Mat& picture) {
  if (src.type() != CV_8UC3 || src.empty()) {
    LOG(ERROR) << "histogram: a non-empty 8-bit three-channel image is needed";
    return kInvalidType;
  }
  // Four counters per level lie together: blue, green, red and lightness at level x 4 + 0 to 3.
  std::vector<double> counts(256 * 4, 0.0);
  for (int y = 0; y < src.rows; ++y) {
    const cv::Vec3b* row = src.ptr<cv::Vec3b>(y);
    for (int x = 0; x < src.cols; ++x) {
      const cv::Vec3b& p = row[x];
      for (int c = 0; c < 3; ++c) counts[p[c] * 4 + c] += 1;
      const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
      // Lightness is the rounded middle of the largest and smallest channel: for 10, 200, 60 it is
      // (200 + 10 + 1) >> 1 = 105.
      counts[((mx + mn + 1) >> 1) * 4 + 3] += 1;
    }
  }
  const double total = static_cast<double>(src.rows) * src.cols;
  hist.assign(256, cv::Vec4f());
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c) hist[i][c] = static_cast<float>(counts[i * 4 + c] / total);
  if (picture.rows != 128 || picture.cols != 256 || picture.type() != CV_8UC3) picture.create(128, 256, CV_8UC3);
  picture.setTo(cv::Scalar::all(0));
  for (int i = 0; i < 256; ++i) {
    int start[3];
    // Bars grow from the bottom row, enlarged fifty times. A share of 0.01 starts at row 64 and
    // fills half the height; shares above 0.02 would start above the picture and are cut at row 0.
    for (int c = 0; c < 3; ++c) start[c] = std::max(0, static_cast<int>((1.f - hist[i][c] * 50.f) * 128.f));
    for (int c = 0; c < 3; ++c)
      for (int y = start[c]; y < 128; ++y) picture.at<cv::Vec3b>(y, i)[c] = 255;
    // Rows above the tallest of the three bars are still black, so adding 128 makes them mid grey.
    // Below that, overlapping bars mix their colours, up to white where all three meet.
    const int top = std::min({start[0], start[1], start[2]});
    for (int y = 0; y < top; ++y) {
      cv::Vec3b& p = picture.at<cv::Vec3b>(y, i);
      for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<uint8_t>(p[c] + 128);
    }
  }
  return 0;
}

int defringe(const cv::Mat& src, cv::Mat& dst, int keep) {
  if (src.empty() || src.total() == 0) {
    LOG(ERROR) << "defringe: empty source";
    return -1;
  }
  if (src.type() != CV_8UC3) {
    LOG(ERROR) << "defringe: an 8-bit three-channel image is needed";
    return kInvalidType;
  }
  // A dst that does not fit is replaced by a copy whatever keep says. Otherwise a nonzero keep
  // leaves dst's own green in place, since the loop writes blue and red alone.
  if (dst.size() != src.size() || dst.type() != src.type())
    dst = src.clone();
  else if (keep == 0)
    src.copyTo(dst);
  for (int y = 0; y < src.rows; ++y) {
    const cv::Vec3b* in = src.ptr<cv::Vec3b>(y);
    cv::Vec3b* out = dst.ptr<cv::Vec3b>(y);
    for (int x = 0; x < src.cols; ++x) {
      const int b = in[x][0], g = in[x][1], r = in[x][2];
      // m is blue's excess over green, or 0 where blue is not the larger, which leaves the pixel's
      // blue and red as they are in src.
      const int m = std::min(std::max(b - g, 0), b);
      const int newBlue = b - m;
      // The cap stops red from falling below green. For blue 200, green 120, red 180, m is 80,
      // blue becomes 120, and red loses min(26.4, 60) and is truncated to 153.
      const int newRed = static_cast<int>(r - std::min(0.33f * m, static_cast<float>(std::max(r - g, 0))));
      out[x][0] = static_cast<uint8_t>(newBlue);
      out[x][2] = static_cast<uint8_t>(newRed);
    }
  }
  return 0;
}

}  // namespace imageProc
}  // namespace zuv

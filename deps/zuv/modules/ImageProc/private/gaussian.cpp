/*
 * Completes and checks a Gaussian window, then builds its horizontal and vertical kernels. Sides
 * are derived from sigma first, because the check and both kernels use the final ksize, which the
 * caller gets back.
 */
#include "ImageProc/private/gaussian.h"

#include <cfloat>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace zuv {
namespace imageProc {

void gaussianKernels(cv::Mat& kx, cv::Mat& ky, int type, cv::Size& ksize, double sigma1, double sigma2,
                     HalfRounding rounding, const char* function) {
  const int depth = CV_MAT_DEPTH(type);
  if (sigma2 <= 0) sigma2 = sigma1;
  const double f = depth == CV_8U ? 3.0 : 4.0;
  auto side = [&](double sigma) {
    const double v = sigma * f * 2 + 1;
    const double r = rounding == HalfRounding::kAwayFromZero ? std::round(v) : std::nearbyint(v);
    // Setting the low bit makes the side odd: an 8-bit sigma of 0.75 gives 5.5, rounds to 6 and
    // ends as 7.
    return static_cast<int>(r) | 1;
  };
  if (ksize.width <= 0 && sigma1 > 0) ksize.width = side(sigma1);
  if (ksize.height <= 0 && sigma2 > 0) ksize.height = side(sigma2);
  // A side of 0 whose sigma is not positive was never derived and is rejected here.
  if (!(ksize.width > 0 && ksize.width % 2 == 1 && ksize.height > 0 && ksize.height % 2 == 1))
    cv::error(cv::Error::StsAssert,
              "ksize.width > 0 && ksize.width % 2 == 1 && ksize.height > 0 && ksize.height % 2 == 1", function,
              __FILE__, __LINE__);
  sigma1 = std::max(sigma1, 0.0);
  sigma2 = std::max(sigma2, 0.0);
  const int kernelDepth = std::max(depth, CV_32F);
  kx = cv::getGaussianKernel(ksize.width, sigma1, kernelDepth);
  // Equal kernels share one buffer, so writing to ky would also change kx.
  if (ksize.height == ksize.width && std::abs(sigma1 - sigma2) < DBL_EPSILON)
    ky = kx;
  else
    ky = cv::getGaussianKernel(ksize.height, sigma2, kernelDepth);
}

}  // namespace imageProc
}  // namespace zuv

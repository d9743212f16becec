// Gaussian blurs: fixed masks through the primitive layer, and a separable
// blur of chosen sizes and deviations on our own kernels.

#include <cmath>

#include "cumat/cumat.h"
#include "cumat/private/dispatch.h"
#include "cumat/private/launch.h"
#include "cumat/private/log.h"
#include "cumat/private/util_cuda.h"

namespace zuv {

npp::NppiMaskSize CUMatImplFilter::maskSize(int n) {
  switch (n) {
    case 3: return npp::NPP_MASK_SIZE_3_X_3;
    case 5: return npp::NPP_MASK_SIZE_5_X_5;
    case 7: return npp::NPP_MASK_SIZE_7_X_7;
    case 9: return npp::NPP_MASK_SIZE_9_X_9;
    case 11: return npp::NPP_MASK_SIZE_11_X_11;
    case 13: return npp::NPP_MASK_SIZE_13_X_13;
    case 15: return npp::NPP_MASK_SIZE_15_X_15;
  }
  // The fallback still returns a usable mask: a request for 4 logs this line and blurs with 5x5.
  CUMAT_ERROR("zuv::CUMatImplFilter::maskSize") << "unsupported kernel size, use 5x5";
  return npp::NPP_MASK_SIZE_5_X_5;
}

// Samples exp(-k^2 / (2 * sigma^2)) around the centre and scales the samples to a sum of 1, which
// keeps overall brightness. n must be odd and positive, and sigma above 0. For n = 3 and sigma = 1
// the samples 0.607, 1, 0.607 add up to 2.213 and become about 0.274, 0.452, 0.274.
std::vector<float> CUMatImplFilter::gaussianWeights(int n, float sigma) {
  std::vector<float> w(n > 0 ? n : 0);
  const int r = n / 2;
  float sum = 0.0f;
  for (int k = -r; k <= r; ++k) {
    const float v = expf(-static_cast<float>(k * k) / ((sigma + sigma) * sigma));
    // The shift by r maps k to an index: for n = 5, r is 2 and k from -2 to 2 fills entries 0 to
    // 4.
    w[k + r] = v;
    sum += v;
  }
  for (float& v : w) v /= sum;
  return w;
}

// Fixed-mask blur; dst must already have src's type and size.
void gaussian(const CUMat& src, CUMat& dst, int kernelSize) {
  if (src.empty() || dst.empty() || src.type() != dst.type() || src.cols() != dst.cols() ||
      src.rows() != dst.rows()) {
    CUMAT_ERROR("zuv::gaussian") << "size not matching. ";
    return;
  }
  const dispatch::Gauss choice = dispatch::PickGauss(src.type());
  if (!choice.call) {
    CUMAT_ERROR("zuv::gaussian") << "unknown data type";
    return;
  }
  choice.call(src.data(), static_cast<int>(src.step()), dst.data(), static_cast<int>(dst.step()),
              npp::NppiSize{src.cols(), src.rows()}, CUMatImplFilter::maskSize(kernelSize));
}

namespace {

bool SameShape(const CUMat& a, const CUMat& b) {
  return !a.empty() && !b.empty() && a.type() == b.type() && a.cols() == b.cols() && a.rows() == b.rows();
}

// Device copy of a weight array; returns the first failing runtime code.
int UploadWeights(const std::vector<float>& host, float** device) {
  void* memory = nullptr;
  const size_t bytes = host.size() * sizeof(float);
  int code = rt::Malloc(&memory, bytes);
  if (code != rt::kSuccess) return code;
  *device = static_cast<float*>(memory);
  // *device is set by now, so the caller can free the memory even if this copy fails. After a
  // failed allocation it stays untouched.
  return rt::Memcpy(memory, host.data(), bytes, rt::CopyKind::kHostToDevice);
}

}  // namespace

// Blurs along rows into temp, then along columns into dst. Two one-dimensional passes cost width +
// height samples per pixel instead of width * height. The caller provides temp in src's shape, and
// its contents are overwritten.
void gaussian(const CUMat& src, CUMat& dst, CUMat& temp, const cv::Size& kernelSize, float sigmaX, float sigmaY) {
  if (kernelSize.width % 2 == 0 || kernelSize.height % 2 == 0) {
    CUMAT_ERROR("zuv::gaussian") << "kernel size must be odd.";
    return;
  }
  // Zero is already refused as even, but -3 % 2 is -1 in C++, so negative odd sizes get past the
  // first test and stop here.
  if (kernelSize.width < 1 || kernelSize.height < 1) {
    CUMAT_ERROR("zuv::gaussian") << "kernel size must be positive.";
    return;
  }
  if (!SameShape(src, dst) || !SameShape(src, temp)) {
    CUMAT_ERROR("zuv::gaussian") << "size/type not matching.";
    return;
  }
  // A sigmaY of 0 means the same deviation in both directions; a sigmaX of 0 is still refused
  // below.
  if (sigmaY == 0.0f) sigmaY = sigmaX;
  // Written as a negated comparison so that NaN is refused too.
  if (!(sigmaX > 0.0f) || !(sigmaY > 0.0f)) {
    CUMAT_ERROR("zuv::gaussian") << "sigma must be positive.";
    return;
  }
  const int type = src.type();
  const int depth = CV_MAT_DEPTH(type);
  const int channels = CV_MAT_CN(type);
  const bool supported = (depth == CV_8U || depth == CV_16U || depth == CV_32F) && (channels == 1 || channels == 3);
  if (!supported) return;

  const std::vector<float> wx = CUMatImplFilter::gaussianWeights(kernelSize.width, sigmaX);
  const std::vector<float> wy = CUMatImplFilter::gaussianWeights(kernelSize.height, sigmaY);
  float* dx = nullptr;
  float* dy = nullptr;
  int code = UploadWeights(wx, &dx);
  if (code == rt::kSuccess) code = UploadWeights(wy, &dy);
  if (code != rt::kSuccess) {
    // No pass runs without its weights.
    ZUV_HANDLE_ERROR(code);
    // Either pointer may be set here, depending on which upload failed; null means nothing was
    // allocated.
    if (dx) rt::Free(dx);
    if (dy) rt::Free(dy);
    return;
  }
  ZUV_HANDLE_ERROR(rt::GetLastError());
  ZUV_HANDLE_ERROR(rt::DeviceSynchronize());

  launch::GaussianPass(true, depth, channels, src.data(), static_cast<int>(src.step()), temp.data(),
                       static_cast<int>(temp.step()), dx, kernelSize.width, src.cols(), src.rows());
  // Reads what the first pass wrote to temp, so the two launches must keep this order.
  launch::GaussianPass(false, depth, channels, temp.data(), static_cast<int>(temp.step()), dst.data(),
                       static_cast<int>(dst.step()), dy, kernelSize.height, src.cols(), src.rows());

  ZUV_HANDLE_ERROR(rt::GetLastError());
  // The kernels read the weights on the device, so wait for both passes before freeing them.
  ZUV_HANDLE_ERROR(rt::DeviceSynchronize());
  rt::Free(dx);
  rt::Free(dy);
}

}  // namespace zuv

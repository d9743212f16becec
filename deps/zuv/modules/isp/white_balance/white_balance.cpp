/*
 * Balances 16-bit Bayer mosaics by colour, undoes that balance, and stretches the levels of
 * three-channel images. The raw entry points differ only in where their parameters come from and
 * in the inverse flag; they meet in Dispatch, which picks a path by container kind. Host and
 * OpenCL data end in BalanceOnHost, CUDA data in a kernel launch, and both check the pair and the
 * neutral values before touching a sample. whiteBalance and StretchLevels stand apart: they derive
 * their factors from the image itself in a first pass and rewrite it in a second.
 */
#include "isp/white_balance/white_balance.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core/cuda.hpp>

#include "cumat/private/util_cuda.h"
#include "isp/common/common.h"
#include "isp/white_balance/private/launch.h"
#include "isp/white_balance/private/white_balance_math.h"
#include "llog/llog.h"

namespace zuv {
namespace isp {

namespace {

// The type is compared before the size, so a default-constructed cv::Mat output, whose type is
// CV_8UC1, gives kInvalidParam and not kUninited. The caller must allocate the output beforehand.
Status CheckPair(int inType, cv::Size inSize, int outType, cv::Size outSize) {
  if (inType != CV_16UC1 || outType != CV_16UC1) {
    LOG(ERROR) << "input output data type not matched. ";
    return Status(kInvalidParam);
  }
  if (inSize != outSize) {
    LOG(ERROR) << "output not initilized. ";
    return Status(kUninited);
  }
  return Status(kOk);
}

bool HaveNeutral(const float* neutral) {
  if (neutral) return true;
  LOG(ERROR) << "white balance: no neutral values";
  return false;
}

// Rows are addressed through their own steps, so views (regions of
// interest) read and write only their own samples.
Status BalanceOnHost(const cv::Mat& in, cv::Mat& out, int rawType, float black, float white, const float* neutral,
                     bool inverse) {
  Status s = CheckPair(in.type(), in.size(), out.type(), out.size());
  if (!s.ok()) return s;
  // Must come before the copy below, which reads three floats from neutral.
  if (!HaveNeutral(neutral)) return Status(kInvalidParam);
  uint32_t filter = 0;
  GetFilterFromRawType(rawType, filter);  // unknown types balance with neutral[0]
  const float n[3] = {neutral[0], neutral[1], neutral[2]};
  // An output sample depends only on the input sample at the same place, so bands write separate
  // rows and in may be the same matrix as out.
  ForEachBand(in.rows, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint16_t* src = in.ptr<uint16_t>(y);
      uint16_t* dst = out.ptr<uint16_t>(y);
      for (int x = 0; x < in.cols; ++x) {
        const float g = n[wb_math::NeutralIndex(y, x, filter)];
        dst[x] = inverse ? wb_math::Unbalance(src[x], black, white, g) : wb_math::Balance(src[x], black, white, g);
      }
    }
  });
  return Status(kOk);
}

Status Dispatch(cv::InputArray in, cv::OutputArray out, int rawType, float black, float white, const float* neutral,
                bool inverse) {
  using K = cv::_InputArray;
  switch (in.kind()) {
    case K::MAT: {
      if (out.kind() != K::MAT) {
        LOG(ERROR) << "input output data type not matched. ";
        return Status(kInvalidParam);
      }
      // getMatRef yields the caller's own matrix, so the samples land in its existing buffer.
      return BalanceOnHost(in.getMat(), out.getMatRef(), rawType, black, white, neutral, inverse);
    }
    case K::CUDA_GPU_MAT: {
      if (out.kind() != K::CUDA_GPU_MAT) {
        LOG(ERROR) << "input output data type not matched. ";
        return Status(kInvalidParam);
      }
      // The casts of getObj are valid only because both kinds were checked above.
      const auto& src = *static_cast<const cv::cuda::GpuMat*>(in.getObj());
      auto& dst = *static_cast<cv::cuda::GpuMat*>(out.getObj());
      return internal::RawWhiteBalancingCUDA(src, dst, rawType, black, white, neutral, inverse);
    }
    case K::UMAT: {
      cv::Mat host;
      in.getUMat().copyTo(host);
      // Made with the input's size and type, so CheckPair can only reject an input that is not
      // CV_16UC1. out is written after success alone, which keeps it intact on failure.
      cv::Mat result(host.size(), host.type());
      const Status s = BalanceOnHost(host, result, rawType, black, white, neutral, inverse);
      if (!s.ok()) return s;
      result.copyTo(out);
      return Status(kOk);
    }
    // Containers such as std::vector or cv::Matx end here, even when their elements are 16-bit.
    default:
      LOG(ERROR) << "unsupported data type.";
      return Status(kUnsupport);
  }
}

}  // namespace

Status RawWhiteBalancing(cv::InputArray in, cv::OutputArray out, int rawType, float blackLevel, float whiteLevel,
                         const float* neutral) {
  return Dispatch(in, out, rawType, blackLevel, whiteLevel, neutral, false);
}

Status InvRawWhiteBalancing(cv::InputArray in, cv::OutputArray out, int rawType, float blackLevel,
                            float whiteLevel, const float* neutral) {
  return Dispatch(in, out, rawType, blackLevel, whiteLevel, neutral, true);
}

// wbGains is passed as the neutral, so the forward direction divides by it and the inverse
// multiplies.
Status RawWhiteBalancingByParams(cv::InputArray in, cv::OutputArray out, const DngParams& p) {
  return Dispatch(in, out, p.rawType, p.blackLevel, p.whiteLevel, p.wbGains, false);
}

Status InvRawWhiteBalancingByParams(cv::InputArray in, cv::OutputArray out, const DngParams& p) {
  return Dispatch(in, out, p.rawType, p.blackLevel, p.whiteLevel, p.wbGains, true);
}

Status AutoWhiteBalancing() {
  LOG(ERROR) << "not implemented yet.";
  return Status(kUnsupport);
}

void whiteBalance(cv::Mat& mosaic, int black, int white, int rawType) {
  uint32_t filter = 0;
  // Rejected here because the lookup's fallback for unknown types would put all samples under one
  // colour.
  if (rawType < 0 || rawType > 3) {
    std::cout << "whiteBalance: invailid raw type" << std::endl;
    return;
  }
  if (mosaic.type() != CV_16UC1) {
    LOG(ERROR) << "whiteBalance: a CV_16UC1 mosaic is needed";
    return;
  }
  GetFilterFromRawType(rawType, filter);
  float sum[3] = {0, 0, 0};
  // Only whole 2 x 2 cells are summed: with 5 rows, y takes 0 and 2, and row 4 is left out. The
  // second pass still scales such leftover rows and columns.
  for (int y = 0; y + 1 < mosaic.rows; y += 2) {
    for (int x = 0; x + 1 < mosaic.cols; x += 2) {
      float cell[3] = {0, 0, 0};
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          cell[wb_math::NeutralIndex(y + dy, x + dx, filter)] += mosaic.at<uint16_t>(y + dy, x + dx) - black;
      sum[0] += cell[0];
      // A cell holds two greens but one red and one blue, so halving makes the sums comparable.
      sum[1] += cell[1] * 0.5f;
      sum[2] += cell[2];
    }
  }
  // The 0.01 keeps the quotient finite when a sum is zero; if all three are zero, each gain is 1.
  const float gain[3] = {(sum[1] + 0.01f) / (sum[0] + 0.01f), 1.f, (sum[1] + 0.01f) / (sum[2] + 0.01f)};
  for (int y = 0; y < mosaic.rows; ++y) {
    uint16_t* row = mosaic.ptr<uint16_t>(y);
    for (int x = 0; x < mosaic.cols; ++x) {
      const int c = wb_math::NeutralIndex(y, x, filter);
      if (c == 1) continue;
      // The gain acts on the distance from black. With gain 2 and black 64, a sample of 164 gives
      // 2 * 100 + 64 + 0.5 = 264.5, then limited to white.
      const float v = gain[c] * (row[x] - black) + black + 0.5f;
      row[x] = wb_math::ToSample(std::min(static_cast<float>(white), v));
    }
  }
}

void StretchLevels(cv::Mat& image, float low, float high, int bins) {
  // Bins 1 to n - 2 are the ones searched, so three is the smallest count that leaves one.
  if (image.type() != CV_16UC3 || bins < 3) {
    LOG(ERROR) << "StretchLevels: a CV_16UC3 image and at least 3 bins are needed";
    return;
  }
  const int n = bins;
  // Each channel gets its own range, so the ratios between channels can change.
  for (int ch = 0; ch < 3; ++ch) {
    std::vector<double> cumulated(n, 0.0);
    for (int y = 0; y < image.rows; ++y) {
      const cv::Vec3w* row = image.ptr<cv::Vec3w>(y);
      // Samples beyond the histogram share the last bin: with 1024 bins, 5000 counts in bin 1023.
      for (int x = 0; x < image.cols; ++x) cumulated[std::min<int>(row[x][ch], n - 1)] += 1;
    }
    // Bin 0 is cleared and the last bin stays out of the running sum, so black and clipped samples
    // do not shift the fractions.
    cumulated[0] = 0;
    for (int b = 2; b <= n - 2; ++b) cumulated[b] += cumulated[b - 1];
    const double total = cumulated[n - 2];
    // lo becomes the first bin reaching the low fraction, hi the last not above the high one. With
    // 8 bins, counts 1, 1, 2, 4, 1, 1 in bins 1 to 6 and fractions 0.25 and 0.875, the limits are
    // 2.5 and 8.75, so lo is 3 and hi is 4.
    int lo = 1, hi = n - 2;
    for (int b = 1; b <= n - 2; ++b)
      if (cumulated[b] >= total * low) {
        lo = b;
        break;
      }
    for (int b = n - 2; b >= 1; --b)
      if (cumulated[b] <= total * high) {
        hi = b;
        break;
      }
    // If bin 5 holds all counted samples, lo can be 5 and hi 4; the small term then avoids a
    // division by zero, and the clamp below turns the whole channel to 0.
    const double scale = (n - 2) / (hi - lo + 1 + 1e-6);
    for (int y = 0; y < image.rows; ++y) {
      cv::Vec3w* row = image.ptr<cv::Vec3w>(y);
      for (int x = 0; x < image.cols; ++x) {
        const int v = std::max(lo, std::min(hi + 1, static_cast<int>(row[x][ch])));
        row[x][ch] = cv::saturate_cast<uint16_t>(std::trunc((v - lo) * scale));
      }
    }
  }
}

namespace internal {

Status RawWhiteBalancingCPU(const cv::Mat& in, cv::Mat& out, int rawType, float blackLevel, float whiteLevel,
                            const float* neutral) {
  return BalanceOnHost(in, out, rawType, blackLevel, whiteLevel, neutral, false);
}

Status InvRawWhiteBalancingCPU(const cv::Mat& in, cv::Mat& out, int rawType, float blackLevel, float whiteLevel,
                               const float* neutral) {
  return BalanceOnHost(in, out, rawType, blackLevel, whiteLevel, neutral, true);
}

Status RawWhiteBalancingCUDA(const cv::cuda::GpuMat& in, cv::cuda::GpuMat& out, int rawType, float blackLevel,
                             float whiteLevel, const float* neutral, bool inverse) {
  Status s = CheckPair(in.type(), in.size(), out.type(), out.size());
  if (!s.ok()) return s;
  if (!HaveNeutral(neutral)) return Status(kInvalidParam);
  uint32_t filter = 0;
  GetFilterFromRawType(rawType, filter);
  // The planes carry the device pointers and byte steps of the matrices, so both must outlive the
  // launch.
  const wb_launch::Plane src{in.data, in.step, in.rows, in.cols}, dst{out.data, out.step, out.rows, out.cols};
  const int rc = wb_launch::WhiteBalance(inverse, src, dst, filter, blackLevel, whiteLevel, neutral);
  if (rc != rt::kSuccess) {
    const std::string text = rt::GetErrorString(rc);
    LOG(ERROR) << "cuda error: " << text;
    return Status(-1, text);
  }
  return Status(kOk);
}

}  // namespace internal
}  // namespace isp
}  // namespace zuv

#include "isp/defect_pixel_correction/defect_pixel_correction.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <opencv2/core/cuda.hpp>

#include "cumat/private/util_cuda.h"
#include "isp/common/common.h"
#include "llog/llog.h"

namespace zuv {
namespace isp {

namespace {

struct Ratios {
  float mean;
  int64_t cross;
  float limit;
};

// The five rows around the site's row: rows[2] is its own.
using Window = const uint16_t* [5];

// The corrected value of site x of the middle row, or the sample itself.
uint16_t Corrected(const Window& rows, int x, const Ratios& r) {
  const uint16_t* up2 = rows[0];
  const uint16_t* up = rows[1];
  const uint16_t* mid = rows[2];
  const uint16_t* down = rows[3];
  const uint16_t* down2 = rows[4];
  const int v = mid[x];
  int ring[8] = {up2[x - 2], up2[x], up2[x + 2], mid[x - 2], mid[x + 2], down2[x - 2], down2[x], down2[x + 2]};
  int sum = 0, lo = ring[0], hi = ring[0];
  for (int s : ring) sum += s, lo = std::min(lo, s), hi = std::max(hi, s);
  const float mean6 = static_cast<float>(sum - lo - hi) / 6.f;

  const int64_t u = up[x], d = down[x], l = mid[x - 1], rt = mid[x + 1];
  const int64_t ul = up[x - 1], ur = up[x + 1], dl = down[x - 1], dr = down[x + 1];
  const int64_t v1 = v + 1;
  const bool hot = v > (1.f + r.mean) * mean6 && v1 > r.cross * (std::min({ul, ur, dl, dr}) + 1) &&
                   v1 > r.cross * (std::min(l, rt) + 1) && v1 > r.cross * (std::min(u, d) + 1);
  const bool cold = !hot && v < (1.f - r.mean) * mean6 && v1 * r.cross < std::max(u, d) + 1 &&
                    v1 * r.cross < std::max(l, rt) + 1 && v1 * r.cross < std::max({ul, ur, dl, dr}) + 1;
  if (!hot && !cold) return static_cast<uint16_t>(v);

  // Same-colour averages: horizontal, vertical and the two diagonals.
  int avg[4] = {(mid[x - 2] >> 1) + (mid[x + 2] >> 1), (up2[x] >> 1) + (down2[x] >> 1),
                (up2[x + 2] >> 1) + (down2[x - 2] >> 1), (down2[x + 2] >> 1) + (up2[x - 2] >> 1)};
  std::sort(ring, ring + 8);
  std::sort(avg, avg + 4);
  const float bound = (1.f + r.limit) * mean6;
  int value;
  if (hot) {
    const int second = ring[6];
    value = avg[3] == avg[2] ? second : avg[3];
    if (static_cast<float>(value) > bound) value = second;
  } else {
    // The same upper bound as for hot samples: a cold sample mostly takes
    // the second smallest ring sample.
    const int second = ring[1];
    value = avg[0] == avg[1] ? second : avg[0];
    if (bound > static_cast<float>(value)) value = second;
  }
  return static_cast<uint16_t>(value);
}

Status CorrectOnHost(cv::Mat& image, const Ratios& ratios) {
  if (image.type() != CV_16UC1 || !image.isContinuous()) {
    LOG(ERROR) << "data type not supported";
    return Status(kUnsupport);
  }
  if (image.rows < 5 || image.cols < 5) return Status(kOk);
  // Rows 2 .. rows - 3 in bands. The two rows on each side of a band belong
  // to a neighbour (or the frame): they are read from copies taken now.
  const int count = image.rows - 4;
  cv::Mat halo(kRawBands * 4, image.cols, CV_16UC1);
  for (int k = 0; k < kRawBands; ++k) {
    int begin = 0, end = 0;
    BandRange(count, k, begin, end);
    if (begin == end) continue;
    image.rowRange(begin, begin + 2).copyTo(halo.rowRange(4 * k, 4 * k + 2));      // the two above
    image.rowRange(end + 2, end + 4).copyTo(halo.rowRange(4 * k + 2, 4 * k + 4));  // the two below
  }
  ForEachNumberedBand(count, [&](int k, int begin, int end) {
    const int first = begin + 2, last = end + 2;  // image rows [first, last)
    auto row = [&](int y) -> const uint16_t* {
      if (y < first) return halo.ptr<uint16_t>(4 * k + (y - (first - 2)));
      if (y >= last) return halo.ptr<uint16_t>(4 * k + 2 + (y - last));
      return image.ptr<uint16_t>(y);
    };
    for (int y = first; y < last; ++y) {
      const Window w = {row(y - 2), row(y - 1), row(y), row(y + 1), row(y + 2)};
      uint16_t* out = image.ptr<uint16_t>(y);
      for (int x = 2; x < image.cols - 2; ++x) out[x] = Corrected(w, x, ratios);
    }
  });
  return Status(kOk);
}

Status CudaCopyFailed(int rc) {
  const std::string text = rt::GetErrorString(rc);
  LOG(ERROR) << "cuda error: " << text;
  return Status(-1, text);
}

}  // namespace

Status DefectPixelCorrection(cv::InputOutputArray image, float meanRatio, int crossRatio, float limitRatio) {
  using K = cv::_InputArray;
  const Ratios ratios{meanRatio, crossRatio, limitRatio};
  switch (image.kind()) {
    case K::MAT:
      return CorrectOnHost(image.getMatRef(), ratios);
    case K::UMAT: {
      cv::UMat& device = image.getUMatRef();
      cv::Mat host;
      device.copyTo(host);
      const Status s = CorrectOnHost(host, ratios);
      if (s.ok()) host.copyTo(device);
      return s;
    }
    case K::CUDA_GPU_MAT: {
      // The headers themselves: this OpenCV has no CUDA module to copy them.
      auto& device = *static_cast<cv::cuda::GpuMat*>(image.getObj());
      if (device.type() != CV_16UC1) {
        LOG(ERROR) << "data type not supported";
        return Status(kUnsupport);
      }
      cv::Mat host(device.rows, device.cols, CV_16UC1);
      const size_t width = static_cast<size_t>(device.cols) * 2;
      int rc = rt::Memcpy2D(host.data, host.step, device.data, device.step, width, device.rows,
                            rt::CopyKind::kDeviceToHost);
      if (rc != rt::kSuccess) return CudaCopyFailed(rc);
      const Status s = CorrectOnHost(host, ratios);
      if (!s.ok()) return s;
      rc = rt::Memcpy2D(device.data, device.step, host.data, host.step, width, device.rows,
                        rt::CopyKind::kHostToDevice);
      if (rc != rt::kSuccess) return CudaCopyFailed(rc);
      return Status(kOk);
    }
    default:
      LOG(ERROR) << "unsupported data type.";
      return Status(kUnsupport);
  }
}

}  // namespace isp
}  // namespace zuv

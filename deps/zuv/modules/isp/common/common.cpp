/*
 * Holds the shared steps of the raw pipeline, from splitting work into bands up to a complete
 * mosaic-to-picture conversion. The parallel loops here go through ForEachBand, which queues eight
 * disjoint ranges on one process-wide pool and waits for them, so a step has finished when its
 * function returns. The grey preview does its arithmetic on the host and copies CUDA and OpenCL
 * images there and back. SimpleRawToJpg chains white balance, demosaic, colour matrix and tone
 * table, and stops at the first status that is not ok.
 */
#include "isp/common/common.h"

#include <cmath>
#include <future>
#include <memory>
#include <string>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/common/ThreadPool.h"
#include "cumat/private/util_cuda.h"
#include "dng/dng/Dng.h"
#include "isp/Demosaic.h"
#include "isp/common/GammaLut.h"
#include "isp/white_balance/white_balance.h"
#include "llog/llog.h"

namespace zuv {
namespace isp {

namespace {

constexpr int kBands = kRawBands;

// The module's workers, started on first use and joined at exit.
ThreadPool& Pool() {
  static const std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(kBands);
  return *pool;
}

// The fixed sRGB (D65) RGB-to-XYZ matrix.
const cv::Matx33f kSrgbToXyz(0.4124564f, 0.3575761f, 0.1804375f, 0.2126729f, 0.7151522f, 0.0721750f, 0.0193339f,
                             0.1191920f, 0.9503041f);

// Dividing by sin(1.428) fixes 0, 0.5 and 1 in place. There is no clamp, and past about 1.05 the
// sine turns down again, so callers must supply values in [0, 1].
inline float SCurve(float v) {
  static const float inverse = 1.0f / std::sin(1.428f);
  return (std::sin((v - 0.5f) * 2.856f) * inverse + 1.0f) * 0.5f;
}

// The preview of host images whose checks have passed.
Status GreyOnHost(const cv::Mat& mosaic, cv::Mat& out, int rawType, uint16_t whiteLevel, bool fullSize) {
  // Integer halves drop the last row or column of an odd-sized mosaic, which only a full-size
  // preview can have.
  cv::Mat half(mosaic.rows / 2, mosaic.cols / 2, CV_16UC1);
  uint32_t filter = 0;
  GetFilterFromRawType(rawType, filter);
  ForEachBand(half.rows, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint16_t* r0 = mosaic.ptr<uint16_t>(2 * y);
      const uint16_t* r1 = mosaic.ptr<uint16_t>(2 * y + 1);
      uint16_t* dst = half.ptr<uint16_t>(y);
      for (int x = 0; x < half.cols; ++x) {
        // The filter words hold only colours 0 to 2, so both greens of a cell add up in sum[1].
        // The fourth slot covers the full range of FC's two-bit result.
        uint32_t sum[4] = {0, 0, 0, 0};
        sum[FC(2 * y, 2 * x, filter)] += r0[2 * x];
        sum[FC(2 * y, 2 * x + 1, filter)] += r0[2 * x + 1];
        sum[FC(2 * y + 1, 2 * x, filter)] += r1[2 * x];
        sum[FC(2 * y + 1, 2 * x + 1, filter)] += r1[2 * x + 1];
        // The green weight is half of green's luma share because sum[1] holds two samples. The
        // weights then total 13933 + 2 * 23435 + 4732 = 65535, so a cell of 65535s still fits 32
        // bits, and a uniform cell of v > 0 gives v - 1.
        dst[x] = static_cast<uint16_t>((13933u * sum[0] + 23435u * sum[1] + 4732u * sum[2]) >> 16);
      }
    }
  });
  std::vector<uint8_t> table;
  MakeGammaLut(table, whiteLevel, true);
  // ApplyLut writes straight into the caller's image here, so a half-size output that is not
  // continuous is refused with its -10.
  if (!fullSize) return ApplyLut(half, out, table);
  cv::Mat small(half.size(), CV_8UC1);
  const Status s = ApplyLut(half, small, table);
  if (!s.ok()) return s;
  // The output already has the requested size and type, so resize fills the caller's buffer
  // instead of allocating another.
  cv::resize(small, out, out.size(), 0, 0, cv::INTER_LINEAR);
  return Status(kOk);
}

Status CudaCopyFailed(int rc) {
  const std::string text = rt::GetErrorString(rc);
  LOG(ERROR) << "FastGoodGray: CUDA copy failed: " << text;
  return Status(-1, text);
}

}  // namespace

void BandRange(int count, int band, int& begin, int& end) {
  // The length is rounded up, so 10 items make bands of 2: bands 0 to 4 take them all, and bands 5
  // to 7 are clamped to [10, 10).
  const int length = (count + kBands - 1) / kBands;
  begin = std::min(band * length, count);
  end = band == kBands - 1 ? count : std::min((band + 1) * length, count);
}

// Queues the eight bands, empty ones included, and blocks until their futures are ready. Do not
// call it from inside a band: that worker would wait for work which only the same pool can run.
void ForEachNumberedBand(int count, const std::function<void(int, int, int)>& fn) {
  std::vector<std::future<void>> bands;
  for (int k = 0; k < kBands; ++k) {
    int begin = 0, end = 0;
    BandRange(count, k, begin, end);
    bands.push_back(Pool().enqueue(fn, k, begin, end));
  }
  // get() also rethrows an exception from a band, the lowest-numbered failing band first.
  for (auto& band : bands) band.get();
}

void ForEachBand(int count, const std::function<void(int, int)>& fn) {
  ForEachNumberedBand(count, [&fn](int, int begin, int end) { fn(begin, end); });
}

Status GetFilterFromRawType(int rawType, uint32_t& filter) {
  // FC reads two bits per site from the low end, two sites to a row: 0x94 yields 0, 1, 1, 2, which
  // is red, green over green, blue. The byte repeats because FC takes the row modulo 8.
  static const uint32_t kFilters[4] = {0x61616161u, 0x94949494u, 0x16161616u, 0x49494949u};
  if (rawType < 0 || rawType > 3) {
    filter = 0;
    LOG(ERROR) << "unknown raw type.";
    return Status(kInvalidParam);
  }
  filter = kFilters[rawType];
  return Status(kOk);
}

// Inverts the sRGB-to-camera matrix and applies the inverse to each pixel. Both matrix checks come
// before the pixel loop, which is why a refused matrix leaves the image unchanged.
Status ConvertCameraRGB2SRGB(cv::Mat& image, uint16_t maxValue, const float* cameraMatrix) {
  if (!image.data || image.empty() || image.type() != CV_16UC3 || !image.isContinuous()) {
    LOG(ERROR) << "input should be CV_16UC3";
    return Status(kInvalidParam);
  }
  const cv::Matx33f d(cameraMatrix);
  cv::Matx33f a = d * kSrgbToXyz;  // linear sRGB to camera RGB
  for (int n = 0; n < 3; ++n) {
    const float sum = a(n, 0) + a(n, 1) + a(n, 2);
    if (sum == 0 || !std::isfinite(sum)) {
      LOG(ERROR) << "ConvertCameraRGB2SRGB: row " << n << " of the camera matrix maps white to 0";
      return Status(kInvalidParam);
    }
    // With rows summing to 1, sRGB white (1, 1, 1) becomes camera (1, 1, 1), and so does the way
    // back. Neutral pixels of a white-balanced image therefore stay neutral.
    for (int k = 0; k < 3; ++k) a(n, k) /= sum;
  }
  // Singular up to rounding: the determinant against Hadamard's bound.
  const double bound = cv::norm(a.row(0)) * cv::norm(a.row(1)) * cv::norm(a.row(2));
  // The bound is the product of the row lengths, which makes the test independent of scale. The
  // negated comparison also rejects a NaN determinant.
  if (!(std::abs(cv::determinant(a)) > 1e-6 * bound)) {
    LOG(ERROR) << "ConvertCameraRGB2SRGB: the camera matrix cannot be inverted";
    return Status(kInvalidParam);
  }
  const cv::Matx33f m = a.inv();
  cv::Vec3w* pixels = image.ptr<cv::Vec3w>();
  ForEachBand(static_cast<int>(image.total()), [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      // All three channels are read before any is written, since the result replaces the pixel in
      // place.
      const float r = pixels[i][2], g = pixels[i][1], b = pixels[i][0];
      for (int j = 0; j < 3; ++j) {
        // The cast rounds and turns negative results into 0. Index 2 - j below stores red, green,
        // blue in B, G, R order.
        const uint16_t v = cv::saturate_cast<uint16_t>(m(j, 0) * r + m(j, 1) * g + m(j, 2) * b);
        pixels[i][2 - j] = std::min(v, maxValue);
      }
    }
  });
  return Status(kOk);
}

// Checks kind, type and size first, then runs GreyOnHost directly or between two copies. Output of
// the wrong shape is refused, not reallocated.
Status FastGoodGray(cv::InputArray mosaic, cv::OutputArray grey, int rawType, uint16_t whiteLevel, bool fullSize) {
  using K = cv::_InputArray;
  const int kind = mosaic.kind();
  if (kind != grey.kind() || (kind != K::MAT && kind != K::CUDA_GPU_MAT && kind != K::UMAT)) {
    return Status(kInvalidParam);
  }
  if (mosaic.type() != CV_16UC1 || grey.type() != CV_8UC1) {
    LOG(ERROR) << "input.type == CV_16UC1 && output.type == CV_8UC1";
    return Status(kInvalidParam);
  }
  const cv::Size in = mosaic.size(), out = grey.size();
  // Without fullSize the mosaic must be exactly twice the output, so odd sizes fail: 9 columns
  // match no output width.
  const bool fits = fullSize ? in == out : out.width * 2 == in.width && out.height * 2 == in.height;
  if (!fits || in.empty()) {
    LOG(ERROR) << "Size not matching";
    return Status(kInvalidParam);
  }
  if (kind == K::MAT) return GreyOnHost(mosaic.getMat(), grey.getMatRef(), rawType, whiteLevel, fullSize);

  cv::Mat host(in, CV_16UC1), result(out, CV_8UC1);
  if (kind == K::CUDA_GPU_MAT) {
    // The headers themselves: this OpenCV has no CUDA module to convert them.
    const auto& src = *static_cast<const cv::cuda::GpuMat*>(mosaic.getObj());
    // The row length is in bytes, two per sample. Each side passes its own step because device
    // rows may be padded.
    int rc = rt::Memcpy2D(host.data, host.step, src.data, src.step, in.width * 2, in.height,
                          rt::CopyKind::kDeviceToHost);
    if (rc != rt::kSuccess) return CudaCopyFailed(rc);
    const Status s = GreyOnHost(host, result, rawType, whiteLevel, fullSize);
    if (!s.ok()) return s;
    auto& dst = *static_cast<cv::cuda::GpuMat*>(grey.getObj());
    rc = rt::Memcpy2D(dst.data, dst.step, result.data, result.step, out.width, out.height,
                      rt::CopyKind::kHostToDevice);
    if (rc != rt::kSuccess) return CudaCopyFailed(rc);
    return Status(kOk);
  }
  mosaic.getUMat().copyTo(host);
  const Status s = GreyOnHost(host, result, rawType, whiteLevel, fullSize);
  if (!s.ok()) return s;
  // Size and type already match, so the copy lands in the caller's existing buffer.
  result.copyTo(grey.getUMatRef());
  return Status(kOk);
}

Status SplitBayerPlanes(const cv::Mat& mosaic, std::vector<cv::Mat>& planes) {
  if (mosaic.type() != CV_16UC1 || mosaic.empty() || mosaic.rows % 2 || mosaic.cols % 2) {
    LOG(ERROR) << "SplitBayerPlanes: an even-sized CV_16UC1 mosaic is needed";
    return Status(kInvalidParam);
  }
  const int rows = mosaic.rows / 2, cols = mosaic.cols / 2;
  planes.resize(4);
  for (auto& p : planes) {
    // Only planes of the wrong shape are replaced. A reused plane is overwritten, and so is any
    // other cv::Mat that shares its pixels.
    if (p.type() != CV_16UC1 || p.rows != rows || p.cols != cols) p = cv::Mat(rows, cols, CV_16UC1);
  }
  ForEachBand(rows, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      for (int k = 0; k < 4; ++k) {
        // k / 2 picks the row and k % 2 the column of the cell: plane 2 at y = 3 reads row 7 from
        // column 0, then every second sample.
        const uint16_t* src = mosaic.ptr<uint16_t>(2 * y + k / 2) + k % 2;
        uint16_t* dst = planes[k].ptr<uint16_t>(y);
        for (int x = 0; x < cols; ++x) dst[x] = src[2 * x];
      }
    }
  });
  return Status(kOk);
}

Status MergeBayerPlanes(const std::vector<cv::Mat>& planes, cv::Mat& mosaic) {
  // The count is tested first, so planes[0] is not touched in an empty vector.
  bool ok = planes.size() == 4 && !planes[0].empty();
  for (size_t k = 0; ok && k < 4; ++k) ok = planes[k].type() == CV_16UC1 && planes[k].size() == planes[0].size();
  if (!ok) {
    LOG(ERROR) << "MergeBayerPlanes: four CV_16UC1 planes of one size are needed";
    return Status(kInvalidParam);
  }
  const int rows = planes[0].rows, cols = planes[0].cols;
  // A fresh allocation leaves other headers on the old mosaic with their data, and comes after the
  // checks so that a refusal keeps the old one.
  mosaic = cv::Mat(2 * rows, 2 * cols, CV_16UC1);
  ForEachBand(rows, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      for (int k = 0; k < 4; ++k) {
        const uint16_t* src = planes[k].ptr<uint16_t>(y);
        uint16_t* dst = mosaic.ptr<uint16_t>(2 * y + k / 2) + k % 2;
        for (int x = 0; x < cols; ++x) dst[2 * x] = src[x];
      }
    }
  });
  return Status(kOk);
}

void MakeSCurveLut(std::vector<uint8_t>& table) {
  // Only the size marks a table as filled; its contents are not looked at. Clear the vector to
  // have it computed again.
  if (table.size() == 256) return;
  table.resize(256);
  const float inverse = 1.0f / std::sin(1.428f);
  for (int i = 0; i < 256; ++i) {
    // 127.5 * 0.0112 is 1.428, so the ends land on 0 and 255. saturate_cast rounds on top of the
    // added 0.5: entry 128 is 128.22 + 0.5 = 128.72 and is stored as 129.
    const float v = (std::sin((i - 127.5f) * 0.0112f) * inverse + 1.0f) * 127.5f + 0.5f;
    table[i] = cv::saturate_cast<uint8_t>(v);
  }
}

void ApplyLutInPlace(cv::Mat& image, const std::vector<uint8_t>& table) {
  if (!image.data || image.empty() || (image.type() != CV_8UC1 && image.type() != CV_8UC3) || table.empty()) return;
  // With at least 256 entries every 8-bit value is a valid index, so the loop needs no bounds
  // check.
  if (table.size() < 256 || !image.isContinuous()) {
    LOG(ERROR) << "ApplyLutInPlace: a continuous image and a table of 256 entries are needed (" << table.size()
               << " entries)";
    return;
  }
  uint8_t* data = image.ptr<uint8_t>();
  // Bands count elements, not pixels, and may cut a pixel in two; that is harmless because each
  // element is mapped on its own.
  ForEachBand(static_cast<int>(image.total() * image.channels()), [&](int begin, int end) {
    for (int i = begin; i < end; ++i) data[i] = table[data[i]];
  });
}

void ApplySCurve(cv::Mat& image) {
  if (!image.data || image.empty() || (image.type() != CV_32FC1 && image.type() != CV_32FC3)) return;
  if (!image.isContinuous()) {
    LOG(ERROR) << "ApplySCurve: a continuous image is needed";
    return;
  }
  float* data = image.ptr<float>();
  ForEachBand(static_cast<int>(image.total() * image.channels()), [&](int begin, int end) {
    for (int i = begin; i < end; ++i) data[i] = SCurve(data[i]);
  });
}

Status SimpleRawToJpg(cv::InputArray mosaic, cv::OutputArray output, const DngParams& params) {
  if (mosaic.kind() != cv::_InputArray::MAT || output.kind() != cv::_InputArray::MAT) {
    LOG(ERROR) << "not implemented";
    return Status(kNotImplement);
  }
  cv::Mat in = mosaic.getMat();
  cv::Mat out = output.getMat();
  // The range as the steps take it: a 16-bit whole number of levels.
  const float span = params.whiteLevel - params.blackLevel;
  // The upper limit makes the cast to uint16_t below valid. Fractions are cut off there: a span of
  // 4095.7 becomes 4095.
  const bool rangeOk = std::isfinite(span) && span >= 1.0f && span < 65536.0f;
  if (in.type() != CV_16UC1 || out.type() != CV_8UC3 || in.size() != out.size() || in.rows < 2 || in.cols < 2 ||
      !out.isContinuous() || !rangeOk) {
    LOG(ERROR) << "invalid input/output, consider initialization. ";
    return Status(kInvalidParam);
  }
  const uint16_t range = static_cast<uint16_t>(span);
  // The in header shares the caller's samples, so the mosaic is already changed if a later step
  // fails.
  Status s = RawWhiteBalancingByParams(in, in, params);
  if (!s.ok()) return s;
  cv::Mat colour(in.size(), CV_16UC3);
  s = Demosaic::Create(params.rawType, static_cast<float>(range), 0, 0)->Exec(in, colour);
  if (!s.ok()) return s;
  s = ConvertCameraRGB2SRGB(colour, range, params.colorMatrix);
  if (!s.ok()) return s;
  std::vector<uint8_t> table;
  // One table joins gamma, S-curve and the reduction to 8 bits, so the samples are quantized to 8
  // bits only once.
  MakeGammaLut(table, range, true);
  return ApplyLut(colour, out, table);
}

}  // namespace isp
}  // namespace zuv

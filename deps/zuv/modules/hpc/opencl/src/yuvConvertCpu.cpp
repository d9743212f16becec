#include "hpc/opencl/yuvConvertCpu.h"

#include "hpc/opencl/private/yuv_formulas.h"
#include "hpc/opencl/private/yuv_geometry.h"

namespace zuv {
namespace {

enum class Range { kLimited, kFull8, kFull10 };

struct Codec {
  Range range;
  int EncY(float r, float g, float b) const {
    return range == Range::kLimited ? yuv::LimitedY(r, g, b) : yuv::FullY(r, g, b, Max());
  }
  int EncU(float r, float g, float b) const {
    return range == Range::kLimited ? yuv::LimitedU(r, g, b) : yuv::FullU(r, g, b, Center(), Max());
  }
  int EncV(float r, float g, float b) const {
    return range == Range::kLimited ? yuv::LimitedV(r, g, b) : yuv::FullV(r, g, b, Center(), Max());
  }
  void Dec(int y, int u, int v, int* bgr) const {
    if (range == Range::kLimited) {
      yuv::LimitedToBgr(y, u, v, bgr);
    } else {
      yuv::FullToBgr(y, u, v, Center(), Max(), bgr);
    }
  }
  int Center() const { return range == Range::kFull10 ? 512 : 128; }
  int Max() const { return range == Range::kFull10 ? 1023 : 255; }
};

template <typename T>
T* At(void* plane, int32_t line, int32_t row, int32_t col) {
  return reinterpret_cast<T*>(static_cast<uint8_t*>(plane) + int64_t(row) * line) + col;
}

// Planes: NV12 {y, uv}, planar {y, u, v}; line sizes in bytes.
template <typename T>
int32_t Encode(const cv::Mat& bgr, void* const* planes, const yuv::PlaneShape* shapes, int count, int32_t width,
               int32_t height, Range range) {
  if (!yuv::CheckBgr(bgr.rows, bgr.cols, bgr.type(), width, height, CV_MAKETYPE(cv::DataType<T>::depth, 3)) ||
      !yuv::CheckPlanes(shapes, planes, count, width, height, sizeof(T), 1)) {
    return kYuvBadArgument;
  }
  const Codec codec{range};
  const bool nv12 = count == 2;
  for (int32_t y = 0; y < height; ++y) {
    const T* row = bgr.ptr<T>(y);
    for (int32_t x = 0; x < width; ++x) {
      const float b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
      *At<T>(planes[0], shapes[0].line, y, x) = static_cast<T>(codec.EncY(r, g, b));
      if ((x | y) & 1) continue;
      if (nv12) {
        T* uv = At<T>(planes[1], shapes[1].line, y / 2, x);
        uv[0] = static_cast<T>(codec.EncU(r, g, b));
        uv[1] = static_cast<T>(codec.EncV(r, g, b));
      } else {
        *At<T>(planes[1], shapes[1].line, y / 2, x / 2) = static_cast<T>(codec.EncU(r, g, b));
        *At<T>(planes[2], shapes[2].line, y / 2, x / 2) = static_cast<T>(codec.EncV(r, g, b));
      }
    }
  }
  return kYuvOk;
}

template <typename T>
int32_t Decode(void* const* planes, const yuv::PlaneShape* shapes, int count, cv::Mat& bgr, int32_t width,
               int32_t height, Range range) {
  if (!yuv::CheckPlanes(shapes, planes, count, width, height, sizeof(T), 1)) return kYuvBadArgument;
  bgr.create(height, width, CV_MAKETYPE(cv::DataType<T>::depth, 3));
  const Codec codec{range};
  const bool nv12 = count == 2;
  for (int32_t y = 0; y < height; ++y) {
    T* row = bgr.ptr<T>(y);
    for (int32_t x = 0; x < width; ++x) {
      int u = 0;
      int v = 0;
      if (nv12) {
        const T* uv = At<T>(planes[1], shapes[1].line, y / 2, x & ~1);
        u = uv[0];
        v = uv[1];
      } else {
        u = *At<T>(planes[1], shapes[1].line, y / 2, x / 2);
        v = *At<T>(planes[2], shapes[2].line, y / 2, x / 2);
      }
      int out[3];
      codec.Dec(*At<T>(planes[0], shapes[0].line, y, x), u, v, out);
      for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<T>(out[c]);
    }
  }
  return kYuvOk;
}

template <typename T>
int32_t EncodeNv12(const cv::Mat& bgr, T* y, T* uv, int32_t width, int32_t lineSize, int32_t height, Range range) {
  yuv::PlaneShape shapes[2];
  yuv::Nv12Shapes(width, height, lineSize, shapes);
  void* planes[2] = {y, uv};
  return Encode<T>(bgr, planes, shapes, 2, width, height, range);
}

template <typename T>
int32_t DecodeNv12(const T* y, const T* uv, cv::Mat& bgr, int32_t width, int32_t lineSize, int32_t height,
                   Range range) {
  yuv::PlaneShape shapes[2];
  yuv::Nv12Shapes(width, height, lineSize, shapes);
  void* planes[2] = {const_cast<T*>(y), const_cast<T*>(uv)};
  return Decode<T>(planes, shapes, 2, bgr, width, height, range);
}

template <typename T>
int32_t EncodePlanar(const cv::Mat& bgr, T* y, T* u, T* v, int32_t width, const int32_t* lineSizes, int32_t height,
                     Range range) {
  if (!lineSizes) return kYuvBadArgument;
  yuv::PlaneShape shapes[3];
  yuv::PlanarShapes(width, height, lineSizes, shapes);
  void* planes[3] = {y, u, v};
  return Encode<T>(bgr, planes, shapes, 3, width, height, range);
}

template <typename T>
int32_t DecodePlanar(const T* y, const T* u, const T* v, cv::Mat& bgr, int32_t width, const int32_t* lineSizes,
                     int32_t height, Range range) {
  if (!lineSizes) return kYuvBadArgument;
  yuv::PlaneShape shapes[3];
  yuv::PlanarShapes(width, height, lineSizes, shapes);
  void* planes[3] = {const_cast<T*>(y), const_cast<T*>(u), const_cast<T*>(v)};
  return Decode<T>(planes, shapes, 3, bgr, width, height, range);
}

}  // namespace

int32_t cpuBGR2YUV420sp(const cv::Mat& bgr, uint8_t* y, uint8_t* uv, int32_t width, int32_t lineSize, int32_t height) {
  return EncodeNv12(bgr, y, uv, width, lineSize, height, Range::kLimited);
}
int32_t cpuBGR2YUVJ420sp(const cv::Mat& bgr, uint8_t* y, uint8_t* uv, int32_t width, int32_t lineSize,
                         int32_t height) {
  return EncodeNv12(bgr, y, uv, width, lineSize, height, Range::kFull8);
}
int32_t cpuBGR2YUVJ420sp10(const cv::Mat& bgr, uint16_t* y, uint16_t* uv, int32_t width, int32_t lineSize,
                           int32_t height) {
  return EncodeNv12(bgr, y, uv, width, lineSize, height, Range::kFull10);
}
int32_t cpuYUV420sp2BGR(const uint8_t* y, const uint8_t* uv, cv::Mat& bgr, int32_t width, int32_t lineSize,
                        int32_t height) {
  return DecodeNv12(y, uv, bgr, width, lineSize, height, Range::kLimited);
}
int32_t cpuYUVJ420sp2BGR(const uint8_t* y, const uint8_t* uv, cv::Mat& bgr, int32_t width, int32_t lineSize,
                         int32_t height) {
  return DecodeNv12(y, uv, bgr, width, lineSize, height, Range::kFull8);
}
int32_t cpuYUVJ420sp2BGR10(const uint16_t* y, const uint16_t* uv, cv::Mat& bgr, int32_t width, int32_t lineSize,
                           int32_t height) {
  return DecodeNv12(y, uv, bgr, width, lineSize, height, Range::kFull10);
}

int32_t cpuBGRToYUV420P(const cv::Mat& bgr, uint8_t* y, uint8_t* u, uint8_t* v, int32_t width,
                        const int32_t* lineSizes, int32_t height) {
  return EncodePlanar(bgr, y, u, v, width, lineSizes, height, Range::kLimited);
}
int32_t cpuBGRToYUVJ420P(const cv::Mat& bgr, uint8_t* y, uint8_t* u, uint8_t* v, int32_t width,
                         const int32_t* lineSizes, int32_t height) {
  return EncodePlanar(bgr, y, u, v, width, lineSizes, height, Range::kFull8);
}
int32_t cpuBGRToYUVJ420P10(const cv::Mat& bgr, uint16_t* y, uint16_t* u, uint16_t* v, int32_t width,
                           const int32_t* lineSizes, int32_t height) {
  return EncodePlanar(bgr, y, u, v, width, lineSizes, height, Range::kFull10);
}
int32_t cpuYUV420PToBGR(const uint8_t* y, const uint8_t* u, const uint8_t* v, cv::Mat& bgr, int32_t width,
                        const int32_t* lineSizes, int32_t height) {
  return DecodePlanar(y, u, v, bgr, width, lineSizes, height, Range::kLimited);
}
int32_t cpuYUVJ420PToBGR(const uint8_t* y, const uint8_t* u, const uint8_t* v, cv::Mat& bgr, int32_t width,
                         const int32_t* lineSizes, int32_t height) {
  return DecodePlanar(y, u, v, bgr, width, lineSizes, height, Range::kFull8);
}
int32_t cpuYUVJ420PToBGR10(const uint16_t* y, const uint16_t* u, const uint16_t* v, cv::Mat& bgr, int32_t width,
                           const int32_t* lineSizes, int32_t height) {
  return DecodePlanar(y, u, v, bgr, width, lineSizes, height, Range::kFull10);
}

}  // namespace zuv

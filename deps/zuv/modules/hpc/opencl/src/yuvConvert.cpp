#include "hpc/opencl/yuvConvert.h"

#include <algorithm>

#include <opencv2/core/ocl.hpp>

#include "hpc/opencl/private/yuv_geometry.h"
#include "hpc/opencl/private/yuv_kernels.h"

namespace zuv {
namespace {

struct Variant {
  const char* kernel;
  const char* (*source)();
  int depth;  // CV_8U or CV_16U
};

const cv::ocl::ProgramSource& Program(const char* (*source)()) {
  // One ProgramSource per text; OpenCV builds each once per context.
  static const cv::ocl::ProgramSource nv12Limited(yuv::Nv12LimitedSource());
  static const cv::ocl::ProgramSource nv12Full(yuv::Nv12FullSource());
  static const cv::ocl::ProgramSource planarLimited(yuv::PlanarLimitedSource());
  static const cv::ocl::ProgramSource planarFull(yuv::PlanarFullSource());
  if (source == yuv::Nv12LimitedSource) return nv12Limited;
  if (source == yuv::Nv12FullSource) return nv12Full;
  if (source == yuv::PlanarLimitedSource) return planarLimited;
  return planarFull;
}

// The device side of one plane: a continuous copy (host memory) or the
// caller's buffer wrapped without copying (OpenCL buffers).
struct DevicePlane {
  cv::UMat mat;
  int32_t line = 0;  // samples
};

bool WrapPlanes(const yuv::PlaneShape* shapes, void* const* planes, int count, int kind, int type, bool upload,
                bool sharedLine, DevicePlane* device) {
  const int sampleBytes = int(CV_ELEM_SIZE(type));
  // NV12 kernels take one line size for both planes: size the copies alike.
  int32_t commonCols = 0;
  for (int i = 0; i < count; ++i) commonCols = std::max(commonCols, shapes[i].cols);
  for (int i = 0; i < count; ++i) {
    const yuv::PlaneShape& shape = shapes[i];
    if (kind == kYuvOpenclBuffer) {
      try {
        cv::ocl::convertFromBuffer(planes[i], size_t(shape.line) * sampleBytes, shape.rows, shape.cols, type,
                                   device[i].mat);
      } catch (const cv::Exception& e) {
        LOG(ERROR) << "yuv plane " << i << " buffer does not hold " << shape.rows << " rows of " << shape.line
                   << " samples: " << e.what();
        return false;
      }
      device[i].line = shape.line;
      continue;
    }
    const int32_t cols = sharedLine ? commonCols : shape.cols;
    device[i].mat.create(shape.rows, cols, type);
    device[i].line = cols;
    if (upload) {
      cv::Mat host(shape.rows, shape.cols, type, planes[i], size_t(shape.line));
      host.copyTo(device[i].mat(cv::Rect(0, 0, shape.cols, shape.rows)));
    }
  }
  return true;
}

// Runs one conversion. encode: BGR -> planes, else planes -> BGR.
int32_t Run(const Variant& variant, bool encode, cv::UMat& bgr, void* const* planes, const yuv::PlaneShape* shapes,
            int count, int32_t width, int32_t height, int32_t kind) {
  if (kind != kYuvHostMemory && kind != kYuvOpenclBuffer) {
    LOG(ERROR) << "yuv memory kind " << kind << " is not supported by the OpenCL conversion";
    return kYuvBadArgument;
  }
  const int planeType = CV_MAKETYPE(variant.depth, 1);
  const int bgrType = CV_MAKETYPE(variant.depth, 3);
  const int sampleBytes = int(CV_ELEM_SIZE(planeType));
  if (!yuv::CheckPlanes(shapes, planes, count, width, height, sampleBytes,
                        kind == kYuvOpenclBuffer ? sampleBytes : 1)) {
    return kYuvBadArgument;
  }
  if (encode) {
    if (!yuv::CheckBgr(bgr.rows, bgr.cols, bgr.type(), width, height, bgrType)) return kYuvBadArgument;
    if (!bgr.isContinuous() || bgr.offset != 0) {
      LOG(ERROR) << "bgr image must be continuous and start at its buffer";
      return kYuvBadArgument;
    }
  }
  if (!cv::ocl::useOpenCL()) {
    LOG(ERROR) << "OpenCL is not available for " << variant.kernel;
    return kYuvNoOpencl;
  }

  try {
    cv::ocl::Kernel kernel(variant.kernel, Program(variant.source), "");
    if (kernel.empty()) {
      LOG(ERROR) << "yuv kernel " << variant.kernel << " failed to build";
      return kYuvNoOpencl;
    }
    DevicePlane device[3];
    if (!WrapPlanes(shapes, planes, count, kind, planeType, !encode, count == 2, device)) return kYuvBadArgument;
    if (!encode) {
      if (bgr.rows != height || bgr.cols != width || bgr.type() != bgrType || !bgr.isContinuous() || bgr.offset != 0) {
        bgr.release();
        bgr.create(height, width, bgrType);
      }
    }

    int index = kernel.set(0, encode ? cv::ocl::KernelArg::PtrReadOnly(bgr) : cv::ocl::KernelArg::PtrWriteOnly(bgr));
    for (int i = 0; i < count && index >= 0; ++i) {
      index = kernel.set(index, encode ? cv::ocl::KernelArg::PtrWriteOnly(device[i].mat)
                                       : cv::ocl::KernelArg::PtrReadOnly(device[i].mat));
    }
    if (index >= 0) index = kernel.set(index, int(width));
    if (index >= 0) index = kernel.set(index, int(height));
    const int lineArgs = count == 2 ? 1 : 3;
    for (int i = 0; i < lineArgs && index >= 0; ++i) index = kernel.set(index, int(device[i].line));
    if (index < 0) {
      LOG(ERROR) << "yuv kernel " << variant.kernel << " rejected its arguments";
      return kYuvNoOpencl;
    }

    size_t global[2] = {size_t((width + 15) / 16 * 16), size_t((height + 15) / 16 * 16)};
    size_t local[2] = {16, 16};
    if (!kernel.run(2, global, local, true)) {
      LOG(ERROR) << "yuv kernel " << variant.kernel << " failed to run";
      return kYuvNoOpencl;
    }

    if (encode && kind == kYuvHostMemory) {
      for (int i = 0; i < count; ++i) {
        cv::Mat host(shapes[i].rows, shapes[i].cols, planeType, planes[i], size_t(shapes[i].line));
        device[i].mat(cv::Rect(0, 0, shapes[i].cols, shapes[i].rows)).copyTo(host);
      }
    }
  } catch (const cv::Exception& e) {
    LOG(ERROR) << "yuv kernel " << variant.kernel << " failed: " << e.what();
    return kYuvNoOpencl;
  }
  return kYuvOk;
}

int32_t EncodeNv12(const Variant& variant, const cv::UMat& bgr, void* y, void* uv, int32_t width, int32_t lineSize,
                   int32_t height, int32_t kind) {
  yuv::PlaneShape shapes[2];
  yuv::Nv12Shapes(width, height, lineSize, shapes);
  void* planes[2] = {y, uv};
  return Run(variant, true, const_cast<cv::UMat&>(bgr), planes, shapes, 2, width, height, kind);
}

int32_t DecodeNv12(const Variant& variant, const void* y, const void* uv, cv::UMat& bgr, int32_t width,
                   int32_t lineSize, int32_t height, int32_t kind) {
  yuv::PlaneShape shapes[2];
  yuv::Nv12Shapes(width, height, lineSize, shapes);
  void* planes[2] = {const_cast<void*>(y), const_cast<void*>(uv)};
  return Run(variant, false, bgr, planes, shapes, 2, width, height, kind);
}

int32_t EncodePlanar(const Variant& variant, const cv::UMat& bgr, void* y, void* u, void* v, int32_t width,
                     const int32_t* lineSizes, int32_t height, int32_t kind) {
  if (!lineSizes) return kYuvBadArgument;
  yuv::PlaneShape shapes[3];
  yuv::PlanarShapes(width, height, lineSizes, shapes);
  void* planes[3] = {y, u, v};
  return Run(variant, true, const_cast<cv::UMat&>(bgr), planes, shapes, 3, width, height, kind);
}

int32_t DecodePlanar(const Variant& variant, const void* y, const void* u, const void* v, cv::UMat& bgr,
                     int32_t width, const int32_t* lineSizes, int32_t height, int32_t kind) {
  if (!lineSizes) return kYuvBadArgument;
  yuv::PlaneShape shapes[3];
  yuv::PlanarShapes(width, height, lineSizes, shapes);
  void* planes[3] = {const_cast<void*>(y), const_cast<void*>(u), const_cast<void*>(v)};
  return Run(variant, false, bgr, planes, shapes, 3, width, height, kind);
}

const Variant kBGR2YUV420sp{"BGR2YUV420sp", yuv::Nv12LimitedSource, CV_8U};
const Variant kYUV420sp2BGR{"YUV420sp2BGR", yuv::Nv12LimitedSource, CV_8U};
const Variant kBGR2YUVJ420sp{"BGR2YUVJ420sp", yuv::Nv12FullSource, CV_8U};
const Variant kYUVJ420sp2BGR{"YUVJ420sp2BGR", yuv::Nv12FullSource, CV_8U};
const Variant kBGR2YUVJ420sp10{"BGR2YUVJ420sp10", yuv::Nv12FullSource, CV_16U};
const Variant kYUVJ420sp2BGR10{"YUVJ420sp2BGR10", yuv::Nv12FullSource, CV_16U};
const Variant kBGRToYUV420P{"BGRToYUV420P", yuv::PlanarLimitedSource, CV_8U};
const Variant kYUV420PToBGR{"YUV420PToBGR", yuv::PlanarLimitedSource, CV_8U};
const Variant kBGRToYUVJ420P{"BGRToYUVJ420P", yuv::PlanarFullSource, CV_8U};
const Variant kYUVJ420PToBGR{"YUVJ420PToBGR", yuv::PlanarFullSource, CV_8U};
const Variant kBGRToYUVJ420P10{"BGRToYUVJ420P10", yuv::PlanarFullSource, CV_16U};
const Variant kYUVJ420PToBGR10{"YUVJ420PToBGR10", yuv::PlanarFullSource, CV_16U};

}  // namespace

int32_t oclBGR2YUV420sp(const cv::UMat& bgr, void* y, void* uv, int32_t width, int32_t lineSize, int32_t height,
                        int32_t kind) {
  return EncodeNv12(kBGR2YUV420sp, bgr, y, uv, width, lineSize, height, kind);
}
int32_t oclBGR2YUVJ420sp(const cv::UMat& bgr, void* y, void* uv, int32_t width, int32_t lineSize, int32_t height,
                         int32_t kind) {
  return EncodeNv12(kBGR2YUVJ420sp, bgr, y, uv, width, lineSize, height, kind);
}
int32_t oclBGR2YUVJ420sp10(const cv::UMat& bgr, void* y, void* uv, int32_t width, int32_t lineSize, int32_t height,
                           int32_t kind) {
  return EncodeNv12(kBGR2YUVJ420sp10, bgr, y, uv, width, lineSize, height, kind);
}
int32_t oclYUV420sp2BGR(const void* y, const void* uv, cv::UMat& bgr, int32_t width, int32_t lineSize, int32_t height,
                        int32_t kind) {
  return DecodeNv12(kYUV420sp2BGR, y, uv, bgr, width, lineSize, height, kind);
}
int32_t oclYUVJ420sp2BGR(const void* y, const void* uv, cv::UMat& bgr, int32_t width, int32_t lineSize,
                         int32_t height, int32_t kind) {
  return DecodeNv12(kYUVJ420sp2BGR, y, uv, bgr, width, lineSize, height, kind);
}
int32_t oclYUVJ420sp2BGR10(const void* y, const void* uv, cv::UMat& bgr, int32_t width, int32_t lineSize,
                           int32_t height, int32_t kind) {
  return DecodeNv12(kYUVJ420sp2BGR10, y, uv, bgr, width, lineSize, height, kind);
}

int32_t oclBGRToYUV420P(const cv::UMat& bgr, void* y, void* u, void* v, int32_t width, const int32_t* lineSizes,
                        int32_t height, int32_t kind) {
  return EncodePlanar(kBGRToYUV420P, bgr, y, u, v, width, lineSizes, height, kind);
}
int32_t oclBGRToYUVJ420P(const cv::UMat& bgr, void* y, void* u, void* v, int32_t width, const int32_t* lineSizes,
                         int32_t height, int32_t kind) {
  return EncodePlanar(kBGRToYUVJ420P, bgr, y, u, v, width, lineSizes, height, kind);
}
int32_t oclBGRToYUVJ420P10(const cv::UMat& bgr, void* y, void* u, void* v, int32_t width, const int32_t* lineSizes,
                           int32_t height, int32_t kind) {
  return EncodePlanar(kBGRToYUVJ420P10, bgr, y, u, v, width, lineSizes, height, kind);
}
int32_t oclYUV420PToBGR(const void* y, const void* u, const void* v, cv::UMat& bgr, int32_t width,
                        const int32_t* lineSizes, int32_t height, int32_t kind) {
  return DecodePlanar(kYUV420PToBGR, y, u, v, bgr, width, lineSizes, height, kind);
}
int32_t oclYUVJ420PToBGR(const void* y, const void* u, const void* v, cv::UMat& bgr, int32_t width,
                         const int32_t* lineSizes, int32_t height, int32_t kind) {
  return DecodePlanar(kYUVJ420PToBGR, y, u, v, bgr, width, lineSizes, height, kind);
}
int32_t oclYUVJ420PToBGR10(const void* y, const void* u, const void* v, cv::UMat& bgr, int32_t width,
                           const int32_t* lineSizes, int32_t height, int32_t kind) {
  return DecodePlanar(kYUVJ420PToBGR10, y, u, v, bgr, width, lineSizes, height, kind);
}

}  // namespace zuv

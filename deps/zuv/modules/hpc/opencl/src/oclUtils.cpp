#include "hpc/opencl/oclUtils.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "hpc/opencl/private/device_query.h"
#include "hpc/opencl/private/mem_storage.h"
#include "llog/llog.h"

namespace zuv {
namespace {

bool ProbeOpencl2() {
  cl_platform_id platform = nullptr;
  cl_uint count = 0;
  cl_int result = clGetPlatformIDs(1, &platform, &count);
  if (result != CL_SUCCESS || count == 0) {
    LOG(ERROR) << "no opencl platform found" << result << " count:" << count;
    return false;
  }
  cl_device_id device = nullptr;
  count = 0;
  result = clGetDeviceIDs(platform, oclDeviceTypeSetting(), 1, &device, &count);
  if (result != CL_SUCCESS || count == 0) {
    LOG(ERROR) << "clGetDeviceIDs fail:" << result << " count:" << count;
    return false;
  }
  std::string driverVersion;
  std::string deviceVersion;
  result = ocl_internal::QueryDeviceText(device, CL_DRIVER_VERSION, &driverVersion);
  if (result == CL_SUCCESS) result = ocl_internal::QueryDeviceText(device, CL_DEVICE_VERSION, &deviceVersion);
  if (result != CL_SUCCESS) {
    LOG(ERROR) << "clGetDeviceInfo fail: " << result;
    return false;
  }

  int major = 0;
  int minor = 0;
  bool supported = parseOpenclVersion(deviceVersion, &major, &minor) && major >= 2;
  if (supported && major >= 3) {
    // Shared virtual memory is optional from OpenCL 3.0 on.
    cl_device_svm_capabilities svm = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_SVM_CAPABILITIES, sizeof(svm), &svm, nullptr) != CL_SUCCESS ||
        !(svm & CL_DEVICE_SVM_COARSE_GRAIN_BUFFER)) {
      LOG(ERROR) << "device version[" << deviceVersion << "] has no shared virtual memory, openCL is unspported!";
      return false;
    }
  }
  if (!supported) {
    LOG(ERROR) << "driver version[" << driverVersion << "] device version[" << deviceVersion
               << "] openCL is unspported, both must be 2.0 or higher!";
  }
  return supported;
}

int32_t ChannelBytes(int32_t channelType) {
  switch (channelType) {
    case CL_UNORM_INT8:
    case CL_UNSIGNED_INT8:
      return 1;
    case CL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// The image channel order; three channels only where they may be stored as four.
bool ChannelOrder(int32_t channels, bool allowThree, cl_channel_order* order) {
  int32_t deviceChannels = 0;
  return (channels != 3 || allowThree) && ocl_internal::ChannelOrder(channels, order, &deviceChannels);
}

// SVM (or imported host) storage of `size` bytes with a buffer over it.
int32_t AllocStorage(size_t size, cl_mem_flags flags, oclSession& session, oclUtils::MemDesc& desc) {
  const int32_t result = ocl_internal::AllocSvmStorage(session, size, flags, &desc.memPtr, &desc.clBuffer);
  if (result != 0) oclUtils::releaseMem(desc, session);
  return result;
}

}  // namespace

bool parseOpenclVersion(const std::string& text, int* major, int* minor) {
  int a = 0;
  int b = 0;
  char dot = 0;
  if (std::sscanf(text.c_str(), "OpenCL %d%c%d", &a, &dot, &b) != 3 || dot != '.' || a < 0 || b < 0) return false;
  *major = a;
  *minor = b;
  return true;
}

bool isOpencl2Avaliable() {
  try {
    return ProbeOpencl2();
  } catch (const CLException& e) {
    LOG(ERROR) << "CLException:" << e.message << " openCL unspported!";
    return false;
  }
}

namespace oclUtils {
namespace {

// Clears `desc` for an image of width x height; the bytes per channel of
// `channelType`, or 0 when it is unsupported.
int32_t StartImage(int32_t width, int32_t height, int32_t channelType, MemDesc& desc) {
  desc = MemDesc();
  desc.imgWidth = width;
  desc.imgHeight = height;
  return ChannelBytes(channelType);
}

}  // namespace

int32_t createSvmBuffer(size_t size, cl_mem_flags flags, oclSession& session, MemDesc& desc) {
  desc = MemDesc();
  if (size == 0 || size > size_t(std::numeric_limits<int32_t>::max())) {
    LOG(ERROR) << "buffer size is illegal! size:" << size;
    return -1;
  }
  if (session.armImportMemoryHost) LOG(INFO) << "ALLOC_MEM_ALIGN: " << size;
  int32_t result = AllocStorage(size, flags, session, desc);
  if (result != 0) return result;
  desc.memKind = 1;
  desc.memSize = static_cast<int32_t>(size);
  return 0;
}

int32_t createSvmImg(int32_t width, int32_t height, int32_t channels, cl_mem_flags flags, int32_t channelType,
                     oclSession& session, MemDesc& desc) {
  const int32_t bytes = StartImage(width, height, channelType, desc);
  if (!bytes) return -1;
  // A device without images over buffers reports a pitch alignment of 0.
  const int64_t alignment = session.imagePitchAlignment;
  if (alignment <= 0) {
    LOG(ERROR) << "image pitch alignment is 0, svm images are unsupported on this device!";
    return -1;
  }
  if (width <= 0 || height <= 0) {
    LOG(ERROR) << "img size is illegal! width:" << width << " height:" << height;
    return -1;
  }
  const int64_t padded = width + alignment - 1 - ((width - 1) % alignment);
  const int64_t pitch = padded * bytes * channels;
  desc.bytesPerChannel = static_cast<uint8_t>(bytes);
  cl_channel_order order = 0;
  if (!ChannelOrder(channels, false, &order)) {
    LOG(INFO) << "img channel size is illegal!";
    return -1;
  }
  if (pitch * height > std::numeric_limits<int32_t>::max()) {
    LOG(ERROR) << "img size is illegal! width:" << width << " height:" << height;
    return -1;
  }
  desc.rowPitch = static_cast<int32_t>(pitch);
  int32_t result = AllocStorage(size_t(pitch * height), flags, session, desc);
  if (result != 0) return result;

  const cl_image_format format{order, static_cast<cl_channel_type>(channelType)};
  const cl_int error = ocl_internal::CreateImage2D(session.clContext, flags, format, width, height, desc.rowPitch,
                                                   desc.clBuffer, &desc.clImage);
  if (error != 0) {
    releaseMem(desc, session);
    return error;
  }
  desc.memKind = 2;
  return 0;
}

int32_t createDeviceImg(int32_t width, int32_t height, int32_t channels, cl_mem_flags flags, int32_t channelType,
                        oclSession& session, MemDesc& desc) {
  const int32_t bytes = StartImage(width, height, channelType, desc);
  if (!bytes) return -1;
  desc.rowPitch = width * bytes * channels;
  desc.bytesPerChannel = static_cast<uint8_t>(bytes);
  cl_channel_order order = 0;
  if (!ChannelOrder(channels, true, &order)) {
    LOG(INFO) << "img channel size is illegal!";
    return -1;
  }
  const cl_image_format format{order, static_cast<cl_channel_type>(channelType)};
  const cl_int error =
      ocl_internal::CreateImage2D(session.clContext, flags, format, width, height, 0, nullptr, &desc.clImage);
  if (error != 0) {
    releaseMem(desc, session);
    return error;
  }
  desc.memKind = 4;
  return 0;
}

void releaseMem(MemDesc& desc, oclSession& session) {
  if (desc.clImage) clReleaseMemObject(desc.clImage);
  if (desc.clBuffer) clReleaseMemObject(desc.clBuffer);
  ocl_internal::FreeSvmBlock(session, desc.memPtr);
  desc = MemDesc();
}

}  // namespace oclUtils
}  // namespace zuv

/*
 * Holds one OpenCL image or buffer and moves its contents between device and host. The create
 * calls record the kind, session and geometry, and the transfers trust those fields: allocType
 * selects either enqueued reads and writes for device storage or direct copies for shared virtual
 * memory (SVM), mapped where the session requires it. Device pixels may have more channels than
 * host pixels, so copies go through CopyRows, which converts between the two layouts. When a size
 * check or an allocation fails, the fields are cleared and the object is left empty, though still
 * tied to its session.
 */
#include "hpc/opencl/oclMem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "hpc/opencl/private/mem_storage.h"
#include "llog/llog.h"

namespace zuv {
namespace {

// Bytes per element of a supported channel type, or 0.
int32_t ChannelBytes(int32_t channelType) {
  // These widths are the ones hostType() can turn into an OpenCV depth, so a new channel type has
  // to be supported in both places.
  switch (channelType) {
    case CL_UNORM_INT8:
    case CL_UNSIGNED_INT8:
      return 1;
    case CL_UNORM_INT16:
    case CL_UNSIGNED_INT16:
      return 2;
    case CL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// Copies `rows` rows of `rowBytes` bytes, or, when the pixel sizes differ,
// the first min(srcPixel, dstPixel) bytes of each pixel.
void CopyRows(const uint8_t* src, size_t srcStep, size_t srcPixel, uint8_t* dst, size_t dstStep, size_t dstPixel,
              int32_t width, int32_t rows) {
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = src + y * srcStep;
    uint8_t* d = dst + y * dstStep;
    // Equal pixels allow one copy per row. Only width * srcPixel bytes are touched, so padding at
    // the end of a row is neither read nor overwritten.
    if (srcPixel == dstPixel) {
      std::memcpy(d, s, width * srcPixel);
      continue;
    }
    // With 3-byte source and 4-byte destination pixels, pixel 2 is copied from offset 6 to offset
    // 8, three bytes long, and the destination's fourth byte keeps its old value.
    const size_t bytes = srcPixel < dstPixel ? srcPixel : dstPixel;
    for (int32_t x = 0; x < width; ++x) std::memcpy(d + x * dstPixel, s + x * srcPixel, bytes);
  }
}

// Runs `use` on SVM memory, mapped for it first when `map` (unmapped after).
// 0, or the OpenCL code of a failed map or unmap.
template <typename Use>
cl_int WhileSvmMapped(cl_command_queue queue, bool map, cl_map_flags flags, void* memPtr, size_t size, Use use) {
  // Coarse-grained SVM may be touched by the host only between map and unmap. The blocking map
  // returns once the region is usable, so `use` can start at once.
  if (map) {
    cl_int result = clEnqueueSVMMap(queue, CL_TRUE, flags, memPtr, size, 0, nullptr, nullptr);
    if (result != CL_SUCCESS) {
      LOG(ERROR) << "clEnqueueSVMMap error!" << " error:" << result;
      return result;
    }
  }
  use();
  if (map) {
    // The unmap is only queued, not awaited; the host must not touch the region again without a
    // new map.
    cl_int result = clEnqueueSVMUnmap(queue, memPtr, 0, nullptr, nullptr);
    if (result != CL_SUCCESS) {
      LOG(ERROR) << "clEnqueueSVMUnmap error" << " error:" << result;
      return result;
    }
  }
  return 0;
}

// Reads the whole of a 2D image, rows `rowPitch` bytes apart (0: packed).
cl_int ReadWholeImage(cl_command_queue queue, cl_mem image, int32_t width, int32_t height, size_t rowPitch,
                      void* dst) {
  // For a 2D image OpenCL wants a third origin of 0 and a depth of 1.
  const size_t origin[3] = {0, 0, 0};
  const size_t region[3] = {size_t(width), size_t(height), 1};
  // The read is blocking, so dst is filled when the call returns successfully and needs no event.
  cl_int result = clEnqueueReadImage(queue, image, CL_TRUE, origin, region, rowPitch, 0, dst, 0, nullptr, nullptr);
  if (result != CL_SUCCESS) LOG(ERROR) << "clEnqueueReadImage err!" << " error:" << result;
  return result;
}

// Runs `onDevice` or `onSvm` by the object's kind; any other kind is refused.
template <typename OnDevice, typename OnSvm>
int32_t ByKind(int32_t allocType, int32_t deviceKind, int32_t svmKind, OnDevice onDevice, OnSvm onSvm) {
  // Just one of the two callables runs, and its code is returned unchanged.
  if (allocType == deviceKind) return onDevice();
  if (allocType == svmKind) return onSvm();
  LOG(ERROR) << "allocType error!" << " error:" << -1;
  return -1;
}

// Downloads call this before they reach for the command queue through the session pointer.
bool HasSession(const std::shared_ptr<oclSession>& session) {
  if (session) return true;
  LOG(ERROR) << "memory object has no session!" << " error:" << -1;
  return false;
}

// Bytes per channel, channel order and device channel count of an image
// format; false (logged, in the device or SVM kind's words) when the type or
// the channel count is unsupported.
bool ImageFormat(bool svm, int32_t clChannelType, int32_t channelCount, int32_t* bytesPerChannel,
                 cl_channel_order* order, int32_t* deviceChannels) {
  *bytesPerChannel = ChannelBytes(clChannelType);
  // The output has already been written at this point, so callers clear their fields when this
  // function fails.
  if (!*bytesPerChannel) {
    LOG(ERROR) << (svm ? "dataType is illagal! dataType:" : "dataType is illegal! dataType:") << clChannelType;
    return false;
  }
  if (!ocl_internal::ChannelOrder(channelCount, order, deviceChannels)) {
    if (svm) {
      LOG(ERROR) << "img channel size is illegal! channel size:" << channelCount;
    } else {
      LOG(ERROR) << "img channel size is illegal!";
    }
    return false;
  }
  return true;
}

// memSize is a 32-bit signed field, which caps a buffer at 2147483647 bytes. OpenCL itself refuses
// a size of 0.
bool ValidBufferSize(size_t size) {
  if (size != 0 && size <= size_t(std::numeric_limits<int32_t>::max())) return true;
  LOG(ERROR) << "buffer size is illegal! size:" << size;
  return false;
}

}  // namespace

// Storage goes before the session, because freeing an SVM block needs the session.
oclMem::~oclMem() {
  releaseStorage();
  session.reset();
}

// Swaps the pointer only; storage already held is neither moved nor freed.
void oclMem::setSession(std::shared_ptr<oclSession> newSession) { session = std::move(newSession); }

// Forgets the handles without releasing them, so it belongs after a release or before anything has
// been allocated. The session is kept.
void oclMem::reset() {
  memPtr = nullptr;
  clBuffer = nullptr;
  clImage = nullptr;
  rowPitch = pitchWidth = imgWidth = imgHeight = memSize = memFlags = 0;
  deviceChannels = channels = allocType = bytesPerChannel = channelType = 0;
}

// Releases from the outermost view inwards: the image, which may be built on the buffer, then the
// buffer, then the SVM block. Ends in reset(), so a second call finds no image or buffer to
// release.
void oclMem::releaseStorage() {
  // The destructor comes through here, and an exception escaping it would end the program, so a
  // CLException is logged instead.
  try {
    if (clImage) clReleaseMemObject(clImage);
    if (clBuffer) clReleaseMemObject(clBuffer);
    if (session) ocl_internal::FreeSvmBlock(*session, memPtr);
  } catch (const CLException& e) {
    LOG(ERROR) << "CLException:" << e.message << " " << e.function;
  }
  reset();
}

// Fine-grained SVM and Arm host memory import both let the host use the memory without a map. The
// session must be set.
bool oclMem::needsMap() const { return !session->svmFineGrainBuffer && !session->armImportMemoryHost; }

// For example, 2 bytes per channel and a count of 3 give CV_16UC3. The result -1 means no OpenCV
// type fits; no cv::Mat reports that type, so comparing against it fails as intended.
int oclMem::hostType(int count) const {
  if (count < 1 || count > 4) return -1;
  switch (bytesPerChannel) {
    case 1:
      return CV_8UC(count);
    case 2:
      return CV_16UC(count);
    case 4:
      return CV_32FC(count);
    default:
      return -1;
  }
}

// allocType is set before the helper runs, because the helper reads the kind from it rather than
// taking it as a parameter. An unknown kind returns -1 with nothing allocated.
int32_t oclMem::create(int32_t type, int32_t width, int32_t height, int32_t channelCount, cl_mem_flags flags,
                       int32_t clChannelType, std::shared_ptr<oclSession> newSession) {
  allocType = type;
  session = newSession;
  switch (type) {
    case kDeviceImage:
      return createDeviceImg(width, height, channelCount, flags, clChannelType, std::move(newSession));
    case kSvmImage:
      return createSvmImg(width, height, channelCount, flags, clChannelType, std::move(newSession));
    default:
      return -1;
  }
}

// hostPointer is used for the device kind only; the SVM kind ignores it.
int32_t oclMem::createBuffer(int32_t type, size_t size, cl_mem_flags flags, std::shared_ptr<oclSession> newSession,
                             void* hostPointer) {
  allocType = type;
  session = newSession;
  switch (type) {
    case kDeviceBuffer:
      return createDeviceBuffer(size, flags, std::move(newSession), hostPointer);
    case kSvmBuffer:
      return createSvmBuffer(size, flags, std::move(newSession));
    default:
      return -1;
  }
}

int32_t oclMem::createDeviceImg(int32_t width, int32_t height, int32_t channelCount, cl_mem_flags flags,
                                int32_t clChannelType, std::shared_ptr<oclSession> newSession) {
  session = std::move(newSession);
  const int32_t type = allocType;
  imgWidth = width;
  imgHeight = height;
  memFlags = static_cast<int32_t>(flags);

  cl_channel_order order = 0;
  if (!ImageFormat(false, clChannelType, channelCount, &bytesPerChannel, &order, &deviceChannels)) {
    reset();
    return -1;
  }
  channelType = clChannelType;
  channels = channelCount;
  // Widening the first factor makes the whole product 64-bit. A 1920x1080 image with 4 one-byte
  // device channels needs 8294400 bytes; 30000x20000 would need 2400000000, above the 32-bit
  // limit, and is refused.
  const int64_t bytes = int64_t(width) * deviceChannels * bytesPerChannel * height;
  if (width <= 0 || height <= 0 || bytes > std::numeric_limits<int32_t>::max()) {
    reset();
    LOG(ERROR) << "img size is illegal! width:" << width << " height:" << height;
    return -1;
  }
  // Describes packed rows as the host sees them; how the driver lays out a device image is not
  // visible here.
  rowPitch = width * deviceChannels * bytesPerChannel;
  pitchWidth = width;
  memSize = static_cast<int32_t>(bytes);
  allocType = type;

  const cl_image_format format{order, static_cast<cl_channel_type>(channelType)};
  // A pitch of 0 and no buffer make an image with storage of its own, unlike the call in
  // createSvmImg.
  const cl_int error = ocl_internal::CreateImage2D(session->clContext, flags, format, width, height, 0, nullptr, &clImage);
  if (error != 0) releaseStorage();
  return error;
}

// Fills both memPtr and clBuffer. On failure it has already released everything and cleared the
// fields, so callers just return the code.
int32_t oclMem::allocSvmStorage(size_t size, cl_mem_flags flags) {
  const int32_t result = ocl_internal::AllocSvmStorage(*session, size, flags, &memPtr, &clBuffer);
  if (result != 0) releaseStorage();
  return result;
}

// Builds three layers: an SVM block with padded rows, the buffer that comes with it, and an image
// laid over that buffer. Host and kernels then work on the same memory.
int32_t oclMem::createSvmImg(int32_t width, int32_t height, int32_t channelCount, cl_mem_flags flags,
                             int32_t clChannelType, std::shared_ptr<oclSession> newSession) {
  session = std::move(newSession);
  const int32_t type = allocType;
  imgWidth = width;
  imgHeight = height;
  memFlags = static_cast<int32_t>(flags);

  // A device without images over buffers reports a pitch alignment of 0.
  const int64_t alignment = session->imagePitchAlignment;
  // Must come before the padding step, which takes a remainder by this value.
  if (alignment <= 0) {
    reset();
    LOG(ERROR) << "image pitch alignment is 0, svm images are unsupported on this device!";
    return -1;
  }
  // Also needed before the padding: with an alignment of 64, a width of 0 would come out as 64 and
  // look valid.
  if (width <= 0 || height <= 0) {
    reset();
    LOG(ERROR) << "img size is illegal! width:" << width << " height:" << height;
    return -1;
  }
  // Rounds the width up to a multiple of the alignment, which OpenCL states in pixels, not bytes.
  // With an alignment of 64, width 100 gives 100 + 63 - 35 = 128, and width 128 gives 128 + 63 -
  // 63 = 128.
  const int64_t padded = width + alignment - 1 - ((width - 1) % alignment);

  cl_channel_order order = 0;
  if (!ImageFormat(true, clChannelType, channelCount, &bytesPerChannel, &order, &deviceChannels)) {
    reset();
    return -1;
  }
  channelType = clChannelType;
  channels = channelCount;
  // Turns padded pixels into bytes: 128 pixels of 4 one-byte channels make a pitch of 512.
  const int64_t pitch = padded * bytesPerChannel * deviceChannels;
  if (pitch * height > std::numeric_limits<int32_t>::max()) {
    reset();
    LOG(ERROR) << "img size is illegal! width:" << width << " height:" << height;
    return -1;
  }
  pitchWidth = static_cast<int32_t>(padded);
  rowPitch = static_cast<int32_t>(pitch);
  memSize = static_cast<int32_t>(pitch * height);
  allocType = type;

  int32_t result = allocSvmStorage(memSize, flags);
  if (result != 0) return result;

  const cl_image_format format{order, static_cast<cl_channel_type>(channelType)};
  // The image must use the same row pitch as the block, or kernels and host would disagree about
  // where each row starts.
  const cl_int error =
      ocl_internal::CreateImage2D(session->clContext, flags, format, width, height, rowPitch, clBuffer, &clImage);
  if (error != 0) releaseStorage();
  return error;
}

// What hostPointer means depends on flags: OpenCL accepts a non-null pointer only together with
// CL_MEM_USE_HOST_PTR or CL_MEM_COPY_HOST_PTR. With the former, the memory must outlive the
// buffer.
int32_t oclMem::createDeviceBuffer(size_t size, cl_mem_flags flags, std::shared_ptr<oclSession> newSession,
                                   void* hostPointer) {
  session = std::move(newSession);
  if (!ValidBufferSize(size)) {
    reset();
    return -1;
  }
  memSize = static_cast<int32_t>(size);
  cl_int error = CL_SUCCESS;
  clBuffer = clCreateBuffer(session->clContext, flags, size, hostPointer, &error);
  if (error != CL_SUCCESS || !clBuffer) {
    LOG(ERROR) << "clCreateBuffer error!" << "error:" << error;
    releaseStorage();
    // A null handle without an error code still has to be reported as a failure, hence -1.
    return error != CL_SUCCESS ? error : -1;
  }
  return 0;
}

int32_t oclMem::createSvmBuffer(size_t size, cl_mem_flags flags, std::shared_ptr<oclSession> newSession) {
  session = std::move(newSession);
  if (!ValidBufferSize(size)) {
    reset();
    return -1;
  }
  int32_t result = allocSvmStorage(size, flags);
  if (result != 0) return result;
  // Set after the allocation, since the failure path clears it.
  memSize = static_cast<int32_t>(size);
  return 0;
}

// The host image must match exactly in type and size; nothing is converted or resized. An object
// cleared by reset() is turned away here as well, because 0 channels give a host type of -1.
int32_t oclMem::uploadImg(const cv::Mat& host) {
  if (host.type() != hostType(channels)) {
    LOG(ERROR) << "Inconsistent types" << " error:" << -1;
    return -1;
  }
  if (host.rows != imgHeight || host.cols != imgWidth) {
    LOG(ERROR) << "Inconsistent size " << host.cols << "x" << host.rows << " for " << imgWidth << "x" << imgHeight
               << " error:" << -1;
    return -1;
  }
  return ByKind(
      allocType, kDeviceImage, kSvmImage, [&] { return uploadDeviceImg(host); }, [&] { return uploadSvmImg(host); });
}

// Rows are written at the padded pitch. Where device pixels are wider than host pixels, their
// extra bytes keep what the block held before.
int32_t oclMem::uploadSvmImg(const cv::Mat& host) {
  return WhileSvmMapped(session->commandQueue, needsMap(), CL_MAP_WRITE, memPtr, memSize, [&] {
    CopyRows(host.data, host.step[0], channels * bytesPerChannel, static_cast<uint8_t*>(memPtr), rowPitch,
             deviceChannels * bytesPerChannel, imgWidth, imgHeight);
  });
}

int32_t oclMem::uploadDeviceImg(const cv::Mat& host) {
  const size_t origin[3] = {0, 0, 0};
  const size_t region[3] = {size_t(imgWidth), size_t(imgHeight), 1};
  cl_int result = CL_SUCCESS;
  // With equal pixel layouts the driver reads straight from the host image, and its step covers
  // any padding between rows.
  if (channels == deviceChannels) {
    result = clEnqueueWriteImage(session->commandQueue, clImage, CL_TRUE, origin, region, host.step[0], 0, host.data,
                                 0, nullptr, nullptr);
  } else {
    const size_t pixel = size_t(deviceChannels) * bytesPerChannel;
    // Zero-filled so that channels the host lacks reach the device as 0. For 640x480 with 3 host
    // and 4 device channels of one byte, this is 1228800 bytes, and every fourth one stays 0.
    std::vector<uint8_t> staging(size_t(imgWidth) * imgHeight * pixel, 0);
    CopyRows(host.data, host.step[0], channels * bytesPerChannel, staging.data(), imgWidth * pixel, pixel, imgWidth,
             imgHeight);
    // The write has to block, because staging is destroyed when this branch ends.
    result = clEnqueueWriteImage(session->commandQueue, clImage, CL_TRUE, origin, region, 0, 0, staging.data(), 0,
                                 nullptr, nullptr);
  }
  if (result != CL_SUCCESS) {
    LOG(ERROR) << "clEnqueueWriteImage err!" << " error:" << result;
    return result;
  }
  return 0;
}

int32_t oclMem::downloadImg(cv::Mat& host) {
  if (!HasSession(session)) return -1;
  const int type = hostType(channels);
  // Allocates only if the matrix does not already have this size and type, so a caller can reuse
  // one across downloads. An object with no matching host type skips this step.
  if (type >= 0) host.create(imgHeight, imgWidth, type);
  return ByKind(
      allocType, kDeviceImage, kSvmImage, [&] { return downloadDeviceImg(host); },
      [&] { return downloadSvmImg(host); });
}

// Row padding and the extra device channels are dropped during the copy, so the host gets plain
// pixels with its own channel count.
int32_t oclMem::downloadSvmImg(cv::Mat& host) {
  return WhileSvmMapped(session->commandQueue, needsMap(), CL_MAP_READ, memPtr, memSize, [&] {
    CopyRows(static_cast<const uint8_t*>(memPtr), rowPitch, deviceChannels * bytesPerChannel, host.data, host.step[0],
             channels * bytesPerChannel, imgWidth, imgHeight);
  });
}

int32_t oclMem::downloadDeviceImg(cv::Mat& host) {
  if (channels == deviceChannels) {
    return ReadWholeImage(session->commandQueue, clImage, imgWidth, imgHeight, host.step[0], host.data);
  }
  // OpenCL returns whole device pixels, so they land in a packed block first and are then narrowed
  // into the host image.
  std::vector<uint8_t> staging;
  const int32_t result = dumpSingleDeviceImg(&staging);
  if (result == 0) {
    const size_t pixel = size_t(deviceChannels) * bytesPerChannel;
    CopyRows(staging.data(), imgWidth * pixel, pixel, host.data, host.step[0], channels * bytesPerChannel, imgWidth,
             imgHeight);
  }
  return result;
}

int32_t oclMem::writeBuffer(const void* hostPointer) {
  // The host reaches SVM memory directly.
  return ByKind(
      allocType, kDeviceBuffer, kSvmBuffer, [&] { return writeDeviceBuf(hostPointer); }, [] { return 0; });
}

// For a device buffer, hostPointer must have room for memSize bytes, as the whole buffer is
// copied. For an SVM buffer it is left untouched and the result is still 0.
int32_t oclMem::readBuffer(void* hostPointer) {
  return ByKind(
      allocType, kDeviceBuffer, kSvmBuffer, [&] { return readDeviceBuf(hostPointer); }, [] { return 0; });
}

// Sends memSize bytes from hostPointer, starting at offset 0. The call blocks, so the caller may
// reuse its memory on return.
int32_t oclMem::writeDeviceBuf(const void* hostPointer) {
  cl_int result =
      clEnqueueWriteBuffer(session->commandQueue, clBuffer, CL_TRUE, 0, memSize, hostPointer, 0, nullptr, nullptr);
  if (result != CL_SUCCESS) {
    LOG(ERROR) << "clEnqueueWriteBuffer error!" << " error:" << result;
    return result;
  }
  return 0;
}

int32_t oclMem::readDeviceBuf(void* hostPointer) {
  cl_int result =
      clEnqueueReadBuffer(session->commandQueue, clBuffer, CL_TRUE, 0, memSize, hostPointer, 0, nullptr, nullptr);
  if (result != CL_SUCCESS) {
    LOG(ERROR) << "clEnqueueReadBuffer error!" << " error:" << result;
    return result;
  }
  return 0;
}

// Resizes the block to imgWidth * imgHeight device pixels without row padding. Callers therefore
// step through it by imgWidth times the pixel size, not by rowPitch.
int32_t oclMem::dumpSingleDeviceImg(std::vector<uint8_t>* block) const {
  block->assign(size_t(imgWidth) * imgHeight * deviceChannels * bytesPerChannel, 0);
  return ReadWholeImage(session->commandQueue, clImage, imgWidth, imgHeight, 0, block->data());
}

// Keeps the device's channel count, where downloadImg returns the host's: an image made with 3
// channels but stored with 4 arrives here as a 4-channel matrix.
int32_t oclMem::downloadTexture(cv::Mat& host) {
  if (!HasSession(session)) return -1;
  return ByKind(
      allocType, kDeviceImage, kSvmImage, [&] { return downloadDeviceTexture(host); },
      [&] { return downloadSvmTexture(host); });
}

int32_t oclMem::downloadDeviceTexture(cv::Mat& host) {
  std::vector<uint8_t> block;
  int32_t result = dumpSingleDeviceImg(&block);
  if (result != 0) {
    LOG(ERROR) << "dumpSingleDeviceImg err!" << " error:" << result;
    return result;
  }
  // Done after the read has succeeded, so a failed read leaves the caller's matrix as it was.
  host.create(imgHeight, imgWidth, hostType(deviceChannels));
  const size_t pixel = size_t(deviceChannels) * bytesPerChannel;
  CopyRows(block.data(), imgWidth * pixel, pixel, host.data, host.step[0], pixel, imgWidth, imgHeight);
  return 0;
}

int32_t oclMem::downloadSvmTexture(cv::Mat& host) {
  host.create(imgHeight, imgWidth, hostType(deviceChannels));
  const size_t pixel = size_t(deviceChannels) * bytesPerChannel;
  return WhileSvmMapped(session->commandQueue, needsMap(), CL_MAP_READ, memPtr, memSize, [&] {
    CopyRows(static_cast<const uint8_t*>(memPtr), rowPitch, pixel, host.data, host.step[0], pixel, imgWidth, imgHeight);
  });
}

// Interleaves three single-channel planes into one 3-channel matrix, with channel order following
// parameter order. It works on its arguments alone, not on this object's own storage.
int32_t oclMem::downloadTexture(const oclMem& plane0, const oclMem& plane1, const oclMem& plane2, cv::Mat& host) {
  const oclMem* planes[3] = {&plane0, &plane1, &plane2};
  for (const oclMem* plane : planes) {
    // plane0 goes through the loop too: the size comparisons are trivial for it, but its channel
    // count and session still need checking.
    if (plane->deviceChannels != 1 || plane->imgWidth != plane0.imgWidth || plane->imgHeight != plane0.imgHeight ||
        plane->bytesPerChannel != plane0.bytesPerChannel || plane->allocType != plane0.allocType ||
        !plane->session) {
      LOG(ERROR) << "planes differ in size, type or channels" << " error:" << -1;
      return -1;
    }
  }
  const int32_t width = plane0.imgWidth;
  const int32_t height = plane0.imgHeight;
  const size_t element = plane0.bytesPerChannel;
  const int type = plane0.hostType(3);

  // Row start and row pitch of each plane on the host side.
  const uint8_t* rows[3] = {nullptr, nullptr, nullptr};
  size_t pitches[3] = {0, 0, 0};
  std::vector<uint8_t> blocks[3];
  bool mapped[3] = {false, false, false};
  int32_t result = 0;

  if (plane0.allocType == kDeviceImage) {
    int32_t combined = 0;
    for (int i = 0; i < 3; ++i) {
      // All three reads are attempted and their codes merged bit by bit. Treat the result as zero
      // or nonzero, since -5 and -4 merge to -1, which is neither code.
      combined |= planes[i]->dumpSingleDeviceImg(&blocks[i]);
      rows[i] = blocks[i].data();
      pitches[i] = width * element;
    }
    if (combined != 0) {
      LOG(ERROR) << "dumpSingleDeviceImg err!" << " error:" << combined;
      return combined;
    }
  } else if (plane0.allocType == kSvmImage) {
    for (int i = 0; i < 3 && result == 0; ++i) {
      const oclMem& plane = *planes[i];
      if (plane.needsMap()) {
        result = clEnqueueSVMMap(plane.session->commandQueue, CL_TRUE, CL_MAP_READ, plane.memPtr, plane.memSize, 0,
                                 nullptr, nullptr);
        if (result != CL_SUCCESS) {
          LOG(ERROR) << "clEnqueueSVMMap error!" << " error:" << result;
          // Leaves the loop instead of returning, so that planes mapped earlier still reach the
          // unmap loop below.
          break;
        }
        mapped[i] = true;
      }
      rows[i] = static_cast<const uint8_t*>(plane.memPtr);
      // SVM rows are padded, so each plane steps by its own pitch, while the device blocks above
      // are packed.
      pitches[i] = plane.rowPitch;
    }
  } else {
    LOG(ERROR) << "allocType error!" << " error:" << -1;
    return -1;
  }

  if (result == 0) {
    host.create(height, width, type);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* d = host.ptr(y);
      for (int32_t x = 0; x < width; ++x) {
        // With 2-byte elements, pixel 5 of plane 1 is read at byte 10 of its row and written at (5
        // * 3 + 1) * 2 = 32.
        for (int c = 0; c < 3; ++c) std::memcpy(d + (x * 3 + c) * element, rows[c] + y * pitches[c] + x * element, element);
      }
    }
  }
  // Runs after a failed map as well, releasing just the planes that were mapped.
  for (int i = 0; i < 3; ++i) {
    if (!mapped[i]) continue;
    cl_int unmap = clEnqueueSVMUnmap(planes[i]->session->commandQueue, planes[i]->memPtr, 0, nullptr, nullptr);
    if (unmap != CL_SUCCESS) {
      LOG(ERROR) << "clEnqueueSVMUnmap error" << " error:" << unmap;
      // The first error wins; a later unmap failure does not replace it.
      if (result == 0) result = unmap;
    }
  }
  return result;
}

}  // namespace zuv

/*
 * Runs the brightness kernel on an OpenCL device, one launch per colour plane, and moves pictures
 * between interleaved host images and three one-channel device planes. A frame is uploaded,
 * launched for channels 0 to 2 and then downloaded. The queue is out of order, so events carry the
 * ordering: those of the upload hold back the launches, and those of the launches hold back the
 * download. init must succeed first, as it fixes the picture size and makes the images and
 * samplers the other steps use.
 */
#include "super_night/private/superNightVideoClImp.h"

#include <cstring>

#include "hpc/opencl/oclPlanes.h"
#include "llog/llog.h"
#include "super_night/super_night_programs.h"

namespace zuv {
namespace {

// A null sampler without an error code is turned into -1, so 0 means that *sampler can be used;
// after a failure it is null.
int32_t makeSampler(cl_context context, bool normalised, cl_addressing_mode addressing, cl_filter_mode filter,
                    cl_sampler* sampler) {
  const cl_sampler_properties properties[] = {CL_SAMPLER_NORMALIZED_COORDS,
                                              cl_sampler_properties(normalised ? CL_TRUE : CL_FALSE),
                                              CL_SAMPLER_ADDRESSING_MODE,
                                              addressing,
                                              CL_SAMPLER_FILTER_MODE,
                                              filter,
                                              0};
  cl_int error = CL_SUCCESS;
  *sampler = clCreateSamplerWithProperties(context, properties, &error);
  if (error != CL_SUCCESS || !*sampler) {
    LOG(ERROR) << "clCreateSamplerWithProperties error!" << " error:" << error;
    if (*sampler) clReleaseSampler(*sampler);
    *sampler = nullptr;
    return error != CL_SUCCESS ? error : -1;
  }
  return 0;
}

}  // namespace

superNightVideoClImp::~superNightVideoClImp() {
  // Queued commands must end before the images they work on are released below.
  if (commandQueue) clFinish(commandQueue);
  releaseEvents(planeReady);
  planeReady.clear();
  // The vector holds a copy of the handle, so releaseEvents nulls only that copy and gainReady has
  // to be cleared separately.
  std::vector<cl_event> gain{gainReady};
  releaseEvents(gain);
  gainReady = nullptr;
  releaseEvents(launches);
  releaseImages();
  if (sampler) clReleaseSampler(sampler);
  if (normalizedSampler) clReleaseSampler(normalizedSampler);
  sampler = normalizedSampler = nullptr;
  inImgs.clear();
  outImgs.clear();
}

// Nulls the entries but keeps the vector's length, because the upload indexes planeReady by
// channel right after calling this. A second call finds nulls and does nothing.
void superNightVideoClImp::releaseEvents(std::vector<cl_event>& events) {
  for (cl_event& event : events) {
    if (event) clReleaseEvent(event);
    event = nullptr;
  }
}

// The last two arguments are ignored. Frames passed in later must have exactly this width and
// height.
int32_t superNightVideoClImp::init(int w, int h, int, int) {
  width = w;
  height = h;
  const cl_queue_properties properties[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0};
  const int32_t created =
      create({{"brightnessAdjustmentTaskKernel", super_night::programs::brightness}}, properties);
  if (created != 0) return created;
  logDeviceInfo();
  svmImages = oclUtils::useSvmImages(*this);
  if (!svmImages) {
    LOG(INFO) << "the device makes no images over buffers (pitch alignment 0): plain device images, copied";
  }
  auto make = [this](cl_mem_flags flags, cl_channel_type type, oclUtils::MemDesc& desc) {
    return svmImages ? oclUtils::createSvmImg(width, height, 1, flags, int32_t(type), *this, desc)
                     : oclUtils::createDeviceImg(width, height, 1, flags, int32_t(type), *this, desc);
  };
  // All descriptors exist before the first image is made, since releaseImages walks the whole of
  // both vectors even if creation stops halfway.
  inImgs.assign(3, oclUtils::MemDesc());
  outImgs.assign(3, oclUtils::MemDesc());
  for (int c = 0; c < 3; ++c) {
    int32_t result = make(CL_MEM_READ_ONLY, CL_UNSIGNED_INT8, inImgs[size_t(c)]);
    if (result == 0) result = make(CL_MEM_READ_WRITE, CL_UNSIGNED_INT8, outImgs[size_t(c)]);
    // One gain image serves all three planes, so it is made in the first pass only.
    if (result == 0 && c == 0) result = make(CL_MEM_READ_ONLY, CL_FLOAT, gainMapImg);
    if (result != 0) {
      LOG(ERROR) << "createSvmImg error!" << " error:" << result;
      releaseImages();
      return result;
    }
  }
  // OpenCL allows CL_ADDRESS_REPEAT only with normalised coordinates. The brightness kernel is
  // given the other sampler, which takes pixel coordinates and does not interpolate.
  int32_t result = makeSampler(clContext, true, CL_ADDRESS_REPEAT, CL_FILTER_LINEAR, &normalizedSampler);
  if (result == 0) result = makeSampler(clContext, false, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_NEAREST, &sampler);
  if (result != 0) {
    // makeSampler nulls what it could not make, so only the first sampler can be left over here.
    if (normalizedSampler) clReleaseSampler(normalizedSampler);
    normalizedSampler = nullptr;
    releaseImages();
    return result;
  }
  return 0;
}

int32_t superNightVideoClImp::uploadBrightnessAdjustmentTaskTextures(const cv::Mat& frame, const cv::Mat& gainMap) {
  // The frame must be continuous because its rows are found at y * width * 3. The gain map may
  // have padded rows, as its step is passed on with it.
  if (inImgs.size() != 3 || !frame.isContinuous() || frame.type() != CV_8UC3 || frame.cols != width ||
      frame.rows != height || gainMap.type() != CV_32F || gainMap.size() != frame.size()) {
    LOG(ERROR) << "brightness adjustment input does not fit the device images";
    return -1;
  }
  releaseEvents(planeReady);
  for (int c = 0; c < 3; ++c) {
    oclUtils::PlaneAccess access;
    int32_t result = access.begin(*this, inImgs[size_t(c)], oclUtils::PlaneAccess::kWrite);
    if (result != 0) return result;
    // Channel c of a pixel lies at c + 3 (y * width + x): with width 4, channel 1 at x = 2, y = 1
    // is byte 19. The device rows are spaced by pitch() instead, which need not equal the width.
    const uint8_t* src = frame.ptr<uint8_t>() + c;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = access.rows() + size_t(y) * access.pitch();
      const uint8_t* in = src + size_t(y) * size_t(width) * 3;
      for (int x = 0; x < width; ++x) row[x] = in[3 * x];
    }
    // This event marks the plane as ready, and the launch for the same channel waits for it.
    result = access.end(&planeReady[size_t(c)]);
    if (result != 0) return result;
  }
  std::vector<cl_event> gain{gainReady};
  releaseEvents(gain);
  gainReady = nullptr;
  return oclUtils::writePlane(*this, gainMapImg, gainMap.ptr<uint8_t>(), gainMap.step[0],
                              size_t(width) * sizeof(float), &gainReady);
}

int32_t superNightVideoClImp::initBrightnessAdjustmentTaskKernel(int channel, float strength) {
  cl_kernel kernel = getKernel("brightnessAdjustmentTaskKernel");
  if (!kernel || channel < 0 || channel > 2 || inImgs.size() != 3) return -1;
  const float bb = pedestal(strength);
  const cl_mem in = inImgs[size_t(channel)].clImage, out = outImgs[size_t(channel)].clImage;
  // The entries stand in the kernel's argument order. clSetKernelArg copies each value, so
  // pointers to locals are enough, and the same kernel object can be set up again for the next
  // channel once a launch is enqueued.
  const struct {
    size_t size;
    const void* value;
  } arguments[] = {{sizeof(cl_mem), &in},
                   {sizeof(cl_mem), &gainMapImg.clImage},
                   {sizeof(float), &bb},
                   {sizeof(cl_sampler), &sampler},
                   {sizeof(cl_mem), &out}};
  cl_uint index = 0;
  for (const auto& argument : arguments) {
    const cl_int error = clSetKernelArg(kernel, index++, argument.size, argument.value);
    if (error != CL_SUCCESS) {
      LOG(ERROR) << "clSetKernelArg" << " error:" << error;
      return error;
    }
  }
  return 0;
}

int32_t superNightVideoClImp::execBrightnessAdjustmentTask(int channel, float strength) {
  if (int32_t result = initBrightnessAdjustmentTaskKernel(channel, strength)) return result;
  // Channel 0 starts a new frame and drops the events of the previous one. Launching must
  // therefore begin with channel 0, or the download would also wait on old launches.
  if (channel == 0) releaseEvents(launches), launches.clear();
  // Out of order: the launch waits for its plane and the gain map to be in place.
  std::vector<cl_event> waits;
  if (planeReady[size_t(channel)]) waits.push_back(planeReady[size_t(channel)]);
  if (gainReady) waits.push_back(gainReady);
  // One work-item per pixel; the null local size below leaves the grouping to the OpenCL runtime.
  const size_t global[2] = {size_t(width), size_t(height)};
  cl_event launched = nullptr;
  // OpenCL rejects a non-null wait list whose count is zero, hence the null pointer when there is
  // nothing to wait for.
  const cl_int error =
      clEnqueueNDRangeKernel(commandQueue, getKernel("brightnessAdjustmentTaskKernel"), 2, nullptr, global, nullptr,
                             cl_uint(waits.size()), waits.empty() ? nullptr : waits.data(), &launched);
  if (error != CL_SUCCESS) {
    LOG(ERROR) << "clEnqueueNDRangeKernel error!" << " error:" << error;
    return error;
  }
  launches.push_back(launched);
  // Submits the launch without waiting for it, so the device can start while the caller carries
  // on.
  clFlush(commandQueue);
  return 0;
}

// Blocks until everything on the queue has ended, uploads included, not just the launches.
int32_t superNightVideoClImp::waitCompleted() {
  const cl_int error = clFinish(commandQueue);
  if (error != CL_SUCCESS) {
    LOG(ERROR) << "clFinish error!" << " error:" << error;
    return error;
  }
  return 0;
}

// The reverse of the upload: plane c fills every third byte of bgr, starting at byte c. bgr must
// already be continuous and hold width * height * 3 bytes, which both callers check.
int32_t superNightVideoClImp::interleave(const std::vector<oclUtils::MemDesc>& planes, cv::Mat& bgr,
                                         cl_uint waitCount, const cl_event* waitList) {
  if (planes.size() != 3) return -1;
  for (int c = 0; c < 3; ++c) {
    oclUtils::PlaneAccess access;
    // Each plane waits for the whole list, not only for the launch that wrote it.
    int32_t result = access.begin(*this, planes[size_t(c)], oclUtils::PlaneAccess::kRead, waitCount, waitList);
    if (result != 0) return result;
    uint8_t* dst = bgr.ptr<uint8_t>() + c;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = access.rows() + size_t(y) * access.pitch();
      uint8_t* out = dst + size_t(y) * size_t(width) * 3;
      for (int x = 0; x < width; ++x) out[3 * x] = row[x];
    }
    cl_event unmapped = nullptr;
    result = access.end(&unmapped);
    // Dealt with before result is tested, so the event is released even when end fails.
    if (unmapped) {
      // The next frame's launches write these planes again.
      clWaitForEvents(1, &unmapped);
      clReleaseEvent(unmapped);
    }
    if (result != 0) return result;
  }
  return 0;
}

int32_t superNightVideoClImp::downloadBrightnessAdjustmentTaskTextures(cv::Mat& frame) {
  if (frame.type() != CV_8UC3 || !frame.isContinuous() || frame.cols != width || frame.rows != height) {
    LOG(ERROR) << "brightness adjustment output does not fit the device images";
    return -1;
  }
  std::vector<cl_event> waits;
  // Null handles are left out, as a wait list may hold only valid events.
  for (cl_event e : launches) {
    if (e) waits.push_back(e);
  }
  return interleave(outImgs, frame, cl_uint(waits.size()), waits.empty() ? nullptr : waits.data());
}

// Passes no events, so whatever writes these planes must have finished before the call, for
// instance through waitCompleted.
int32_t superNightVideoClImp::downloadSvmImg(const std::vector<oclUtils::MemDesc>& planes, cv::Mat& bgr) {
  if (bgr.total() * bgr.elemSize() < size_t(width) * size_t(height) * 3 || !bgr.isContinuous()) return -1;
  return interleave(planes, bgr, 0, nullptr);
}

// The read blocks until host is filled, but with no wait list on an out-of-order queue it does not
// wait for earlier launches. A row pitch of 0 means tightly packed rows, which matches the size
// given to host. On failure host is left empty.
int32_t superNightVideoClImp::dumpSingleDeviceImg(const oclUtils::MemDesc& desc, std::vector<uint8_t>& host) {
  host.assign(size_t(desc.imgWidth) * size_t(desc.imgHeight) * desc.bytesPerChannel, 0);
  const size_t origin[3] = {0, 0, 0};
  const size_t region[3] = {size_t(desc.imgWidth), size_t(desc.imgHeight), 1};
  const cl_int error =
      clEnqueueReadImage(commandQueue, desc.clImage, CL_TRUE, origin, region, 0, 0, host.data(), 0, nullptr, nullptr);
  if (error != CL_SUCCESS) {
    LOG(ERROR) << "clEnqueueReadImage err!" << " error:" << error;
    host.clear();
    return error;
  }
  return 0;
}

int32_t superNightVideoClImp::downloadDeviceImg(const std::vector<oclUtils::MemDesc>& planes, cv::Mat& bgr) {
  if (planes.size() != 3) return -1;
  // All three planes are read before bgr is touched, so a failed read leaves the caller's image as
  // it was.
  std::vector<uint8_t> copies[3];
  for (int c = 0; c < 3; ++c) {
    const int32_t result = dumpSingleDeviceImg(planes[size_t(c)], copies[c]);
    if (result != 0) {
      LOG(ERROR) << "dumpSingleDeviceImg err!" << " error:" << result;
      return result;
    }
  }
  const int w = planes[0].imgWidth, h = planes[0].imgHeight;
  bgr.create(h, w, CV_8UC3);
  for (int c = 0; c < 3; ++c) {
    // The first plane sets the picture size, so a shorter one is refused before the loop can run
    // past its end. Channels already written stay in bgr.
    if (copies[c].size() < size_t(w) * size_t(h)) return -1;
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) bgr.data[3 * i + size_t(c)] = copies[c][i];
  }
  return 0;
}

// Shared by the destructor and the failure paths of init. The loops do nothing if init never
// filled the vectors, while gainMapImg is passed on regardless.
void superNightVideoClImp::releaseImages() {
  for (oclUtils::MemDesc& desc : inImgs) oclUtils::releaseMem(desc, *this);
  for (oclUtils::MemDesc& desc : outImgs) oclUtils::releaseMem(desc, *this);
  oclUtils::releaseMem(gainMapImg, *this);
}

}  // namespace zuv

/*
 * Runs the full-frame part of the HDR effect as OpenCL kernels, while the working-size analysis
 * stays on the host in the base class. singleImageHdrCl drives a singleImageHdrClImp, which holds
 * the images, samplers and launches. A frame is split into three planes and uploaded with the
 * small illumination and enhancement maps, each kernel runs once per plane, and the output planes
 * are interleaved back to BGR. Stills use two kernels with the host's fusion between them; video
 * frames use one combined kernel. init must succeed before either, since both work through m_imp.
 */
#include "HDR/hdr_single_image/private/singleImageHdrCl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <opencv2/imgproc.hpp>

#include "HDR/hdr_single_image/hdr_single_image_programs.h"
#include "hpc/opencl/oclPlanes.h"
#include "llog/llog.h"

namespace zuv {

const oclSession::SourceMap& singleImageHdrClSources() {
  // Each text carries the shared enlarging helpers first (guarded: one copy
  // in the program, whatever order the session joins the texts in).
  const auto withHelpers = [](const char* kernel) { return std::string(hdr_single_image::programs::enlarge) + kernel; };
  static const oclSession::SourceMap sources = {
      {"calcReflect", withHelpers(hdr_single_image::programs::calcReflect)},
      {"calcEnhance", withHelpers(hdr_single_image::programs::calcEnhance)},
      {"calcReflectAndEnhance", withHelpers(hdr_single_image::programs::calcReflectAndEnhance)},
  };
  return sources;
}

int32_t singleImageHdrRowPitch(int32_t width, uint32_t alignment) {
  if (alignment == 0 || width < 1) return -1;
  const int64_t a = alignment;
  // Rounds up to the next multiple: width 1918 at alignment 64 becomes 1920, and 1920 stays 1920.
  // The sum is done in 64 bits so that a large alignment cannot overflow it.
  return static_cast<int32_t>((width + a - 1) / a * a);
}

singleImageHdrClImp::~singleImageHdrClImp() { releaseResources(); }

int32_t singleImageHdrClImp::init(int32_t sw, int32_t sh, int32_t ww, int32_t wh) {
  srcWidth = sw;
  srcHeight = sh;
  workWidth = ww;
  workHeight = wh;
  // An in-order queue: every launch sees the uploads enqueued before it.
  int32_t result = create(singleImageHdrClSources(), nullptr);
  if (result != 0) return result;
  // This one decision settles how makeImage allocates all host-filled and host-read images.
  // Without images over buffers the pitches are simply the widths.
  svmImages = oclUtils::useSvmImages(*this);
  if (svmImages) {
    srcRowPitch = singleImageHdrRowPitch(sw, imagePitchAlignment);
    workRowPitch = singleImageHdrRowPitch(ww, imagePitchAlignment);
    if (srcRowPitch < 0 || workRowPitch < 0) {
      LOG(ERROR) << "image pitch alignment is " << imagePitchAlignment << ", no images over buffers on this device";
      return -1;
    }
  } else {
    LOG(INFO) << "the device makes no images over buffers (pitch alignment 0): plain device images, copied";
    srcRowPitch = sw;
    workRowPitch = ww;
  }
  if (svmCapabilities & CL_DEVICE_SVM_FINE_GRAIN_BUFFER) {
    LOG(INFO) << "CL_DEVICE_SVM_FINE_GRAIN_BUFFER is enabled![deviceCap:" << svmCapabilities
              << " CL_DEVICE_SVM_FINE_GRAIN_BUFFER:" << CL_DEVICE_SVM_FINE_GRAIN_BUFFER << "]";
    fineGrain = true;
  }
  importedHostMemory = deviceExtensions.find("cl_arm_import_memory_host") != std::string::npos;

  // From here on a failure may leave some images already made, so every exit goes through this
  // release.
  const auto fail = [this](int32_t code) {
    releaseResources();
    return code;
  };
  // The two maps have the working size, the planes below the full frame size. As a normalised
  // 8-bit image the illumination reaches a kernel as 0 to 1, while the float enhancement arrives
  // with the values the host wrote.
  if ((result = makeImage(ww, wh, CL_MEM_READ_ONLY, CL_UNORM_INT8, illumination))) return fail(result);
  if ((result = makeImage(ww, wh, CL_MEM_READ_ONLY, CL_FLOAT, enhancement))) return fail(result);
  for (auto& plane : srcPlanes)
    if ((result = makeImage(sw, sh, CL_MEM_READ_ONLY, CL_UNSIGNED_INT8, plane))) return fail(result);
  // Always plain device images, whichever way makeImage goes: calcReflect writes them and
  // calcEnhance reads them on the device, and the host only looks at them in the logging download.
  for (auto& plane : reflectPlanes)
    if ((result = oclUtils::createDeviceImg(sw, sh, 1, CL_MEM_READ_WRITE, CL_FLOAT, *this, plane))) return fail(result);
  for (auto& plane : outPlanes)
    if ((result = makeImage(sw, sh, CL_MEM_WRITE_ONLY, CL_UNSIGNED_INT8, plane))) return fail(result);

  // Normalised coordinates let the same relative position address images of different sizes, and
  // linear filtering interpolates between the small maps' pixels; clamping to the edge repeats the
  // border instead of fading out. The second sampler addresses exact pixels.
  const cl_sampler_properties linear[] = {CL_SAMPLER_NORMALIZED_COORDS, CL_TRUE, CL_SAMPLER_ADDRESSING_MODE,
                                          CL_ADDRESS_CLAMP_TO_EDGE, CL_SAMPLER_FILTER_MODE, CL_FILTER_LINEAR, 0};
  const cl_sampler_properties nearest[] = {CL_SAMPLER_NORMALIZED_COORDS, CL_FALSE, CL_SAMPLER_ADDRESSING_MODE,
                                           CL_ADDRESS_CLAMP, CL_SAMPLER_FILTER_MODE, CL_FILTER_NEAREST, 0};
  cl_int error = CL_SUCCESS;
  samplerL = clCreateSamplerWithProperties(clContext, linear, &error);
  // Made only if the first succeeded, so the check below still sees the first error.
  if (error == CL_SUCCESS) samplerN = clCreateSamplerWithProperties(clContext, nearest, &error);
  if (error != CL_SUCCESS) {
    LOG(ERROR) << "clCreateSamplerWithProperties error!" << "error:" << error;
    return fail(error);
  }
  return 0;
}

int32_t singleImageHdrClImp::makeImage(int32_t w, int32_t h, cl_mem_flags flags, cl_channel_type type,
                                       oclUtils::MemDesc& desc) {
  return svmImages ? oclUtils::createSvmImg(w, h, 1, flags, int32_t(type), *this, desc)
                   : oclUtils::createDeviceImg(w, h, 1, flags, int32_t(type), *this, desc);
}

// Also runs on a partly built object, and twice when init fails: once from there and once from the
// destructor. The samplers are therefore tested first and set to null afterwards, so that no
// handle is released a second time.
void singleImageHdrClImp::releaseResources() {
  oclUtils::releaseMem(illumination, *this);
  oclUtils::releaseMem(enhancement, *this);
  for (auto* list : {srcPlanes, reflectPlanes, outPlanes})
    for (int k = 0; k < 3; ++k) oclUtils::releaseMem(list[k], *this);
  if (samplerL) clReleaseSampler(samplerL);
  if (samplerN) clReleaseSampler(samplerN);
  samplerL = samplerN = nullptr;
}

int32_t singleImageHdrClImp::uploadCalcReflectTexture(const cv::Mat& frame, const cv::Mat& plane0) {
  // The frame is read as tightly packed BGR rows, split into the three planes.
  oclUtils::PlaneAccess planes[3];
  int32_t result = 0;
  for (int c = 0; c < 3; ++c)
    if ((result = planes[c].begin(*this, srcPlanes[c], oclUtils::PlaneAccess::kWrite))) return result;
  // Rows are shared out among threads, each writing only its own rows. The destination steps by
  // the plane's pitch, which can be larger than the width.
  cv::parallel_for_(cv::Range(0, srcHeight), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uint8_t* in = frame.ptr<uint8_t>(y);
      uint8_t* b = planes[0].rows() + size_t(y) * planes[0].pitch();
      uint8_t* g = planes[1].rows() + size_t(y) * planes[1].pitch();
      uint8_t* r = planes[2].rows() + size_t(y) * planes[2].pitch();
      for (int x = 0; x < srcWidth; ++x) {
        b[x] = in[3 * x];
        g[x] = in[3 * x + 1];
        r[x] = in[3 * x + 2];
      }
    }
  });
  // Access to every plane is ended here, before the caller launches a kernel that reads them.
  for (auto& plane : planes)
    if ((result = plane.end())) return result;
  return oclUtils::writePlane(*this, illumination, plane0.ptr<uint8_t>(), plane0.step[0], size_t(workWidth));
}

int32_t singleImageHdrClImp::uploadCalcEnhanceTexture(const cv::Mat& fused) {
  // The row length is in bytes: 480 floats make 1920. The illumination upload passes the bare
  // width because its pixels are one byte each.
  return oclUtils::writePlane(*this, enhancement, fused.ptr<uint8_t>(), fused.step[0],
                              size_t(workWidth) * sizeof(float));
}

// Expects the kernels to have finished; both callers wait for the queue first. The planes go back
// in the order they were split, so the result is BGR again.
int32_t singleImageHdrClImp::downloadCalcEnhanceTexture(cv::Mat& out) {
  oclUtils::PlaneAccess planes[3];
  int32_t result = 0;
  for (int c = 0; c < 3; ++c)
    if ((result = planes[c].begin(*this, outPlanes[c], oclUtils::PlaneAccess::kRead))) return result;
  out.create(srcHeight, srcWidth, CV_8UC3);
  cv::parallel_for_(cv::Range(0, srcHeight), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      uint8_t* o = out.ptr<uint8_t>(y);
      const uint8_t* p[3];
      for (int c = 0; c < 3; ++c) p[c] = planes[c].rows() + size_t(y) * planes[c].pitch();
      for (int x = 0; x < srcWidth; ++x)
        for (int c = 0; c < 3; ++c) o[3 * x + c] = p[c][x];
    }
  });
  for (auto& plane : planes)
    if ((result = plane.end())) return result;
  return 0;
}

namespace {

// "[v0][v1]..." of the first 100 values, "%f" each.
std::string FirstValues(const std::vector<float>& values) {
  std::string text;
  const size_t count = std::min<size_t>(100, values.size());
  // Large enough for any float: the longest, a negative value with 39 digits before the point,
  // takes 49 characters with its brackets.
  char cell[64];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(cell, sizeof(cell), "[%f]", double(values[i]));
    text += cell;
  }
  return text;
}

// Reads a one-channel float image, packed, into `host` (sized by the caller).
cl_int ReadFloatImage(cl_command_queue queue, cl_mem image, int32_t width, int32_t height, std::vector<float>& host) {
  const size_t origin[3] = {0, 0, 0};
  const size_t region[3] = {size_t(width), size_t(height), 1};
  // The blocking read means the values are there on return, and a row pitch of 0 asks for tightly
  // packed rows. The vector must therefore hold at least width x height floats.
  return clEnqueueReadImage(queue, image, CL_TRUE, origin, region, 0, 0, host.data(), 0, nullptr, nullptr);
}

}  // namespace

// Negative sizes count as 0 in the allocation. After a failed read the caller still receives the
// buffer, which starts out as zeros, so the returned code is what tells real data apart.
int32_t singleImageHdrClImp::dumpImg(cl_mem image, int32_t width, int32_t height, std::vector<float>* values) {
  std::vector<float> host(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0.f);
  const cl_int error = ReadFloatImage(commandQueue, image, width, height, host);
  if (error != CL_SUCCESS) LOG(INFO) << "clEnqueueReadImage err!:" << error;
  LOG(INFO) << std::string(34, '=') << "cl dump data" << std::string(38, '=');
  LOG(INFO) << FirstValues(host);
  LOG(INFO) << std::string(84, '=');
  if (values) *values = std::move(host);
  return error;
}

int32_t singleImageHdrClImp::downloadCalcReflectTexture(std::vector<float>* values) {
  std::vector<float> host(size_t(srcHeight) * size_t(std::max(srcRowPitch, srcWidth)), 0.f);
  const cl_int error = ReadFloatImage(commandQueue, reflectPlanes[0].clImage, srcWidth, srcHeight, host);
  if (error != CL_SUCCESS) LOG(INFO) << "clEnqueueReadImage err!:" << error;
  // The buffer was sized for the row pitch, but the read packs its rows, so the values fill only
  // the first width x height entries and the rest is cut off.
  host.resize(size_t(srcWidth) * size_t(srcHeight));
  LOG(INFO) << "reflect data[ocl]|" << std::string(89, '=');
  LOG(INFO) << "reflect data[ocl]|WIDTH: " << srcWidth << " HEIGHT:" << srcHeight;
  LOG(INFO) << "reflect data[ocl]|" << FirstValues(host);
  LOG(INFO) << "reflect data[ocl]|" << std::string(90, '=');
  if (values) *values = std::move(host);
  return error;
}

int32_t singleImageHdrClImp::launch(const char* name, std::initializer_list<const void*> args) {
  cl_kernel kernel = getKernel(name);
  if (!kernel) {
    LOG(ERROR) << "clEnqueueNDRangeKernel error!" << " error: no kernel " << name;
    return -1;
  }
  cl_uint index = 0;
  for (const void* arg : args) {
    // Each entry points to a handle, and memory objects and samplers are both pointer-sized, hence
    // the common size. Arguments are bound by position, so the order of a caller's list has to
    // match the kernel's parameters.
    const cl_int error = clSetKernelArg(kernel, index++, sizeof(void*), arg);
    if (error != CL_SUCCESS) {
      LOG(ERROR) << "clSetKernelArg" << " error:" << error;
      return error;
    }
  }
  const size_t global[2] = {size_t(srcWidth), size_t(srcHeight)};
  // One work item per pixel of the full frame, with the group size left to the driver. The call
  // returns without waiting. The argument values are taken at the enqueue, so the same kernel can
  // be given the next plane's arguments at once.
  const cl_int error = clEnqueueNDRangeKernel(commandQueue, kernel, 2, nullptr, global, nullptr, 0, nullptr, nullptr);
  if (error != CL_SUCCESS) LOG(ERROR) << "clEnqueueNDRangeKernel error!" << " error:" << error;
  return error;
}

int32_t singleImageHdrClImp::execCalcReflect(int k) {
  return launch("calcReflect", {&srcPlanes[k].clImage, &illumination.clImage, &samplerN, &samplerL,
                                &reflectPlanes[k].clImage});
}

int32_t singleImageHdrClImp::execCalcEnhance(int k) {
  return launch("calcEnhance", {&reflectPlanes[k].clImage, &enhancement.clImage, &samplerN, &samplerL,
                                &outPlanes[k].clImage});
}

// Goes from source to output in one pass and leaves the reflect planes untouched. It needs both
// maps uploaded beforehand.
int32_t singleImageHdrClImp::execCalReflectAndEnhance(int k) {
  return launch("calcReflectAndEnhance", {&srcPlanes[k].clImage, &illumination.clImage, &enhancement.clImage,
                                          &samplerN, &samplerL, &outPlanes[k].clImage});
}

int32_t singleImageHdrClImp::waitCompleted() {
  const cl_int error = clFinish(commandQueue);
  if (error != CL_SUCCESS) LOG(ERROR) << "clFinish error!" << " error:" << error;
  return error;
}

Status singleImageHdrCl::init(int width, int height) {
  const cv::Size working = singleImageHdrWorkingSize(width, height);
  Status status = singleImageHdrBase::init(working.width, working.height);
  if (!status.ok()) return status;
  auto imp = std::make_shared<singleImageHdrClImp>();
  // Starts as a failure, so an exception thrown during the set-up ends in the same error return as
  // a failing code.
  int32_t result = -1;
  try {
    result = imp->init(width, height, working.width, working.height);
  } catch (const CLException& e) {
    LOG(ERROR) << "CLException:" << e.message << " " << e.function;
  }
  if (result != 0) {
    imp.reset();
    LOG(ERROR) << "opencl init fail";
    return Status(-1, "opencl init fail");
  }
  // Stored only after full success, so a failed init does not replace an implementation already in
  // place.
  m_imp = std::move(imp);
  return Status(kOk);
}

namespace {
// A device step that failed after the set-up: the frame stops here (no
// half-made frame goes on), named for the user of the export it ends.
Status StepFailed(const char* step, int32_t code) {
  return Status(-1, std::string("HDR on the OpenCL device failed at ") + step + " (error " + std::to_string(code) + ")");
}
}  // namespace

Status singleImageHdrCl::hdrImage(const cv::Mat& src, cv::Mat& dst) {
  // Calls the stages of step1 one by one, because the first kernels need only the frame and plane
  // 0 and can start before the fusion.
  convertInput(src);
  makeExposures();
  int32_t result = m_imp->uploadCalcReflectTexture(m_frame, m_planes[0]);
  if (result) return StepFailed("the upload", result);
  for (int k = 0; k < 3; ++k)
    if ((result = m_imp->execCalcReflect(k))) return StepFailed("calcReflect", result);
  // The reflect kernels run while the host fuses the working planes, the
  // fusion renormalised as on the CPU, so a still comes out the same on both.
  computeWeights();
  m_fused.setTo(0);
  pyramidFusion();
  normalizeFused();
  blendEnhanced();
  if ((result = m_imp->waitCompleted())) return StepFailed("the wait", result);
  // The enhancement map exists only once the host's fusion is done, which is why calcEnhance
  // cannot be queued along with calcReflect.
  if ((result = m_imp->uploadCalcEnhanceTexture(m_fused))) return StepFailed("the upload", result);
  for (int k = 0; k < 3; ++k)
    if ((result = m_imp->execCalcEnhance(k))) return StepFailed("calcEnhance", result);
  if ((result = m_imp->waitCompleted())) return StepFailed("the wait", result);
  // The result is collected in a local picture, so dst is not written when a device step fails.
  cv::Mat out;
  if ((result = m_imp->downloadCalcEnhanceTexture(out))) return StepFailed("the download", result);
  convertToPixelFormat(out, dst);
  return Status(kOk);
}

Status singleImageHdrCl::hdrVideoFrame(const cv::Mat& src, cv::Mat& dst) {
  // An empty frame is reported as the end of the stream; passed on to step1 it would rerun the
  // analysis on the planes kept from the last frame.
  if (src.empty()) return Status(kEof);
  // The whole analysis finishes before anything is uploaded, so both maps are ready together and
  // one kernel per plane is enough.
  step1(src);
  int32_t result = m_imp->uploadCalcReflectTexture(m_frame, m_planes[0]);
  if (result == 0) result = m_imp->uploadCalcEnhanceTexture(m_fused);
  if (result) return StepFailed("the upload", result);
  for (int k = 0; k < 3; ++k)
    if ((result = m_imp->execCalReflectAndEnhance(k))) return StepFailed("calcReflectAndEnhance", result);
  if ((result = m_imp->waitCompleted())) return StepFailed("the wait", result);
  cv::Mat out;
  if ((result = m_imp->downloadCalcEnhanceTexture(out))) return StepFailed("the download", result);
  convertToPixelFormat(out, dst);
  return Status(kOk);
}

}  // namespace zuv

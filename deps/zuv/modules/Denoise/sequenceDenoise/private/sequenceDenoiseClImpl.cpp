/*
 * Holds the OpenCL side of the denoiser: images for the window's luma, the flow fields and the
 * result, the weight buffer, two samplers and the kernel's arguments. init builds the program for
 * one window length and allocates everything. For each output, uploadScaleFlowTextures,
 * weightAverage, waitCompleted and downloadDenoiseTexture follow one another, with the luma
 * already sent by uploadNoiseTexture. Flows and neighbour images are passed in the same window
 * order with the reference left out, so entry k of one belongs to entry k of the other.
 */
#include "Denoise/sequenceDenoise/private/sequenceDenoiseClImpl.h"

#include <algorithm>
#include <string>

#include "Denoise/denoise_programs.h"
#include "hpc/opencl/oclPlanes.h"
#include "llog/llog.h"

namespace zuv {
namespace {

// Whether the device reads two-channel float images.
bool readsTwoChannelFloat(cl_context context) {
  cl_uint count = 0;
  if (clGetSupportedImageFormats(context, CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &count) !=
          CL_SUCCESS ||
      count == 0)
    return false;
  std::vector<cl_image_format> formats(count);
  if (clGetSupportedImageFormats(context, CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D, count, formats.data(), nullptr) !=
      CL_SUCCESS)
    return false;
  for (const cl_image_format& f : formats) {
    if (f.image_channel_order == CL_RG && f.image_channel_data_type == CL_FLOAT) return true;
  }
  return false;
}

// The property list ends with 0. A null sampler without an error code still returns -1, so a
// return of 0 means there is a sampler.
int32_t makeSampler(cl_context context, bool normalised, cl_addressing_mode addressing, cl_filter_mode filter,
                    cl_sampler* sampler) {
  const cl_sampler_properties properties[] = {CL_SAMPLER_NORMALIZED_COORDS, cl_sampler_properties(normalised ? CL_TRUE : CL_FALSE),
                                              CL_SAMPLER_ADDRESSING_MODE,   addressing,
                                              CL_SAMPLER_FILTER_MODE,       filter,
                                              0};
  cl_int error = CL_SUCCESS;
  *sampler = clCreateSamplerWithProperties(context, properties, &error);
  if (error != CL_SUCCESS || !*sampler) {
    LOG(ERROR) << "clCreateSamplerWithProperties error!" << "error:" << error;
    if (*sampler) clReleaseSampler(*sampler);
    *sampler = nullptr;
    return error != CL_SUCCESS ? error : -1;
  }
  return 0;
}

}  // namespace

sequenceDenoiseClImpl::~sequenceDenoiseClImpl() { releaseResources(); }

// The count is the window without its reference, as many as allocResources makes flow images.
// sequenceDenoiseCl::init admits only 5, 7, 8 and 9, so the last branch stands for 9.
std::string sequenceDenoiseClImpl::programFor(unsigned frameCount) {
  const int neighbours = frameCount == 5 ? 4 : frameCount == 7 ? 6 : frameCount == 8 ? 7 : 8;
  return "#define NEIGHBOURS " + std::to_string(neighbours) + "\n" + denoise::programs::step1;
}

int32_t sequenceDenoiseClImpl::init(int w, int h, int fw, int fh, const std::vector<float>& weightTable,
                                    unsigned frameCount) {
  width = w;
  height = h;
  flowWidth = fw;
  flowHeight = fh;
  const int32_t created = create({{"step1", programFor(frameCount)}});
  if (created != 0) {
    LOG(ERROR) << "oclSess create kernel error!";
    return created;
  }
  if (svmCapabilities & CL_DEVICE_SVM_FINE_GRAIN_BUFFER) {
    LOG(INFO) << "CL_DEVICE_SVM_FINE_GRAIN_BUFFER is enabled![deviceCap:" << svmCapabilities
              << " CL_DEVICE_SVM_FINE_GRAIN_BUFFER:" << CL_DEVICE_SVM_FINE_GRAIN_BUFFER << "]";
    fineGrainedSvm = true;
  }
  if (deviceExtensions.find("cl_arm_import_memory_host") != std::string::npos) {
    LOG(INFO) << "cl_arm_import_memory_host enable";
    importHostMemory = true;
  }
  svmImages = oclUtils::useSvmImages(*this);
  if (!svmImages) {
    LOG(INFO) << "the device makes no images over buffers (pitch alignment 0): plain device images, copied";
  }
  // Without images over buffers, a device that cannot read CL_RG floats gets four-channel flow
  // images, which uploadScaleFlowTextures pads. This has to be settled before allocResources,
  // which creates the images with that channel count.
  flowChannels = svmImages || readsTwoChannelFloat(clContext) ? 2 : 4;
  flowPitch = int(oclUtils::alignedPitch(uint32_t(flowWidth), imagePitchAlignment));
  pitch = int(oclUtils::alignedPitch(uint32_t(width), imagePitchAlignment));
  return allocResources(frameCount, weightTable);
}

int32_t sequenceDenoiseClImpl::makeImage(int w, int h, int channels, cl_mem_flags flags, cl_channel_type type,
                                         oclUtils::MemDesc& desc) {
  return svmImages ? oclUtils::createSvmImg(w, h, channels, flags, int32_t(type), *this, desc)
                   : oclUtils::createDeviceImg(w, h, channels, flags, int32_t(type), *this, desc);
}

int32_t sequenceDenoiseClImpl::allocResources(unsigned frameCount, const std::vector<float>& weightTable) {
  if (!scaleFlowTextures.empty() || !noiseTextures.empty()) {
    LOG(ERROR) << "allocResources called again!";
    return -1;
  }
  const cl_mem_flags svmFlags = fineGrainedSvm ? (CL_MEM_SVM_FINE_GRAIN_BUFFER | CL_MEM_READ_ONLY) : CL_MEM_READ_ONLY;
  LOG(INFO) << "svmFlags:" << svmFlags;
  auto fail = [this](int32_t code) {
    releaseResources();
    return code;
  };
  // One flow image per neighbour: the reference needs none, so a window of 7 has 6.
  for (unsigned i = 0; i + 1 < frameCount; ++i) {
    oclUtils::MemDesc desc;
    const int32_t result = makeImage(flowWidth, flowHeight, flowChannels, CL_MEM_READ_ONLY, CL_FLOAT, desc);
    if (result != 0) return fail(result);
    scaleFlowTextures.push_back(desc);
  }
  for (unsigned i = 0; i < frameCount; ++i) {
    oclUtils::MemDesc desc;
    const int32_t result = makeImage(width, height, 1, CL_MEM_READ_ONLY, CL_UNSIGNED_INT8, desc);
    if (result != 0) return fail(result);
    noiseTextures.push_back(desc);
  }
  int32_t result = makeImage(width, height, 1, CL_MEM_WRITE_ONLY, CL_UNSIGNED_INT8, denoiseTexture);
  if (result != 0) return fail(result);

  cl_int error = CL_SUCCESS;
  std::vector<float> table(weightTable);
  table.resize(512, 0.f);
  // CL_MEM_COPY_HOST_PTR takes the values during the call, so the local table may go out of scope.
  // The host has no access afterwards, so a new noise level needs a new init.
  weightDicBuffer = clCreateBuffer(clContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR | CL_MEM_HOST_NO_ACCESS,
                                   table.size() * sizeof(float), table.data(), &error);
  if (error != CL_SUCCESS || !weightDicBuffer) {
    LOG(ERROR) << "clCreateBuffer error!" << "error:" << error;
    return fail(error != CL_SUCCESS ? error : -1);
  }
  // Repeat addressing is defined only for normalised coordinates, so those two settings go
  // together. The second sampler takes pixel coordinates and returns the nearest texel unfiltered.
  result = makeSampler(clContext, true, CL_ADDRESS_REPEAT, CL_FILTER_LINEAR, &sampler);
  if (result != 0) return fail(result);
  result = makeSampler(clContext, false, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &sampler2);
  if (result != 0) return fail(result);
  return 0;
}

// With 7 slots, frames 0 to 6 fill slots 0 to 6; frame 7 then rotates the descriptors left by one
// and overwrites the image that held frame 0, so index 0 is again the oldest. No pixels move
// between images. Only the luma at the head of the I420 buffer is sent.
int32_t sequenceDenoiseClImpl::uploadNoiseTexture(const cv::Mat& i420) {
  if (noiseTextures.empty()) return -1;
  if (nextNoiseSlot < int(noiseTextures.size())) {
    return oclUtils::writePlane(*this, noiseTextures[size_t(nextNoiseSlot++)], i420.ptr<uint8_t>(), i420.step[0],
                                size_t(width));
  }
  // The ring is full: the oldest slot becomes the newest.
  std::rotate(noiseTextures.begin(), noiseTextures.begin() + 1, noiseTextures.end());
  return oclUtils::writePlane(*this, noiseTextures.back(), i420.ptr<uint8_t>(), i420.step[0], size_t(width));
}

// With reference 2 in a window of 5, fields 0, 1, 3 and 4 go to textures 0 to 3.
int32_t sequenceDenoiseClImpl::uploadScaleFlowTextures(unsigned reference, const std::vector<cv::Mat>& flows) {
  size_t k = 0;
  for (size_t i = 0; i < flows.size(); ++i) {
    if (i == reference) continue;
    // calcFlows can grow `flows` past the window length; surplus fields are left out.
    if (k >= scaleFlowTextures.size()) break;
    const cv::Mat* source = &flows[i];
    if (flowChannels == 4) {
      flowStaging.create(flows[i].size(), CV_32FC4);
      flowStaging.setTo(0);
      // Flow x goes to channel 0 and y to channel 1; the other two keep the 0 set above.
      const int pairs[] = {0, 0, 1, 1};
      cv::mixChannels(&flows[i], 1, &flowStaging, 1, pairs, 2);
      source = &flowStaging;
    }
    const int32_t result = oclUtils::writePlane(*this, scaleFlowTextures[k++], source->ptr<uint8_t>(), source->step[0],
                                                size_t(flowWidth) * sizeof(float) * size_t(flowChannels));
    if (result != 0) return result;
  }
  return 0;
}

// Arguments go by position and must match the kernel's parameters. For a window of 5 the flows are
// 0 to 3, the neighbours 4 to 7, the reference 8, the samplers 9 and 10, the output 11 and the
// weights 12. They are set again for each launch, because a new reference or a rotation in
// uploadNoiseTexture changes which image belongs where.
int32_t sequenceDenoiseClImpl::initKernel(unsigned reference) {
  cl_kernel kernel = getKernel("step1");
  if (!kernel) return -1;
  std::vector<cl_mem> images;
  for (const oclUtils::MemDesc& flow : scaleFlowTextures) images.push_back(flow.clImage);
  for (size_t i = 0; i < noiseTextures.size(); ++i) {
    if (i != reference) images.push_back(noiseTextures[i].clImage);
  }
  if (reference < noiseTextures.size()) images.push_back(noiseTextures[reference].clImage);
  cl_uint index = 0;
  auto set = [&](size_t size, const void* value) {
    const cl_int error = clSetKernelArg(kernel, index++, size, value);
    if (error != CL_SUCCESS) LOG(ERROR) << "clSetKernelArg" << " error:" << error;
    return error;
  };
  for (const cl_mem& image : images) {
    if (cl_int error = set(sizeof(cl_mem), &image)) return error;
  }
  if (cl_int error = set(sizeof(cl_sampler), &sampler)) return error;
  if (cl_int error = set(sizeof(cl_sampler), &sampler2)) return error;
  if (cl_int error = set(sizeof(cl_mem), &denoiseTexture.clImage)) return error;
  if (cl_int error = set(sizeof(cl_mem), &weightDicBuffer)) return error;
  return 0;
}

// Launches one work item per output pixel and leaves the group size to the runtime. It returns
// without waiting, so the result may be read only after waitCompleted.
int32_t sequenceDenoiseClImpl::weightAverage(unsigned reference) {
  cl_kernel kernel = getKernel("step1");
  if (!kernel) return -1;
  if (int32_t result = initKernel(reference)) return result;
  const size_t global[2] = {size_t(width), size_t(height)};
  cl_int error = clEnqueueNDRangeKernel(commandQueue, kernel, 2, nullptr, global, nullptr, 0, nullptr, nullptr);
  if (error != CL_SUCCESS) {
    LOG(ERROR) << "clEnqueueNDRangeKernel error!" << " error:" << error;
    return error;
  }
  // Submits the kernel now; otherwise it could stay queued until clFinish, and the device would
  // idle while the CPU computes the next flows.
  error = clFlush(commandQueue);
  if (error != CL_SUCCESS) {
    LOG(ERROR) << "clFlush error!" << " error:" << error;
    return error;
  }
  return 0;
}

int32_t sequenceDenoiseClImpl::waitCompleted() {
  const cl_int error = clFinish(commandQueue);
  if (error != CL_SUCCESS) {
    LOG(ERROR) << "clFinish error!" << " error:" << error;
    return error;
  }
  return 0;
}

int32_t sequenceDenoiseClImpl::downloadDenoiseTexture(cv::Mat& luma) {
  luma.create(height, width, CV_8UC1);
  return oclUtils::readPlane(*this, denoiseTexture, luma.ptr<uint8_t>(), luma.step[0], size_t(width));
}

// Lists are emptied and handles nulled, so the destructor can run this again after a failed
// allocation already has.
void sequenceDenoiseClImpl::releaseResources() {
  for (oclUtils::MemDesc& desc : scaleFlowTextures) oclUtils::releaseMem(desc, *this);
  scaleFlowTextures.clear();
  for (oclUtils::MemDesc& desc : noiseTextures) oclUtils::releaseMem(desc, *this);
  noiseTextures.clear();
  oclUtils::releaseMem(denoiseTexture, *this);
  if (weightDicBuffer) clReleaseMemObject(weightDicBuffer);
  weightDicBuffer = nullptr;
  if (sampler) clReleaseSampler(sampler);
  sampler = nullptr;
  if (sampler2) clReleaseSampler(sampler2);
  sampler2 = nullptr;
}

}  // namespace zuv

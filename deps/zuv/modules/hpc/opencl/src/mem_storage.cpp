/*
 * Obtains a host-visible block and wraps it in a buffer, which an image can then be laid over. The
 * session's ARM import flag selects the allocator, and the same flag selects how the block is
 * freed, so it must not change while a block lives.
 */
#include "hpc/opencl/private/mem_storage.h"

#include <cstdlib>

#include "llog/llog.h"

namespace zuv {
namespace ocl_internal {

bool ChannelOrder(int32_t channels, cl_channel_order* order, int32_t* deviceChannels) {
  switch (channels) {
    case 1:
      *order = CL_R, *deviceChannels = 1;
      return true;
    case 2:
      *order = CL_RG, *deviceChannels = 2;
      return true;
    case 3:
    case 4:
      *order = CL_RGBA, *deviceChannels = 4;
      return true;
    default:
      return false;
  }
}

void FreeSvmBlock(const oclSession& session, void* memPtr) {
  if (!memPtr) return;
  if (session.armImportMemoryHost) {
    std::free(memPtr);
  } else {
    void* pointers[] = {memPtr};
    // The free is queued rather than immediate, so the command queue must still exist here.
    clEnqueueSVMFree(session.commandQueue, 1, pointers, nullptr, nullptr, 0, nullptr, nullptr);
  }
}

int32_t AllocSvmStorage(const oclSession& session, size_t size, cl_mem_flags flags, void** memPtr, cl_mem* buffer) {
  const size_t alignment = session.imageBaseAddressAlignment;
  cl_int error = CL_SUCCESS;
  void* block = nullptr;
  cl_mem over = nullptr;
  if (session.armImportMemoryHost) {
    // posix_memalign returns its error number directly: ENOMEM (12) on Linux becomes -1012.
    int status = posix_memalign(&block, alignment, size);
    if (status != 0) {
      LOG(ERROR) << "clSVMAlloC error!";
      return -1000 - status;
    }
    over = clImportMemoryARM(session.clContext, flags, nullptr, block, size, &error);
  } else {
    cl_svm_mem_flags svmFlags = flags;
    // The fine-grain bit goes to the SVM allocation alone; the buffer below is created from the
    // unmodified flags.
    if (session.svmFineGrainBuffer == 1) svmFlags |= CL_MEM_SVM_FINE_GRAIN_BUFFER;
    block = clSVMAlloc(session.clContext, svmFlags, size, static_cast<cl_uint>(alignment));
    if (!block) {
      LOG(ERROR) << "clSVMAlloC error!";
      return -1101;
    }
    // The buffer uses the block as its storage, so the block must outlive it; the failure path
    // releases them in that order.
    over = clCreateBuffer(session.clContext, flags | CL_MEM_USE_HOST_PTR, size, block, &error);
  }
  if (error != CL_SUCCESS || !over) {
    LOG(ERROR) << "clCreateBuffer error!" << "error:" << error;
    if (over) clReleaseMemObject(over);
    FreeSvmBlock(session, block);
    return error != CL_SUCCESS ? error : -1;
  }
  *memPtr = block;
  *buffer = over;
  return 0;
}

cl_int CreateImage2D(cl_context context, cl_mem_flags flags, const cl_image_format& format, int32_t width,
                     int32_t height, size_t rowPitch, cl_mem buffer, cl_mem* image) {
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = width;
  desc.image_height = height;
  desc.image_row_pitch = rowPitch;
  desc.buffer = buffer;
  cl_int error = CL_SUCCESS;
  *image = clCreateImage(context, flags, &format, &desc, nullptr, &error);
  if (error != CL_SUCCESS || !*image) {
    LOG(ERROR) << "clCreateImage error!" << "error:" << error;
    // A null image with a success code becomes -1, so callers cannot take it for success.
    return error != CL_SUCCESS ? error : -1;
  }
  return 0;
}

}  // namespace ocl_internal
}  // namespace zuv

#pragma once

// Storage steps shared by the memory object and the plain descriptors: the
// device channel layout, SVM (or imported host) blocks and 2D images.

#include <cstddef>
#include <cstdint>

#include "hpc/opencl/oclSession.h"

namespace zuv {
namespace ocl_internal {

// Device channel order and count for a host channel count (3 channels are
// stored as 4); false when unsupported.
bool ChannelOrder(int32_t channels, cl_channel_order* order, int32_t* deviceChannels);

// `size` bytes of SVM (or, with ARM host import, aligned host memory) and a
// buffer over them, into *memPtr and *buffer. 0, or after logging and
// freeing what it made: -1000 - errno (host block), -1101 (clSVMAlloc), the
// OpenCL code of the buffer (or -1).
int32_t AllocSvmStorage(const oclSession& session, size_t size, cl_mem_flags flags, void** memPtr, cl_mem* buffer);

// Frees a block from AllocSvmStorage.
void FreeSvmBlock(const oclSession& session, void* memPtr);

// A 2D image of `format`; over `buffer` with rows `rowPitch` bytes apart
// when a buffer is given. 0 with *image set, else the OpenCL code (or -1)
// after logging "clCreateImage error!".
cl_int CreateImage2D(cl_context context, cl_mem_flags flags, const cl_image_format& format, int32_t width,
                     int32_t height, size_t rowPitch, cl_mem buffer, cl_mem* image);

}  // namespace ocl_internal
}  // namespace zuv

/*
 * Gives the host row-by-row access to one image described by a MemDesc. PlaneAccess::begin
 * supplies the rows, from a staging copy for a device image or from the SVM memory itself, and end
 * uploads the staging copy or undoes the map. writePlane and readPlane wrap that pair around a
 * whole-image copy. The access keeps pointers to the session and the descriptor, so both must
 * outlive it.
 */
#include "hpc/opencl/oclPlanes.h"

#include <atomic>
#include <cstring>

#include "llog/llog.h"

namespace zuv {
namespace oclUtils {
namespace {

// Shared by the whole process, and atomic so that it can be switched while other threads read it.
std::atomic<bool> forcedSvm{false};

bool sharesStorage(const oclSession& session) { return session.svmFineGrainBuffer || session.armImportMemoryHost; }

}  // namespace

// Forcing can only turn SVM images on; clearing the flag returns the choice to the device's pitch
// alignment.
bool useSvmImages(const oclSession& session) { return session.imagePitchAlignment > 0 || forcedSvm.load(); }

void forceSvmImagesForTesting(bool force) { forcedSvm = force; }

uint32_t alignedPitch(uint32_t width, uint32_t alignment) {
  // Guards the formula below against dividing by 0 and against 0 - 1 wrapping around in unsigned
  // arithmetic.
  if (alignment == 0 || width == 0) return width;
  // For width 100 and alignment 64: 99 / 64 = 1, plus 1 is 2, times 64 is 128. Width 128 stays
  // 128.
  return ((width - 1) / alignment + 1) * alignment;
}

// Covers early exits that leave memory mapped. Pixels waiting in staging are not uploaded here;
// that takes an explicit end().
PlaneAccess::~PlaneAccess() {
  if (mapped) end();
}

int32_t PlaneAccess::begin(oclSession& s, const MemDesc& d, Mode m, cl_uint waitCount, const cl_event* waitList) {
  session = &s;
  desc = &d;
  mode = m;
  mapped = false;
  rowCount = d.imgHeight;
  if (d.memKind == 4) {
    // A plain device image: packed rows on the host.
    rowPitch = size_t(d.rowPitch);
    staging.resize(rowPitch * size_t(rowCount));
    data = staging.data();
    // A writer is not given the image's present pixels, yet end() uploads every row in full, so it
    // should fill all it cares about.
    if (mode == kRead) {
      const size_t origin[3] = {0, 0, 0};
      const size_t region[3] = {size_t(d.imgWidth), size_t(d.imgHeight), 1};
      const cl_int error = clEnqueueReadImage(s.commandQueue, d.clImage, CL_TRUE, origin, region, rowPitch, 0,
                                              data, waitCount, waitList, nullptr);
      if (error != CL_SUCCESS) {
        LOG(ERROR) << "clEnqueueReadImage err!" << " error:" << error;
        data = nullptr;
        return error;
      }
    }
    return 0;
  }
  rowPitch = size_t(d.rowPitch);
  data = static_cast<uint8_t*>(d.memPtr);
  if (!data) {
    LOG(ERROR) << "image record holds no storage";
    return -1;
  }
  if (!sharesStorage(s)) {
    const cl_map_flags flags = mode == kWrite ? CL_MAP_WRITE : CL_MAP_READ;
    const cl_int error = clEnqueueSVMMap(s.commandQueue, CL_TRUE, flags, data, rowPitch * size_t(rowCount),
                                         waitCount, waitList, nullptr);
    if (error != CL_SUCCESS) {
      LOG(ERROR) << "clEnqueueSVMMap error!" << " error:" << error;
      data = nullptr;
      return error;
    }
    mapped = true;
  } else if (waitCount > 0) {
    // No map command exists here to carry the wait list, so the host itself blocks until the
    // producers are done.
    const cl_int error = clWaitForEvents(waitCount, waitList);
    if (error != CL_SUCCESS) {
      LOG(ERROR) << "clWaitForEvents error!" << " error:" << error;
      data = nullptr;
      return error;
    }
  }
  return 0;
}

// The event is set only when an unmap is queued; in other cases it is null, so callers must test
// it before waiting on or releasing it.
int32_t PlaneAccess::end(cl_event* event) {
  if (event) *event = nullptr;
  if (!desc || !data) return 0;
  const uint8_t* block = data;
  // Cleared first, which turns a second end() into a no-op.
  data = nullptr;
  if (desc->memKind == 4) {
    if (mode != kWrite) return 0;
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {size_t(desc->imgWidth), size_t(desc->imgHeight), 1};
    // Blocking, so the staging memory is free for reuse afterwards and no event is needed.
    const cl_int error = clEnqueueWriteImage(session->commandQueue, desc->clImage, CL_TRUE, origin, region, rowPitch,
                                             0, block, 0, nullptr, nullptr);
    if (error != CL_SUCCESS) {
      LOG(ERROR) << "clEnqueueWriteImage error!" << " error:" << error;
      return error;
    }
    return 0;
  }
  if (!mapped) return 0;
  mapped = false;
  const cl_int error = clEnqueueSVMUnmap(session->commandQueue, const_cast<uint8_t*>(block), 0, nullptr, event);
  if (error != CL_SUCCESS) {
    LOG(ERROR) << "clEnqueueSVMUnmap error" << " error:" << error;
    if (event) *event = nullptr;
    return error;
  }
  return 0;
}

// rowBytes must not exceed the plane's pitch, and src must hold height() rows spaced srcStep bytes
// apart.
int32_t writePlane(oclSession& session, const MemDesc& desc, const uint8_t* src, size_t srcStep, size_t rowBytes,
                   cl_event* event) {
  PlaneAccess plane;
  int32_t result = plane.begin(session, desc, PlaneAccess::kWrite);
  if (result != 0) return result;
  for (int32_t y = 0; y < plane.height(); ++y) std::memcpy(plane.rows() + y * plane.pitch(), src + y * srcStep, rowBytes);
  return plane.end(event);
}

int32_t readPlane(oclSession& session, const MemDesc& desc, uint8_t* dst, size_t dstStep, size_t rowBytes,
                  cl_uint waitCount, const cl_event* waitList) {
  PlaneAccess plane;
  int32_t result = plane.begin(session, desc, PlaneAccess::kRead, waitCount, waitList);
  if (result != 0) return result;
  for (int32_t y = 0; y < plane.height(); ++y) std::memcpy(dst + y * dstStep, plane.rows() + y * plane.pitch(), rowBytes);
  return plane.end();
}

}  // namespace oclUtils
}  // namespace zuv

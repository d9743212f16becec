#pragma once

// Host access to the pixels of one image record (oclUtils::MemDesc), the
// same code for either kind of storage:
// - an image over SVM (or imported host) storage is read and written in
//   place, mapped around the access unless the session shares the storage
//   finely or imports host memory;
// - a plain device image (devices without images over buffers) goes through
//   a host block of packed rows, with blocking clEnqueueWriteImage /
//   clEnqueueReadImage.
//
//   oclUtils::PlaneAccess plane;
//   if (plane.begin(session, desc, oclUtils::PlaneAccess::kWrite) == 0) {
//     ... fill plane.height() rows, plane.pitch() apart, at plane.rows() ...
//     result = plane.end(&unmapEvent);
//   }
//
// Results: 0, else the OpenCL code after one error line.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hpc/opencl/oclUtils.h"

namespace zuv {
namespace oclUtils {

// Whether images of this session are made over SVM storage: when the device
// makes images over buffers (a pitch alignment above 0), or when a test
// forces it.
bool useSvmImages(const oclSession& session);
// Test hook: take the SVM road even where the device cannot (its set-up then
// meets createSvmImg's refusal).
void forceSvmImagesForTesting(bool force);

// The smallest multiple of `alignment` (above 0) that holds `width`.
uint32_t alignedPitch(uint32_t width, uint32_t alignment);

class PlaneAccess {
 public:
  enum Mode { kRead, kWrite };

  PlaneAccess() = default;
  ~PlaneAccess();
  PlaneAccess(const PlaneAccess&) = delete;
  PlaneAccess& operator=(const PlaneAccess&) = delete;

  // Opens the record's pixels. A read waits for `waitCount` events of
  // `waitList` first (and, for a device image, already copies the pixels).
  int32_t begin(oclSession& session, const MemDesc& desc, Mode mode, cl_uint waitCount = 0,
                const cl_event* waitList = nullptr);
  uint8_t* rows() const { return data; }
  size_t pitch() const { return rowPitch; }
  int32_t height() const { return rowCount; }
  // Closes the access: the unmap is enqueued (its event into *event when
  // given, else none is kept), or a device image receives the written block.
  int32_t end(cl_event* event = nullptr);

 private:
  oclSession* session = nullptr;
  const MemDesc* desc = nullptr;
  Mode mode = kRead;
  bool mapped = false;
  uint8_t* data = nullptr;
  size_t rowPitch = 0;
  int32_t rowCount = 0;
  std::vector<uint8_t> staging;
};

// Copies `desc.imgHeight` rows of `rowBytes` bytes from `src` (rows `srcStep`
// apart) into the record; the unmap's event (if any) into *event.
int32_t writePlane(oclSession& session, const MemDesc& desc, const uint8_t* src, size_t srcStep, size_t rowBytes,
                   cl_event* event = nullptr);
// Copies the record's rows into `dst` (rows `dstStep` apart), after the
// `waitCount` events of `waitList`.
int32_t readPlane(oclSession& session, const MemDesc& desc, uint8_t* dst, size_t dstStep, size_t rowBytes,
                  cl_uint waitCount = 0, const cl_event* waitList = nullptr);

}  // namespace oclUtils
}  // namespace zuv

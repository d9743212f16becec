// Host side of the BGR to YUV 4:2:0 conversions.

#include "cumat/cuda_yuv.h"

#include "cumat/cumat.h"
#include "cumat/private/launch.h"
#include "cumat/private/log.h"
#include "cumat/private/util_cuda.h"

namespace zuv {

namespace {

// The BGR image must cover the frame and every size must be usable.
bool CheckFrame(const char* reporter, const cv::cuda::GpuMat& bgr, int width, int height, const int* lineSizes,
                int planes, uint8_t* const* pointers) {
  // The BGR image may be larger than the frame but not smaller. An empty image fails on its null
  // data pointer before any device call is made.
  bool ok = bgr.type() == CV_8UC3 && bgr.data && width > 0 && height > 0 && bgr.cols >= width && bgr.rows >= height;
  for (int i = 0; ok && i < planes; ++i) {
    // With three planes the chroma rows hold half the width, rounded up: a width of 5 needs line
    // sizes of at least 5, 3 and 3. With two planes the interleaved chroma row is as long as the
    // luma row, so both need the full width.
    const int minimum = planes == 3 && i > 0 ? (width + 1) / 2 : width;
    // The loop condition tests ok, so the first null plane or short line ends the check.
    ok = pointers[i] && lineSizes[i] >= minimum;
  }
  if (!ok) {
    // The message gives only the image and frame sizes, so a null plane or a short line size
    // produces this same text.
    CUMAT_ERROR(reporter) << "frame refused: BGR " << bgr.cols << "x" << bgr.rows << " type " << bgr.type()
                          << " for " << width << "x" << height;
  }
  return ok;
}

// Device planes go straight to the kernel. Host planes pass through one temporary device buffer:
// upload, encode, download, free. Nothing is returned, so a caller learns of a failure only from
// the log.
void ToNV12(bool full, const char* reporter, const cv::cuda::GpuMat& bgr, uint8_t* y, uint8_t* uv, int width,
            int lineSize, int height, int kind, CudaStream stream) {
  // An unknown memory kind is dropped silently, before the frame check can log anything.
  if (kind != kYuvMemoryHost && kind != kYuvMemoryCuda) return;
  uint8_t* const pointers[2] = {y, uv};
  const int lineSizes[2] = {lineSize, lineSize};
  if (!CheckFrame(reporter, bgr, width, height, lineSizes, 2, pointers)) return;
  // Widened to size_t before multiplying, so the byte counts below are not computed in int.
  const size_t L = static_cast<size_t>(lineSize);
  const size_t h = static_cast<size_t>(height);
  if (kind == kYuvMemoryCuda) {
    launch::BGRToNV12(full, bgr.data, bgr.step, y, uv, width, lineSize, height, stream);
  } else {
    void* buffer = nullptr;
    // One block holds both planes: h luma rows and (h + 1) / 2 chroma rows. For h = 5 that is (15
    // + 1) / 2 = 8 rows, 5 + 3; for h = 4 it is 13 / 2 = 6 rows, 4 + 2.
    int code = rt::Malloc(&buffer, L * ((3 * h + 1) / 2));
    if (code != rt::kSuccess) {
      ZUV_HANDLE_ERROR(code);
      return;
    }
    uint8_t* dy = static_cast<uint8_t*>(buffer);
    // Chroma starts right behind the last luma row in the device buffer, even if the caller's two
    // planes lie apart in host memory.
    uint8_t* duv = dy + L * h;
    // The caller's planes go up first, so the bytes the kernel leaves alone
    // (row padding, an odd last column or row, a failed launch) come back
    // unchanged.
    code = rt::Memcpy(dy, y, L * h, rt::CopyKind::kHostToDevice);
    // Whole rows of lineSize bytes are copied, padding included. The caller's uv must therefore
    // hold lineSize * ((height + 1) / 2) bytes, and y lineSize * height, in both directions.
    if (code == rt::kSuccess) code = rt::Memcpy(duv, uv, L * ((h + 1) / 2), rt::CopyKind::kHostToDevice);
    if (code != rt::kSuccess) {
      ZUV_HANDLE_ERROR(code);
      // Nothing has been written to the caller's planes yet, so they keep their contents on this
      // path.
      rt::Free(buffer);
      return;
    }
    launch::BGRToNV12(full, bgr.data, bgr.step, dy, duv, width, lineSize, height, stream);
    ZUV_HANDLE_ERROR(rt::Memcpy(y, dy, L * h, rt::CopyKind::kDeviceToHost));
    ZUV_HANDLE_ERROR(rt::Memcpy(uv, duv, L * ((h + 1) / 2), rt::CopyKind::kDeviceToHost));
    rt::Free(buffer);
  }
  // A failed launch is this entry's only sign of failure: one error line.
  ZUV_HANDLE_ERROR(rt::GetLastError());
}

// Launches the planar encoder; `sixteenBit` picks the 10-bit kernel.
void LaunchPlanar(bool full, bool sixteenBit, const cv::cuda::GpuMat& bgr, const launch::Plane planes[3],
                  CudaStream stream) {
  // A header over the image's memory with its full size, not the frame's; no pixels are copied.
  const launch::Plane b{bgr.data, bgr.step, bgr.cols, bgr.rows};
  launch::BGRToYUV420P(full, sixteenBit, b, planes[0], planes[1], planes[2], stream);
}

// Same path as ToNV12, but each host plane gets its own pitched device copy, and the outcome is
// returned as a runtime code as well as logged.
int ToPlanar(bool full, const char* reporter, const cv::cuda::GpuMat& bgr, uint8_t* const planes[3], int width,
             const int lineSizes[3], int height, int kind, CudaStream stream) {
  if (kind != kYuvMemoryHost && kind != kYuvMemoryCuda) return rt::GetLastError();
  // The two arrays are tested first because CheckFrame indexes into them.
  if (!planes || !lineSizes || !CheckFrame(reporter, bgr, width, height, lineSizes, 3, planes))
    return rt::kInvalidValue;
  // Chroma sizes round up, so an odd last column or row still has a chroma sample: a 5x3 frame
  // gets 3x2 chroma planes.
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  const int cols[3] = {width, cw, cw};
  const int rows[3] = {height, ch, ch};
  launch::Plane device[3];
  if (kind == kYuvMemoryCuda) {
    // The caller's device planes are only described here; they stay the caller's and are not freed
    // below.
    for (int i = 0; i < 3; ++i)
      device[i] = launch::Plane{planes[i], static_cast<size_t>(lineSizes[i]), cols[i], rows[i]};
    LaunchPlanar(full, false, bgr, device, stream);
    return rt::GetLastError();
  }
  // Host planes: through device copies, uploaded first so bytes the kernel
  // leaves alone come back unchanged.
  int code = rt::kSuccess;
  // Counts the planes attempted, including one that fails, since the increment runs before the
  // loop condition sees the error. The cleanup loop relies on this to reach a plane that was
  // allocated but not uploaded.
  int made = 0;
  for (; made < 3 && code == rt::kSuccess; ++made) {
    void* memory = nullptr;
    size_t pitch = 0;
    // The runtime chooses the pitch, which can differ from the caller's line size. The copies are
    // therefore row by row, cols[made] bytes each, and host row padding is not touched.
    code = rt::MallocPitch(&memory, &pitch, static_cast<size_t>(cols[made]), static_cast<size_t>(rows[made]));
    // Recorded before the code is checked, so the memory is known to the cleanup even when the
    // upload fails.
    device[made] = launch::Plane{memory, pitch, cols[made], rows[made]};
    if (code == rt::kSuccess)
      code = rt::Memcpy2D(memory, pitch, planes[made], static_cast<size_t>(lineSizes[made]),
                          static_cast<size_t>(cols[made]), static_cast<size_t>(rows[made]),
                          rt::CopyKind::kHostToDevice);
  }
  if (code == rt::kSuccess) {
    LaunchPlanar(full, false, bgr, device, stream);
    for (int i = 0; i < 3; ++i)
      ZUV_HANDLE_ERROR(rt::Memcpy2D(planes[i], static_cast<size_t>(lineSizes[i]), device[i].data, device[i].step,
                                    static_cast<size_t>(cols[i]), static_cast<size_t>(rows[i]),
                                    rt::CopyKind::kDeviceToHost));
  } else {
    ZUV_HANDLE_ERROR(code);
  }
  // A plane whose allocation failed may have no memory, hence the null test.
  for (int i = 0; i < made; ++i)
    if (device[i].data) rt::Free(device[i].data);
  const int last = rt::GetLastError();
  // An allocation or upload error takes precedence over whatever the runtime reports last.
  return code != rt::kSuccess ? code : last;
}

}  // namespace

// The entry points of each layout differ only in the full flag and the reporter name they hand
// down.
void cuBGRToNV12(const cv::cuda::GpuMat& bgr, uint8_t* y, uint8_t* uv, int width, int lineSize, int height, int kind,
                 CudaStream stream) {
  ToNV12(false, "zuv::cuBGRToNV12", bgr, y, uv, width, lineSize, height, kind, stream);
}

void cuBGRToNVJ12(const cv::cuda::GpuMat& bgr, uint8_t* y, uint8_t* uv, int width, int lineSize, int height, int kind,
                  CudaStream stream) {
  ToNV12(true, "zuv::cuBGRToNVJ12", bgr, y, uv, width, lineSize, height, kind, stream);
}

int cuBGRToYUV420P(const cv::cuda::GpuMat& bgr, uint8_t* const planes[3], int width, const int lineSizes[3],
                   int height, int kind, CudaStream stream) {
  return ToPlanar(false, "zuv::cuBGRToYUV420P", bgr, planes, width, lineSizes, height, kind, stream);
}

int cuBGRToYUVJ420P(const cv::cuda::GpuMat& bgr, uint8_t* const planes[3], int width, const int lineSizes[3],
                    int height, int kind, CudaStream stream) {
  return ToPlanar(true, "zuv::cuBGRToYUVJ420P", bgr, planes, width, lineSizes, height, kind, stream);
}

// The overloads taking an OpenCV stream pass a null handle on, so their work runs on the default
// stream.
void cuBGRToNV12(const cv::cuda::GpuMat& bgr, uint8_t* y, uint8_t* uv, int width, int lineSize, int height, int kind,
                 cv::cuda::Stream&) {
  cuBGRToNV12(bgr, y, uv, width, lineSize, height, kind, CudaStream{nullptr});
}
void cuBGRToNVJ12(const cv::cuda::GpuMat& bgr, uint8_t* y, uint8_t* uv, int width, int lineSize, int height, int kind,
                  cv::cuda::Stream&) {
  cuBGRToNVJ12(bgr, y, uv, width, lineSize, height, kind, CudaStream{nullptr});
}
int cuBGRToYUV420P(const cv::cuda::GpuMat& bgr, uint8_t* const planes[3], int width, const int lineSizes[3],
                   int height, int kind, cv::cuda::Stream&) {
  return cuBGRToYUV420P(bgr, planes, width, lineSizes, height, kind, CudaStream{nullptr});
}
int cuBGRToYUVJ420P(const cv::cuda::GpuMat& bgr, uint8_t* const planes[3], int width, const int lineSizes[3],
                    int height, int kind, cv::cuda::Stream&) {
  return cuBGRToYUVJ420P(bgr, planes, width, lineSizes, height, kind, CudaStream{nullptr});
}

}  // namespace zuv

/*
 * Runs the image adjustments on pitched device images. An entry point describes its matrices as
 * launch::Image views, starts kernels through launch:: and ends in finishDevice, which checks the
 * launch and waits for the device; runtime failures pass through failed, which logs them and
 * yields -1. clarity and unsharpMask first fill device temporaries from src and launch the kernel
 * that writes dst last. The adjustments never allocate dst, so it must arrive with src's shape;
 * only copyInto allocates one, through allocateLike and the runtime allocator.
 */
#include "ImageProc/ImageProc_CUDA/cudaImageProc.h"

#include <string>

#include "ImageProc/ImageProc_CUDA/private/launch.h"
#include "ImageProc/private/gaussian.h"
#include "cumat/cumat.h"
#include "cumat/private/util_cuda.h"
#include "llog/llog.h"

namespace zuv {
namespace cudaImageProc {

namespace {

constexpr int kOk = 0;
constexpr int kCudaFailed = -1;
constexpr int kInvalidType = -10;

// Folds every runtime code into -1, so the original code survives only in the log line.
int failed(const char* step, int code) {
  LOG(ERROR) << "cuda " << step << " failed: " << rt::GetErrorString(code);
  return kCudaFailed;
}

// The view owns nothing: the matrix behind it has to stay alive until the launched kernel has
// finished.
launch::Image image(const cv::cuda::GpuMat& m) { return {m.data, m.step, m.rows, m.cols}; }
launch::Image image(const CUMat& m) { return {m.data(), m.step(), m.rows(), m.cols()}; }

// Device memory of the CUDA runtime for GpuMat outputs; this OpenCV's own
// allocator has no CUDA behind it.
class RuntimeAllocator : public cv::cuda::GpuMat::Allocator {
 public:
  // The runtime may pad rows, so the step must come from the returned pitch and not from elemSize
  // * cols. Only data, step and refcount are filled in; allocateLike completes the header. On
  // failure m is left unchanged.
  bool allocate(cv::cuda::GpuMat* m, int rows, int cols, size_t elemSize) override {
    void* data = nullptr;
    size_t pitch = 0;
    const int rc = rt::MallocPitch(&data, &pitch, elemSize * cols, rows);
    if (rc != rt::kSuccess) return false;
    m->data = static_cast<uchar*>(data);
    m->step = pitch;
    m->refcount = static_cast<int*>(cv::fastMalloc(sizeof(int)));
    *m->refcount = 1;
    return true;
  }
  void free(cv::cuda::GpuMat* m) override {
    // Frees from datastart because data can point inside the allocation when the header is a
    // sub-rectangle. allocate does not set datastart, so allocateLike has to do it before the last
    // reference goes.
    rt::Free(m->datastart);
    cv::fastFree(m->refcount);
  }
};

// A GpuMat keeps a bare pointer to its allocator, so the allocator has static lifetime instead of
// living in the allocating function.
RuntimeAllocator& runtimeAllocator() {
  static RuntimeAllocator allocator;
  return allocator;
}

// Builds the complete header in a local and assigns it last, so a failed allocation leaves dst as
// it was.
int allocateLike(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst) {
  cv::cuda::GpuMat fresh(&runtimeAllocator());
  if (!runtimeAllocator().allocate(&fresh, src.rows, src.cols, src.elemSize())) {
    // allocate reduces the runtime's code to a bool, so the reason is asked for again here.
    LOG(ERROR) << "cuda allocation failed: " << rt::GetErrorString(rt::GetLastError());
    return kCudaFailed;
  }
  fresh.flags = cv::Mat::MAGIC_VAL | (src.type() & cv::Mat::TYPE_MASK);
  // Rows are gapless only when the step equals the row's bytes: 100 BGR bytes-per-channel pixels
  // take 300 bytes, so a step of 512 is not continuous. A single row has no gap to cross.
  if (fresh.step == src.elemSize() * src.cols || src.rows == 1) fresh.flags |= cv::Mat::CONTINUOUS_FLAG;
  fresh.rows = src.rows;
  fresh.cols = src.cols;
  fresh.datastart = fresh.data;
  // The last row counts without its padding: 10 rows of 300 bytes at step 512 end at 9 * 512 + 300
  // = 4908.
  fresh.dataend = fresh.data + fresh.step * (src.rows - 1) + src.elemSize() * src.cols;
  // Shares the reference count; when fresh goes out of scope, dst is left as the only owner.
  dst = fresh;
  return kOk;
}

// A device temporary shaped like `shape` of `type`, or an empty matrix after
// the failure was logged.
bool makeTemporary(CUMat& m, const cv::Size& shape, int type) {
  m.create(shape, type);
  if (m.empty() || m.data() == nullptr) {
    LOG(ERROR) << "cuda: no device memory for a temporary image";
    return false;
  }
  return true;
}

// A launch returns before its kernel has run, so errors during execution show up only at the
// synchronisation. The wait also keeps the callers' temporaries alive until the kernels are done
// with them.
int finishDevice(const char* step, int launched) {
  if (launched != rt::kSuccess) return failed(step, launched);
  const int done = rt::DeviceSynchronize();
  return done == rt::kSuccess ? kOk : failed(step, done);
}

// The Gaussian kernels of a window, uploaded as float columns.
bool uploadKernels(int type, cv::Size window, double sx, double sy, CUMat& kx, CUMat& ky) {
  // window is a local copy, so whatever the kernel rule writes to it stays here; the blur learns
  // each kernel's length from its row count.
  cv::Mat hx, hy;
  createGaussianKernels(hx, hy, type, window, sx, sy);
  hx.convertTo(hx, CV_32F);
  hy.convertTo(hy, CV_32F);
  kx.upload(hx);
  ky.upload(hy);
  if (kx.empty() || ky.empty()) {
    LOG(ERROR) << "cuda: the blur's kernels could not be uploaded";
    return false;
  }
  return true;
}

// The separable blur of an 8-bit BGR image into dst (shaped like src).
int blur(const cv::cuda::GpuMat& src, const CUMat& dst, cv::Size window, double sx, double sy) {
  // Applies only when both sides are 0, and before the kernels are made, so a 0 x 0 window gives 3
  // x 3 whatever the sigmas are. Negative sides pass on to the kernel rule.
  if (window.width == 0 && window.height == 0) window = cv::Size(3, 3);
  CUMat kx, ky, across;
  if (!uploadKernels(src.type(), window, sx, sy, kx, ky) || !makeTemporary(across, src.size(), src.type()))
    return kCudaFailed;
  // No wait is needed between the passes: both go to the default stream, which runs them in order.
  // finishDevice must still wait before across, kx and ky are released.
  int rc = launch::gaussianBlurX(image(src), image(across), image(kx));
  if (rc != rt::kSuccess) return failed("blur", rc);
  rc = launch::gaussianBlurY(image(across), image(dst), image(ky));
  return finishDevice("blur", rc);
}

}  // namespace

// Same shared rule as the OpenCL backend; this wrapper selects halves away from zero, the other
// halves to even.
void createGaussianKernels(cv::Mat& kx, cv::Mat& ky, int type, cv::Size& ksize, double sigma1, double sigma2) {
  imageProc::gaussianKernels(kx, ky, type, ksize, sigma1, sigma2, imageProc::HalfRounding::kAwayFromZero,
                             "createGaussianKernels");
}

int copyInto(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst) {
  // Copying an image onto itself ends here, before any device call.
  if (src.data == dst.data && src.size() == dst.size() && src.type() == dst.type()) return kOk;
  if (src.empty()) {
    dst.release();
    return kOk;
  }
  // A dst that already fits keeps its buffer, so other headers sharing that buffer see the new
  // pixels too.
  if (dst.data == nullptr || dst.size() != src.size() || dst.type() != src.type()) {
    const int rc = allocateLike(src, dst);
    if (rc != kOk) return rc;
  }
  // Copies only the pixel bytes of each row and lets both sides keep their own step: 640 8-bit BGR
  // pixels are 1920 bytes whatever the padding.
  const int rc = rt::Memcpy2D(dst.data, dst.step, src.data, src.step, src.cols * src.elemSize(), src.rows,
                              rt::CopyKind::kDeviceToDevice);
  return rc == rt::kSuccess ? kOk : failed("copy", rc);
}

// launch::Image carries no pixel type, so the depth has to choose the launch here. Other types
// return 0 with dst unchanged.
int brightnessConstrast(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, float factor, float brightness) {
  if (src.type() == CV_8UC3)
    return finishDevice("brightness", launch::brightnessConstrast8u(image(src), image(dst), factor, brightness));
  if (src.type() == CV_16UC3)
    return finishDevice("brightness", launch::brightnessConstrast16u(image(src), image(dst), factor, brightness));
  return kOk;
}

int colortTintAndTemperature(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, float tint, float temperature) {
  return finishDevice("tint", launch::colortTintAndTemperature(image(src), image(dst), tint, temperature));
}

int highlightAndShadow(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, const imageProc::ToneTable& table) {
  CUMat map;
  // cv::Mat takes a non-const pointer; the table is only read for the upload.
  map.upload(cv::Mat(1, 256, CV_32F, const_cast<float*>(table.data())));
  if (map.empty()) return failed("tone table upload", rt::GetLastError());
  return finishDevice("highlights", launch::highlightAndShadow(image(src), image(dst), image(map)));
}

int saturation(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, float s) {
  return finishDevice("saturation", launch::saturation(image(src), image(dst), s));
}

int clarity(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, float amount, int window, float sigma,
            int threshold) {
  if (src.type() != CV_8UC3) {
    LOG(ERROR) << "cuda clarity: an 8-bit three-channel image is needed";
    return kInvalidType;
  }
  // Blur and bounds of the untouched source, also when dst is src.
  CUMat blurred, hi, lo;
  // All temporaries are obtained before the first launch, so running out of memory leaves dst
  // untouched.
  if (!makeTemporary(blurred, src.size(), src.type()) || !makeTemporary(hi, src.size(), src.type()) ||
      !makeTemporary(lo, src.size(), src.type()))
    return kCudaFailed;
  int rc = blur(src, blurred, cv::Size(window, window), sigma, sigma);
  if (rc != kOk) return rc;
  // Not awaited: the blend launched next on the same stream runs after it, and finishDevice waits
  // for both.
  rc = launch::dilateErode(image(src), image(hi), image(lo), 5, 5);
  if (rc != rt::kSuccess) return failed("dilate/erode", rc);
  return finishDevice("clarity",
                      launch::clarity8u(image(src), image(blurred), image(hi), image(lo), image(dst), amount, threshold));
}

int unsharpMask(const cv::cuda::GpuMat& src, cv::cuda::GpuMat& dst, float amount, int window, float sigma,
                int threshold) {
  if (src.type() != CV_8UC3) {
    LOG(ERROR) << "cuda unsharp mask: an 8-bit three-channel image is needed";
    return kInvalidType;
  }
  CUMat blurred, grey, greyBlurred;
  if (!makeTemporary(blurred, src.size(), src.type()) || !makeTemporary(grey, src.size(), CV_8UC1) ||
      !makeTemporary(greyBlurred, src.size(), CV_8UC1))
    return kCudaFailed;
  int rc = blur(src, blurred, cv::Size(window, window), sigma, sigma);
  if (rc != kOk) return rc;
  // blur has already waited, so blurred is complete when it is converted. No result is read from
  // the conversions themselves; the synchronisation after them is where an error is picked up.
  CUMat(src).cvtColorTo(grey, 2);
  blurred.cvtColorTo(greyBlurred, 2);
  rc = rt::DeviceSynchronize();
  if (rc != rt::kSuccess) return failed("grey conversion", rc);
  return finishDevice("unsharp mask", launch::unsharp(image(src), image(blurred), image(grey), image(greyBlurred),
                                                      image(dst), amount, threshold));
}

}  // namespace cudaImageProc
}  // namespace zuv

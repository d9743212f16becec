/*
 * Adjusts cv::UMat images with OpenCL kernels, all of which are built and run by launch. Kernels
 * see bare buffers, so sources go through packedInput and destinations through Output, whose
 * finish copies a packed result back once the run has succeeded. perPixel bundles these steps for
 * the one-kernel adjustments, while clarity and unsharpMask chain several steps and stop at the
 * first non-zero code. The adjustments expect dst to be sized already; gaussianBlur and
 * dilateErode size their own outputs.
 */
#include "ImageProc/ImageProc_OPENCL/openclImageProc.h"

#include <string>

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageProc/imageproc_programs.h"
#include "ImageProc/private/gaussian.h"
#include "llog/llog.h"

namespace zuv {
namespace openclImageProc {

namespace {

constexpr int kOk = 0;
constexpr int kBuildFailed = -2;
constexpr int kBadArgument = -3;
constexpr int kRunFailed = -4;
constexpr int kBlurType = -5;

// The program texts, in the order the backend numbers them.
enum Program { kBrightness8u, kBrightness16u, kBlurClarity, kTint, kToneTable, kSaturation, kUnsharp };
// launch indexes this array with a Program value, so entries and enumerators must change together.
const char* const kPrograms[7] = {
    imageproc::programs::brightness_contrast_8u, imageproc::programs::brightness_contrast_16u,
    imageproc::programs::blur_clarity,           imageproc::programs::tint_temperature,
    imageproc::programs::highlight_shadow,       imageproc::programs::saturation,
    imageproc::programs::unsharp_mask};

// The kernels address pixel (x, y) at y x width + x of a bare buffer: only
// continuous images from the start of their buffer can be handed over.
bool packed(const cv::UMat& m) { return m.isContinuous() && m.offset == 0; }
// A packed image is returned sharing its buffer; a clone gets a buffer of its own that starts at
// offset 0. A view starting at column 10 of an 8-bit BGR image has offset 30 at least and is
// therefore cloned.
cv::UMat packedInput(const cv::UMat& m) { return packed(m) ? m : m.clone(); }

// An output the kernel can write: dst itself when packed, otherwise a
// packed image copied into dst by `finish`.
class Output {
 public:
  // Holds a reference to dst, which must be sized before this is built and must outlive it. When
  // dst is packed, image_ shares its buffer and the kernel writes straight into it.
  explicit Output(cv::UMat& dst) : dst_(dst), own_(!packed(dst)) {
    image_ = own_ ? cv::UMat(dst.size(), dst.type()) : dst;
    if (own_) dst.copyTo(image_);  // pixels a kernel leaves alone keep dst's values
  }
  cv::UMat& image() { return image_; }
  // To be called only after a successful run: until then an unpacked dst keeps its old pixels.
  // image_ has dst's size and type, so the copy lands in dst's existing buffer, also when dst is a
  // view.
  void finish() {
    if (own_) image_.copyTo(dst_);
  }

 private:
  cv::UMat& dst_;
  bool own_;
  cv::UMat image_;
};

// These arguments pass the buffer alone, without step or size, which is why width and height
// travel as separate kernel arguments.
cv::ocl::KernelArg in(const cv::UMat& m) { return cv::ocl::KernelArg::PtrReadOnly(m); }
cv::ocl::KernelArg out(const cv::UMat& m) { return cv::ocl::KernelArg::PtrWriteOnly(m); }

// Builds `name` from program `p` anew, sets the arguments in order and runs
// it over width x height in 16 x 16 groups, waiting for the end.
template <typename... Args>
int launch(Program p, const char* name, const cv::Size& size, const Args&... args) {
  std::string log;
  const cv::ocl::Program program(cv::ocl::ProgramSource(kPrograms[p]), "", log);
  if (!cv::ocl::useOpenCL() || program.ptr() == nullptr) {
    LOG(ERROR) << "opencl: building " << name << " failed: " << log;
    return kBuildFailed;
  }
  cv::ocl::Kernel kernel(name, program);
  if (kernel.empty()) {
    LOG(ERROR) << "opencl: no kernel " << name;
    return kBuildFailed;
  }
  // set returns the next index, or a negative value when it refuses an argument; from then on the
  // fold skips the rest. Three accepted arguments give 1, 2, 3. Plain values are passed with their
  // C++ size, so an int or float here must match the kernel's parameter.
  int index = 0;
  ((index = index < 0 ? index : kernel.set(index, args)), ...);
  if (index < 0) {
    LOG(ERROR) << "opencl: setting the arguments of " << name << " failed";
    return kBadArgument;
  }
  // Tested after the build and the arguments, so their failures are reported for an empty image
  // too.
  if (size.area() == 0) return kOk;
  size_t global[2] = {static_cast<size_t>(size.width), static_cast<size_t>(size.height)};
  // OpenCV rounds the global size up to whole groups: 100 x 50 runs as 112 x 64. The width and
  // height arguments are what lets a kernel tell the surplus items from real pixels.
  size_t local[2] = {16, 16};
  if (!kernel.run(2, global, local, true)) {
    LOG(ERROR) << "opencl: running " << name << " failed";
    return kRunFailed;
  }
  return kOk;
}

// One per-pixel kernel of (src, dst, ...) into dst.
template <typename... Args>
int perPixel(Program p, const char* name, const cv::UMat& src, cv::UMat& dst, const Args&... args) {
  // The kernel's first two arguments are always source and destination; args must follow in the
  // order of its remaining parameters.
  const cv::UMat s = packedInput(src);
  Output o(dst);
  const int rc = launch(p, name, src.size(), in(s), out(o.image()), args...);
  if (rc == kOk) o.finish();
  return rc;
}

}  // namespace

void createGaussianKernels(cv::Mat& kx, cv::Mat& ky, int type, cv::Size& ksize, double sigma1, double sigma2) {
  imageProc::gaussianKernels(kx, ky, type, ksize, sigma1, sigma2, imageProc::HalfRounding::kToEven,
                             "createGaussianKernels");
}

int brightnessConstrast(const cv::UMat& src, cv::UMat& dst, float factor, float brightness) {
  const int w = src.cols, h = src.rows;
  // Both programs name their kernel alike, so the Program value alone selects the depth. Other
  // types return 0 and leave dst alone.
  if (src.type() == CV_8UC3) return perPixel(kBrightness8u, "kernel_brightnessConstrast", src, dst, w, h, factor, brightness);
  if (src.type() == CV_16UC3)
    return perPixel(kBrightness16u, "kernel_brightnessConstrast", src, dst, w, h, factor, brightness);
  return kOk;
}

int colortTintAndTemperature(const cv::UMat& src, cv::UMat& dst, float tint, float temperature) {
  return perPixel(kTint, "kernel_colortTintAndTemperature", src, dst, src.cols, src.rows, tint, temperature);
}

int highlightAndShadow(const cv::UMat& src, cv::UMat& dst, const imageProc::ToneTable& table) {
  cv::UMat map;
  // The copy makes a fresh buffer, so map needs no packedInput.
  cv::Mat(1, 256, CV_32F, const_cast<float*>(table.data())).copyTo(map);
  return perPixel(kToneTable, "kernel_highlightAndShadow", src, dst, in(map), src.cols, src.rows);
}

int saturation(const cv::UMat& src, cv::UMat& dst, float s) {
  return perPixel(kSaturation, "kernel_saturation", src, dst, src.cols, src.rows, s);
}

int gaussianBlur(const cv::UMat& src, cv::UMat& dst, cv::Size window, double sigmaX, double sigmaY) {
  cv::Mat kx, ky;
  // Runs before the type test, so an unusable window raises even for an image that would get -5.
  createGaussianKernels(kx, ky, src.type(), window, sigmaX, sigmaY);
  if (src.type() != CV_8UC3) {
    LOG(ERROR) << "opencl blur: an 8-bit three-channel image is needed";
    return kBlurType;
  }
  cv::Mat fx, fy;
  kx.convertTo(fx, CV_32F);
  ky.convertTo(fy, CV_32F);
  cv::UMat dx, dy;
  fx.copyTo(dx);
  fy.copyTo(dy);
  const cv::UMat s = packedInput(src);
  cv::UMat across(src.size(), src.type());
  int rc = launch(kBlurClarity, "kernel_gausssianBlurX_uchar3", src.size(), in(s), out(across), in(dx), src.cols,
                  src.rows, fx.rows);
  if (rc != kOk) return rc;
  // The horizontal pass has finished by now and the vertical one reads only across, so dst may be
  // src. Sizing dst this late also leaves it unchanged if the first pass fails.
  if (dst.size() != src.size() || dst.type() != src.type()) dst.create(src.size(), src.type());
  Output o(dst);
  rc = launch(kBlurClarity, "kernel_gausssianBlurY_uchar3", src.size(), in(across), out(o.image()), in(dy), src.cols,
              src.rows, fy.rows);
  if (rc == kOk) o.finish();
  return rc;
}

int dilateErode(const cv::UMat& src, cv::UMat& maxImg, cv::UMat& minImg, int width, int height) {
  if (maxImg.size() != src.size() || maxImg.type() != src.type()) maxImg.create(src.size(), src.type());
  if (minImg.size() != src.size() || minImg.type() != src.type()) minImg.create(src.size(), src.type());
  // The outputs are sized but hold no bounds here, although the result is 0; a caller has to check
  // the type itself or fail in a later step.
  if (src.type() != CV_8UC3) return kOk;
  const cv::UMat s = packedInput(src);
  Output hi(maxImg), lo(minImg);
  const int rc = launch(kBlurClarity, "kernel_dilateErode", src.size(), in(s), out(hi.image()), out(lo.image()),
                        src.cols, src.rows, width, height);
  if (rc == kOk) hi.finish(), lo.finish();
  return rc;
}

int clarity(const cv::UMat& src, cv::UMat& dst, float amount, int window, float sigma, int threshold) {
  // The bounds and the blur come from the untouched source, also in place.
  const cv::UMat s = packedInput(src);
  cv::UMat hi, lo, blurred;
  // For other pixel types this returns 0, and the blur that follows ends the call with -5 before
  // dst is touched.
  int rc = dilateErode(s, hi, lo, 5, 5);
  if (rc != kOk) return rc;
  rc = gaussianBlur(s, blurred, cv::Size(window, window), sigma, sigma);
  if (rc != kOk) return rc;
  Output o(dst);
  rc = launch(kBlurClarity, "kernel_clarity", src.size(), in(s), in(blurred), in(hi), in(lo), out(o.image()), src.cols,
              src.rows, amount, threshold);
  if (rc == kOk) o.finish();
  return rc;
}

int unsharpMask(const cv::UMat& src, cv::UMat& dst, float amount, int window, float sigma, int threshold) {
  cv::UMat blurred, grey, greyBlurred;
  int rc = gaussianBlur(src, blurred, cv::Size(window, window), sigma, sigma);
  if (rc != kOk) return rc;
  if (src.type() != CV_8UC3) return kOk;
  cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(blurred, greyBlurred, cv::COLOR_BGR2GRAY);
  // blurred is passed without packing because gaussianBlur has just created it as a whole image.
  const cv::UMat s = packedInput(src), g = packedInput(grey), gb = packedInput(greyBlurred);
  Output o(dst);
  rc = launch(kUnsharp, "kernel_unsharpMask", src.size(), in(s), in(blurred), in(g), in(gb), out(o.image()), src.cols,
              src.rows, amount, threshold);
  if (rc == kOk) o.finish();
  return rc;
}

}  // namespace openclImageProc
}  // namespace zuv

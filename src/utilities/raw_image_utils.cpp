#include "utilities/raw_image_utils.h"

#include <cstring>

#include <libraw/libraw.h>
#include <opencv2/imgproc.hpp>

#include "av_toolbox/frame_utils.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace atelier {
namespace {

// Files above this size are read through LibRaw's big-file stream.
constexpr INT64 kBigFileBytes = 262144000;

struct Processor {
  Processor() : raw(new (std::nothrow) LibRaw(0)) {}
  ~Processor() {
    if (raw) raw->recycle();
  }
  std::unique_ptr<LibRaw> raw;
};

// Camera white balance, brightness 2, no automatic brightening; the rest
// LibRaw's defaults (8 bits, sRGB, its gamma and interpolation).
void ApplyDecodeSettings(LibRaw& raw) {
  raw.imgdata.params.use_camera_wb = 1;
  raw.imgdata.params.bright = 2.0f;
  raw.imgdata.params.no_auto_bright = 1;
}

// Processes an opened and unpacked file into an RGB picture.
bool Develop(LibRaw& raw, cv::Mat& out, const char* process_error, const char* memory_error,
             const std::string& detail) {
  ApplyDecodeSettings(raw);
  if (raw.dcraw_process() != LIBRAW_SUCCESS) {
    LOG(ERROR) << process_error << detail;
    return false;
  }
  int code = 0;
  libraw_processed_image_t* image = raw.dcraw_make_mem_image(&code);
  if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8) {
    if (image) LibRaw::dcraw_clear_mem(image);
    LOG(ERROR) << memory_error << detail;
    return false;
  }
  cv::Mat picture(image->height, image->width, CV_8UC3, cv::Scalar::all(0));
  std::memcpy(picture.data, image->data, std::min<size_t>(image->data_size, picture.total() * 3));
  LibRaw::dcraw_clear_mem(image);
  out = picture;
  return true;
}

}  // namespace

bool DngUtility::loadDngBufferAsRGB(const cv::Mat& bytes, cv::Mat& out) {
  Processor p;
  if (!p.raw || bytes.empty()) return false;
  if (p.raw->open_buffer(bytes.data, bytes.total() * bytes.elemSize()) != LIBRAW_SUCCESS) {
    LOG(ERROR) << "LibRaw: failed to open dng buffer";
    return false;
  }
  if (p.raw->unpack() != LIBRAW_SUCCESS) {
    LOG(ERROR) << "LibRaw: failed to unpack dng buffer";
    return false;
  }
  return Develop(*p.raw, out, "LibRaw: failed to process raw buffer", "LibRaw: failed to make memory for dng buffer",
                 "");
}

bool DngUtility::loadDngFileAsRGB(const std::string& path, cv::Mat& out, int* width, int* height) {
  Processor p;
  if (!p.raw) return false;
  if (p.raw->open_file(path.c_str(), kBigFileBytes) != LIBRAW_SUCCESS) {
    LOG(ERROR) << "LibRaw: failed to open file: " << path;
    return false;
  }
  if (width) *width = p.raw->imgdata.sizes.width;
  if (height) *height = p.raw->imgdata.sizes.height;
  if (p.raw->unpack() != LIBRAW_SUCCESS) {
    LOG(ERROR) << "LibRaw: failed to unpack: " << path;
    return false;
  }
  if (!Develop(*p.raw, out, "LibRaw: failed to process raw file: ", "LibRaw: failed to make memory for image: ",
               path)) {
    return false;
  }
  // The developed picture's own size (turned files swap the two).
  if (width) *width = out.cols;
  if (height) *height = out.rows;
  return true;
}

bool DngUtility::loadDngFileAsLandscapeRGB(const std::string& path, cv::Mat& out, int* long_side, int* short_side) {
  cv::Mat rgb;
  int w = 0, h = 0;
  if (!loadDngFileAsRGB(path, rgb, &w, &h)) return false;
  if (h < w) {
    if (long_side) *long_side = w;
    if (short_side) *short_side = h;
    out = rgb;
  } else {
    out = stackedLensesToSideBySide(rgb);
    if (long_side) *long_side = out.cols;
    if (short_side) *short_side = out.rows;
  }
  return true;
}

std::shared_ptr<AVFrame> DngUtility::loadConvertedDngAsFrame(const std::string& path) {
  cv::Mat rgb;
  if (!loadDngFileAsLandscapeRGB(path, rgb)) {
    LOG(ERROR) << "failed to load raw file.";
    return nullptr;
  }
  auto frame = kor::NewVideoAVFrame(rgb.cols, rgb.rows, AV_PIX_FMT_RGB24, 1);
  if (!frame) {
    LOG(ERROR) << "failed to load raw file.";
    return nullptr;
  }
  for (int r = 0; r < rgb.rows; ++r) std::memcpy(frame->data[0] + r * frame->linesize[0], rgb.ptr(r), rgb.cols * 3);
  return frame;
}

int DngUtility::renderDng(const std::string& path, cv::Mat& out, int mode, int* width, int* height) {
  if (mode != 1) return -1;
  cv::Mat rgb;
  if (!loadDngFileAsRGB(path, rgb)) return -2;
  cv::cvtColor(rgb, out, cv::COLOR_RGB2BGR);
  if (width) *width = out.cols;
  if (height) *height = out.rows;
  return 0;
}

bool DngUtility::loadDngFileAsImage(const std::string& path, cv::Mat& out, int* width, int* height) {
  return renderDng(path, out, 1, width, height) == 0;
}

cv::Mat DngUtility::stackedLensesToSideBySide(const cv::Mat& m) {
  if (m.empty() || m.cols >= m.rows) return m.clone();
  const int half = m.rows / 2;
  cv::Mat out(half, m.rows, m.type(), cv::Scalar::all(0));
  // Each lens is half x cols; with square lenses (cols == half) they fill
  // the picture exactly. A narrower lens leaves black at its right.
  const int cols = std::min(m.cols, half);
  m(cv::Rect(0, 0, cols, half)).copyTo(out(cv::Rect(0, 0, cols, half)));
  m(cv::Rect(0, half, cols, half)).copyTo(out(cv::Rect(half, 0, cols, half)));
  return out;
}

std::shared_ptr<AVFrame> HDRFileProcessor::processHDRSequence(const std::vector<std::string>&) {
  LOG(ERROR) << "Failed to runHDR on sequence: HDR merging is not available in this build";
  return nullptr;
}

std::shared_ptr<AVFrame> HDRFileProcessor::processSuperNightSequence(const std::vector<std::string>&) {
  LOG(ERROR) << "Failed to run super night on sequence: night-shot merging is not available in this build";
  return nullptr;
}

int cvDepthToDngPixelType(int depth) {
  switch (depth) {
    case CV_8U: return 1;
    case CV_16U:
    case CV_16S: return 3;
    case CV_32S: return 4;
    case CV_32F: return 11;
    default: return -1;
  }
}

int dngPixelTypeToCvDepth(int pixel_type) {
  switch (pixel_type) {
    case 1: return CV_8U;
    case 3: return CV_16U;
    case 4: return CV_32S;
    case 11: return CV_32F;
    default: return -1;
  }
}

}  // namespace atelier

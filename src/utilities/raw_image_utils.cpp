/*
 * Decodes DNG data into 8-bit matrices through LibRaw, and merges groups of photos into one
 * picture, frame or DNG. A single decode opens and unpacks inside a Processor and ends in Develop;
 * the landscape, frame and BGR variants all build on loadDngFileAsRGB. A group merge goes by the
 * first file's suffix: DNGs are read through zuv::Dng into a raw merger, other files through
 * cv::imread into a picture merger. LibRaw pictures are RGB while imread and the merged pictures
 * are BGR, so merged pictures pass through BgrToRgbFrame on their way to a frame.
 */
#include "utilities/raw_image_utils.h"

#include <cstring>

#include <QRegularExpression>
#include <libraw/libraw.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "HDR/mbb_hdr/HDR.h"
#include "av_toolbox/frame_utils.h"
#include "dng/dng/LibRawOpen.h"
#include "llog/llog.h"
#include "raw_HDR/raw_stacking.h"
#include "super_night/super_night.h"
#include "super_night/super_night_dng/hdr_plus/hdr_plus.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace atelier {
namespace {

// Files above this size are read through LibRaw's big-file stream.
constexpr INT64 kBigFileBytes = 262144000;

// Owns one LibRaw instance for the length of a decode. The nothrow new can leave raw null, so
// callers test it before use.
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

// Processes an opened and unpacked file into an RGB picture. Only an 8-bit
// three-colour bitmap of exactly its height x width is taken.
bool Develop(LibRaw& raw, cv::Mat& out, const char* process_error, const char* memory_error,
             const std::string& detail) {
  // The parameters must be set before dcraw_process, which reads them while it develops.
  ApplyDecodeSettings(raw);
  if (raw.dcraw_process() != LIBRAW_SUCCESS) {
    LOG(ERROR) << process_error << detail;
    return false;
  }
  int code = 0;
  libraw_processed_image_t* image = raw.dcraw_make_mem_image(&code);
  // The exact size test rules out padded rows, which lets a single memcpy move the picture below.
  // A 4 x 2 image must hold 4 * 2 * 3 = 24 bytes.
  const bool usable = image && image->type == LIBRAW_IMAGE_BITMAP && image->colors == 3 && image->bits == 8 &&
                      image->width > 0 && image->height > 0 &&
                      image->data_size == static_cast<unsigned>(image->width) * image->height * 3u;
  if (!usable) {
    // The caller of dcraw_make_mem_image has to free its result, so a picture that exists but is
    // refused is released here too.
    if (image) LibRaw::dcraw_clear_mem(image);
    LOG(ERROR) << memory_error << detail;
    return false;
  }
  // A newly allocated cv::Mat has no gaps between rows, so it matches LibRaw's packed layout. The
  // result reaches out only after the copy, which leaves out unchanged on every failure above.
  cv::Mat picture(image->height, image->width, CV_8UC3);
  std::memcpy(picture.data, image->data, image->data_size);
  LibRaw::dcraw_clear_mem(image);
  out = picture;
  return true;
}

// An 8-bit BGR picture as an RGB24 frame of its own size; null for an
// empty or other picture.
std::shared_ptr<AVFrame> BgrToRgbFrame(cv::Mat& bgr) {
  if (bgr.empty() || bgr.type() != CV_8UC3) return nullptr;
  // Converts in place: afterwards the caller's matrix holds RGB too, as does any other header
  // sharing its pixels.
  cv::cvtColor(bgr, bgr, cv::COLOR_BGR2RGB);
  auto frame = kor::NewVideoAVFrame(bgr.cols, bgr.rows, AV_PIX_FMT_RGB24, 1);
  if (!frame) return nullptr;
  // Copied row by row because the frame's linesize is its own and need not equal cols * 3.
  for (int r = 0; r < bgr.rows; ++r) std::memcpy(frame->data[0] + r * frame->linesize[0], bgr.ptr(r), bgr.cols * 3);
  return frame;
}

// Every file read into a DNG of its own, with its raw image and parameters;
// false at the first file that cannot be read.
struct RawBracket {
  // The three vectors run in parallel: index i is the same file in each. The stackers take images
  // and params as separate lists, so the order must stay equal.
  std::vector<std::shared_ptr<zuv::Dng>> dngs;
  std::vector<cv::Mat> images;
  std::vector<zuv::DngParams> params;
};

// Stops at the first unreadable file with out holding the files before it; the callers drop such a
// partial bracket instead of merging it.
bool ReadRawBracket(const QStringList& files, RawBracket& out) {
  for (const QString& file : files) {
    auto dng = std::make_shared<zuv::Dng>();
    if (dng->Read(file.toLocal8Bit().toStdString()) != 0) return false;
    out.images.push_back(dng->GetImage());
    out.params.push_back(HDRFileProcessor::getDngParams(dng));
    out.dngs.push_back(std::move(dng));
  }
  return true;
}

}  // namespace

bool DngUtility::loadDngBufferAsRGB(const cv::Mat& bytes, cv::Mat& out) {
  Processor p;
  if (!p.raw || bytes.empty()) return false;
  std::string why;
  // The length counts all elements from bytes.data on, so the matrix must be continuous. A 1 x
  // 5000 CV_8U matrix gives 5000 bytes.
  if (zuv::OpenLibRawBuffer(*p.raw, bytes.data, bytes.total() * bytes.elemSize(), &why) != LIBRAW_SUCCESS) {
    LOG(ERROR) << "LibRaw: failed to open dng buffer (" << why << ")";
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
  std::string why;
  if (zuv::OpenLibRawFile(*p.raw, path, kBigFileBytes, &why) != LIBRAW_SUCCESS) {
    LOG(ERROR) << "LibRaw: failed to open file: " << path << " (" << why << ")";
    return false;
  }
  // Set as soon as the file is open, so a failure further down leaves these sizes written although
  // out is untouched. On success they are replaced by the developed picture's size.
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
  // Decoded into a local matrix, so out and the two sides stay as they were when decoding or
  // rearranging fails.
  if (!loadDngFileAsRGB(path, rgb, &w, &h)) return false;
  // LibRaw has already applied the file's orientation (a wide-angle photo
  // stored upside down comes out upright): no further turn here.
  cv::Mat picture = h < w ? rgb : stackedLensesToSideBySide(rgb);
  if (picture.empty()) return false;
  // The sides are those of the rearranged picture: 3000 wide by 6000 high becomes 6000 by 3000, so
  // long_side is 6000.
  if (long_side) *long_side = picture.cols;
  if (short_side) *short_side = picture.rows;
  out = picture;
  return true;
}

std::shared_ptr<AVFrame> DngUtility::loadConvertedDngAsFrame(const std::string& path) {
  cv::Mat rgb;
  std::shared_ptr<AVFrame> frame;
  // The frame stays null when either the decode or the allocation fails, so the one check below
  // covers both.
  if (loadDngFileAsLandscapeRGB(path, rgb)) frame = kor::NewVideoAVFrame(rgb.cols, rgb.rows, AV_PIX_FMT_RGB24, 1);
  if (!frame) {
    LOG(ERROR) << "failed to load raw file.";
    return nullptr;
  }
  for (int r = 0; r < rgb.rows; ++r) std::memcpy(frame->data[0] + r * frame->linesize[0], rgb.ptr(r), rgb.cols * 3);
  return frame;
}

int DngUtility::readDngImage(std::unique_ptr<zuv::Dng>& negative, const std::string& path, cv::Mat& out, int mode,
                             int* width, int* height) {
  auto dng = std::make_unique<zuv::Dng>();
  // The DNG is read in both modes, because the caller gets it back in negative. Mode 1 then opens
  // the same path a second time through LibRaw for the developed picture.
  const int code = dng->Read(path);
  if (code != 0) return code;
  cv::Mat image;
  if (mode == 1) {
    const int rendered = renderDng(path, image, 1);
    if (rendered != 0) return rendered;
  } else {
    // Cloned so that out has pixels of its own, apart from the DNG that is handed over in
    // negative.
    image = dng->GetImage().clone();
  }
  // Outputs are assigned only from here on; any earlier return leaves negative, out and the sizes
  // as the caller passed them.
  negative = std::move(dng);
  out = image;
  if (width) *width = image.cols;
  if (height) *height = image.rows;
  return 0;
}

void DngUtility::writeDng(std::unique_ptr<zuv::Dng>& negative, const std::string& path, const cv::Mat& image) {
  if (!negative) return;
  // An exception from the DNG layer ends here as a log line. Nothing is returned, so the caller
  // cannot tell that the file was not written.
  try {
    negative->SetImage(image);
    negative->Write(path);
  } catch (const std::exception& e) {
    LOG(ERROR) << "Exception occured at: " << __FILE__ << " Line: " << __LINE__ << " (" << e.what() << ")";
  }
}

int DngUtility::renderDng(const std::string& path, cv::Mat& out, int mode, int* width, int* height) {
  // The codes differ by cause: -1 for an unsupported mode, -2 for a file that could not be
  // decoded.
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
  // Wide and square pictures come back as a deep copy, so the result never shares pixels with the
  // input. An empty input gives an empty result.
  if (m.empty() || m.cols >= m.rows) return m.clone();
  if (m.rows % 2 != 0) {
    LOG(ERROR) << "stacked lenses of an odd height " << m.rows << " cannot be put side by side";
    return cv::Mat();
  }
  const int half = m.rows / 2;
  // For 4000 rows by 2000 columns, half is 2000 and the output is 2000 rows by 4000 columns: rows
  // 0 to 1999 go left, rows 2000 to 3999 go right.
  cv::Mat out(half, 2 * m.cols, m.type());
  // The target ranges already have the size and type of their source, so copyTo writes into out
  // instead of allocating a new matrix.
  m.rowRange(0, half).copyTo(out.colRange(0, m.cols));
  m.rowRange(half, m.rows).copyTo(out.colRange(m.cols, 2 * m.cols));
  return out;
}

// ------------------------------------------------------------ HDR processor

bool HDRFileProcessor::isDng(const QString& path) {
  // Built once and shared by later calls. The suffix must end the path: "a.DNG" matches,
  // "a.dng.jpg" does not.
  static const QRegularExpression dng(".*\\.(dng)$", QRegularExpression::CaseInsensitiveOption);
  return dng.match(path).hasMatch();
}

std::vector<cv::Mat> HDRFileProcessor::readImageSequence(const QStringList& files) {
  std::vector<cv::Mat> images;
  for (const QString& file : files) {
    const std::string path = file.toLocal8Bit().toStdString();
    cv::Mat image;
    if (isDng(file)) {
      zuv::Dng dng;
      // A failed read leaves image empty, so DNGs and other files share the check below.
      if (dng.Read(path) == 0) image = dng.GetImage().clone();
    } else {
      image = cv::imread(path, cv::IMREAD_COLOR);
    }
    if (image.empty()) {
      LOG(ERROR) << "failed to read one of HDR sequence";
      // Skipping makes the result shorter than files, so an index into it need not be the index of
      // the file.
      continue;
    }
    images.push_back(image);
  }
  return images;
}

zuv::DngParams HDRFileProcessor::getDngParams(const std::shared_ptr<zuv::Dng>& dng) {
  zuv::DngParams params;
  if (!dng) return params;
  params = dng->GetRawParams();
  params.cameraModel.clear();
  return params;
}

std::shared_ptr<AVFrame> HDRFileProcessor::processHDRSequence(const QStringList& files) {
  if (files.isEmpty()) return nullptr;
  cv::Mat merged;
  // A DNG merge that fails gives an empty matrix, which BgrToRgbFrame turns into the null result.
  if (isDng(files.front())) {
    merged = processHDRDngSequence(files);
  } else {
    const std::vector<cv::Mat> images = readImageSequence(files);
    // Unreadable pictures were already dropped, so this road fails only when none is left; the DNG
    // road gives up at the first unreadable file.
    if (images.empty()) {
      LOG(ERROR) << "failed to load jpeg sequence for HDR";
      return nullptr;
    }
    zuv::HDR hdr;
    hdr.method = 0;
    hdr.deghost = true;
    hdr.customCentreSet = false;
    hdr.customCentre = 127.5f;
    hdr.saturation = 1.3f;
    if (hdr.process(images, merged) != 0) {
      LOG(ERROR) << "Failed to runHDR on sequence: " << files.front().toStdString();
      return nullptr;
    }
  }
  return BgrToRgbFrame(merged);
}

cv::Mat HDRFileProcessor::processHDRDngSequence(const QStringList& files) {
  RawBracket bracket;
  if (files.isEmpty() || !ReadRawBracket(files, bracket)) return cv::Mat();
  zuv::rawStacking::Raw_hdr stacker;
  // The parameters go in before Run, in the same order as the images.
  stacker.SetDngParams(bracket.params);
  cv::Mat picture;
  stacker.Run(bracket.images, picture, false);
  return picture.empty() ? cv::Mat() : DngUtility::stackedLensesToSideBySide(picture);
}

std::shared_ptr<zuv::Dng> HDRFileProcessor::processHDRRawStackingForExport(const QStringList& files) {
  RawBracket bracket;
  if (files.isEmpty() || !ReadRawBracket(files, bracket)) return nullptr;
  zuv::rawStacking::Raw_hdr stacker;
  stacker.SetDngParams(bracket.params);
  cv::Mat stack;
  // The inputs still carry the camera's encoding: balanced here, and the
  // balance undone on the stack so it keeps the files' raw encoding.
  bool balanced = false, invert = true;
  // With fewer than three images nothing is stacked, stack stays empty and the result is null.
  if (bracket.images.size() >= 3) stacker.StackRaw(bracket.images, stack, balanced, invert);
  if (stack.empty()) return nullptr;
  // The first file's DNG serves as the container: it takes the stacked image and is returned in
  // place of a new DNG.
  bracket.dngs.front()->SetImage(stack);
  return bracket.dngs.front();
}

std::shared_ptr<AVFrame> HDRFileProcessor::processSuperNightSequence(const QStringList& files) {
  if (files.isEmpty()) return nullptr;
  cv::Mat merged;
  if (isDng(files.front())) {
    merged = processSuperNightRawStackingForPreview(files);
  } else {
    std::vector<cv::Mat> images = readImageSequence(files);
    if (images.empty()) {
      LOG(ERROR) << "failed to load jpeg sequence for super night";
      return nullptr;
    }
    zuv::superNight night;
    night.canceled = false;
    night.computeType = zuv::kComputeCpu;
    const zuv::Status status = night.run(images, merged);
    if (!status.ok()) {
      LOG(ERROR) << "super night processor failed: " << status.ToString();
      return nullptr;
    }
  }
  return BgrToRgbFrame(merged);
}

namespace {

// Every file but the last added to one raw burst; the first file's DNG is
// kept in `first`. False when a file cannot be read.
bool StackBurst(const QStringList& files, zuv::HDR_Plus& merger, std::shared_ptr<zuv::Dng>* first) {
  // The bound leaves out the last file: of four files, 0, 1 and 2 are added. A single file adds
  // nothing, yet the function returns true.
  for (int i = 0; i + 1 < files.size(); ++i) {
    auto dng = std::make_shared<zuv::Dng>();
    if (dng->Read(files[i].toLocal8Bit().toStdString()) != 0) return false;
    cv::Mat raw = dng->GetImage().clone();
    merger.AddImage(raw, HDRFileProcessor::getDngParams(dng));
    // Sharing ownership keeps this DNG alive after the loop iteration that read it.
    if (i == 0 && first) *first = dng;
  }
  return true;
}

}  // namespace

cv::Mat HDRFileProcessor::processSuperNightRawStackingForPreview(const QStringList& files) {
  // Only a probe: the images are discarded and StackBurst reads the files again. It passes when at
  // least one file is readable, whereas StackBurst fails on any unreadable file except the last,
  // which it never opens.
  if (readImageSequence(files).empty()) {
    LOG(ERROR) << "failed to load dng sequence for super night";
    return cv::Mat();
  }
  zuv::HDR_Plus merger;
  if (!StackBurst(files, merger, nullptr)) return cv::Mat();
  cv::Mat picture;
  merger.GetPreviewImage(picture);
  return picture.empty() ? cv::Mat() : DngUtility::stackedLensesToSideBySide(picture);
}

std::shared_ptr<zuv::Dng> HDRFileProcessor::processSuperNightRawStackingForExport(const QStringList& files) {
  if (readImageSequence(files).empty()) {
    LOG(ERROR) << "failed to load dng sequence for super night";
    return nullptr;
  }
  // StackBurst skips the last file, so a single file would leave no image to stack and no first
  // DNG to return.
  if (files.size() < 2) return nullptr;
  zuv::HDR_Plus merger;
  std::shared_ptr<zuv::Dng> first;
  if (!StackBurst(files, merger, &first) || !first) return nullptr;
  cv::Mat stack;
  merger.GetStackedRaw(stack);
  if (stack.empty()) return nullptr;
  first->SetImage(stack);
  return first;
}

cv::Mat HDRFileProcessor::processSingleDngPreview(const std::shared_ptr<zuv::Dng>& dng) {
  if (!dng) return cv::Mat();
  zuv::HDR_Plus merger;
  cv::Mat raw = dng->GetImage().clone();
  // Runs the burst merger with just one image. Unlike the group preview, the picture keeps its
  // layout and is not put side by side.
  merger.AddImage(raw, getDngParams(dng));
  cv::Mat picture;
  merger.GetPreviewImage(picture);
  return picture;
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

// OpenCV's CV_8U is 0, so a missing counterpart must be tested as a negative value, not as zero.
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

// Snapshots of footage files, the protection-case vote and the
// dynamic-stitching set-up of atelier::util::Helpers.
#include <cstring>

#include <opencv2/imgcodecs.hpp>

#include "Base/RenderModelType.h"
#include "Source/ImageAsset.h"
#include "Source/OffsetConverter.h"
#include "Source/Source.h"
#include "Source/VideoAsset.h"
#include "ZidaDuzuvuvaViv/Stitcher/OffsetSelection.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/scaler.h"
#include "av_toolbox/video_parser.h"
#include "llog/llog.h"
#include "models/file_name_rules.h"
#include "utilities/frame_conversion.h"
#include "utilities/helpers.h"
#include "utilities/offset_utils.h"
#include "utilities/path_resolver.h"
#include "utilities/raw_image_utils.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace atelier {
namespace util {
namespace {

// A photo; stacked lenses (taller than wide) side by side.
void PhotoSnapshot(const QString& path, cv::Mat& image) {
  cv::Mat photo;
  try {
    // imread can fail in two ways, by throwing or by returning an empty matrix. Both are logged
    // and leave image unchanged.
    photo = cv::imread(path.toLocal8Bit().toStdString(), cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    LOG(VERBOSE) << "Failed to Load image: " << path.toStdString();
    return;
  }
  if (photo.empty()) {
    LOG(VERBOSE) << "Failed to Load image: " << path.toStdString();
    return;
  }
  // Only an exact 1:2 shape counts as stacked lenses: 3000 x 6000 is rearranged to 6000 x 3000,
  // while a 3000 x 4000 portrait stays as it is.
  if (photo.cols >= photo.rows || photo.cols * 2 != photo.rows) {
    // Pictures of another shape are taken as they are.
    image = photo;
    return;
  }
  image = DngUtility::stackedLensesToSideBySide(photo);
}

// The BGR picture of a decoded frame, rows at the frame's own stride.
cv::Mat ToBgr(const std::shared_ptr<AVFrame>& frame) {
  // The frame's own format is tried first; if that gives no matrix, the frame is converted to
  // YUV420P and tried once more. When both fail the result is empty, which callers have to check.
  auto mat = FrameConversion::FrameToMat(frame);
  if (!mat) mat = FrameConversion::FrameToMat(FrameConversion::ConvertFrameToFormat(frame, AV_PIX_FMT_YUV420P));
  return mat ? *mat : cv::Mat();
}

// The first file's picture left of the second's; both must be square and of
// one size.
bool SideBySide(const cv::Mat& left, const cv::Mat& right, cv::Mat& out) {
  // An empty right picture is caught by the size comparison. Two 2880 x 2880 pictures give one of
  // 5760 x 2880.
  if (left.empty() || left.size() != right.size() || left.rows != left.cols) {
    LOG(VERBOSE) << "lens frames are not square or differ in size: " << left.cols << "x" << left.rows << ", "
                 << right.cols << "x" << right.rows;
    return false;
  }
  const int h = left.rows;
  cv::Mat both(h, 2 * h, left.type());
  left.copyTo(both(cv::Rect(0, 0, h, h)));
  right.copyTo(both(cv::Rect(h, 0, h, h)));
  // Assigned last, so a refused pair leaves out as it was.
  out = both;
  return true;
}

// Scales a frame to BGR with one scaler made on the first frame.
bool ScaleToBgr(const std::shared_ptr<AVFrame>& frame, std::unique_ptr<kor::Scaler>& scaler, cv::Mat& out) {
  // The target size is fixed by the first frame. A second lens passed with the same scaler reuses
  // it, with no new set-up.
  if (!scaler) {
    scaler = std::make_unique<kor::Scaler>(frame->width, frame->height, AV_PIX_FMT_BGR24, SWS_FAST_BILINEAR);
    if (!scaler->Init(frame)) {
      LOG(VERBOSE) << "Failed to initialize scaler";
      return false;
    }
  }
  // This local holds the scaled pixels only until the function returns, so the matrix wrapped
  // around them is cloned into out.
  std::shared_ptr<AVFrame> scaled;
  const int code = scaler->ScaleFrame(frame, scaled);
  if (code < 0 || !scaled) {
    LOG(VERBOSE) << "Failed to scale frame with code: " << code;
    return false;
  }
  // The scaled frame's own line size (it may pad its rows).
  out = cv::Mat(scaled->height, scaled->width, CV_8UC3, scaled->data[0], scaled->linesize[0]).clone();
  return true;
}

bool Screenshot(kor::VideoParser& parser, int64_t ms, std::shared_ptr<AVFrame>& frame) {
  const int code = parser.ScreenshotAt(ms, frame);
  // A zero code without a frame also counts as a failure, so callers can use frame after true.
  if (code != 0 || !frame) {
    LOG(VERBOSE) << "Screenshot failed with code: " << code;
    return false;
  }
  return true;
}

// Takes the frame at ms from the first file and, when there is a second, the frame at the same ms
// from it, then joins them. Each failure returns with image unchanged, so a caller passing an
// empty matrix can recognise failure by its still being empty.
void VideoSnapshot(const QString& path, cv::Mat& image, int64_t ms) {
  kor::InitFFmpeg();
  const QStringList files = PathResolver::GetVideoSourceFiles(path);
  if (files.isEmpty()) return;
  kor::VideoParser first(files[0].toStdString());
  if (!first.Open()) {
    LOG(VERBOSE) << "Failed to open file for snapshot.";
    return;
  }
  std::shared_ptr<AVFrame> frame;
  if (!Screenshot(first, ms, frame)) return;
  std::unique_ptr<kor::Scaler> scaler;
  cv::Mat left;
  if (!ScaleToBgr(frame, scaler, left)) return;
  // A single source file is used whole, without the square check that SideBySide makes.
  if (files.size() == 1) {
    image = left;
    return;
  }
  kor::VideoParser second(files[1].toStdString());
  if (!second.Open()) {
    LOG(VERBOSE) << "Failed to open file for snapshot.";
    return;
  }
  std::shared_ptr<AVFrame> other;
  if (!Screenshot(second, ms, other)) return;
  cv::Mat right;
  if (!ScaleToBgr(other, scaler, right)) return;
  SideBySide(left, right, image);
}

}  // namespace

void Helpers::getSnapshot(const QString& path, cv::Mat& image, int64_t ms) {
  if (path.isEmpty()) return;
  if (PathResolver::IsVideoFile(path)) {
    VideoSnapshot(path, image, ms);
  } else {
    PhotoSnapshot(path, image);
  }
}

std::vector<cv::Mat> Helpers::getSnapshotsForVideo(const QString& path, std::vector<int64_t> times) {
  std::vector<cv::Mat> pictures;
  if (path.isEmpty() || !PathResolver::IsVideoFile(path)) return pictures;
  kor::InitFFmpeg();
  const QStringList files = PathResolver::GetVideoSourceFiles(path);
  if (files.isEmpty()) return pictures;
  kor::VideoParser first(files[0].toStdString());
  if (!first.Open()) {
    LOG(VERBOSE) << "Failed to open *_00_* file for snapshot";
    return pictures;
  }
  std::unique_ptr<kor::VideoParser> second;
  if (files.size() > 1) {
    second = std::make_unique<kor::VideoParser>(files[1].toStdString());
    if (!second->Open()) {
      LOG(VERBOSE) << "Failed to open *_10_* file for snapshot.";
      // A missing second lens drops everything, since the first lens alone would give half
      // pictures.
      return {};
    }
  }
  for (const int64_t ms : times) {
    std::shared_ptr<AVFrame> frame;
    // A failure here keeps the pictures already made, while one on the second lens below returns
    // none. If the second of three times fails, the first case gives one picture and the other an
    // empty list.
    if (!Screenshot(first, ms, frame)) return pictures;
    cv::Mat left = ToBgr(frame);
    if (!second) {
      // A frame that cannot be converted is skipped, so the result can be shorter than times and
      // its indexes need not match them.
      if (!left.empty()) pictures.push_back(left);
      continue;
    }
    std::shared_ptr<AVFrame> other;
    if (!Screenshot(*second, ms, other)) return {};
    cv::Mat both;
    if (!SideBySide(left, ToBgr(other), both)) return {};
    pictures.push_back(both);
  }
  return pictures;
}

bool Helpers::DetectProtectionCase(const QString& path) {
  if (path.isEmpty()) return false;
  const bool video = PathResolver::IsVideoFile(path);
  std::shared_ptr<zetrender::Asset> asset;
  // The asset must be parsed before GetOffset is read. Both kinds parse the trailer; videos add
  // the media part, photos the Exif part.
  if (video) {
    asset = std::make_shared<zetrender::VideoAsset>(path.toStdString());
    asset->Parse(zetrender::kAssetTrailer | zetrender::kAssetMedia);
  } else {
    asset = std::make_shared<zetrender::ImageAsset>(path.toStdString());
    asset->Parse(zetrender::kAssetTrailer | zetrender::kAssetExif);
  }
  // Both candidates below start from the file's offset, so without one there is nothing to
  // compare.
  if (asset->GetOffset().empty()) return false;
  const std::string own =
      zetrender::Source::ResolveRenderOffset(*asset, zetrender::GetDefaultOffsetConverter());
  const std::string protection = OffsetHelper::protectionCaseOffset(own, OffsetHelper::kWaterproofCase, asset);

  std::vector<cv::Mat> pictures;
  if (video) {
    // Samples at 10, 50 and 90 percent of the length: 60000 ms gives 6000, 30000 and 54000.
    const int64_t d = static_cast<int64_t>(GetVideoDurationMs(path));
    pictures = getSnapshotsForVideo(path, {static_cast<int64_t>(d * 0.1), static_cast<int64_t>(d * 0.5),
                                           static_cast<int64_t>(d * 0.9)});
  } else {
    cv::Mat picture;
    // DNGs are developed through LibRaw into BGR, the same channel order imread gives for other
    // photos.
    if (FileNameRules::IsDngName(path.toStdString())) {
      int w = 0, h = 0;
      DngUtility::loadDngFileAsImage(path.toLocal8Bit().toStdString(), picture, &w, &h);
    } else {
      picture = cv::imread(path.toLocal8Bit().toStdString(), cv::IMREAD_COLOR);
    }
    if (!picture.empty()) pictures.push_back(picture);
  }
  // Without a picture the vote has nothing to go on: keep the own offset.
  if (pictures.empty()) return false;
  // The pictures decide between the two candidates, and the answer is true when the protection
  // offset is the one returned.
  return kor::chooseOffset({protection, own}, pictures) == protection;
}

void Helpers::setupDynamicStitching(zetrender::RenderModelType& type, int shell_type, bool drone_suite,
                                    bool image_fusion, bool is_video, bool is_export) {
  // Other render types return here with none of their settings changed.
  if (type.GetType() != zetrender::RenderModelType::SPHERE_STITCHING &&
      type.GetType() != zetrender::RenderModelType::PLANE_STITCHING) {
    return;
  }
  LOG(INFO) << "enable dynamic stitching, use dynamic stitching";
  type.SetDynamicVertex(false);
  type.SetDynamicStitchType(is_video ? 2 : 1);
  // Set for exports only; otherwise the type keeps the accuracy level it came with.
  if (is_export) type.SetDynamicStitchAccuracyLevel(1);
  type.SetImageFusion(image_fusion);
  type.SetDroneSuite(drone_suite);
  // Must follow the general settings: for this shell type it overrides image_fusion, so fusion
  // ends up off even when the caller asked for it.
  if (shell_type == 1) {
    type.SetImageFusion(false);
    type.SetColorAdjust(true);
    type.SetDynamicStitchBlendAngle(0.06981317f);
  }
}

}  // namespace util
}  // namespace atelier

#pragma once
// What the batch export dialog hands the main window: one record per
// footage category, filled from the category's page when the user confirms.
// A record carries only the user's choices; the source file, frame rate,
// project and the bit rate itself come from each file.
//
//   auto params = dialog.GetExportParams();
//   const auto video = params->GetPanoVideoParams();   // the live record
//   if (video->width == 0 && video->height == 0) ...;  // the source size

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

// The fields every record begins with.
struct BaseExportParams {
  int32_t width = 0;   // width and height 0: the source resolution
  int32_t height = 0;
  bool stabilization = false;  // horizon correction on single-lens photos
  bool watermark = false;      // the bottom logo
  QString destination;         // the output folder
  QString logo_path;           // the bottom logo's picture
  // The process choice: 0 none, 2 "Chroma Lift" (codes 1 and 3 are the
  // other effect options of an export task; the dialog never sets them).
  int32_t ai_effect = 0;

  QString GetDestination() const { return destination; }
  QString GetLogoPath() const { return logo_path; }
};

// Codecs: 0 H.264, 1 H.265, 2 ProRes 422. Bitrate factor: 1.0 for
// "High(Recommend)", 1.2 for "Extremely High". Stereo layouts: the 3-D
// layout bits 1, 2 (horizontal VR180), 4, 8 (vertical VR180), 16, 32 (VR360).
struct PanoVideoExportParams : BaseExportParams {
  bool lock_direction = false;
  int codec = 0;
  float bitrate_factor = 1.0f;
};

struct PanoPhotoExportParams : BaseExportParams {
  bool multiple_exposures = false;  // HDR and night groups exposure by exposure
};

// Aspect type and mode: the halves of an aspect choice (AspectRatio::GetModeAndType).
struct SingleLensVideoExportParams : BaseExportParams {
  int aspect_ratio_type = 0;
  int aspect_ratio_mode = 0;
  int codec = 0;
  float bitrate_factor = 1.0f;
};

struct SingleLensPhotoExportParams : BaseExportParams {
  int aspect_ratio_type = 0;
  int aspect_ratio_mode = 0;
  bool all_exposures = false;
};

struct VR180VideoExportParams : BaseExportParams {
  bool lock_direction = false;
  int codec = 0;
  int stereo_layout = 1;
  float bitrate_factor = 1.0f;
};

struct VR180PhotoExportParams : BaseExportParams {
  int stereo_layout = 1;
  bool multiple_exposures = false;
};

struct VortraClipExportParams : BaseExportParams {
  int codec = 0;
  float bitrate_factor = 1.0f;
};

// Nine records of seven types: the wide-angle categories have single-lens
// records of their own. The pointers never change, so an accessor's answer
// is the record the dialog fills.
class HybridBatchExportParams : public QObject {
 public:
  HybridBatchExportParams();
  ~HybridBatchExportParams() override;

  std::shared_ptr<PanoVideoExportParams> GetPanoVideoParams() const { return pano_video_; }
  std::shared_ptr<PanoPhotoExportParams> GetPanoPhotoParams() const { return pano_photo_; }
  std::shared_ptr<SingleLensVideoExportParams> GetSingleLensVideoParams() const { return single_lens_video_; }
  std::shared_ptr<SingleLensPhotoExportParams> GetSingleLensPhotoParams() const { return single_lens_photo_; }
  std::shared_ptr<VR180VideoExportParams> GetVR180VideoParams() const { return vr180_video_; }
  std::shared_ptr<VR180PhotoExportParams> GetVR180PhotoParams() const { return vr180_photo_; }
  std::shared_ptr<SingleLensVideoExportParams> GetWideAngleVideoParams() const { return wide_angle_video_; }
  std::shared_ptr<SingleLensPhotoExportParams> GetWideAnglePhotoParams() const { return wide_angle_photo_; }
  std::shared_ptr<VortraClipExportParams> GetVortraClipParams() const { return vortra_clip_; }

 private:
  const std::shared_ptr<PanoVideoExportParams> pano_video_;
  const std::shared_ptr<PanoPhotoExportParams> pano_photo_;
  const std::shared_ptr<SingleLensVideoExportParams> single_lens_video_;
  const std::shared_ptr<SingleLensPhotoExportParams> single_lens_photo_;
  const std::shared_ptr<VR180VideoExportParams> vr180_video_;
  const std::shared_ptr<VR180PhotoExportParams> vr180_photo_;
  const std::shared_ptr<SingleLensVideoExportParams> wide_angle_video_;
  const std::shared_ptr<SingleLensPhotoExportParams> wide_angle_photo_;
  const std::shared_ptr<VortraClipExportParams> vortra_clip_;
};

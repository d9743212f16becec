#pragma once

// The record of one export task: what to export (source, range), where to
// (output folder, name and path), how (task type, size, bitrate, encoder),
// and the stitching, stabilization, logo and photo-processing choices taken
// from the project, with a copy of the project settings. Dialogs and batch
// collectors fill it, the main window queues it, export orchestration reads
// it. Always held by shared pointer.
//
//   auto task = PersistentExportParam::FromPreviewFile(app->GetPreviewPath(), app->player_mode);
//   task->output_folder = folder;
//   task->SetGroupTaskType(group, metadata, /*each_exposure=*/false);
//
// No lock: one thread fills a record before it is queued; afterwards the
// GUI thread writes only `canceled` and the export thread only the
// exporter information.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <QObject>
#include <QString>

namespace kor {
struct ExporterInfo;
}

namespace atelier {
class KorvaMetadata;
class ProjectSettings;
class SourceGroup;
struct PreviewFilePath;
}  // namespace atelier

class PersistentExportParam : public QObject {
 public:
  enum TaskType {
    kSinglePhoto = 0,
    kIntervalPhotos = 1,
    kBurstPhotos = 2,
    kProjectVideo = 3,
    kSingleDng = 4,
    kEachExposure = 5,
    kMergedExposures = 6,
    kImageSequence = 7,
    kPhotoSequenceVideo = 8,
    kTrackedClipVideo = 9,
  };

  // What the aspect type of an output is derived from.
  struct AspectFacts {
    int player_mode = 0;    // 1: capture mode
    int capture_kind = 1;   // of the footage
    bool degree_180_mode = false;
    bool tracked_clip = false;
    bool bullet_time = false;
    uint32_t projection_layout = 64;
  };

  PersistentExportParam();
  // Defaults, then what the previewed item and its project give.
  // `player_mode` is the application's (1: capture mode).
  explicit PersistentExportParam(const atelier::PreviewFilePath& item, int player_mode = 0);
  static std::shared_ptr<PersistentExportParam> FromPreviewFile(const atelier::PreviewFilePath& item,
                                                                int player_mode = 0);

  // Stores the source and, for a video, its processing defaults: denoise
  // alone above a mean 3A gain of 600, the recommended denoise level.
  void SetFilePath(const QString& path);
  void SetTimeRange(double start, double end);
  void SetOutputSize(int width, int height);
  std::pair<int, int> GetOutputSize() const { return {output_width, output_height}; }
  // Applied in this order, each when true.
  void SetOptions(bool super_night, bool chroma_lift, bool denoise_only);
  void EnableChromaLift();
  void EnableDenoiseOnly();
  // Night for photos (and for videos that support it), HDR and denoise off.
  void ApplySuperNightRule();
  // Interval, burst, each or merged exposures from the group's type; the
  // merged output is named from the group identity inside the output folder.
  void SetGroupTaskType(const std::shared_ptr<atelier::SourceGroup>& group,
                        const std::shared_ptr<atelier::KorvaMetadata>& metadata, bool each_exposure);

  // The project settings of the item's group, or null.
  static std::shared_ptr<atelier::ProjectSettings> GetProjectSettingsOf(const atelier::PreviewFilePath& item);
  static int DeriveAspectRatio(const AspectFacts& facts, int project_aspect);
  static int GetProjectAspectRatio(const atelier::PreviewFilePath& item, const atelier::ProjectSettings& settings);
  // Seconds of the source.
  static double GetStartTimeOf(const atelier::PreviewFilePath& item, const atelier::ProjectSettings& settings);
  static double GetEndTimeOf(const atelier::PreviewFilePath& item, const atelier::ProjectSettings& settings);

  QString GetSourcePath() const { return source_path; }
  QString GetOutputFolder() const { return output_folder; }
  QString GetOutputPath() const { return output_path; }
  QString GetLogoPath() const { return logo_path; }
  std::shared_ptr<kor::ExporterInfo> GetExporterInfo() const { return exporter_info; }
  std::shared_ptr<atelier::ProjectSettings> GetProjectSettings() const { return project_settings; }

  // folder + "/" + name, without a second "/" and with backslashes as "/".
  static QString JoinOutputPath(const QString& folder, const QString& name);

  double start_time = 0.0;  // s
  double end_time = 0.0;    // s
  QString source_path;
  QString output_file_name;
  std::string lens_offset;
  int32_t output_width = 0;
  int32_t output_height = 0;
  int64_t bitrate = 0;
  double frame_rate = 0.0;  // playback rate of a video source, 0 for photos
  float logo_size = 0.0f;
  bool stabilization_enabled = false;
  bool directional_lock = false;
  bool optical_flow = false;
  bool logo_enabled = false;
  bool capture_mode = false;
  bool dynamic_stitching = false;
  bool image_fusion = false;
  bool drone_suite = false;
  QString logo_path;
  QString output_folder;
  QString output_path;
  bool video_output = false;
  bool spherical_metadata = true;
  bool canceled = false;
  // Unset until a producer assigns them.
  int32_t task_type = -1;
  int32_t aspect_ratio = -1;
  int32_t aspect_ratio_mode = -1;
  std::shared_ptr<kor::ExporterInfo> exporter_info;
  std::shared_ptr<atelier::ProjectSettings> project_settings;
  int32_t shell_type = 0;
  int32_t projection_layout = 64;
  int32_t encoding_format = 0;  // 0 H.264, 1 H.265 (MP4), 2 ProRes 422 (MOV)
  int64_t clip_id = 0;
  bool night = false;
  bool hdr = false;
  bool denoise = false;
  double hdr_strength = 0.3;
  double denoise_level = 3.0;
  int32_t render_option = 0;  // the HDR effect level: 0 normal, 1 soft
  int32_t audio_denoise_type = 0;
};

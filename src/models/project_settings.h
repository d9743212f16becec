#pragma once

// The in-memory form of one footage's project file (".korprj"): the
// stitching preferences, the file group, the timeline and the auto-tracking
// settings, each writing and reading its own XML element.
//
//   auto settings = std::make_shared<atelier::ProjectSettings>();
//   settings->getSourceFileGroup()->folder = folder;
//   settings->InitFromFootage();
//   if (!settings->SaveToFile(PathResolver::GetProjectFilePath(footage))) ...;
//   int rc = settings->LoadFromFile(path);  // 0 read, 3 an element failed, 4 not a project

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "key_frame/recording_model.h"
#include "models/serializable.h"
#include "vortra/model/tracked_clip.h"

class DewarpType;
class QIODevice;

namespace atelier {

class KorvaMetadata;

// What the defaults of a new project depend on, taken from the camera
// metadata of the footage's first file.
struct FootageFacts {
  bool has_stabilizer = false;
  bool is_video = false;
  bool is_bullet_time = false;
  bool is_kelo = false;      // camera model Kelo
  bool is_zippa = false;     // camera model Zippa
  bool is_kestra_v = false;  // camera model Kestra V
  int accessory_kind = 0;    // protection kind: 2 guards, 3 under water, 4 above water
  int capture_kind = 1;      // 0 Kelo 180-degree ... 4 flat picture
  double frame_rate = 0.0;
  int64_t duration_ms = 0;   // 0 for a photo

  // The facts of the file at `path`, or none when its metadata cannot be had.
  static std::optional<FootageFacts> Read(const QString& path);
};

class StitchingPrefs : public Serializable {
 public:
  // Change kinds handed to the listeners.
  enum Change { kPlayRate = 0, kDewarpType = 1, kStabilization = 2, kBlendAngle = 3 };
  using Listener = std::function<void(const int&)>;

  // Defaults with a restricted NormalDewarpType of type 0.
  StitchingPrefs();
  // Defaults with the given dewarp choice (null: the footage has none).
  explicit StitchingPrefs(std::shared_ptr<DewarpType> dewarp);

  void serialize(QDomDocument& doc, QDomNode& parent) override;
  bool deserialize(QDomElement element) override;

  // Stores the flag; with a dewarp choice, restricts it while stabilization
  // is off and notifies kStabilization.
  void SetStabilizationEnabled(bool enabled);
  // With a dewarp choice: the type when on offer, else the smallest on
  // offer, and notifies kDewarpType. Without one, nothing.
  void SetDewarpType(int type);
  void SetPlayRate(double rate);
  void SetShellType(int type) { shell_type = type; }
  void SetBlendAngle(double angle);

  // Removes every listener whose callable has the target type of `like`.
  void RemoveListener(const Listener& like);

  // The stitching defaults of the footage at `path`; notifies nobody.
  void InitFromFootage(const QString& path);
  void ApplyFootage(const FootageFacts& facts);

  bool stabilization_enabled = false;
  bool directional_lock = false;
  bool dynamic_stitching = true;
  bool image_fusion = false;
  bool drone_suite = false;
  QString calibrate_offset;
  uint32_t projection_layout = 64;
  int32_t shell_type = 100;
  int32_t audio_denoise_type = 0;
  double play_rate = 1.0;
  std::shared_ptr<DewarpType> dewarp;
  double blend_angle = 10.0;
  std::vector<Listener> listeners;  // called in this order

 private:
  void Notify(int change);
};

class TimelineModel : public Serializable {
 public:
  void serialize(QDomDocument& doc, QDomNode& parent) override;
  bool deserialize(QDomElement element) override;

  // The timeline defaults of the footage at `path`: the trim over the whole
  // video, the aspect ratio, and a first keyframe for bullet time.
  void InitFromFootage(const QString& path);
  void ApplyFootage(const FootageFacts& facts);

  RecordingModel recording;
  int64_t trim_start = 0;
  int64_t trim_end = 0;
  int32_t scale_factor = 1;
  uint32_t aspect_type = 3;
  int32_t aspect_mode = 0;
  // The view values tuned by hand (degrees; distance 0 to 800; aspect
  // width / height); not written to the file.
  double view_horizontal_fov = 90.0;
  double view_vertical_fov = 90.0;
  double view_distance = 90.0;
  double view_roll = 0.0;
  double view_yaw = 0.0;
  double view_pitch = 0.0;
  double view_aspect = 2.0;
};

class VortraSettings : public Serializable {
 public:
  struct VortraClipConfig {
    int64_t id = 0;
    int64_t trim_start = 0;
    int64_t trim_end = 0;
    int64_t clip_duration = 0;
  };
  using ClipPtr = std::shared_ptr<VortraClipConfig>;

  void serialize(QDomDocument& doc, QDomNode& parent) override;
  bool deserialize(QDomElement element) override;

  // One new record per clip, trimmed to the whole clip.
  void AddClipConfig(const std::vector<TrackedClip>& clips);
  // The first record with `id`, or null (with an error line).
  ClipPtr getClipConfig(int64_t id) const;
  // Copies the trim of `config` into every record with its id.
  void UpdateClipConfig(const ClipPtr& config);

  int32_t aspect_type = 6;
  std::vector<ClipPtr> clips;  // shared: a fetched record is the stored one
};

class SourceFileGroup : public Serializable {
 public:
  void serialize(QDomDocument& doc, QDomNode& parent) override;
  bool deserialize(QDomElement element) override;

  // Group types 0, 1, 2, 6 and 8.
  bool IsVideo() const;
  // The file's path in the folder ("" without files).
  QString FirstFilePath() const;

  // The media type name of a group type ("" for a type without one) and
  // back (0 for an unknown name).
  static QString TypeName(int type);
  static int TypeFromName(const QString& name);

  QStringList files;  // names without folder
  QString folder;
  int32_t type = 0;
};

class ProjectSettings {
 public:
  enum Result { kOk = 0, kElementFailed = 3, kNotAProject = 4 };

  ProjectSettings();
  // Defaults whose stitching preferences carry the dewarp choice of the
  // footage the metadata describes (none for most footage).
  explicit ProjectSettings(const std::shared_ptr<KorvaMetadata>& metadata);
  // Default settings, then the file at `path` (local 8-bit) when one exists.
  static std::shared_ptr<ProjectSettings> FromFile(const QByteArray& path);
  static std::shared_ptr<ProjectSettings> CopyOf(const ProjectSettings& other);

  // Copies every value; the dewarp choice, the listeners and the clip
  // records are shared with `other`, not duplicated.
  ProjectSettings& CopyFrom(const ProjectSettings& other);

  const std::shared_ptr<StitchingPrefs>& getStitchingPrefs() const { return stitching_; }
  const std::shared_ptr<TimelineModel>& getTimelineModel() const { return timeline_; }
  const std::shared_ptr<VortraSettings>& getVortraSettings() const { return vortra_; }
  const std::shared_ptr<SourceFileGroup>& getSourceFileGroup() const { return file_group_; }

  // The defaults implied by the first file of the file group.
  void InitFromFootage();

  // Writes the whole document and closes the device.
  void serialize(QIODevice* device);
  // Writes the whole document; false when the device took less than all.
  bool WriteTo(QIODevice* device);
  // Reads a document into these settings, keeping what it lacks.
  int deserialize(QIODevice* device);
  // Writes beside `path` and renames over it once complete: on any failure
  // false, and the file that was there is left as it was; `error` (when
  // given) then says why, as the system does.
  bool SaveToFile(const QString& path, QString* error = nullptr);
  int LoadFromFile(const QString& path);

  const QString& projectVersion() const { return project_version_; }
  const QString& appVersion() const { return app_version_; }
  const QString& appName() const { return app_name_; }
  const QString& creationTime() const { return creation_time_; }
  bool loaded() const { return loaded_; }

 private:
  std::shared_ptr<StitchingPrefs> stitching_;
  std::shared_ptr<TimelineModel> timeline_;
  std::shared_ptr<VortraSettings> vortra_;
  std::shared_ptr<SourceFileGroup> file_group_;
  QString project_version_;
  QString app_version_;
  QString app_name_;
  QString creation_time_;
  bool loaded_ = false;
};

}  // namespace atelier

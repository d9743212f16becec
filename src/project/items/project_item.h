#pragma once

// The entries of a project source: one photo, one merged photo group (an
// HDR bracket or a night shot, named by the group), or a clip of a video
// between its in and out points. The project source asks them only through
// ProjectItem's virtual operations; they are always held by shared pointer.
//
//   auto clip = std::make_shared<atelier::VideoClipItem>(record);   // in/out clamped to the video
//   int64_t frames = clip->GetFrameCount();
//   auto photo = std::make_shared<atelier::SingleImageItem>(record, 30000000, 1.0f);
//
// Items never fail to construct: without metadata or with an asset of the
// wrong type the asset stays null and the questions that need it answer 0.
// Paths are 8-bit strings in the local encoding.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "models/time_sections.h"

namespace zetrender {
class Asset;
class VideoAsset;
}  // namespace zetrender

namespace atelier {

struct PreviewFilePath;

class ProjectItem {
 public:
  using Ptr = std::shared_ptr<ProjectItem>;

  virtual ~ProjectItem();

  virtual int64_t GetFrameCount() = 0;
  virtual int64_t GetDuration() = 0;  // ms
  virtual float GetFrameRate() = 0;
  virtual uint32_t GetWidth() = 0;
  virtual uint32_t GetHeight() = 0;
  // Two new items for [0, time) and [time, duration); items that cannot
  // split leave both outputs as they are.
  virtual void Split(int64_t time, Ptr& first, Ptr& second) = 0;
  virtual std::vector<std::string> GetFiles() = 0;
  // Per file: the bytes in front of its metadata trailer.
  virtual std::vector<int64_t> GetMediaDataSizes() = 0;
  virtual int64_t GetTrimIn() { return 0; }
  virtual int64_t GetTrimOut() { return 0; }
  virtual std::vector<TimeScaleSection> GetTimeScaleSections() { return sections_; }
  virtual void SetTimeScaleSections(const std::vector<TimeScaleSection>& sections) = 0;
  virtual std::shared_ptr<zetrender::Asset> GetAsset() = 0;

  // The blend from this item into the next one in an export, ms; 0 (the
  // default) a hard cut.
  int64_t GetTransitionDuration() const { return transition_duration_; }
  void SetTransitionDuration(int64_t duration) { transition_duration_ = duration; }

 protected:
  std::vector<TimeScaleSection> sections_;
  int64_t transition_duration_ = 0;
};

// What the two photo items share: a duration and frame rate given by the
// creator, a path and an asset.
class ImageItemBase : public ProjectItem {
 public:
  int64_t GetFrameCount() override;
  int64_t GetDuration() override { return duration_; }
  float GetFrameRate() override { return frame_rate_; }
  // The image asset's (turned) size; 0 when the asset is not an image.
  uint32_t GetWidth() override;
  uint32_t GetHeight() override;
  std::vector<std::string> GetFiles() override;
  std::vector<int64_t> GetMediaDataSizes() override { return {}; }
  void SetTimeScaleSections(const std::vector<TimeScaleSection>&) override {}
  std::shared_ptr<zetrender::Asset> GetAsset() override { return asset_; }

  QString GetPath() const { return path_; }

 protected:
  ImageItemBase(int64_t duration, float frame_rate) : duration_(duration), frame_rate_(frame_rate) {}

  int64_t duration_;
  float frame_rate_;
  QString path_;
  std::shared_ptr<zetrender::Asset> asset_;
};

class SingleImageItem : public ImageItemBase {
 public:
  // The photo of the record's path: the metadata's image asset, else a
  // freshly parsed one.
  SingleImageItem(const PreviewFilePath& record, int64_t duration, float frame_rate);
  // No path and no asset (the parts of a split).
  SingleImageItem(int64_t duration, float frame_rate);

  void Split(int64_t time, Ptr& first, Ptr& second) override;
};

class VirtualImageItem : public ImageItemBase {
 public:
  // The path is the record's (a group's display name); the asset is the
  // first listed file's, whatever its type (none for an empty list).
  VirtualImageItem(const PreviewFilePath& record, int64_t duration, float frame_rate);

  void Split(int64_t time, Ptr& first, Ptr& second) override;
};

class VideoClipItem : public ProjectItem {
 public:
  explicit VideoClipItem(const PreviewFilePath& record);
  VideoClipItem(const std::vector<std::string>& files, int64_t in, int64_t out);

  int64_t GetFrameCount() override;
  int64_t GetDuration() override { return out_ - in_; }
  float GetFrameRate() override;
  uint32_t GetWidth() override;
  uint32_t GetHeight() override;
  void Split(int64_t time, Ptr& first, Ptr& second) override;
  std::vector<std::string> GetFiles() override { return files_; }
  std::vector<int64_t> GetMediaDataSizes() override;
  int64_t GetTrimIn() override { return in_; }
  int64_t GetTrimOut() override { return out_; }
  void SetTimeScaleSections(const std::vector<TimeScaleSection>& sections) override { sections_ = sections; }
  std::shared_ptr<zetrender::Asset> GetAsset() override;

 private:
  // Takes the first file's video asset and fits in and out to it.
  void Resolve();

  int64_t in_;
  int64_t out_;
  std::shared_ptr<zetrender::VideoAsset> asset_;
  std::vector<std::string> files_;
};

// The bytes of a file in front of its metadata trailer (its whole size
// without one; 0 when its size cannot be read).
int64_t MediaDataSizeOf(const std::string& path);

}  // namespace atelier

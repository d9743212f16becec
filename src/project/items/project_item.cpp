/*
 * Builds the entries of a project source and answers their size, rate, duration and file
 * questions. Construction looks up the asset in the metadata cache; a single photo falls back to
 * parsing its file, while merged photos and clips go on without an asset. A clip then fits its in
 * and out points to the video, and its later answers are worked out from those points and the
 * asset.
 */
#include "project/items/project_item.h"

#include <cmath>

#include "Source/ImageAsset.h"
#include "Source/VideoAsset.h"
#include "extra_info/io_source.h"
#include "extra_info/io_tool.h"
#include "llog/llog.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/source_group.h"

namespace atelier {
namespace {

// Trailer, Exif and the bits between: what a photo item parses a new asset with.
constexpr uint32_t kImageItemParseFlags = 285;
// Clips faster than this are slow motion: their section plays at 30 fps.
constexpr double kSlowMotionFrameRate = 90.0;

std::shared_ptr<zetrender::Asset> MetadataAssetOf(const QString& path) {
  const auto metadata = MetadataCache::Instance().TryGet(path, true);
  return metadata ? metadata->GetAsset() : nullptr;
}

// The fraction is cut off: 2500 ms at 29.97 fps is 74.925 and gives 74.
int64_t FrameCountOf(int64_t duration_ms, double frame_rate) {
  return static_cast<int64_t>(static_cast<double>(duration_ms) / 1000.0 * frame_rate);
}

}  // namespace

ProjectItem::~ProjectItem() = default;

int64_t MediaDataSizeOf(const std::string& path) {
  extra_info::FileSource source(path);
  int64_t size = 0;
  if (source.GetSize(&size) != 0) return 0;
  extra_info::IOTool tool(&source);
  tool.Parse();  // no trailer: size 0
  return size - tool.GetTrailerSize();
}

// ------------------------------------------------------------ photo items

int64_t ImageItemBase::GetFrameCount() { return FrameCountOf(duration_, frame_rate_); }

// The cast also covers a null asset and one of another type, as a merged item may hold; both give
// 0.
uint32_t ImageItemBase::GetWidth() {
  auto image = std::dynamic_pointer_cast<zetrender::ImageAsset>(asset_);
  return image ? static_cast<uint32_t>(image->GetWidth()) : 0;
}

uint32_t ImageItemBase::GetHeight() {
  auto image = std::dynamic_pointer_cast<zetrender::ImageAsset>(asset_);
  return image ? static_cast<uint32_t>(image->GetHeight()) : 0;
}

std::vector<std::string> ImageItemBase::GetFiles() { return {path_.toLocal8Bit().toStdString()}; }

SingleImageItem::SingleImageItem(const PreviewFilePath& record, int64_t duration, float frame_rate)
    : ImageItemBase(duration, frame_rate) {
  path_ = record.GetPath();
  // An asset that is not an image turns null here and is replaced by the item's own parse below.
  asset_ = std::dynamic_pointer_cast<zetrender::ImageAsset>(MetadataAssetOf(path_));
  if (!asset_) {
    // Not kept in the metadata: the item's own reading of the photo.
    auto image = std::make_shared<zetrender::ImageAsset>(path_.toLocal8Bit().toStdString());
    image->Parse(kImageItemParseFlags);
    asset_ = image;
  }
}

SingleImageItem::SingleImageItem(int64_t duration, float frame_rate) : ImageItemBase(duration, frame_rate) {}

// A 5000 ms photo split at 2000 gives parts of 2000 and 3000 ms. The time is not checked, so it
// has to lie within the duration.
void SingleImageItem::Split(int64_t time, Ptr& first, Ptr& second) {
  first = std::make_shared<SingleImageItem>(time, frame_rate_);
  second = std::make_shared<SingleImageItem>(duration_ - time, frame_rate_);
}

VirtualImageItem::VirtualImageItem(const PreviewFilePath& record, int64_t duration, float frame_rate)
    : ImageItemBase(duration, frame_rate) {
  path_ = record.GetPath();
  if (!record.files.isEmpty()) asset_ = MetadataAssetOf(record.files.first());
}

void VirtualImageItem::Split(int64_t, Ptr&, Ptr&) { LOG(INFO) << "Split() not implemented."; }

// ------------------------------------------------------------- video clips

VideoClipItem::VideoClipItem(const PreviewFilePath& record)
    : in_(static_cast<int64_t>(record.start_ms)), out_(static_cast<int64_t>(record.end_ms)) {
  for (const QString& file : record.files) files_.push_back(file.toLocal8Bit().toStdString());
  Resolve();
}

VideoClipItem::VideoClipItem(const std::vector<std::string>& files, int64_t in, int64_t out)
    : in_(in), out_(out), files_(files) {
  Resolve();
}

// Without a video asset, in and out stay exactly as given and no section is added.
void VideoClipItem::Resolve() {
  if (files_.empty()) return;
  asset_ = std::dynamic_pointer_cast<zetrender::VideoAsset>(
      MetadataAssetOf(QString::fromLocal8Bit(files_.front().c_str())));
  if (!asset_) return;
  // Has to come before the test of out, which compares against the corrected in.
  if (in_ < 0) in_ = 0;
  const double duration = asset_->GetDuration() * 1000.0;
  // An out point at or before in means up to the end of the video. For a 10 s asset, in = -50 and
  // out = 0 become 0 and 10000.
  if (out_ <= in_ || static_cast<double>(out_) > duration) out_ = static_cast<int64_t>(duration);
  if (asset_->IsBulletTime() || asset_->GetFrameRate() > kSlowMotionFrameRate) {
    // One section over the whole clip; a scale of 4 is what ProjectSource::SetPlayRate writes for
    // a rate of 0.25. SetTimeScaleSections replaces it.
    sections_.push_back({static_cast<double>(in_), static_cast<double>(out_), 4.0, 30.0, false});
  }
}

// Uses the asset's own rate, not the section's 30: from 1000 to 3000 ms at 120 fps is 240 frames,
// and without an asset 0.
int64_t VideoClipItem::GetFrameCount() {
  return static_cast<int64_t>(static_cast<double>(out_ - in_) * 0.001 * GetFrameRate());
}

float VideoClipItem::GetFrameRate() { return asset_ ? static_cast<float>(asset_->GetFrameRate()) : 0.0f; }

uint32_t VideoClipItem::GetWidth() { return asset_ ? static_cast<uint32_t>(asset_->GetWidth()) : 0; }

uint32_t VideoClipItem::GetHeight() { return asset_ ? static_cast<uint32_t>(asset_->GetHeight()) : 0; }

void VideoClipItem::Split(int64_t, Ptr&, Ptr&) { LOG(ERROR) << "NOT IMPLEMENTED~~~"; }

// Sizes follow the order of the files and are read from disk again at each call.
std::vector<int64_t> VideoClipItem::GetMediaDataSizes() {
  std::vector<int64_t> sizes;
  for (const std::string& file : files_) sizes.push_back(MediaDataSizeOf(file));
  return sizes;
}

std::shared_ptr<zetrender::Asset> VideoClipItem::GetAsset() { return asset_; }

}  // namespace atelier

#pragma once

// One photo as an asset: its Exif and XMP blocks (through Exiv2), the
// metadata trailer through an owned trailer asset, and for photos of
// first-generation cameras the lens offset they keep in Exif tags. The
// whole file can be held in memory for the texture loaders; later reads
// then use that copy.
//
//   zetrender::ImageAsset photo("shot.korp");
//   photo.Parse(0x11d);   // trailer, Exif and XMP
//   int w = photo.GetWidth();

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Asset.h"
#include "Source/AssetLocation.h"
#include "Source/ExtraInfoAsset.h"
#include "Source/TrailerBackedAsset.h"
#include "extra_info/metadata_container.h"

namespace Exiv2 {
class Image;
}

namespace zetrender {

class ImageAsset : public TrailerBackedAsset {
 public:
  explicit ImageAsset(const std::string& path);
  // A photo held in memory only: no path, the bytes are the whole file.
  explicit ImageAsset(std::vector<uint8_t> bytes);
  ~ImageAsset() override;

  std::string GetPath() override { return location_.text(); }
  // Always true.
  bool Parse(uint32_t flags) override;
  bool GetAssetInfo(AssetInfo& info) override;
  void Close() override;
  void LoadExtraInfo(int version) override;

  std::string GetOffset() override;
  bool IsCameraFile() override;
  bool IsEquirectangular() override;
  bool IsKeloStatusMode() override;
  bool IsBulletTime() override { return false; }
  bool IsTimelapse() override { return false; }
  bool IsZippaSlowMotion() override;
  CameraModel GetCameraModel() override;
  bool IsVideo() override { return false; }
  int32_t GetWidth() override;
  int32_t GetHeight() override;


  // Exif with kAssetExif, XMP with kAssetXmp, then the trailer or else
  // the legacy metadata with kAssetTrailer.
  bool HasMetadata(const std::string& key, uint32_t sources) override;
  void RemoveExtraMetadata(const std::string& key, uint32_t sources) override;
  // The value from the first holder of the key in HasMetadata's order
  // (Exif values as their raw bytes, XMP values as text); an empty value
  // and an E line when none holds it.
  const extra_info::MetadataValue& GetExtraMetadata(const std::string& key) override;

  // Reads the whole file into memory once; false (and nothing held) when
  // it cannot be opened, is empty, cannot be held or reads short.
  bool LoadFileData();
  const std::vector<uint8_t>& GetFileData() const { return fileData_; }

 private:
  void OpenTrailer();
  bool ReadExif();
  bool LegacyFromModel();
  bool LegacyFromMakerNote();
  bool LegacyFromTag927c();
  int32_t OrientedSize(bool width);
  bool ExifHas(const std::string& key) const;
  bool XmpHas(const std::string& key) const;

  AssetLocation location_;
  std::vector<uint8_t> fileData_;
  uint32_t flags_ = 0;
  std::shared_ptr<Exiv2::Image> exifImage_;
  std::unique_ptr<extra_info::MetadataContainer> legacyMetadata_;
  CameraModel cameraModel_ = nullptr;
  extra_info::MetadataValue tagValue_;  // the last Exif or XMP value handed out
};

}  // namespace zetrender

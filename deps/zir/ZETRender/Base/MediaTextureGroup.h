#pragma once

// What one presentation step of a source yields: the decoded sample group
// it came from, one FrameTextureData per sample list of the group (samples,
// then cutscene samples), and per sample an ImageTextureData tying the
// sample, its lens role and its media texture together. CPU images that
// preprocessing steps attach travel with the frame by usage id.

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/MediaTexture.h"

struct AVFrame;

namespace kor {
class MediaSample;
class VideoSampleGroup;
}  // namespace kor

namespace Oryol {
class Gfx;
}

namespace zetrender {

// A CPU image; owns its pixels.
class ImageCPUData {
 public:
  ImageCPUData() = default;
  ImageCPUData(const void* dataPtr, uint64_t size, int width, int height, int format);
  ImageCPUData(uint64_t size, int width, int height, int format, int usage = 0);
  ~ImageCPUData();
  ImageCPUData(const ImageCPUData&) = delete;
  ImageCPUData& operator=(const ImageCPUData&) = delete;

  // Frees the pixels and allocates `size` new bytes.
  uint8_t* Reallocate(uint64_t size);

  int Usage() const { return usage_; }
  void SetUsage(int usage) { usage_ = usage; }
  int Format() const { return format_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  uint8_t* Data() const { return data_; }
  uint64_t DataSize() const { return size_; }

 private:
  int32_t usage_ = 0;
  int32_t format_ = 12;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

// One sample's entry: lens type 1 first of a pair, 2 second, 3 the only one.
struct ImageTextureData {
  int32_t lensType_ = 3;
  std::shared_ptr<kor::MediaSample> sample_;
  std::shared_ptr<MediaTexture> mediaTexture_;
};

// The entries of one sample list. Kind 1 from samples, 2 from cutscene
// samples, 0 from textures.
class FrameTextureData {
 public:
  int32_t kind_ = 0;
  std::vector<std::shared_ptr<ImageTextureData>> imageTextures_;
  std::vector<std::shared_ptr<ImageCPUData>> preprocessImageResults;

  int ImageTextureCount() const { return int(imageTextures_.size()); }
  std::shared_ptr<ImageTextureData> GetTextureByIndex(int index) const;
  std::vector<std::shared_ptr<MediaTexture>> GetMediaTextures() const;
  void AddImageData(std::shared_ptr<ImageCPUData> image);
  static void AddImageData(const std::shared_ptr<FrameTextureData>& frame, std::shared_ptr<ImageCPUData> image);
  std::shared_ptr<ImageCPUData> GetImageDataByUsage(int usage) const;
  // Removes the first CPU image of each listed usage, then every other one:
  // the list is empty afterwards whatever was listed.
  void ReleaseImageData(const std::vector<int>& usages);
  int GetFrameTextureDefaultWidth() const;
  int GetFrameTextureDefaultHeight() const;
};

class MediaTextureGroup {
 public:
  // For a source that loads later: entries without media textures.
  explicit MediaTextureGroup(std::shared_ptr<kor::VideoSampleGroup> sampleGroup);
  // With media textures; without a sample group one frame of kind 0.
  MediaTextureGroup(Oryol::Gfx* gfx, std::shared_ptr<kor::VideoSampleGroup> sampleGroup,
                    std::vector<std::shared_ptr<MediaTexture>> textures);
  ~MediaTextureGroup();

  const std::shared_ptr<kor::VideoSampleGroup>& GetSampleGroup() const { return sampleGroup_; }
  const std::vector<std::shared_ptr<MediaTexture>>& GetTextureList() const { return mediaTextures_; }
  int GetFrameTextureCount() const { return int(frameTextures_.size()); }
  std::shared_ptr<FrameTextureData> GetSingleFrameTexture() const;
  std::shared_ptr<FrameTextureData> GetFrameTextureByIndex(size_t index) const;
  size_t FrameImageCount() const;
  // Presentation time of sample `index` (samples, then cutscene samples).
  double GetSamplePtsByIndex(size_t index) const;

  // Gives the k-th media texture to the k-th sample's entry.
  void FillVideoMediaTextures(std::vector<std::shared_ptr<MediaTexture>> mediaTextures);
  // Luma images of a one-frame group as CPU images (usages 6, or 4 and 5).
  void PreprocessVideoSample();

  static int AnalysisLensType(int count, int index);
  static std::shared_ptr<ImageCPUData> CopyVideoFrameData(const AVFrame* frame, int format, int bytesPerPixel);
  static std::shared_ptr<ImageCPUData> ResolveVidoImage(const AVFrame* frame, int format, int bytesPerPixel, int usage);

 private:
  void FillVideoMediaSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& sampleGroup);

  std::vector<std::shared_ptr<FrameTextureData>> frameTextures_;
  std::shared_ptr<kor::VideoSampleGroup> sampleGroup_;
  std::vector<std::shared_ptr<MediaTexture>> mediaTextures_;
};

}  // namespace zetrender

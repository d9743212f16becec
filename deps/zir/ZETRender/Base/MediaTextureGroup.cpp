/*
 * Builds and serves the per-frame bookkeeping that ties decoded samples to the textures drawn from
 * them. A group is built from a sample group, which creates one frame per non-empty sample list
 * and one entry per sample, or from bare textures, which become a single frame. Textures may
 * arrive later through FillVideoMediaTextures, which walks the entries in the same order in which
 * they were created. CPU copies of image planes are attached to a frame under a usage number and
 * looked up by it. Frames, samples and textures are held through shared pointers, so an entry
 * handed out stays usable after the group is gone.
 */
#include "Base/MediaTextureGroup.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "av_toolbox/frame_utils.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"

namespace zetrender {

//------------------------------------------------------------------------------
//  ImageCPUData
//------------------------------------------------------------------------------

ImageCPUData::ImageCPUData(const void* dataPtr, uint64_t size, int width, int height, int format)
    : format_(format), width_(width), height_(height) {
  // Must come before Reallocate and memcpy: the source is read for `size` bytes, so the caller has
  // to supply at least that many.
  CHECK(nullptr != dataPtr);
  Reallocate(size);
  std::memcpy(data_, dataPtr, size);
}

// The pixels are left uninitialised here; the caller fills them through Data().
ImageCPUData::ImageCPUData(uint64_t size, int width, int height, int format, int usage)
    : usage_(usage), format_(format), width_(width), height_(height) {
  Reallocate(size);
}

ImageCPUData::~ImageCPUData() { std::free(data_); }

// The old pixels are freed first and not carried over, so pointers taken from Data() earlier
// dangle after this call. Format, width and height keep their values, and a caller that changes
// the size has to keep them consistent itself.
uint8_t* ImageCPUData::Reallocate(uint64_t size) {
  std::free(data_);
  // malloc(0) may return null, which the next check would report as out of memory, so an empty
  // image still gets one byte while size_ stays 0.
  data_ = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  CHECK(nullptr != data_) << "out of memory for " << size << " bytes";
  size_ = size;
  return data_;
}

//------------------------------------------------------------------------------
//  FrameTextureData
//------------------------------------------------------------------------------

std::shared_ptr<ImageTextureData> FrameTextureData::GetTextureByIndex(int index) const {
  // An index outside the list is an ordinary miss and gives null, unlike the group's own
  // accessors, which CHECK it.
  if (index < 0 || index >= int(imageTextures_.size())) {
    return nullptr;
  }
  return imageTextures_[index];
}

// The result has one element per entry, with null where an entry or its texture is absent, so
// positions still match imageTextures_.
std::vector<std::shared_ptr<MediaTexture>> FrameTextureData::GetMediaTextures() const {
  std::vector<std::shared_ptr<MediaTexture>> textures;
  for (const auto& image : imageTextures_) {
    textures.push_back(image ? image->mediaTexture_ : nullptr);
  }
  return textures;
}

// The image should not be null: GetImageDataByUsage fails its CHECK on a null element it meets
// before a match.
void FrameTextureData::AddImageData(std::shared_ptr<ImageCPUData> image) {
  preprocessImageResults.push_back(std::move(image));
}

// Without a frame the image is dropped silently; its pixels are freed if nobody else holds it.
void FrameTextureData::AddImageData(const std::shared_ptr<FrameTextureData>& frame,
                                    std::shared_ptr<ImageCPUData> image) {
  if (frame) {
    frame->AddImageData(std::move(image));
  }
}

// Searches in the order of adding, so the first of several images with the same usage wins.
std::shared_ptr<ImageCPUData> FrameTextureData::GetImageDataByUsage(int usage) const {
  for (size_t i = 0; i < preprocessImageResults.size(); i++) {
    CHECK(nullptr != preprocessImageResults[i]);
    if (preprocessImageResults[i]->Usage() == usage) {
      return preprocessImageResults[i];
    }
  }
  return nullptr;
}

void FrameTextureData::ReleaseImageData(const std::vector<int>& usages) {
  for (int usage : usages) {
    for (auto it = preprocessImageResults.begin(); it != preprocessImageResults.end(); ++it) {
      if (*it && (*it)->Usage() == usage) {
        preprocessImageResults.erase(it);
        break;
      }
    }
  }
  preprocessImageResults.clear();
}

namespace {

// The first entry's media texture, or a logged reason why there is none.
const MediaTexture* DefaultTexture(const FrameTextureData& frame) {
  if (frame.imageTextures_.empty()) {
    LOG(ERROR) << "FrameTexture is empty!";
    return nullptr;
  }
  const auto& first = frame.imageTextures_[0];
  if (!first || !first->mediaTexture_) {
    LOG(ERROR) << "FrameTexture does not contain GPU resource.";
    return nullptr;
  }
  return first->mediaTexture_.get();
}

}  // namespace

// Gives 0 when the first entry has no texture, so callers must handle a zero size before dividing
// by it.
int FrameTextureData::GetFrameTextureDefaultWidth() const {
  const MediaTexture* texture = DefaultTexture(*this);
  return texture ? texture->GetWidth() : 0;
}

int FrameTextureData::GetFrameTextureDefaultHeight() const {
  const MediaTexture* texture = DefaultTexture(*this);
  return texture ? texture->GetHeight() : 0;
}

//------------------------------------------------------------------------------
//  MediaTextureGroup
//------------------------------------------------------------------------------

namespace {

// Gives the number of frames a group needs: 2 samples and 1 cutscene sample make 2 frames, not 3.
int NonEmptyListCount(const kor::VideoSampleGroup& group) {
  return (group.GetSamples().empty() ? 0 : 1) + (group.GetCutsceneSamples().empty() ? 0 : 1);
}

}  // namespace

MediaTextureGroup::MediaTextureGroup(std::shared_ptr<kor::VideoSampleGroup> sampleGroup)
    : sampleGroup_(std::move(sampleGroup)) {
  // a group without samples keeps no entries: its load fails and the video
  // texture drops it
  if (sampleGroup_ && !sampleGroup_->GetSamples().empty()) {
    // The slots have to exist before filling, because FillVideoMediaSampleGroup indexes
    // frameTextures_ directly instead of appending.
    frameTextures_.resize(NonEmptyListCount(*sampleGroup_));
    FillVideoMediaSampleGroup(sampleGroup_);
  }
}

MediaTextureGroup::MediaTextureGroup(Oryol::Gfx* gfx, std::shared_ptr<kor::VideoSampleGroup> sampleGroup,
                                     std::vector<std::shared_ptr<MediaTexture>> textures)
    : sampleGroup_(std::move(sampleGroup)), mediaTextures_(textures) {
  // The member is tested because the parameter has already been moved from; `textures` was copied
  // into mediaTextures_ and is still usable below.
  if (sampleGroup_) {
    const int frameCount = NonEmptyListCount(*sampleGroup_);
    CHECK(frameCount > 0);
    // Slot 0 is reserved for the plain samples and slot 1 for cutscene samples, so a cutscene-only
    // group would have just one slot and no place for its list.
    CHECK(!sampleGroup_->GetSamples().empty()) << "a group with cutscene samples only";
    frameTextures_.resize(frameCount);
    FillVideoMediaSampleGroup(sampleGroup_);
    FillVideoMediaTextures(std::move(textures));
    return;
  }
  CHECK(textures.size() > 0);
  // Without samples the entries carry only a texture and a lens type, and kind_ keeps its default
  // of 0. Two textures get lens types 1 and 2, a single one gets 3.
  auto frame = std::make_shared<FrameTextureData>();
  for (size_t i = 0; i < textures.size(); i++) {
    auto image = std::make_shared<ImageTextureData>();
    image->mediaTexture_ = textures[i];
    image->lensType_ = AnalysisLensType(int(textures.size()), int(i));
    frame->imageTextures_.push_back(image);
  }
  frameTextures_.push_back(frame);
}

// Clearing the lists only drops this group's references. Entries still share their samples and
// textures, so these live at least until frameTextures_ is cleared, and longer if a caller kept a
// frame.
MediaTextureGroup::~MediaTextureGroup() {
  mediaTextures_.clear();
  sampleGroup_.reset();
  frameTextures_.clear();
}

// A group built from an empty sample group has no frames and fails here; GetFrameTextureCount
// tells beforehand.
std::shared_ptr<FrameTextureData> MediaTextureGroup::GetSingleFrameTexture() const {
  CHECK(frameTextures_.size() > 0);
  CHECK(nullptr != frameTextures_[0]);
  return frameTextures_[0];
}

std::shared_ptr<FrameTextureData> MediaTextureGroup::GetFrameTextureByIndex(size_t index) const {
  CHECK(index < frameTextures_.size());
  CHECK(nullptr != frameTextures_[index]);
  return frameTextures_[index];
}

size_t MediaTextureGroup::FrameImageCount() const {
  size_t count = 0;
  for (const auto& frame : frameTextures_) {
    if (frame) {
      count += frame->ImageTextureCount();
    }
  }
  return count;
}

// The index runs through both lists as one sequence: with 2 samples, index 2 is the first cutscene
// sample. No sample group, an index past the end or a null sample all give 0, which can't be told
// from a real time of 0.
double MediaTextureGroup::GetSamplePtsByIndex(size_t index) const {
  if (!sampleGroup_) {
    return 0;
  }
  const auto samples = sampleGroup_->GetSamples();
  const auto cutscene = sampleGroup_->GetCutsceneSamples();
  const kor::MediaSample* sample = nullptr;
  if (index < samples.size()) {
    sample = samples[index].get();
  } else if (index - samples.size() < cutscene.size()) {
    sample = cutscene[index - samples.size()].get();
  }
  return sample ? sample->GetMeta()->sampleTimeMs : 0;
}

// A lone image gets 3; otherwise even positions get 1 and odd ones 2. The index is counted within
// its own list, so 2 samples plus 1 cutscene sample give 1, 2 and then 3.
int MediaTextureGroup::AnalysisLensType(int count, int index) {
  const int mediaSampleCount = count;
  CHECK(index < mediaSampleCount);
  if (count < 2) {
    return 3;
  }
  return (index % 2) ? 2 : 1;
}

void MediaTextureGroup::FillVideoMediaSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& sampleGroup) {
  if (!sampleGroup) {
    return;
  }
  const auto samples = sampleGroup->GetSamples();
  CHECK(samples.size() == 2 || samples.size() == 1);
  auto fill = [](std::shared_ptr<FrameTextureData>& frame, int kind,
                 const std::vector<std::shared_ptr<kor::MediaSample>>& list) {
    if (!frame) {
      frame = std::make_shared<FrameTextureData>();
    }
    frame->kind_ = kind;
    for (size_t i = 0; i < list.size(); i++) {
      auto image = std::make_shared<ImageTextureData>();
      image->sample_ = list[i];
      image->lensType_ = AnalysisLensType(int(list.size()), int(i));
      frame->imageTextures_.push_back(image);
    }
  };
  fill(frameTextures_[0], 1, samples);
  const auto cutscene = sampleGroup->GetCutsceneSamples();
  if (!cutscene.empty()) {
    fill(frameTextures_[1], 2, cutscene);
  }
}

// Needs exactly one texture per entry over all frames. With 2 samples and 1 cutscene sample,
// textures 0 and 1 go to the first frame and texture 2 to the second.
void MediaTextureGroup::FillVideoMediaTextures(std::vector<std::shared_ptr<MediaTexture>> mediaTextures) {
  CHECK_EQ(mediaTextures.size(), FrameImageCount());
  if (!frameTextures_.empty()) {
    size_t next = 0;
    for (size_t i = 0; i < frameTextures_.size(); i++) {
      const auto& frameTexturePtr = frameTextures_[i];
      CHECK(nullptr != frameTextures_[i]);
      CHECK(frameTexturePtr->ImageTextureCount() > 0);
      for (const auto& imageTexture : frameTexturePtr->imageTextures_) {
        CHECK(nullptr != imageTexture);
        imageTexture->mediaTexture_ = mediaTextures[next++];
      }
    }
  }
  mediaTextures_ = std::move(mediaTextures);
}

// Does nothing unless the group has exactly one frame of one or two images, so a group with
// cutscene samples is skipped.
void MediaTextureGroup::PreprocessVideoSample() {
  if (1 != frameTextures_.size() || !frameTextures_[0]) {
    return;
  }
  FrameTextureData& frame = *frameTextures_[0];
  const int count = frame.ImageTextureCount();
  if (count != 1 && count != 2) {
    return;
  }
  for (int i = 0; i < count; i++) {
    const auto& imageTexture = frame.imageTextures_[i];
    CHECK(nullptr != imageTexture);
    const AVFrame* decoded = (imageTexture->sample_ && imageTexture->sample_->GetFrame())
                                 ? imageTexture->sample_->GetFrame().get() : nullptr;
    CHECK(nullptr != decoded) << "sample without a decoded frame";
    // A single image is stored under usage 6; a pair gets 4 + i, so 4 for the first and 5 for the
    // second.
    frame.AddImageData(ResolveVidoImage(decoded, 20, 1, (1 == count) ? 6 : 4 + i));
  }
}

std::shared_ptr<ImageCPUData> MediaTextureGroup::CopyVideoFrameData(const AVFrame* frame, int format,
                                                                    int bytesPerPixel) {
  int plane = 0, width = frame->width, height = frame->height;
  // The format selects the source plane and its scale: 12, 13 and 20 read plane 0 at full size, 21
  // and 23 plane 1 and 22 plane 2 at half width and height. For a 1920x1080 frame, format 22 at
  // one byte per pixel gives 960x540, or 518400 bytes.
  switch (format) {
    case 12: case 13: case 20: break;
    case 21: case 23: plane = 1; width /= 2; height /= 2; break;
    case 22: plane = 2; width /= 2; height /= 2; break;
    default: CHECK(false) << "image format " << format;
  }
  auto image = std::make_shared<ImageCPUData>(uint64_t(bytesPerPixel) * width * height, width, height, format);
  // The row size passed matches the allocation above, so the image's rows are packed without
  // padding whatever line size the decoder used.
  if (!kor::CopyVideoPlane(frame, image->Data(), plane, bytesPerPixel * width)) {
    LOG(ERROR) << "Can not copy data from AVFrame.";
    CHECK(false);
  }
  return image;
}

std::shared_ptr<ImageCPUData> MediaTextureGroup::ResolveVidoImage(const AVFrame* frame, int format, int bytesPerPixel,
                                                                  int usage) {
  auto image = CopyVideoFrameData(frame, format, bytesPerPixel);
  if (image) {
    image->SetUsage(usage);
  } else {
    LOG(ERROR) << "Copy Image failed! format:" << format << " usage:" << usage;
  }
  return image;
}

}  // namespace zetrender

/*
 * Holds the texture frames of one frame time, from label creation through conversion to release,
 * beside the samples they belong to. Conversion swaps the whole frame list, and the new frames
 * must arrive with their labels already made, because CreateTextureLabels is not run again here.
 * Sample times come from the sample group alone, so swapping the frames leaves them unchanged.
 */
#include "Base/legacy/RenderFrame.h"

#include <algorithm>

#include "llog/llog.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"

namespace zetrender {
namespace legacy {

TextureFrameGroup::TextureFrameGroup(std::shared_ptr<kor::VideoSampleGroup> samples,
                                     std::vector<std::shared_ptr<TextureFrame>> frames)
    : samples_(std::move(samples)), frames_(std::move(frames)) {}

void TextureFrameGroup::CreateTextureLabels(Oryol::Gfx* gfx) {
  gfx_ = gfx;
  for (auto& frame : frames_) {
    frame->CreateTextureLabel(gfx);
  }
}

void TextureFrameGroup::ReleaseTextureLabels() {
  for (auto& frame : frames_) {
    frame->ReleaseTextureLabel();
  }
}

// With two samples and one cutscene sample, index 2 becomes 0 in the cutscene list. A null sample
// or one without meta also gives 0.
double TextureFrameGroup::GetSampleTime(size_t index) const {
  if (!samples_) {
    return 0.0;
  }
  std::vector<std::shared_ptr<kor::MediaSample>> list = samples_->GetSamples();
  if (index >= list.size()) {
    index -= list.size();
    list = samples_->GetCutsceneSamples();
    if (index >= list.size()) {
      return 0.0;
    }
  }
  const auto& sample = list[index];
  return sample && sample->GetMeta() ? sample->GetMeta()->sampleTimeMs : 0.0;
}

void TextureFrameGroup::UpdateWithConvertedTextureFrames(std::vector<std::shared_ptr<TextureFrame>> frames) {
  converted_ = true;
  frames_ = std::move(frames);
  CHECK(std::all_of(frames_.begin(), frames_.end(),
                    [](const std::shared_ptr<TextureFrame>& frame) { return frame->IsTextureLabelCreated(); }));
}

// A null entry or another frame class fails the cast check; an RgbTextureFrame must also report an
// RGB texture.
std::vector<std::shared_ptr<RgbTextureFrame>> TextureFrameGroup::GetRgbFrames() const {
  std::vector<std::shared_ptr<RgbTextureFrame>> out;
  for (const auto& frame : frames_) {
    auto textureFrame = std::dynamic_pointer_cast<RgbTextureFrame>(frame);
    CHECK(textureFrame != nullptr);
    CHECK(textureFrame->IsRgbTexture());
    out.push_back(textureFrame);
  }
  return out;
}

}  // namespace legacy
}  // namespace zetrender

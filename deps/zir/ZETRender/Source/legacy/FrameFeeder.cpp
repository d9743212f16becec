/*
 * Passes a group of decoded frames to the root render model as media textures. Feed converts the
 * group to RGB, wraps the RGB frames, and then takes one of two paths: a composite model receives
 * a MediaTextureGroup through the renderer, any other model a FrameTextureData of the size it asks
 * for. The feeder keeps the last group, model and wrappers, both to keep the textures alive and to
 * recognise a repeated call.
 */
#include "Source/legacy/FrameFeeder.h"

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Core/AppContext.h"
#include "RenderModel/RenderModel.h"
#include "Renderer/OffscreenRender.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"

namespace zetrender {
namespace legacy {

// The frame pointer argument is left empty and just the texture id is passed, so the result does
// not keep the frame alive; the caller must hold it.
std::shared_ptr<MediaTexture> MediaTextureOf(Oryol::Gfx* gfx, const RgbTextureFrame& frame) {
  auto texture = std::make_shared<MediaTexture>(gfx, frame.GetWidth(), frame.GetHeight(),
                                                std::shared_ptr<zetrender::TextureFrame>(), frame.GetTexture());
  texture->SetRotation(float(frame.GetRotation()));
  // Textures hold their rows top first; the flip is the plane objects' image flip.
  texture->SetImageSourceFlag(frame.GetFlip());
  return texture;
}

FrameGroupFeeder::FrameGroupFeeder(Oryol::AppContext* context, bool downsample)
    : context_(context), downsample_(downsample), converter_(context) {}

FrameGroupFeeder::~FrameGroupFeeder() = default;

// Lets go of the wrappers before the group whose textures they refer to. Afterwards the same group
// can be fed again, since the comparison in Feed no longer matches.
void FrameGroupFeeder::Reset() {
  mediaGroup_.reset();
  frame_.reset();
  model_.reset();
  group_.reset();
}

bool FrameGroupFeeder::Feed(OffscreenRender& render, const std::shared_ptr<TextureFrameGroup>& group) {
  const std::shared_ptr<RenderModel>& model = render.GetRootRenderModel();
  if (!group || !model) {
    return false;
  }
  // Compares pointers, not contents: a group refilled in place would count as already handed over.
  // A new root model gets the group again.
  if (group == group_ && model == model_) {
    return true;
  }
  Oryol::Gfx* gfx = context_->gfx();
  // Must run before the RGB frames are read below, in either path.
  converter_.Convert(*group, downsample_);
  const std::shared_ptr<kor::VideoSampleGroup>& samples = group->GetSampleGroup();
  std::vector<std::shared_ptr<kor::MediaSample>> all;
  if (samples) {
    all = samples->GetSamples();
    // Cutscene samples follow the main ones, and the other path pairs samples with frames by this
    // index.
    for (const auto& s : samples->GetCutsceneSamples()) {
      all.push_back(s);
    }
  }

  std::shared_ptr<FrameTextureData> frame;
  std::shared_ptr<MediaTextureGroup> mediaGroup;
  if (model->AsComposite()) {
    std::vector<std::shared_ptr<MediaTexture>> textures;
    for (const auto& rgb : group->GetRgbFrames()) {
      textures.push_back(MediaTextureOf(gfx, *rgb));
    }
    // Leaving before the members are assigned keeps the previous group alive and lets the next
    // call try this one again.
    if (textures.empty()) {
      return false;
    }
    // With one texture per sample the entries carry their samples and times.
    const bool withSamples = samples && textures.size() == all.size() && samples->GetSamples().size() >= 1 &&
                             samples->GetSamples().size() <= 2 && samples->GetCutsceneSamples().size() <= 2;
    mediaGroup = std::make_shared<MediaTextureGroup>(gfx, withSamples ? samples : nullptr, textures);
    render.UpdateFrameGroup(mediaGroup);
  }
  else {
    const int required = model->RequiredTextureCount();
    std::vector<std::shared_ptr<RgbTextureFrame>> rgb = RgbFramesForModel(*group, required);
    // The model's objects take exactly their count: frames past it (a
    // second sample list) are not drawn.
    if (required > 0 && int(rgb.size()) > required) {
      rgb.resize(size_t(required));
    }
    if (rgb.empty()) {
      return false;
    }
    frame = std::make_shared<FrameTextureData>();
    // The kind is 1 when the group came with samples and 0 for frames without them, such as a
    // photo.
    frame->kind_ = all.empty() ? 0 : 1;
    for (size_t i = 0; i < rgb.size(); i++) {
      auto image = std::make_shared<ImageTextureData>();
      image->lensType_ = MediaTextureGroup::AnalysisLensType(int(rgb.size()), int(i));
      // Padding frames and frames without samples have an index past the list and get no sample.
      image->sample_ = i < all.size() ? all[i] : nullptr;
      image->mediaTexture_ = MediaTextureOf(gfx, *rgb[i]);
      frame->imageTextures_.push_back(image);
    }
    model->UpdateMediaTexture(frame, group->GetSampleTime(0));
  }
  // The previous group's textures go only now: the model let go of them.
  group_ = group;
  model_ = model;
  frame_ = frame;
  mediaGroup_ = mediaGroup;
  return true;
}

}  // namespace legacy
}  // namespace zetrender

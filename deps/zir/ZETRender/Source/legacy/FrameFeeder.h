#pragma once

// Hands a legacy frame group to the program's render models: converts its
// YUV frames to RGB once, then gives the root model the RGB frames as media
// textures (rotation and flip from the frame), padded with invalid 4 x 4
// frames up to the model's count. A composite model gets the whole group.
//
//   FrameGroupFeeder feeder(env.GetAppContext());
//   if (feeder.Feed(render, source.GetMediaTextureGroup())) render.RenderToSample(sample);

#include <memory>

#include "Media/legacy/TextureFramePool.h"

namespace Oryol {
class AppContext;
class Gfx;
}  // namespace Oryol

namespace zetrender {

class FrameTextureData;
class MediaTexture;
class MediaTextureGroup;
class OffscreenRender;
class RenderModel;

namespace legacy {

class FrameGroupFeeder {
 public:
  // With `downsample`, groups with a second sample list convert at 800
  // pixels on the longer side.
  explicit FrameGroupFeeder(Oryol::AppContext* context, bool downsample = false);
  ~FrameGroupFeeder();

  // False, handing nothing, without a group or without a root model. The
  // same group for the same model is handed once.
  bool Feed(OffscreenRender& render, const std::shared_ptr<TextureFrameGroup>& group);
  // Drops the group and the media textures made from it.
  void Reset();

 private:
  Oryol::AppContext* context_ = nullptr;
  bool downsample_ = false;
  TextureFrameConverter converter_;
  // The media textures only wrap the frames' engine textures: the group
  // stays here as long as the model may draw them.
  std::shared_ptr<TextureFrameGroup> group_;
  std::shared_ptr<RenderModel> model_;
  std::shared_ptr<FrameTextureData> frame_;
  std::shared_ptr<MediaTextureGroup> mediaGroup_;
};

// A media texture over an RGB frame's engine texture (not owning it).
std::shared_ptr<MediaTexture> MediaTextureOf(Oryol::Gfx* gfx, const RgbTextureFrame& frame);

}  // namespace legacy
}  // namespace zetrender

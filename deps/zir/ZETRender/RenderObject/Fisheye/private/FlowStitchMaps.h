#pragma once

// The per-frame map textures both optical-flow stitch objects keep: the UV
// look-up, alpha and colour adjustment textures of the map size, and the
// two fusion textures, re-made under a label of their own whenever the
// fusion maps change size. Every upload is checked against its texture
// first; a frame whose maps are missing or of the wrong size is refused as
// a whole and keeps its CPU images.

#include <memory>

#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace Oryol {
class AppContext;
}

namespace zetrender {

class FrameTextureData;
class ImageCPUData;
class TextureRenderObject;

class FlowStitchMaps {
 public:
  // The three map-size textures (nearest, repeat in u, clamp in v), under
  // the open resource label.
  void Create(Oryol::AppContext* context, int mapWidth, int mapHeight);
  // Uploads the frame's UV look-up (usage 2), alpha (3) and fusion maps (8,
  // 9). False with `missing` logged when one is absent, or with an error
  // line when one does not fit its texture; nothing is uploaded then.
  bool Upload(Oryol::AppContext* context, const FrameTextureData& frame, const char* missing);
  // Uploads the colour adjustment map; false (and an error line) when it is
  // absent or not of the map size.
  bool UploadColorMap(Oryol::AppContext* context, const std::shared_ptr<ImageCPUData>& map);
  // Binds the maps to the object's samplers by name: the alpha map in the
  // fragment stage, the others in `stage` (0 vertex, 1 fragment).
  void Bind(TextureRenderObject& object, int stage) const;
  // Destroys the fusion textures (when made).
  void ReleaseFusion(Oryol::AppContext* context);

  const Oryol::Id& UvLookup() const { return uvLookup_; }
  const Oryol::Id& Alpha() const { return alpha_; }
  const Oryol::Id& ColorAdjust() const { return colorAdjust_; }
  const Oryol::Id& LeftFusion() const { return leftFusion_; }
  const Oryol::Id& RightFusion() const { return rightFusion_; }
  Oryol::ResourceLabel FusionLabel() const { return fusionLabel_; }

  bool colorMapLoaded = false;

 private:
  int mapWidth_ = 0;
  int mapHeight_ = 0;
  Oryol::Id uvLookup_;
  Oryol::Id alpha_;
  Oryol::Id colorAdjust_;
  Oryol::ResourceLabel fusionLabel_;
  Oryol::Id leftFusion_;
  Oryol::Id rightFusion_;
  int fusionSize_[2][2] = {{0, 0}, {0, 0}};  // left, right: width, height
};

}  // namespace zetrender

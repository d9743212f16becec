#pragma once

// Builders of the two-eye composite models: VR sphere views whose two eyes
// share one camera controller (a drag turns both), and the stereo panorama
// of two flat fisheye dewarps laid out left-right or top-bottom for export.
// The first sub-model is the left eye, the second the right.
//
//   auto stereo = RenderModelFactory::CreateFisheye3DVRPanorama(
//       fisheye, ImageLayout::HORIZONTAL_MERGED, false, 1, ImageLayout::TOP_BOTTOM, false);

#include <cstdint>
#include <memory>

#include "Base/ImageLayout.h"

namespace zetrender {

class FisheyeModel;
class RenderModel;

class RenderModelFactory {
 public:
  // Both eyes see the stitched sphere.
  static std::shared_ptr<RenderModel> CreateFisheye2DVRSphere(const std::shared_ptr<FisheyeModel>& model,
                                                              ImageLayout fisheyeLayout, bool dynamicVertex);
  // Each eye sees its own lens dewarped on a sphere.
  static std::shared_ptr<RenderModel> CreateFisheye3DVRSphere(const std::shared_ptr<FisheyeModel>& model,
                                                              ImageLayout fisheyeLayout, bool dynamicVertex,
                                                              bool swapEyes);
  // The two lenses as flat dewarps side by side or one above the other.
  static std::shared_ptr<RenderModel> CreateFisheye3DVRPanorama(const std::shared_ptr<FisheyeModel>& model,
                                                                ImageLayout fisheyeLayout, bool dynamicVertex,
                                                                int32_t outputEquiType, ImageLayout outputLayout,
                                                                bool swapEyes);
  static std::shared_ptr<RenderModel> CreateEqui2DVRSphere(int32_t inputEquiType);
  // A stereo equirectangular input, one eye per half (or per texture).
  static std::shared_ptr<RenderModel> CreateEqui3DVRSphere(int32_t inputEquiType, ImageLayout inputLayout);
};

}  // namespace zetrender

/*
 * Chooses the sphere type for a clip and builds the model from it in two separate steps: a caller
 * fills one options struct, turns it into a type, then passes that type on with the asset. Neither
 * step keeps state between calls.
 */
#include "vortra/playback/tracked_sphere.h"

#include "RenderModel/SphereRenderModel.h"
#include "Stabilization/Stabilizer.h"
#include "models/stabilizer_registry.h"
#include "utilities/helpers.h"

namespace atelier {

using zetrender::RenderModelType;

RenderModelType TrackedSphereType(const TrackedSphereOptions& options) {
  RenderModelType type(RenderModelType::SPHERE_AUTO);
  // Without an offset the stitching switches and the file count are ignored, so even fileCount 2
  // gives the merged layout here.
  if (options.offset.empty()) {
    type.SetType(RenderModelType::SPHERE_EQUIRECTANGULAR);
    type.SetDynamicVertex(false);
    type.SetImageLayout(zetrender::ImageLayout::HORIZONTAL_MERGED);
    return type;
  }
  type.SetType(RenderModelType::SPHERE_STITCHING);
  type.SetOffset(options.offset);
  type.SetDynamicVertex(true);
  if (options.dynamicStitching) {
    util::Helpers::setupDynamicStitching(type, options.protection, options.droneSuite, options.imageFusion, true,
                                         options.forExport);
  }
  // A file count of 2 gives RESPECTIVE_2_IMAGES; 1, or a count of 0, gives HORIZONTAL_MERGED.
  type.SetImageLayout(options.fileCount > 1 ? zetrender::ImageLayout::RESPECTIVE_2_IMAGES
                                            : zetrender::ImageLayout::HORIZONTAL_MERGED);
  return type;
}

std::shared_ptr<zetrender::SphereRenderModel> MakeTrackedSphere(const RenderModelType& type,
                                                                const std::shared_ptr<zetrender::Asset>& asset) {
  auto model = std::make_shared<zetrender::SphereRenderModel>(type);
  // A null asset skips the registry, and without a stabilizer the model is returned as
  // constructed.
  if (const auto stabilizer = asset ? StabilizerRegistry::Instance().GetOrCreate(asset) : nullptr) {
    model->SetStabilizer(stabilizer);
    model->SetStabilizationEnabled(true);
  }
  return model;
}

}  // namespace atelier

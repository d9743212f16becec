#pragma once

// The sphere render model of an auto-tracking clip, shared by its previewer
// and its export renderer: an equirectangular sphere for footage without a
// lens offset, otherwise the stitched sphere of the offset with a per-frame
// mesh or dynamic stitching; stabilized by the footage's stabilizer.

#include <memory>
#include <string>

#include "Base/RenderModelType.h"

namespace zetrender {
class Asset;
class SphereRenderModel;
}  // namespace zetrender

namespace atelier {

struct TrackedSphereOptions {
  std::string offset;  // the lens offset text; empty: not a stitched footage
  int fileCount = 1;   // lens files of the footage
  bool dynamicStitching = false;
  bool imageFusion = false;
  bool droneSuite = false;
  int protection = 0;  // protection-case kind
  bool forExport = false;
};

zetrender::RenderModelType TrackedSphereType(const TrackedSphereOptions& options);

// A sphere model of `type`, given the asset's stabilizer when it has one.
std::shared_ptr<zetrender::SphereRenderModel> MakeTrackedSphere(const zetrender::RenderModelType& type,
                                                                const std::shared_ptr<zetrender::Asset>& asset);

}  // namespace atelier

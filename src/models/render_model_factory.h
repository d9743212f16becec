#pragma once

// Render models for the application's footage: the model of an asset
// (sphere, plane stitching or plane, by the resolved type's category) and
// the two-eye models of stereo footage by the project's layout code.
//
//   auto model = atelier::RenderModelFactory::CreateForAsset(zetrender::RenderModelType(), asset);
//   auto stereo = atelier::RenderModelFactory::CreateStereoModel(path, fisheye, 0, layout, dynamic_vertex);

#include <cstdint>
#include <memory>

#include <QString>

#include "Base/RenderModelType.h"
#include "RenderModel/RenderModel.h"
#include "Source/Asset.h"

namespace zetrender {
struct FisheyeModel;
}

namespace atelier {

class RenderModelFactory {
 public:
  // Null when the resolved type is of no known category.
  static std::shared_ptr<zetrender::RenderModel> CreateForAsset(const zetrender::RenderModelType& requested,
                                                                const std::shared_ptr<zetrender::Asset>& asset);
  // A plane model of a fresh PLANE type.
  static std::shared_ptr<zetrender::RenderModel> MakePlaneRenderModel();
  // Stereo layout codes: 1/2 VR180 left-right (left or right eye first),
  // 4/8 VR180 top-bottom, 16/32 VR360 top-bottom; any other as 1. Null
  // for an empty path, a null fisheye model or an input layout other than
  // HORIZONTAL_MERGED (0) and RESPECTIVE_2_IMAGES (2).
  static std::shared_ptr<zetrender::RenderModel> CreateStereoModel(
      const QString& path, const std::shared_ptr<zetrender::FisheyeModel>& fisheye, int input_layout,
      int layout_code, bool dynamic_vertex);
};

// A new asset of the path, parsed (trailer and media of a video; trailer
// and Exif of a picture); null for an empty path.
std::shared_ptr<zetrender::Asset> MakeVideoAsset(const QString& path);
std::shared_ptr<zetrender::Asset> MakeImageAsset(const QString& path);

}  // namespace atelier

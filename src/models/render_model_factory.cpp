/*
 * Turns footage into zetrender objects: parsed assets from paths, and render models from an asset
 * or a stereo layout code. CreateForAsset picks the model class by the category of the resolved
 * type, while CreateStereoModel translates its code through StereoLayoutOf before calling the
 * engine's two-eye builder. Refused input yields null, so callers must test the result.
 */
#include "models/render_model_factory.h"

#include "RenderModel/PlaneStitchingRenderModel.h"
#include "RenderModel/RenderModelFactory.h"
#include "RenderModel/SphereRenderModel.h"
#include "Source/ImageAsset.h"
#include "Source/Source.h"
#include "Source/VideoAsset.h"
#include "llog/llog.h"

namespace atelier {
namespace {

// StereoLayoutOf fills this by position. The two flags are both bool, so swapping them here would
// still compile and quietly mix up field of view and eye order.
struct StereoLayout {
  zetrender::ImageLayout::Value output;
  bool vr180;
  bool right_first;
};

// Code 8, for example, gives TOP_BOTTOM with vr180 and right_first both true. Codes such as 0 or 3
// share the default with 1.
StereoLayout StereoLayoutOf(int code) {
  using L = zetrender::ImageLayout;
  switch (code) {
    case 2: return {L::LEFT_RIGHT, true, true};
    case 4: return {L::TOP_BOTTOM, true, false};
    case 8: return {L::TOP_BOTTOM, true, true};
    case 16: return {L::TOP_BOTTOM, false, false};
    case 32: return {L::TOP_BOTTOM, false, true};
    default: return {L::LEFT_RIGHT, true, false};
  }
}

}  // namespace

std::shared_ptr<zetrender::RenderModel> RenderModelFactory::CreateForAsset(
    const zetrender::RenderModelType& requested, const std::shared_ptr<zetrender::Asset>& asset) {
  if (!asset) return nullptr;
  // The model is chosen and built from the resolved type, not from the requested one.
  const zetrender::RenderModelType type = zetrender::Source::ResolveRenderModelType(*asset, requested);
  switch (type.GetCategory()) {
    case 1: return std::make_shared<zetrender::SphereRenderModel>(type);
    case 2: return std::make_shared<zetrender::PlaneStitchingRenderModel>(type);
    case 3: return MakePlaneRenderModel();
    default: return nullptr;
  }
}

std::shared_ptr<zetrender::RenderModel> RenderModelFactory::MakePlaneRenderModel() {
  return std::make_shared<zetrender::PlaneRenderModel>(zetrender::RenderModelType(zetrender::RenderModelType::PLANE));
}

std::shared_ptr<zetrender::RenderModel> RenderModelFactory::CreateStereoModel(
    const QString& path, const std::shared_ptr<zetrender::FisheyeModel>& fisheye, int input_layout, int layout_code,
    bool dynamic_vertex) {
  if (path.isEmpty() || !fisheye) return nullptr;
  if (input_layout != zetrender::ImageLayout::HORIZONTAL_MERGED &&
      input_layout != zetrender::ImageLayout::RESPECTIVE_2_IMAGES) {
    // The two-eye builder accepts only these: refuse here rather than
    // ending the process there.
    LOG(WARNING) << "stereo model: input layout " << input_layout << " is neither merged nor two images";
    return nullptr;
  }
  const StereoLayout layout = StereoLayoutOf(layout_code);
  // The cast to the enum comes after the check above, so it only meets the two accepted layouts.
  return zetrender::RenderModelFactory::CreateFisheye3DVRPanorama(
      fisheye, zetrender::ImageLayout::Value(input_layout), dynamic_vertex, layout.vr180 ? 1 : 0, layout.output,
      layout.right_first);
}

std::shared_ptr<zetrender::Asset> MakeVideoAsset(const QString& path) {
  if (path.isEmpty()) return nullptr;
  auto asset = std::make_shared<zetrender::VideoAsset>(path.toLocal8Bit().toStdString());
  asset->Parse(zetrender::kAssetTrailer | zetrender::kAssetMedia);
  return asset;
}

std::shared_ptr<zetrender::Asset> MakeImageAsset(const QString& path) {
  if (path.isEmpty()) return nullptr;
  auto asset = std::make_shared<zetrender::ImageAsset>(path.toLocal8Bit().toStdString());
  asset->Parse(zetrender::kAssetTrailer | zetrender::kAssetExif);
  return asset;
}

}  // namespace atelier

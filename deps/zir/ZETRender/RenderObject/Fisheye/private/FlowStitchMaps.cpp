/*
 * Moves the CPU maps that arrive with a frame into textures and binds them for drawing. Create
 * comes first, because it records the map size that later uploads are checked against. Upload
 * looks at all four images before it touches a texture, then remakes the fusion pair if its size
 * changed, and only then copies the data. The colour map takes its own path through
 * UploadColorMap, as it does not come with the frame. The fusion textures have a label of their
 * own, so they can be destroyed while the other three live on.
 */
#include "RenderObject/Fisheye/private/FlowStitchMaps.h"

#include "Base/MediaTextureGroup.h"
#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "RenderObject/TextureRenderObject.h"
#include "Util/ImageResource/ImageResource.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

const int kFloat4 = Oryol::PixelFormat::RGBA32F;
const int kFloat1 = Oryol::PixelFormat::R32F;

// True when `image` holds exactly width x height texels of `texelBytes`.
bool Fits(const ImageCPUData& image, const char* name, int width, int height, int texelBytes) {
  // Each factor is widened before multiplying, so a large map cannot overflow int. A 100 x 50 map
  // of 16-byte texels has to hold 80000 bytes.
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(texelBytes);
  if (image.Width() == width && image.Height() == height && image.DataSize() == bytes && nullptr != image.Data()) {
    return true;
  }
  LOG(ERROR) << name << " of " << image.Width() << "x" << image.Height() << " (" << image.DataSize()
             << " bytes) does not fit its " << width << "x" << height << " texture (" << bytes << " bytes)";
  return false;
}

bool UploadImage(Oryol::AppContext* context, const Oryol::Id& texture, const ImageCPUData& image) {
  return ImageResource::UpdateImageResource(context, texture, image.Data(), uint32_t(image.DataSize()));
}

}  // namespace

void FlowStitchMaps::Create(Oryol::AppContext* context, int mapWidth, int mapHeight) {
  mapWidth_ = mapWidth;
  mapHeight_ = mapHeight;
  uvLookup_ = ImageResource::CreateImageResource(context, mapWidth, mapHeight, kFloat4, 0, 0);
  alpha_ = ImageResource::CreateImageResource(context, mapWidth, mapHeight, kFloat1, 0, 0);
  colorAdjust_ = ImageResource::CreateImageResource(context, mapWidth, mapHeight, kFloat1, 0, 0);
}

bool FlowStitchMaps::Upload(Oryol::AppContext* context, const FrameTextureData& frame, const char* missing) {
  const std::shared_ptr<ImageCPUData> uv = frame.GetImageDataByUsage(2);
  const std::shared_ptr<ImageCPUData> alpha = frame.GetImageDataByUsage(3);
  const std::shared_ptr<ImageCPUData> left = frame.GetImageDataByUsage(8);
  const std::shared_ptr<ImageCPUData> right = frame.GetImageDataByUsage(9);
  if (!uv || !alpha || !left || !right) {
    LOG(ERROR) << missing;
    return false;
  }
  // The fusion maps have no fixed size, so they are compared with their own: for them this checks
  // only that the data is there and its byte count fits. The 16 and 4 bytes are one RGBA32F and
  // one R32F texel.
  if (!Fits(*uv, "uv look-up map", mapWidth_, mapHeight_, 16) || !Fits(*alpha, "alpha map", mapWidth_, mapHeight_, 4) ||
      !Fits(*left, "left fusion map", left->Width(), left->Height(), 16) ||
      !Fits(*right, "right fusion map", right->Width(), right->Height(), 16)) {
    return false;
  }
  // An image of 0 x 0 with 0 bytes can pass the check above, so empty sizes are caught here.
  if (left->Width() <= 0 || left->Height() <= 0 || right->Width() <= 0 || right->Height() <= 0) {
    LOG(ERROR) << "fusion maps of " << left->Width() << "x" << left->Height() << " and " << right->Width() << "x"
               << right->Height() << " cannot be textures";
    return false;
  }
  const int sizes[2][2] = {{left->Width(), left->Height()}, {right->Width(), right->Height()}};
  const bool resized = sizes[0][0] != fusionSize_[0][0] || sizes[0][1] != fusionSize_[0][1] ||
                       sizes[1][0] != fusionSize_[1][0] || sizes[1][1] != fusionSize_[1][1];
  // The old pair has to go first: its label becomes invalid, and that is what makes the next block
  // create a new pair.
  if (Oryol::ResourceLabel::Invalid != fusionLabel_.Value && resized) ReleaseFusion(context);
  if (Oryol::ResourceLabel::Invalid == fusionLabel_.Value) {
    Oryol::Gfx* gfx = context->gfx();
    // Both textures are created between push and pop, so the one popped label is enough to destroy
    // them together.
    gfx->PushResourceLabel();
    leftFusion_ = ImageResource::CreateImageResource(context, sizes[0][0], sizes[0][1], kFloat4, 0, 0);
    rightFusion_ = ImageResource::CreateImageResource(context, sizes[1][0], sizes[1][1], kFloat4, 0, 0);
    fusionLabel_ = gfx->PopResourceLabel();
    // Copies four ints straight through both rows: left width and height, then right width and
    // height.
    std::copy(&sizes[0][0], &sizes[0][0] + 4, &fusionSize_[0][0]);
  }
  // Stops at the first upload that fails, so the maps after it keep their earlier contents.
  return UploadImage(context, leftFusion_, *left) && UploadImage(context, rightFusion_, *right) &&
         UploadImage(context, uvLookup_, *uv) && UploadImage(context, alpha_, *alpha);
}

bool FlowStitchMaps::UploadColorMap(Oryol::AppContext* context, const std::shared_ptr<ImageCPUData>& map) {
  if (!map) {
    LOG(ERROR) << "color adjust map is empty.";
    return false;
  }
  return Fits(*map, "color adjust map", mapWidth_, mapHeight_, 4) && UploadImage(context, colorAdjust_, *map);
}

void FlowStitchMaps::Bind(TextureRenderObject& object, int stage) const {
  object.BindTexture(stage, "leftUVLookupMap", uvLookup_);
  object.BindTexture(1, "leftAlphaLookupMap", alpha_);
  object.BindTexture(stage, "leftFusionMap", leftFusion_);
  object.BindTexture(stage, "rightFusionMap", rightFusion_);
  object.BindTexture(stage, "colorAdjustMap", colorAdjust_);
}

void FlowStitchMaps::ReleaseFusion(Oryol::AppContext* context) {
  // Without a valid label there is nothing to destroy, so a repeated call does nothing.
  if (Oryol::ResourceLabel::Invalid == fusionLabel_.Value || nullptr == context || nullptr == context->gfx()) return;
  context->gfx()->DestroyResources(fusionLabel_);
  fusionLabel_ = Oryol::ResourceLabel();
  leftFusion_ = Oryol::Id::InvalidId();
  rightFusion_ = Oryol::Id::InvalidId();
  // Upload refuses sizes of zero, so the cleared sizes can never match a later map.
  fusionSize_[0][0] = fusionSize_[0][1] = fusionSize_[1][0] = fusionSize_[1][1] = 0;
}

}  // namespace zetrender

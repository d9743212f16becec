/*
 * Chooses how an asset is rendered and supplies the render loop with textures, from a single photo
 * or a stream of decoded groups. The choice starts from the asset's kind; its resolved offset then
 * adds a fisheye model and may refine or downgrade the type. A photo is read in Init and becomes
 * one texture in the first Update, after which no update is reported until the source is
 * initialized anew. The sequence source forwards feeding, loading and uploading to its video
 * texture, keeps the current group, and tells a callback or listener whenever Update swaps it.
 */
#include "Source/Source.h"

#include <cstring>

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "Gfx/TextureSetup.h"
#include "Media/VideoTexture.h"
#include "Source/ImageAsset.h"
#include "Source/OffsetConverter.h"
#include "Source/RawDataBuffer.h"
#include "Stabilization/SingleGyroStabilizer.h"
#include "Stabilization/StabilizerResolver.h"
#include "Util/TextureUtils.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

// Media, Exif, XMP and the trailer: everything a photo can tell.
constexpr uint32_t kPhotoParseFlags = 0x1031D;

using Type = RenderModelType::Type;

bool IsAutoRequest(int32_t r) {
  return r == RenderModelType::AUTO || r == RenderModelType::SPHERE_AUTO || r == RenderModelType::PLANE_AUTO;
}

// An asset without a camera name matches no model.
bool HasCamera(const AssetInfo& info, CameraModel model) {
  return info.cameraModelName && *info.cameraModelName == GetCameraModelName(model);
}

// The type an automatic request resolves to from the asset's kind alone.
Type ChooseType(const AssetInfo& info, Type requested) {
  // Plain AUTO counts as a sphere request; an explicit type leaves on the next line untouched.
  const bool sphere = requested == RenderModelType::AUTO || requested == RenderModelType::SPHERE_AUTO;
  if (!sphere && requested != RenderModelType::PLANE_AUTO) return requested;
  // Camera files are tested first, so one that is also marked equirectangular is still stitched or
  // dewarped.
  if (info.isCameraFile.value_or(false)) {
    if (info.isKeloStatusMode.value_or(false) || HasCamera(info, kCameraModelZippa)) {
      return sphere ? RenderModelType::SPHERE_FISHEYE_DEWARP : RenderModelType::PLANE_FISHEYE_DEWARP;
    }
    return sphere ? RenderModelType::SPHERE_STITCHING : RenderModelType::PLANE_STITCHING;
  }
  if (info.isEquirectangular.value_or(false)) {
    return sphere ? RenderModelType::SPHERE_EQUIRECTANGULAR : RenderModelType::PLANE_EQUIRECTANGULAR;
  }
  LOG(ERROR) << (sphere ? "asset does not fits SPHERE_AUTO, down-grade to PLANE"
                        : "asset does not fits PLANE_AUTO, down-grade to PLANE");
  return RenderModelType::PLANE;
}

// A KestraV lens type names how its image is rendered.
Type RefineByLensType(Type type, Type requested, int32_t lensType) {
  const bool stitched = lensType == 33;
  const bool dewarped = lensType == 34 || lensType == 35;
  if (!stitched && !dewarped) return type;
  // Looks at the request, not at the type chosen so far, so an explicitly requested type survives
  // any lens type. With PLANE_AUTO, lens type 34 gives PLANE_FISHEYE_DEWARP and 33 gives
  // PLANE_STITCHING.
  if (requested == RenderModelType::AUTO || requested == RenderModelType::SPHERE_AUTO) {
    return stitched ? RenderModelType::SPHERE_STITCHING : RenderModelType::SPHERE_FISHEYE_DEWARP;
  }
  if (requested == RenderModelType::PLANE_AUTO) {
    return stitched ? RenderModelType::PLANE_STITCHING : RenderModelType::PLANE_FISHEYE_DEWARP;
  }
  return type;
}

// What every render source asks for: camera-adjusted still stabilization,
// the whole record, loaded before it is handed out.
ResolveGyroOptions DefaultGyroOptions(bool streamMode) {
  ResolveGyroOptions options;
  options.autoStabType = true;
  options.stabType = kStill;
  options.streamMode = streamMode;
  options.batchConsumeCount = 8192;
  options.loadData = true;
  return options;
}

}  // namespace

// ---- Source -----------------------------------------------------------------

Oryol::Gfx* Source::gfx() const {
  CHECK(this->appContext);
  return appContext->gfx();
}

// Works in a fixed order: type from the asset's kind, slow-motion override, offset and fisheye
// model, lens-type refinement, then plane rotation. Later steps overwrite the type set by earlier
// ones.
RenderModelType Source::ResolveRenderModelType(const AssetInfo& info, const RenderModelType& requested) {
  const Type r = requested.GetType();
  Type type = ChooseType(info, r);
  const bool zippaSlowMotion = info.isZippaSlowMotion.value_or(false);
  if (zippaSlowMotion && IsAutoRequest(r)) type = RenderModelType::PLANE;

  RenderModelType result = requested;
  result.SetType(type);

  const std::string offset =
      ZidaDuzuvuvaViv::Func::ResolveRenderOffset(info, GetDefaultOffsetConverter(), OffsetConvertOptions{});
  // A fisheye model supplied by the caller is kept, and then neither refinement nor downgrade
  // takes place. Otherwise an available offset is resolved even for types that do not need a
  // model.
  if ((result.NeedsFisheyeModel() || !offset.empty()) && !result.GetFisheyeModel()) {
    if (offset.empty()) {
      // Only the log line follows here: the type stays as chosen. The downgrade below is for an
      // offset that is present but resolves to no model.
      LOG(ERROR) << "After ResolveRenderOffset, offset is empty!!!";
    } else {
      std::shared_ptr<FisheyeModel> model = ZidaDuzuvuvaViv::Func::ResolveFisheyeModel(offset);
      if (model && HasCamera(info, kCameraModelKestraV) && !zippaSlowMotion) {
        // The first lens's own type wins over the model-wide one, which serves only when the model
        // lists no lenses. It is read before the model is moved into the result.
        const int32_t lensType = model->imageModels.empty() ? model->lensType : model->imageModels.front().lensType;
        result.SetType(RefineByLensType(result.GetType(), r, lensType));
      }
      if (model) {
        result.SetFisheyeModel(std::move(model));
      } else {
        LOG(ERROR) << "asset does not contain an valid offset, down-grade to PLANE from " << result.GetDescription();
        result.SetType(RenderModelType::PLANE);
      }
    }
  }

  // Comes last because the type may have become PLANE in any step above.
  if (result.GetType() == RenderModelType::PLANE && HasCamera(info, kCameraModelZippa)) {
    result.planeRotationDegree = info.zippaSlowMotionPlaneRotation.value_or(0);
  }
  return result;
}

RenderModelType Source::ResolveRenderModelType(Asset& asset, const RenderModelType& requested) {
  AssetInfo info;
  asset.GetAssetInfo(info);
  return ResolveRenderModelType(info, requested);
}

std::string Source::ResolveRenderOffset(Asset& asset, OffsetConverter& converter,
                                        const OffsetConvertOptions& options) {
  AssetInfo info;
  asset.GetAssetInfo(info);
  return ZidaDuzuvuvaViv::Func::ResolveRenderOffset(info, converter, options);
}

// ---- ImageAssetSource ---------------------------------------------------------

ImageAssetSource::ImageAssetSource(const std::string& path) : asset_(std::make_shared<ImageAsset>(path)) {}

ImageAssetSource::ImageAssetSource(std::shared_ptr<ImageAsset> asset) : asset_(std::move(asset)) {}

ImageAssetSource::~ImageAssetSource() = default;

void ImageAssetSource::Init() {
  // The bytes are loaded before parsing so that Parse and the later texture creation can work from
  // the copy in memory. A missing asset or a failed load leaves loaded_ false, and no update is
  // ever reported.
  loaded_ = asset_ && asset_->LoadFileData();
  if (loaded_) asset_->Parse(kPhotoParseFlags);
}

// The asset and its file bytes stay held; only the texture group is let go.
void ImageAssetSource::Deinit() {
  group_.reset();
  loaded_ = false;
}

// True until Update has set group_, so the photo is uploaded once per Init.
bool ImageAssetSource::PrepareAndCheckUpdate() { return loaded_ && !group_; }

void ImageAssetSource::Update() {
  Oryol::Gfx* g = gfx();
  // Resources created up to the matching pop carry one label, which the MediaTexture receives
  // along with the texture.
  g->PushResourceLabel();
  const Oryol::TextureSetup hint = PhotoTextureHint();
  Oryol::TextureSetup used;
  auto cpuImage = std::make_shared<ImageCPUData>();
  const Oryol::Id texture = CreateTextureWithAssetFeedbackImage(g, asset_, hint, used, cpuImage, true);
  if (cpuImage) cpuImage->SetUsage(1);
  const Oryol::ResourceLabel label = g->PopResourceLabel();

  // The size comes from the setup filled in while the texture was created, not from the hint.
  auto mediaTexture = std::make_shared<MediaTexture>(g, used.Width, used.Height, texture, label);
  mediaTexture->SetImageSourceFlag(true);
  group_ = std::make_shared<MediaTextureGroup>(g, nullptr, std::vector<std::shared_ptr<MediaTexture>>{mediaTexture});
  if (cpuImage) FrameTextureData::AddImageData(group_->GetSingleFrameTexture(), cpuImage);
  // Called last, when GetMediaTextureGroup already returns the group and its CPU image is
  // attached.
  if (groupReadyCallback_) groupReadyCallback_(group_);
}

// ---- Stabilizers of a photo ----------------------------------------------------

std::shared_ptr<SequenceStabilizer> ResolveDefaultSequenceStabilizer(Asset* asset, bool streamMode) {
  return ResolveSequenceStabilizer(asset, DefaultGyroOptions(streamMode));
}

std::shared_ptr<Stabilizer> ImageAssetSource::ResolveStabilizer() {
  // Gyro samples take precedence; the single reading is tried only when no sequence stabilizer
  // results.
  if (auto sequence = ResolveDefaultSequenceStabilizer(asset_.get(), false)) return sequence;
  return ResolveSingleGyroStabilizer(asset_.get(), DefaultGyroOptions(false));
}

// ---- SequenceSource -----------------------------------------------------------

SequenceSource::SequenceSource(bool useLoadThread) : videoTexture_(std::make_shared<VideoTexture>(useLoadThread, 2)) {}

SequenceSource::~SequenceSource() {
  // The group goes before the video texture it came from. Spelling this out keeps the order even
  // if the fields are rearranged.
  currentGroup_.reset();
  videoTexture_.reset();
}

void SequenceSource::Init() {
  // The policy is handed over only here, so a queue mode set later waits for the next Init.
  videoTexture_->SetFeedPolicy(queueMode_);
  videoTexture_->Init(appContext);
}

void SequenceSource::Deinit() {
  // The current group is released first, then the loader is asked to stop before Deinit tears it
  // down.
  currentGroup_.reset();
  videoTexture_->RequestStop();
  videoTexture_->Deinit();
}

bool SequenceSource::PrepareAndCheckUpdate() { return videoTexture_->PrepareAndCheckUpdate(); }

void SequenceSource::Update() {
  // Holds the old sample group alive past the reset below, so the listener can still use it. The
  // old texture group is released before the next is taken, unless others share it.
  std::shared_ptr<kor::VideoSampleGroup> previous;
  if (currentGroup_) {
    previous = currentGroup_->GetSampleGroup();
    currentGroup_.reset();
  }
  currentGroup_ = videoTexture_->Update();
  std::shared_ptr<kor::VideoSampleGroup> current = currentGroup_ ? currentGroup_->GetSampleGroup() : nullptr;
  NotifyFrameGroupUpdated(previous, current);
}

void SequenceSource::SetUploadOnDemand(bool onDemand) { videoTexture_->SetUploadOnDemand(onDemand); }

bool SequenceSource::UploadCurrentGroup() { return !currentGroup_ || videoTexture_->Upload(currentGroup_); }

int64_t SequenceSource::UploadedGroupCount() const { return videoTexture_->UploadedGroups(); }

void SequenceSource::SetLoaderOption(bool option) { videoTexture_->SetLoaderOption(option); }

// Wraps the samples in a new texture group; from there both feed methods take the same path into
// the video texture.
void SequenceSource::FeedSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& group) {
  videoTexture_->FeedSampleGroup(std::make_shared<MediaTextureGroup>(group));
}

void SequenceSource::FeedMediaTextureGroup(const std::shared_ptr<MediaTextureGroup>& group) {
  videoTexture_->FeedSampleGroup(group);
}

void SequenceSource::RequestStop() { videoTexture_->RequestStop(); }

void SequenceSource::NotifyFrameGroupUpdated(const std::shared_ptr<kor::VideoSampleGroup>& previous,
                                             const std::shared_ptr<kor::VideoSampleGroup>& current) {
  // Only one of the two is told: a set callback silences the listener. Either may receive an empty
  // previous or current group.
  if (groupUpdatedCallback_) {
    groupUpdatedCallback_(this, previous, current);
  } else if (listener_) {
    listener_->OnFrameGroupUpdated(this, previous, current);
  }
}

void SequenceSource::QueueSizes(size_t* loaded, size_t* loading) { videoTexture_->QueueSizes(loaded, loading); }

void SequenceSource::SetLoadedCallback(std::function<void(const std::shared_ptr<MediaTextureGroup>&)> callback) {
  videoTexture_->SetLoadedCallback(std::move(callback));
}

}  // namespace zetrender

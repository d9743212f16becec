/*
 * Supplies frame groups from two origins: a queue of decoded video samples and a still image. For
 * video, FeedSampleGroup fills the queue, PrepareAndCheckUpdate loads the newest entry into
 * textures, and Update makes the loaded group current. The queue is guarded by queueLock_, while
 * loaded, current and pooled frames are used without it, so those calls belong on one thread. The
 * image source builds its single group in Update.
 */
#include "Source/legacy/Source.h"

#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "Gfx/TextureSetup.h"
#include "Media/legacy/TextureLoader/OpenGLTextureFrames.h"
#include "Source/ImageAsset.h"
#include "Util/TextureUtils.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"

namespace zetrender {
namespace legacy {

// The context has to be set before any call that creates textures; CHECK ends the program
// otherwise.
Oryol::Gfx* Source::gfx() const {
  CHECK(appContext != nullptr);
  return appContext->gfx();
}

//------------------------------------------------------------------------------
//  SequenceSource
//------------------------------------------------------------------------------

SequenceSource::SequenceSource(bool /*useLoadThread*/, void* cudaContext) : cudaFrames_(cudaContext != nullptr) {}

SequenceSource::~SequenceSource() = default;

void SequenceSource::Init() {
  // Without a working interop the GL loader takes hardware frames through
  // system memory.
  if (cudaFrames_) {
    LOG(INFO) << (CudaTextureFramesAvailable() ? "cuda texture frames available"
                                               : "cuda texture frames unavailable, hardware frames load through system memory");
  }
  // Created here and not in the constructor; until inited_ is set, PrepareAndCheckUpdate returns
  // false without touching the loader.
  loader_.reset(new OpenGLTextureFrameLoader(0, cudaFrames_));
  inited_ = true;
}

// Releases the frames before the loader that filled them. Init can be called again afterwards.
void SequenceSource::Deinit() {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    queue_.clear();
  }
  current_.reset();
  loaded_.reset();
  pool_.clear();
  loader_.reset();
  inited_ = false;
}

void SequenceSource::FeedSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& group) {
  if (!group) {
    return;
  }
  std::lock_guard<std::mutex> lock(queueLock_);
  queue_.push_back(group);
  // When the queue is full the oldest group goes, so the feeding side never waits.
  while (queue_.size() > kQueueLength) {
    queue_.pop_front();
  }
}

// Returns true only when a new group is ready for Update; false covers an empty queue, a failed
// load and a source not yet initialised.
bool SequenceSource::PrepareAndCheckUpdate() {
  if (!inited_) {
    return false;
  }
  std::shared_ptr<kor::VideoSampleGroup> next;
  {
    // The lock covers just taking the group, so feeding is not held up while textures load.
    std::lock_guard<std::mutex> lock(queueLock_);
    if (queue_.empty()) {
      return false;
    }
    // Only the newest group is shown; the older ones are dropped unloaded.
    next = queue_.back();
    queue_.clear();
  }
  // The frames of the last load are refilled when they fit the new samples;
  // the group drawn from them holds converted copies, not these frames.
  TextureFrameGroup previous(nullptr, pool_);
  std::shared_ptr<TextureFrameGroup> group = LoadTextureFrameGroup(*loader_, next, &previous);
  // The failed group has already left the queue and is not tried again; the group shown so far
  // stays current.
  if (!group) {
    LOG(ERROR) << "failed to load the frame group into textures";
    return false;
  }
  pool_ = group->GetFrames();
  group->CreateTextureLabels(gfx());
  loaded_ = group;
  return true;
}

// The move leaves loaded_ empty, so further calls without a new load keep the current group.
void SequenceSource::Update() {
  if (loaded_) {
    current_ = std::move(loaded_);
  }
}

//------------------------------------------------------------------------------
//  ImageAssetSource
//------------------------------------------------------------------------------

ImageAssetSource::ImageAssetSource(std::shared_ptr<ImageAsset> asset) : asset_(std::move(asset)) {}

ImageAssetSource::~ImageAssetSource() = default;

// A missing asset counts as not loaded.
void ImageAssetSource::Init() { loaded_ = asset_ && asset_->LoadFileData(); }

void ImageAssetSource::Deinit() {
  group_.reset();
  loaded_ = false;
}

void ImageAssetSource::Update() {
  Oryol::Gfx* g = gfx();
  // Resources created until the matching pop share one label, so a failed attempt can be removed
  // as a whole. The pop comes before the validity check so that both outcomes leave the label
  // stack balanced.
  g->PushResourceLabel();
  const Oryol::TextureSetup hint = PhotoTextureHint();
  Oryol::TextureSetup used;
  const Oryol::Id texture = CreateTextureWithAsset(g, asset_, hint, used, true);
  const Oryol::ResourceLabel label = g->PopResourceLabel();
  if (!texture.IsValid()) {
    g->DestroyResources(label);
    LOG(ERROR) << "failed to make the photo's texture";
    loaded_ = false;
    return;
  }
  // The frame takes the label along with the texture, and its size comes from the setup actually
  // used, not from the hint.
  auto frame = std::make_shared<RgbTextureFrame>(g, int(label.Value), texture, used.Width, used.Height, 0, false);
  // Rows top first, as decoded video frames: drawn flipped like them.
  frame->SetFlip(true);
  // A photo has no video samples, so the group is made with a null sample group.
  group_ = std::make_shared<TextureFrameGroup>(nullptr, std::vector<std::shared_ptr<TextureFrame>>{frame});
  group_->CreateTextureLabels(g);
}

}  // namespace legacy
}  // namespace zetrender

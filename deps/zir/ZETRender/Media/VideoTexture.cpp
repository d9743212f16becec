/*
 * Moves groups of decoded frames through two queues guarded by mutex_. Feeding wraps a group in a
 * task on loadingFrameQueue_, the loader thread or PrepareAndCheckUpdate uploads it through a
 * Loaders set and shifts the task to loadedFrameQueue_, and Update takes it off and attaches the
 * media textures. Uploads run with mutex_ released, so the task's state marks the one in work and
 * keeps a feeder from dropping it. cond_ carries both new work for the loader and freed room for
 * waiting feeders. Init comes first; stop_ is not cleared once set, so a stopped object takes no
 * more groups.
 */
#include "Media/VideoTexture.h"

#include "Media/CudaNV12TextureLoader.h"

#include <chrono>
#include <iomanip>
#include <sstream>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/Gfx.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

// The order is a contract: position i here picks entry i of the pool slot, the index given to
// LoadFrame and the place in the texture list. With two samples and one cutscene sample, the
// cutscene is index 2.
std::vector<std::shared_ptr<kor::MediaSample>> AllSamples(const kor::VideoSampleGroup& group) {
  auto samples = group.GetSamples();
  const auto cutscene = group.GetCutsceneSamples();
  samples.insert(samples.end(), cutscene.begin(), cutscene.end());
  return samples;
}

// True for an empty list, so callers test for that themselves. A negative format is FFmpeg's mark
// for a frame without a pixel format.
bool HasDecodedFrames(const std::vector<std::shared_ptr<kor::MediaSample>>& samples) {
  for (const auto& sample : samples) {
    if (!sample || !sample->GetFrame() || sample->GetFrame()->format < 0) return false;
  }
  return true;
}

}  // namespace

// With a loader thread maxQueueSize must be at least 1: at 0 its wait for a loaded queue below the
// limit ends only on stop.
VideoTexture::VideoTexture(bool useLoadThread, size_t maxQueueSize)
    : maxQueueSize_(maxQueueSize), useLoadThread_(useLoadThread) {}

VideoTexture::~VideoTexture() {
  // The thread uses the queues, loaders and callback of this object, so it has to be joined before
  // any of them goes.
  if (useLoadThread_) {
    if (!stop_) {
      RequestStop();
    }
    if (loadThread_.joinable()) {
      loadThread_.join();
    }
  }
  {
    std::lock_guard<std::mutex> lock(loadedCallbackMutex_);
    loadedCallback_ = nullptr;
  }
  loadThreadEnv_.reset();
  FreeLoaders();
}

Oryol::Gfx* VideoTexture::gfx() const {
  o_assert(this->appContext);
  return appContext->gfx();
}

// Shares its mutex with the call itself: replacing the callback waits for a running one to return,
// and a callback that calls this would deadlock.
void VideoTexture::SetLoadedCallback(std::function<void(const std::shared_ptr<MediaTextureGroup>&)> callback) {
  std::lock_guard<std::mutex> lock(loadedCallbackMutex_);
  loadedCallback_ = std::move(callback);
}

void VideoTexture::Init(Oryol::AppContext* context) {
  appContext = context;
  initThreadId_ = std::this_thread::get_id();
  FreeLoaders();
  if (!useLoadThread_) {
    CreateLoaders(appContext, false, 1, loaders_);
    return;
  }
  std::promise<void> ready;
  std::future<void> done = ready.get_future();
  loadThread_ = std::thread(&VideoTexture::LoadThreadMain, this, &ready);
  // Holds the caller until the loaders exist, which also keeps `ready`, a local of this function,
  // alive for the thread.
  done.wait();
}

void VideoTexture::LoadThreadMain(std::promise<void>* ready) {
  loadThreadEnv_.reset();
  loadThreadEnv_.reset(new Oryol::OffscreenEnv(appContext));
  if (loadThreadEnv_->IsValid()) {
    // Slots for a full pipeline: with a limit of 2, one group waits loaded, one is being loaded
    // and one is being drawn, which makes 3.
    CreateLoaders(loadThreadEnv_->GetAppContext(), true, maxQueueSize_ + 1, loaders_);
  } else {
    // without a context no loader can run: every group fails to load
    LOG(ERROR) << "no offscreen context for the frame loader: nothing will load";
    // The pool is needed even without loaders, since LoadSampleGroup dereferences it for each
    // group.
    loaders_.pool.reset(new TextureFramePool(maxQueueSize_ + 1, &loaders_.loaders));
  }
  ready->set_value();
  RunLoadLoop();
  {
    // Queued tasks hold texture frames, so they go before the pool, the loaders and last the
    // environment whose context made them, all on this thread.
    std::lock_guard<std::mutex> lock(mutex_);
    loadingFrameQueue_.clear();
    loadedFrameQueue_.clear();
  }
  loaders_.pool.reset();
  loaders_.loaders.clear();
  loadThreadEnv_.reset();
}

// The pool gets the address of out.loaders, so the old pool goes before the list is cleared, the
// new one comes after it is filled, and `out` must stay in place while the pool lives.
void VideoTexture::CreateLoaders(Oryol::AppContext* context, bool threaded, size_t slots, Loaders& out) {
  out.pool.reset();
  out.loaders.clear();
  out.threaded = threaded;
  // CUDA frames first: the interop loader declines everything without a driver.
  out.loaders.push_back(std::make_shared<CudaNV12TextureLoader>(context, threaded));
  const auto loaders = CreateGLTextureLoaders(context, threaded);
  out.loaders.insert(out.loaders.end(), loaders.begin(), loaders.end());
  out.pool.reset(new TextureFramePool(slots, &out.loaders));
}

void VideoTexture::FreeLoaders() {
  for (Loaders* set : {&loaders_, &demandLoaders_}) {
    set->pool.reset();
    set->loaders.clear();
  }
}

void VideoTexture::FeedSampleGroup(const std::shared_ptr<MediaTextureGroup>& group) { QueueSampleGroup(group); }

void VideoTexture::FeedSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& group) {
  QueueSampleGroup(std::make_shared<MediaTextureGroup>(group));
}

void VideoTexture::QueueSampleGroup(const std::shared_ptr<MediaTextureGroup>& group) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) {
    return;
  }
  auto task = std::make_shared<SampleGroupLoadTask>();
  task->mediaGroup = group;
  // Drops the oldest waiting groups but takes the new one in any case, so the total can pass the
  // limit. With a limit of 2, one loaded, A loading and B queued, B is erased, A stays for its
  // state 1, and the new group makes three.
  if (0 == feedPolicy_) {
    for (auto it = loadingFrameQueue_.begin();
         it != loadingFrameQueue_.end() && loadedFrameQueue_.size() + loadingFrameQueue_.size() >= maxQueueSize_;) {
      if (0 == (*it)->state) {
        it = loadingFrameQueue_.erase(it);
      } else {
        ++it;
      }
    }
    loadingFrameQueue_.push_back(task);
    cond_.notify_all();
    return;
  }
  cond_.wait(lock, [this] { return stop_ || loadedFrameQueue_.size() + loadingFrameQueue_.size() < maxQueueSize_; });
  // The wait also ends on stop; the group is then discarded.
  if (loadedFrameQueue_.size() + loadingFrameQueue_.size() < maxQueueSize_ && !stop_) {
    loadingFrameQueue_.push_back(task);
    cond_.notify_all();
  }
}

void VideoTexture::CallLoadedCallback(const std::shared_ptr<MediaTextureGroup>& group) {
  std::lock_guard<std::mutex> lock(loadedCallbackMutex_);
  if (loadedCallback_) {
    loadedCallback_(group);
  }
}

// One group per turn: the front task stays in the loading queue while its upload runs unlocked, so
// it still counts towards the limit and feeders see its state.
void VideoTexture::RunLoadLoop() {
  for (;;) {
    // deferred destruction and resource loaders of the loader's engine
    loadThreadEnv_->RunLoops();
    TaskPtr task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cond_.wait(lock, [this] {
        return stop_ || (!loadingFrameQueue_.empty() && loadedFrameQueue_.size() < maxQueueSize_);
      });
      if (stop_) {
        return;
      }
      if (uploadOnDemand_.load()) {
        // made ready without its upload; the render thread uploads it if it
        // draws from its textures
        QueueFrontForUploadOnDemand();
        continue;
      }
      task = loadingFrameQueue_.front();
      task->state = 1;
    }
    CHECK(nullptr != task->mediaGroup);
    CHECK(nullptr != task->mediaGroup->GetSampleGroup());
    auto frames = LoadSampleGroup(task->mediaGroup->GetSampleGroup(), loaders_);
    // Runs for a failed load too, and before Update has given the group its textures.
    CallLoadedCallback(task->mediaGroup);
    std::lock_guard<std::mutex> lock(mutex_);
    task->textureFrames = std::move(frames);
    task->state = 2;
    // Holds because feeders erase tasks of state 0 only and append at the back, while this thread
    // alone takes from the front.
    CHECK(loadingFrameQueue_.front() == task);
    loadingFrameQueue_.pop_front();
    // Only a dropped group wakes feeders. A loaded one just changes queues, which leaves the sum
    // they wait on as it was.
    if (task->textureFrames.empty()) {
      LOG(INFO) << "drop one sample group because loading failed: "
                << FormatSampleGroup(task->mediaGroup->GetSampleGroup());
      cond_.notify_all();
    } else {
      loadedFrameQueue_.push_back(task);
    }
  }
}

std::vector<std::shared_ptr<TextureFrame>> VideoTexture::LoadSampleGroup(
    const std::shared_ptr<kor::VideoSampleGroup>& group, Loaders& loaders) {
  const auto start = std::chrono::steady_clock::now();
  const auto samples = AllSamples(*group);
  if (!HasDecodedFrames(samples)) {
    LOG(ERROR) << "a sample of the group has no decoded frame";
    return {};
  }
  // The pool is rebuilt only when its frames do not suit these samples; loaderOption_ counts only
  // for a group with cutscene samples.
  if (!loaders.pool->CanReuse(samples)) {
    loaders.pool->ResetPool(samples, !group->GetCutsceneSamples().empty() && loaderOption_);
  }
  auto frames = LoadFrames(samples, loaders);
  const int64_t elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (elapsedMs > 70) {
    LOG(WARNING) << "load frame group slow, cost: " << elapsedMs << "ms";
  }
  if (!frames.empty()) ++uploadedGroups_;
  return frames;
}

// All or nothing: a sample without a loader or a failed load returns an empty list, and as the
// pool has not advanced, the next group gets the same slot.
std::vector<std::shared_ptr<TextureFrame>> VideoTexture::LoadFrames(
    const std::vector<std::shared_ptr<kor::MediaSample>>& samples, Loaders& loaders) {
  if (samples.empty()) {
    return {};
  }
  const TextureFramePool::Slot slot = loaders.pool->GetCurrentSlot();
  std::vector<std::shared_ptr<TextureFrame>> frames;
  for (size_t i = 0; i < samples.size(); i++) {
    const auto& entry = slot[i];
    if (!entry.loader) {
      return {};
    }
    if (!entry.frame->WaitForConsumer()) {
      LOG(ERROR) << "failed wait texture consumer drawing complete, will overwrite new content";
    }
    if (!entry.loader->LoadFrame(samples[i], entry.frame, int(i))) {
      return {};
    }
    frames.push_back(entry.frame);
  }
  // Waiting after the last sample lets the uploads overlap, yet no frame reaches the other context
  // before its upload is complete.
  if (loaders.threaded) {
    for (const auto& entry : slot) {
      entry.loader->WaitUploadDone();
    }
  }
  loaders.pool->Advance();
  return frames;
}

void VideoTexture::QueueFrontForUploadOnDemand() {
  while (!loadingFrameQueue_.empty()) {
    TaskPtr task = loadingFrameQueue_.front();
    loadingFrameQueue_.pop_front();
    CHECK(nullptr != task->mediaGroup);
    CHECK(nullptr != task->mediaGroup->GetSampleGroup());
    const auto samples = AllSamples(*task->mediaGroup->GetSampleGroup());
    // The emptiness test is needed because HasDecodedFrames accepts an empty list.
    if (!samples.empty() && HasDecodedFrames(samples)) {
      task->state = 2;
      loadedFrameQueue_.push_back(task);
      return;
    }
    cond_.notify_all();
    LOG(INFO) << "drop one sample group without decoded frames: "
              << FormatSampleGroup(task->mediaGroup->GetSampleGroup());
  }
}

// Without a loader thread this loads until one group succeeds, and only when none is ready, so a
// single pool slot is enough. Failed groups are dropped on the way.
bool VideoTexture::PrepareAndCheckUpdate() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!useLoadThread_ && uploadOnDemand_.load()) {
    if (loadedFrameQueue_.empty()) QueueFrontForUploadOnDemand();
    return !loadedFrameQueue_.empty();
  }
  if (!useLoadThread_ && loadedFrameQueue_.empty()) {
    while (!loadingFrameQueue_.empty()) {
      TaskPtr task = loadingFrameQueue_.front();
      // Set before unlocking, so that a feeder with the drop policy leaves this task at the front,
      // as the checks below require.
      task->state = 1;
      lock.unlock();
      CHECK(nullptr != task->mediaGroup);
      CHECK(nullptr != task->mediaGroup->GetSampleGroup());
      auto frames = LoadSampleGroup(task->mediaGroup->GetSampleGroup(), loaders_);
      // the loaders issued GL calls of their own
      gfx()->ResetStateCache();
      lock.lock();
      CHECK(!loadingFrameQueue_.empty());
      CHECK(loadingFrameQueue_.front() == task);
      loadingFrameQueue_.pop_front();
      task->textureFrames = std::move(frames);
      task->state = 2;
      CallLoadedCallback(task->mediaGroup);
      if (task->textureFrames.empty()) {
        cond_.notify_all();
        LOG(INFO) << "drop one sample group because loading failed: "
                  << FormatSampleGroup(task->mediaGroup->GetSampleGroup());
      } else {
        loadedFrameQueue_.push_back(task);
        break;
      }
    }
  }
  return !loadedFrameQueue_.empty();
}

// Call only after PrepareAndCheckUpdate returned true, since an empty queue fails the check.
// Taking the task off makes room, hence the wake-up.
std::shared_ptr<MediaTextureGroup> VideoTexture::Update() {
  TaskPtr task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    CHECK(!loadedFrameQueue_.empty());
    task = loadedFrameQueue_.front();
    loadedFrameQueue_.pop_front();
    cond_.notify_all();
  }
  // a group queued for upload on demand is current before its upload
  if (task->textureFrames.empty()) return task->mediaGroup;
  FillTextures(*task->mediaGroup, task->textureFrames);
  ResetTextureBindings(gfx());
  return task->mediaGroup;
}

void VideoTexture::FillTextures(MediaTextureGroup& group, const std::vector<std::shared_ptr<TextureFrame>>& frames) {
  CHECK_EQ(AllSamples(*group.GetSampleGroup()).size(), frames.size());
  std::vector<std::shared_ptr<MediaTexture>> textures;
  for (const auto& frame : frames) {
    textures.push_back(std::make_shared<MediaTexture>(gfx(), frame->GetWidth(), frame->GetHeight(), frame,
                                                      Oryol::Id::InvalidId()));
  }
  group.FillVideoMediaTextures(std::move(textures));
}

bool VideoTexture::Upload(const std::shared_ptr<MediaTextureGroup>& group) {
  if (!group || !group->GetSampleGroup()) return false;
  if (!group->GetTextureList().empty()) return true;
  Loaders* loaders = &loaders_;
  if (useLoadThread_) {
    // the loader thread's frames are sampled from another context: a group
    // it left to be uploaded goes through loaders of the render context
    if (!demandLoaders_.pool) CreateLoaders(appContext, false, 1, demandLoaders_);
    loaders = &demandLoaders_;
  }
  auto frames = LoadSampleGroup(group->GetSampleGroup(), *loaders);
  // the loaders issued GL calls of their own
  gfx()->ResetStateCache();
  // Groups made current on demand get their callback here, not when they were queued, and also
  // when the upload failed.
  CallLoadedCallback(group);
  if (frames.empty()) {
    LOG(ERROR) << "upload of a sample group failed: " << FormatSampleGroup(group->GetSampleGroup());
    return false;
  }
  FillTextures(*group, frames);
  ResetTextureBindings(gfx());
  return true;
}

void VideoTexture::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  cond_.notify_all();
}

void VideoTexture::Deinit() {
  bool stopped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped = stop_;
  }
  if (!stopped) {
    RequestStop();
  }
  if (useLoadThread_) {
    if (loadThread_.joinable()) {
      loadThread_.join();
    }
    // frames uploaded on demand, on this (the render) thread
    demandLoaders_.pool.reset();
    demandLoaders_.loaders.clear();
    return;
  }
  // A default thread id means Init has not run or Deinit is already done, so a repeated call does
  // nothing here.
  if (initThreadId_ != std::thread::id()) {
    CHECK(initThreadId_ == std::this_thread::get_id()) << "Deinit not in same thead of init";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      loadingFrameQueue_.clear();
      loadedFrameQueue_.clear();
    }
    FreeLoaders();
    initThreadId_ = std::thread::id();
  }
}

void VideoTexture::QueueSizes(size_t* loaded, size_t* loading) {
  std::lock_guard<std::mutex> lock(mutex_);
  *loaded = loadedFrameQueue_.size();
  *loading = loadingFrameQueue_.size();
}

}  // namespace zetrender

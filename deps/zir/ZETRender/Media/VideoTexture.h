#pragma once

// Turns the decoded frame groups of a video into GPU texture frames ahead of
// drawing. With a loader thread (the on-screen preview) a thread with its
// own offscreen engine environment, sharing textures with the render
// context, uploads while the render thread draws; without one (export,
// thumbnails) the render thread loads inside PrepareAndCheckUpdate. With
// uploads on demand either makes groups current without their textures,
// and only a frame drawn from its textures is uploaded, on the render
// thread (frames the processor stitches from the decoded planes).
//
//   auto video = std::make_shared<VideoTexture>(true, 2);
//   video->Init(renderContext);                  // render thread
//   video->FeedSampleGroup(group);               // decoder thread
//   if (video->PrepareAndCheckUpdate()) {        // render thread
//     auto textures = video->Update();  ... draw, then SignalGpuSync ...
//   }
//   video->RequestStop(); video->Deinit();
//
//   video->SetUploadOnDemand(true);              // any time, any thread
//   if (video->PrepareAndCheckUpdate()) {
//     auto group = video->Update();              // current, without textures
//     if (drawnByGl && video->Upload(group)) ... draw ...
//   }

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/MediaTextureGroup.h"
#include "Media/TextureFramePool.h"
#include "Media/TextureLoader.h"

namespace Oryol {
class AppContext;
class Gfx;
class OffscreenEnv;
}  // namespace Oryol

namespace kor {
class VideoSampleGroup;
}

namespace zetrender {

class VideoTexture {
 public:
  struct SampleGroupLoadTask {
    int32_t state = 0;  // 0 queued, 1 loading, 2 loaded
    std::shared_ptr<MediaTextureGroup> mediaGroup;
    std::vector<std::shared_ptr<TextureFrame>> textureFrames;
  };

  VideoTexture(bool useLoadThread, size_t maxQueueSize);
  ~VideoTexture();
  VideoTexture(const VideoTexture&) = delete;
  VideoTexture& operator=(const VideoTexture&) = delete;

  // Before Init: 0 drops queued groups when full, 1 waits for room.
  void SetFeedPolicy(int policy) { feedPolicy_ = policy; }
  void SetLoaderOption(bool option) { loaderOption_ = option; }
  void SetLoadedCallback(std::function<void(const std::shared_ptr<MediaTextureGroup>&)> callback);
  // Any time, any thread: the groups that become ready from then on are
  // made current without their upload (a group whose samples lack decoded
  // frames is still dropped), and Upload gives one its textures where it
  // is to be drawn; off, the groups are uploaded ahead again (a loader
  // thread's as it takes them).
  void SetUploadOnDemand(bool onDemand) { uploadOnDemand_.store(onDemand); }

  void Init(Oryol::AppContext* context);
  void FeedSampleGroup(const std::shared_ptr<MediaTextureGroup>& group);
  void FeedSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& group);
  bool PrepareAndCheckUpdate();
  std::shared_ptr<MediaTextureGroup> Update();
  // Uploads a group that Update made current without textures, on the
  // render thread (with a loader thread, through loaders of the render
  // context's own); true at once for a group that has them, false (and an
  // error line) where the upload failed.
  bool Upload(const std::shared_ptr<MediaTextureGroup>& group);
  void RequestStop();
  void Deinit();

  // Queue lengths, for diagnostics.
  void QueueSizes(size_t* loaded, size_t* loading);
  bool UsesLoadThread() const { return useLoadThread_; }
  // Groups uploaded so far.
  int64_t UploadedGroups() const { return uploadedGroups_; }

 private:
  using TaskPtr = std::shared_ptr<SampleGroupLoadTask>;
  // Loaders of one context with the frames they fill.
  struct Loaders {
    std::vector<std::shared_ptr<TextureLoader>> loaders;
    std::unique_ptr<TextureFramePool> pool;
    bool threaded = false;  // uploads sampled from another context
  };

  Oryol::Gfx* gfx() const;
  void LoadThreadMain(std::promise<void>* ready);
  // The loaders of `context` with a pool of `slots` frames per sample.
  void CreateLoaders(Oryol::AppContext* context, bool threaded, size_t slots, Loaders& out);
  void QueueSampleGroup(const std::shared_ptr<MediaTextureGroup>& group);
  void RunLoadLoop();
  std::vector<std::shared_ptr<TextureFrame>> LoadSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& group,
                                                             Loaders& loaders);
  std::vector<std::shared_ptr<TextureFrame>> LoadFrames(const std::vector<std::shared_ptr<kor::MediaSample>>& samples,
                                                        Loaders& loaders);
  void CallLoadedCallback(const std::shared_ptr<MediaTextureGroup>& group);
  // With mutex_ held, uploading nothing: the first queued group with decoded
  // frames moves to the loaded queue, those before it without are dropped.
  void QueueFrontForUploadOnDemand();
  // Gives the group the media textures of its uploaded frames.
  void FillTextures(MediaTextureGroup& group, const std::vector<std::shared_ptr<TextureFrame>>& frames);
  void FreeLoaders();

  bool stop_ = false;
  std::list<TaskPtr> loadedFrameQueue_;
  std::list<TaskPtr> loadingFrameQueue_;
  int32_t feedPolicy_ = 0;
  std::mutex mutex_;
  std::condition_variable cond_;
  uint64_t maxQueueSize_;
  bool useLoadThread_;
  std::thread loadThread_;
  std::thread::id initThreadId_;
  // the uploads ahead (the loader thread's, or the render thread's without one)
  Loaders loaders_;
  // a loader thread's groups uploaded on demand, on the render thread
  Loaders demandLoaders_;
  std::unique_ptr<Oryol::OffscreenEnv> loadThreadEnv_;
  bool loaderOption_ = false;
  std::atomic<bool> uploadOnDemand_{false};
  std::atomic<int64_t> uploadedGroups_{0};
  std::mutex loadedCallbackMutex_;
  std::function<void(const std::shared_ptr<MediaTextureGroup>&)> loadedCallback_;
  Oryol::AppContext* appContext = nullptr;
};

}  // namespace zetrender

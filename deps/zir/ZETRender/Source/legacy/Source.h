#pragma once

// The plug-in's render sources: what its render thread draws from, as
// legacy texture frame groups. A sequence source queues decoded sample
// groups and loads the newest into texture frames on the render thread
// (loader-thread flag 0), reusing the previous group's frames; an image
// source shows one photo as one RGB frame.
//
//   zetrender::legacy::SequenceSource source(false);
//   source.appContext = env.GetAppContext();
//   source.Init();
//   source.FeedSampleGroup(samples);
//   if (source.PrepareAndCheckUpdate()) source.Update();
//   feeder.Feed(render, source.GetMediaTextureGroup());

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/legacy/RenderFrame.h"

namespace kor {
class VideoSampleGroup;
}

namespace Oryol {
class AppContext;
class Gfx;
}  // namespace Oryol

namespace zetrender {

class ImageAsset;

namespace legacy {

class OpenGLTextureFrameLoader;

class Source {
 public:
  virtual ~Source() = default;
  // Render thread, with appContext set.
  virtual void Init() = 0;
  virtual void Deinit() = 0;
  // Whether Update has a group to make current.
  virtual bool PrepareAndCheckUpdate() = 0;
  virtual void Update() = 0;
  // The current group; empty until one was made current.
  virtual std::shared_ptr<TextureFrameGroup> GetMediaTextureGroup() = 0;

  Oryol::AppContext* appContext = nullptr;

 protected:
  // The context's graphics module; ends the process without a context.
  Oryol::Gfx* gfx() const;
};

// Decoded sample groups fed from any thread, loaded on the render thread.
class SequenceSource : public Source {
 public:
  // Groups waiting to load; a fuller queue drops its oldest group.
  static const size_t kQueueLength = 2;

  // Frames are always filled on the render thread here: a loader thread is
  // not started whatever `useLoadThread` asks. With the decoder's CUDA
  // context (the file's), hardware frames go to CUDA-registered planes.
  explicit SequenceSource(bool useLoadThread, void* cudaContext = nullptr);
  ~SequenceSource() override;

  void Init() override;
  // Drops the queue, the current group and the frame pool.
  void Deinit() override;
  // Loads the newest queued group into texture frames: true when it loaded.
  bool PrepareAndCheckUpdate() override;
  void Update() override;
  std::shared_ptr<TextureFrameGroup> GetMediaTextureGroup() override { return current_; }

  // Any thread.
  void FeedSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& group);

 private:
  std::mutex queueLock_;
  std::deque<std::shared_ptr<kor::VideoSampleGroup>> queue_;
  std::unique_ptr<OpenGLTextureFrameLoader> loader_;
  // The frames of the last load by position, refilled by the next one.
  std::vector<std::shared_ptr<TextureFrame>> pool_;
  std::shared_ptr<TextureFrameGroup> loaded_;
  std::shared_ptr<TextureFrameGroup> current_;
  bool cudaFrames_ = false;
  bool inited_ = false;
};

// One photo as one RGB frame, made at the first update.
class ImageAssetSource : public Source {
 public:
  explicit ImageAssetSource(std::shared_ptr<ImageAsset> asset);
  ~ImageAssetSource() override;

  // Reads the photo's bytes; an unreadable photo leaves the source empty.
  void Init() override;
  void Deinit() override;
  bool PrepareAndCheckUpdate() override { return loaded_ && !group_; }
  void Update() override;
  std::shared_ptr<TextureFrameGroup> GetMediaTextureGroup() override { return group_; }

 private:
  std::shared_ptr<ImageAsset> asset_;
  bool loaded_ = false;
  std::shared_ptr<TextureFrameGroup> group_;
};

}  // namespace legacy
}  // namespace zetrender

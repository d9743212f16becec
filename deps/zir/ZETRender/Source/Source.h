#pragma once

// Render sources: what a render loop draws from. A renderer sets the
// source's application context, calls Init on its render thread, then each
// loop iteration asks PrepareAndCheckUpdate and, on true, Update, and draws
// the current group.
//
//   zetrender::ImageAssetSource photo("shot.korp");
//   photo.appContext = context;
//   photo.Init();
//   if (photo.PrepareAndCheckUpdate()) photo.Update();
//   draw(photo.GetMediaTextureGroup());
//
// A sequence source is fed decoded sample groups from any thread; its
// listener hears about each group made current, on the render thread.
//
// ResolveRenderModelType chooses how an asset is rendered (sphere, plane or
// stitched plane, with its fisheye model); it keeps no state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Base/RenderModelType.h"
#include "Source/Asset.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"

namespace kor {
class VideoSampleGroup;
}

namespace Oryol {
class AppContext;
class Gfx;
}  // namespace Oryol

namespace zetrender {

class ImageAsset;
class MediaTextureGroup;
class OffsetConverter;
class SequenceStabilizer;
class SingleGyroStabilizer;
class Stabilizer;
class VideoTexture;
struct ResolveGyroOptions;

class Source {
 public:
  virtual ~Source() = default;
  // The renderer attached the source (render thread).
  virtual void Init() = 0;
  // The renderer detaches it (render thread).
  virtual void Deinit() = 0;
  // Whether Update has something to make current in this iteration.
  virtual bool PrepareAndCheckUpdate() = 0;
  // Makes the next textures current; only after PrepareAndCheckUpdate
  // returned true, with the context current.
  virtual void Update() = 0;
  // Empty until there is a group.
  virtual std::shared_ptr<MediaTextureGroup> GetMediaTextureGroup() = 0;
  virtual void SetLoaderOption(bool option) {}

  // The context's graphics module; a source without a context stops the
  // program.
  Oryol::Gfx* gfx() const;

  // The type to render `info` with, from the requested one. Never fails:
  // unusable assets end as PLANE with an error line.
  static RenderModelType ResolveRenderModelType(const AssetInfo& info, const RenderModelType& requested);
  static RenderModelType ResolveRenderModelType(Asset& asset, const RenderModelType& requested);
  // The offset to render `asset` with (see ZidaDuzuvuvaViv::Func::ResolveRenderOffset).
  static std::string ResolveRenderOffset(Asset& asset, OffsetConverter& converter,
                                         const OffsetConvertOptions& options = {});

  // Set by the renderer before Init.
  Oryol::AppContext* appContext = nullptr;
};

// One photo as one texture, made the first time the loop asks.
class ImageAssetSource : public Source {
 public:
  using GroupReadyCallback = std::function<void(const std::shared_ptr<MediaTextureGroup>&)>;

  explicit ImageAssetSource(const std::string& path);
  explicit ImageAssetSource(std::shared_ptr<ImageAsset> asset);
  ~ImageAssetSource() override;

  // Reads and parses the photo; an unreadable one leaves the source empty.
  void Init() override;
  void Deinit() override;
  bool PrepareAndCheckUpdate() override;
  void Update() override;
  std::shared_ptr<MediaTextureGroup> GetMediaTextureGroup() override { return group_; }

  const std::shared_ptr<ImageAsset>& GetAsset() const { return asset_; }
  // The sequence stabilizer when the photo carries gyro samples, else the
  // one orientation of its gravity reading; empty without either.
  std::shared_ptr<Stabilizer> ResolveStabilizer();
  void SetGroupReadyCallback(GroupReadyCallback callback) { groupReadyCallback_ = std::move(callback); }

 private:
  std::shared_ptr<ImageAsset> asset_;
  bool loaded_ = false;
  std::shared_ptr<MediaTextureGroup> group_;
  GroupReadyCallback groupReadyCallback_;
};

// The sequence stabilizer of `asset` with the render sources' options
// (camera-adjusted still stabilization, batches of 8192 in stream mode,
// loaded); empty without gyro samples.
std::shared_ptr<SequenceStabilizer> ResolveDefaultSequenceStabilizer(Asset* asset, bool streamMode);
// ResolveSingleGyroStabilizer (a photo's stabilizer): Stabilization/StabilizerResolver.h.

class SequenceSource;

// Told on the render thread, inside Update, about each group made current;
// `previous` is empty for the first one.
class SequenceSourceListener {
 public:
  virtual void OnFrameGroupUpdated(SequenceSource* source, const std::shared_ptr<kor::VideoSampleGroup>& previous,
                                   const std::shared_ptr<kor::VideoSampleGroup>& current) = 0;
  virtual ~SequenceSourceListener() = default;
};

// Decoded sample groups pushed in from a producer's thread, uploaded by a
// video texture (two queued at most; the oldest not yet taken is dropped).
class SequenceSource : public Source {
 public:
  using GroupUpdatedCallback = std::function<void(SequenceSource*, const std::shared_ptr<kor::VideoSampleGroup>&,
                                                  const std::shared_ptr<kor::VideoSampleGroup>&)>;

  // With `useLoadThread` the groups upload on a loader thread of their own.
  explicit SequenceSource(bool useLoadThread);
  ~SequenceSource() override;

  void Init() override;
  // Releases the current group and stops and joins the loader.
  void Deinit() override;
  bool PrepareAndCheckUpdate() override;
  void Update() override;
  std::shared_ptr<MediaTextureGroup> GetMediaTextureGroup() override { return currentGroup_; }
  void SetLoaderOption(bool option) override;

  // Any thread.
  void FeedSampleGroup(const std::shared_ptr<kor::VideoSampleGroup>& group);
  void FeedMediaTextureGroup(const std::shared_ptr<MediaTextureGroup>& group);

  // Not owned; may be null.
  void SetListener(SequenceSourceListener* listener) { listener_ = listener; }
  SequenceSourceListener* GetListener() const { return listener_; }
  // When set, told instead of the listener.
  void SetGroupUpdatedCallback(GroupUpdatedCallback callback) { groupUpdatedCallback_ = std::move(callback); }
  // Before Init: 0 drops the oldest queued group when full, 1 makes the
  // feeder wait for room.
  void SetQueueMode(int32_t mode) { queueMode_ = mode; }
  // Any time, any thread: groups become current (the listener hears them)
  // without their textures, and UploadCurrentGroup uploads the current one
  // where OpenGL is to draw it; a frame drawn from its decoded planes costs
  // no upload. Off, the groups are uploaded ahead again.
  void SetUploadOnDemand(bool onDemand);
  // Gives the current group its textures (render thread); true at once
  // where it has them or there is none, false where the upload failed.
  bool UploadCurrentGroup();
  // Groups uploaded to textures so far.
  int64_t UploadedGroupCount() const;
  void RequestStop();
  // Tells the callback, or else the listener, about two sample groups.
  void NotifyFrameGroupUpdated(const std::shared_ptr<kor::VideoSampleGroup>& previous,
                               const std::shared_ptr<kor::VideoSampleGroup>& current);
  // Groups loaded and waiting, and groups queued for loading.
  void QueueSizes(size_t* loaded, size_t* loading);
  // Called with each group once loaded (loader thread when threaded).
  void SetLoadedCallback(std::function<void(const std::shared_ptr<MediaTextureGroup>&)> callback);

 private:
  // Released in reverse order: current group, video texture, callback.
  SequenceSourceListener* listener_ = nullptr;
  GroupUpdatedCallback groupUpdatedCallback_;
  int32_t queueMode_ = 0;
  std::shared_ptr<VideoTexture> videoTexture_;
  std::shared_ptr<MediaTextureGroup> currentGroup_;
};

}  // namespace zetrender

#include "Renderer/ModelCpuStitcher.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTextureGroup.h"
#include "Engine/Base/Camera.h"
#include "RenderModel/PanoramaRenderModel.h"
#include "RenderModel/SphereRenderModel.h"
#include "RenderObject/Fisheye/FlowCpuStitcher.h"
#include "RenderObject/Fisheye/TwoLensCpuStitcher.h"
#include "RenderObject/SphericalRenderObject.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/sample_fence.h"
#include "jobweaver/DispatchQueue.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

constexpr const char* kStitchDomain = "ModelCpuStitcher";

using JobGate = std::function<bool(int64_t, const kor::SampleFence&)>;
std::mutex gateMutex;
std::shared_ptr<const JobGate> jobGate;

std::shared_ptr<const JobGate> Gate() {
  std::lock_guard<std::mutex> lock(gateMutex);
  return jobGate;
}

// Gives the stitcher the view of the sphere model's next draw into the
// whole width x height target; false, nothing given, where that view is not
// a perspective camera inside the sphere filling the target (a camera
// outside it, as the little planet's, or a fitted view with bars).
template <class Stitcher>
bool SetStitcherView(SphereRenderModel& sphere, SphericalRenderObject& object, int width, int height,
                     Stitcher& stitcher) {
  const TargetRect target(0.0f, 0.0f, float(width), float(height));
  if (sphere.GetContentRect(target) != target) return false;
  sphere.PrepareCamera(target);
  auto* camera = dynamic_cast<Oryol::PerspectiveCamera*>(sphere.GetCamera());
  return camera &&
         stitcher.SetView(glm::inverse(object.GetWorldMatrix()) * camera->GetWorldMatrix(), camera->ProjectionMatrix());
}

// Removes the optical-flow maps a frame carries: look-up (usage 2), alpha
// (3) and fusion maps (8, 9).
void DropMaps(FrameTextureData& frame) {
  auto& images = frame.preprocessImageResults;
  images.erase(std::remove_if(images.begin(), images.end(),
                              [](const std::shared_ptr<ImageCPUData>& image) {
                                const int usage = image ? image->Usage() : 0;
                                return usage == 2 || usage == 3 || usage == 8 || usage == 9;
                              }),
               images.end());
}

// The fields of a picture the stitchers read, apart from the frame itself,
// whose other fields (pts, props) its holder may change meanwhile.
AVFrame PlanesOf(const AVFrame& frame) {
  AVFrame planes{};
  planes.format = frame.format;
  planes.width = frame.width;
  planes.height = frame.height;
  for (int i = 0; i < AV_NUM_DATA_POINTERS; i++) {
    planes.data[i] = frame.data[i];
    planes.linesize[i] = frame.linesize[i];
  }
  return planes;
}

}  // namespace

struct ModelCpuStitcher::Slot {
  std::unique_ptr<TwoLensCpuStitcher> twoLens;
  std::unique_ptr<FlowCpuStitcher> flow;
  // the frame whose maps `flow` holds
  std::weak_ptr<FrameTextureData> mapped;
  // the slot's last picture, made once it is signalled
  std::shared_ptr<kor::SampleFence> busy;
};

struct ModelCpuStitcher::Job {
  // writes `out` from `in` with the slot's stitchers; false when it cannot
  std::function<bool(const AVFrame& in, AVFrame& out)> pixels;
  // the decoded frame, held while it is read
  std::shared_ptr<AVFrame> decoded;
  double timeMs = 0.0;
};

void ModelCpuStitcher::SetJobGateForTesting(std::function<bool(int64_t, const kor::SampleFence&)> gate) {
  std::lock_guard<std::mutex> lock(gateMutex);
  jobGate = gate ? std::make_shared<const JobGate>(std::move(gate)) : nullptr;
}

ModelCpuStitcher::ModelCpuStitcher(int inFlight) : inFlight_(std::max(inFlight, 1)), slots_(size_t(inFlight_)) {}

ModelCpuStitcher::~ModelCpuStitcher() { Finish(); }

void ModelCpuStitcher::Finish() {
  if (worker_) worker_->WaitUntilEmpty();
}

bool ModelCpuStitcher::DrawsObjectAlone(RenderModel& model) {
  auto* panorama = dynamic_cast<PanoramaRenderModel*>(&model);
  if (!panorama || !panorama->GetProjectionObject() || !model.GetFilters().empty()) return false;
  return !panorama->GetLogoParams().enabled && panorama->GetStickerRegistry().stickers.empty();
}

const AVFrame* ModelCpuStitcher::DecodedOf(const FrameTextureData& frame) {
  if (frame.imageTextures_.size() != 1 || !frame.imageTextures_[0] || !frame.imageTextures_[0]->sample_) return nullptr;
  // the sample holds its frame while the frame's texture data lives
  const AVFrame* decoded = frame.imageTextures_[0]->sample_->GetFrame().get();
  const bool reads = decoded && (decoded->format == AV_PIX_FMT_YUV420P || decoded->format == AV_PIX_FMT_NV12) &&
                     decoded->data[0] && decoded->width >= 2 && decoded->height >= 2;
  return reads ? decoded : nullptr;
}

void ModelCpuStitcher::MakeStitchers(SphericalRenderObject& object, bool view, int width, int height) {
  // the pictures in flight use the stitchers being replaced
  Finish();
  flowRoad_ = false;
  for (Slot& slot : slots_) {
    slot.twoLens = view ? TwoLensCpuStitcher::ForView(object, width, height)
                        : TwoLensCpuStitcher::ForObject(object, width, height);
    slot.flow.reset();
    if (!slot.twoLens) {
      slot.flow = view ? FlowCpuStitcher::ForView(object, width, height)
                       : FlowCpuStitcher::ForObject(object, width, height);
      flowRoad_ = slot.flow != nullptr;
    }
    slot.mapped.reset();
  }
  stitched_.reset();
}

void ModelCpuStitcher::EnsureStitchers(const std::shared_ptr<SphericalRenderObject>& object, bool view, int width,
                                       int height) {
  if (made_ && object_.lock() == object && width_ == width && height_ == height) return;
  object_ = object;
  width_ = width;
  height_ = height;
  made_ = true;
  MakeStitchers(*object, view, width, height);
}

void ModelCpuStitcher::PrepareAhead(RenderModel& model, int width, int height, int64_t frameWidth,
                                    int64_t frameHeight) {
  auto* panorama = dynamic_cast<PanoramaRenderModel*>(&model);
  const std::shared_ptr<SphericalRenderObject> object = panorama ? panorama->GetProjectionObject() : nullptr;
  if (!object || width < 2 || height < 2) return;
  EnsureStitchers(object, dynamic_cast<SphereRenderModel*>(panorama) != nullptr, width, height);
  if (flowRoad_) FlowCpuStitcher::PrepareAhead(*object, frameWidth, frameHeight);
}

ModelCpuStitcher::Result ModelCpuStitcher::Prepare(RenderModel& model, const std::shared_ptr<FrameTextureData>& frame,
                                                   const AVFrame& out, Job* job) {
  auto* panorama = dynamic_cast<PanoramaRenderModel*>(&model);
  const std::shared_ptr<SphericalRenderObject> object = panorama ? panorama->GetProjectionObject() : nullptr;
  if (!object) return kNotTwoLens;
  // a reframed view: the sphere model's camera looking at the two-lens sphere
  auto* sphere = dynamic_cast<SphereRenderModel*>(panorama);
  EnsureStitchers(object, sphere != nullptr, out.width, out.height);
  Slot& slot = slots_[next_];
  if (slot.busy) slot.busy->Wait();  // its stitchers are free again
  if (!slot.twoLens && !slot.flow) return kNotTwoLens;

  const AVFrame* decoded = frame ? DecodedOf(*frame) : nullptr;
  if (out.format != AV_PIX_FMT_YUV420P || !out.data[0]) return kFailed;
  if (slot.twoLens) {
    TwoLensCpuStitcher& stitcher = *slot.twoLens;
    if (sphere && !SetStitcherView(*sphere, *object, out.width, out.height, stitcher)) return kNotInside;
    if (!decoded || !stitcher.UpdateTurn(*object)) return kFailed;
    job->pixels = [&stitcher](const AVFrame& in, AVFrame& picture) { return stitcher.Stitch(in, picture); };
  } else {
    FlowCpuStitcher& stitcher = *slot.flow;
    if (sphere && !SetStitcherView(*sphere, *object, out.width, out.height, stitcher)) return kNotInside;
    if (!decoded) return kFailed;
    if (stitched_.lock() != frame) {
      // the frame's maps, stitched once for every picture of it; maps an
      // earlier stitch left on the frame (another object's, before the
      // model was rebuilt) go first, as a draw's upload takes them, for the
      // first of each usage is the one read
      DropMaps(*frame);
      if (!stitcher.UpdateMaps(*object, frame, model.GetTimestamp())) return kFailed;
      stitched_ = frame;
      slot.mapped = frame;
    } else if (slot.mapped.lock() != frame) {
      // another picture of the frame (a second view of it, or a picture
      // still in flight holds them in another slot)
      if (!stitcher.TakeMaps(*object, *frame)) return kFailed;
      slot.mapped = frame;
    }
    const glm::mat3 turn = FlowCpuStitcher::TurnOf(*object);
    job->pixels = [&stitcher, turn](const AVFrame& in, AVFrame& picture) {
      stitcher.SetTurn(turn);
      return stitcher.Stitch(in, picture);
    };
  }
  // a reference of its own to the decoded buffers: the source may reuse
  // its frame once the render thread moves on
  job->decoded = std::shared_ptr<AVFrame>(av_frame_clone(decoded), [](AVFrame* f) { av_frame_free(&f); });
  if (!job->decoded) return kFailed;
  job->timeMs = model.GetTimestamp();
  next_ = (next_ + 1) % slots_.size();
  return kStitched;
}

ModelCpuStitcher::Result ModelCpuStitcher::Stitch(RenderModel& model, const std::shared_ptr<FrameTextureData>& frame,
                                                  AVFrame& out) {
  if (inFlight_ > 1) {
    // through the worker, as the pictures in flight before it
    std::shared_ptr<AVFrame> held(&out, [](AVFrame*) {});
    std::shared_ptr<kor::SampleFence> done;
    const Result result = StitchBehind(model, frame, held, &done);
    if (result != kStitched) return result;
    return done->Wait() ? kFailed : kStitched;
  }
  Job job;
  const Result result = Prepare(model, frame, out, &job);
  if (result != kStitched) return result;
  return job.pixels(PlanesOf(*job.decoded), out) ? kStitched : kFailed;
}

ModelCpuStitcher::Result ModelCpuStitcher::StitchBehind(RenderModel& model,
                                                        const std::shared_ptr<FrameTextureData>& frame,
                                                        const std::shared_ptr<AVFrame>& out,
                                                        std::shared_ptr<kor::SampleFence>* done) {
  if (!out) return kFailed;
  Slot& slot = slots_[next_];
  auto job = std::make_shared<Job>();
  const Result result = Prepare(model, frame, *out, job.get());
  if (result != kStitched) return result;
  auto fence = std::make_shared<kor::SampleFence>();
  slot.busy = fence;
  *done = fence;
  const int64_t picture = pictures_++;
  // The planes as they are now; the frame's other fields are its holder's
  // from here on.
  AVFrame in = PlanesOf(*job->decoded), picturePlanes = PlanesOf(*out);
  std::shared_ptr<AVFrame> held = out;
  auto work = [job, fence, held, in, picturePlanes, picture]() mutable {
    std::shared_ptr<kor::Error> failed;
    const auto fail = [&](const std::string& why) {
      failed = kor::MakeError(-1, kStitchDomain,
                              "the processor's stitch of the frame at " + std::to_string(job->timeMs) + " ms failed" + why);
      LOG(ERROR) << failed->desc;
    };
    try {
      bool made = true;
      if (const auto gate = Gate()) made = (*gate)(picture, *fence);
      if (!made || !job->pixels(in, picturePlanes)) fail("");
    } catch (const std::exception& e) {
      fail(std::string(": ") + e.what());
    }
    fence->Signal(failed);
    // the frames go before the fence's waiters can drop the stitchers
    job.reset();
    held.reset();
  };
  if (inFlight_ == 1) {
    work();
    return kStitched;
  }
  if (!worker_) worker_ = std::make_unique<knife::DispatchQueue>(inFlight_);
  worker_->Dispatch(std::move(work));
  return kStitched;
}

}  // namespace zetrender

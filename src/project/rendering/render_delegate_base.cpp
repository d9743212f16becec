#include "project/rendering/render_delegate_base.h"

#include <chrono>
#include <utility>

#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"

namespace atelier {

int64_t RenderDelegateBase::SteadyTicks() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

RenderDelegateBase::RenderDelegateBase() : RenderDelegateBase(&RenderDelegateBase::SteadyTicks) {}

RenderDelegateBase::RenderDelegateBase(TickSource ticks) : ticks_(std::move(ticks)), lastCallbackTicks_(ticks_()) {}

RenderDelegateBase::~RenderDelegateBase() = default;

void RenderDelegateBase::TakeScreenShot(const std::string& /*path*/) {
  LOG(WARNING) << "Please override this method in child class";
}

void RenderDelegateBase::AddProgressCallback(const ProgressCallback& callback) {
  progressCallbacks_.push_back(callback);
}

void RenderDelegateBase::ApplyViewValues() {}

void RenderDelegateBase::OnFrameGroupUpdated(zetrender::SequenceSource* /*source*/,
                                             const std::shared_ptr<kor::VideoSampleGroup>& /*previous*/,
                                             const std::shared_ptr<kor::VideoSampleGroup>& current) {
  // The conversion truncates toward zero: 123.9 ms is frame time 123.
  currentFrameTimeMs_ = current ? static_cast<int64_t>(current->GetTimestamp()) : 0;

  const int64_t now = ticks_();
  if (now - lastCallbackTicks_ <= kCallbackIntervalTicks) return;
  lastCallbackTicks_ = now;
  for (const ProgressCallback& callback : progressCallbacks_) {
    if (callback) callback();
  }
}

}  // namespace atelier

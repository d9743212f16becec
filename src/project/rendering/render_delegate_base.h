#pragma once

// The base of the render delegates (preview, export, auto-tracking): the
// listener a previewer or an export renderer attaches to its sequence
// source. It keeps the play time of the frame group made current and runs
// the owner's progress callbacks at most once per 60 ms.
//
//   auto delegate = std::make_shared<MyDelegate>();
//   delegate->AddProgressCallback([] { /* post the position to the GUI */ });
//   source->SetListener(delegate.get());
//
// Threads: callbacks are registered on the GUI thread before the source can
// report groups; reports, callbacks and the frame time belong to the render
// thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "Source/Source.h"

namespace atelier {

class RenderDelegateBase : public QObject, public zetrender::SequenceSourceListener {
  Q_OBJECT

 public:
  using ProgressCallback = std::function<void()>;
  // The steady clock as a count of 100 ns ticks.
  using TickSource = std::function<int64_t()>;

  // Callbacks run when more than this many ticks (60 ms) have passed since
  // the last run, or since construction before the first.
  static constexpr int64_t kCallbackIntervalTicks = 600000;

  RenderDelegateBase();
  // Reads time from `ticks` instead of the steady clock.
  explicit RenderDelegateBase(TickSource ticks);
  ~RenderDelegateBase() override;

  // Saves a picture of the current view to `path`; only the preview
  // delegate can. This one logs a warning and writes nothing.
  virtual void TakeScreenShot(const std::string& path);
  // Appended to the callbacks run by OnFrameGroupUpdated, in order.
  virtual void AddProgressCallback(const ProgressCallback& callback);
  // Re-applies the project's stored view values; nothing here.
  virtual void ApplyViewValues();

  // Stores the time of `current` (0 for an empty group) and runs the
  // progress callbacks when the interval has passed. `previous` is not read.
  void OnFrameGroupUpdated(zetrender::SequenceSource* source, const std::shared_ptr<kor::VideoSampleGroup>& previous,
                           const std::shared_ptr<kor::VideoSampleGroup>& current) override;

  // Milliseconds, truncated toward zero, of the group most recently reported.
  int64_t GetCurrentFrameTime() const { return currentFrameTimeMs_.load(); }

  // The steady clock in 100 ns ticks.
  static int64_t SteadyTicks();

 private:
  std::vector<ProgressCallback> progressCallbacks_;
  TickSource ticks_;
  int64_t lastCallbackTicks_ = 0;
  // Written by the render thread; the preview's play-state change reads it
  // on the GUI thread.
  std::atomic<int64_t> currentFrameTimeMs_{0};
};

}  // namespace atelier

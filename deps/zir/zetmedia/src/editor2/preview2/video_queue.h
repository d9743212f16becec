#pragma once

// The video presentation stage of a prepared previewer, and the clock that
// video and audio share. Pushed groups are shown by the queue's own thread
// through the render callback once the clock reaches them (at most 5 ms of
// media time early); at most two groups are in flight.
//
// Clock states: 1 (the previewer's) waits for each group and sets the clock
// back to a group shown more than 10 ms late; 2 shows each group as soon as
// the clock runs and sets the clock to it; 0 waits and never corrects.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "av_toolbox/video_sample_group.h"
#include "editor2/preview2/play_clock.h"

namespace knife {
class DispatchQueue;
}

namespace kor {

// Media time of the group's first sample, 0.0 for an empty group.
double GroupTimestamp(const VideoSampleGroup& group);

class VideoQueue : public PlayClock {
 public:
  using RenderCallback = std::function<void(const std::shared_ptr<VideoSampleGroup>&)>;

  struct RenderedInfo {
    double mediaTimeMs = -1.0;
    std::string name;
    int clipIndex = 0;
    double srcTimeMs = 0.0;
    double repeatOffsetMs = 0.0;
    double mappedSrcTimeMs = 0.0;
  };

  // The clock runs from construction, at `startMediaTimeMs`.
  VideoQueue(RenderCallback render, double startMediaTimeMs, double rate, int clockState);
  ~VideoQueue() override;

  // Blocks while two groups are in flight. Groups of a seek or a prepare
  // pass showWhileFlushing = true: they survive a flush.
  void QueueSampleGroup(const std::shared_ptr<VideoSampleGroup>& group, bool showWhileFlushing);
  void WaitRenderFinish();
  void Stop();
  void BeginFlush();
  void EndFlush();
  // Drains the queue, re-enables it and resets the clock.
  void Clear();
  RenderedInfo GetLastRendered();
  // A group has been shown since construction or the last Clear.
  bool IsRenderStarted() const { return firstShown_; }
  // No presentation task is pending.
  bool IsRenderTaskEmpty();

 private:
  // Real-time wait that Stop and BeginFlush end early; false when stopped.
  bool WaitFor(double realMs);
  void Present(const std::shared_ptr<VideoSampleGroup>& group, bool showWhileFlushing);
  void RenderSample(const std::shared_ptr<VideoSampleGroup>& group);
  bool IsFlushing();

  RenderCallback render_;
  std::unique_ptr<knife::DispatchQueue> dispatch_;
  std::mutex controlMutex_;
  std::condition_variable controlCond_;
  bool stopped_ = false;
  bool flushing_ = false;
  std::atomic<bool> firstShown_{false};
  std::mutex infoMutex_;
  RenderedInfo lastRendered_;
  std::optional<double> nextDue_;
};

}  // namespace kor

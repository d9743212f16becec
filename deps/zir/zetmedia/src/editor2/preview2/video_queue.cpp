/*
 * Turns pushed sample groups into tasks on a dispatch queue; Present runs there, waits on the
 * clock and hands the group to RenderSample. Control calls reach a waiting task through stopped_
 * and flushing_, both kept under controlMutex_ and signalled by controlCond_. A stop makes a
 * waiting task return without rendering, while a flush cuts its wait short. nextDue_ has no lock:
 * Present uses it on the queue's thread, and Clear touches it after draining the queue.
 */
#include "editor2/preview2/video_queue.h"

#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "av_toolbox/video_sample_group.h"
#include "editor2/preview2/cost_timer.h"
#include "editor2/preview2/private/sample_fields.h"
#include "jobweaver/DispatchQueue.h"
#include "llog/llog.h"

namespace kor {

using preview_fields::FrameIntervalMs;
using preview_fields::MappedSrcTimeMs;
using preview_fields::RepeatOffsetMs;
using preview_fields::SampleTimeMs;

namespace {

std::shared_ptr<MediaSampleMeta> FirstMeta(const VideoSampleGroup& group) {
  const auto samples = group.GetSamples();
  if (samples.empty() || !samples.front()) return nullptr;
  return samples.front()->GetMeta();
}

}  // namespace

double GroupTimestamp(const VideoSampleGroup& group) { return group.GetTimestamp(); }

VideoQueue::VideoQueue(RenderCallback render, double startMediaTimeMs, double rate, int clockState)
    : render_(std::move(render)), dispatch_(std::make_unique<knife::DispatchQueue>(2)) {
  CHECK(render_ != nullptr);
  SetRate(rate);
  SetState(clockState);
  Start(startMediaTimeMs);
}

// Stop comes first so that waiting tasks give up instead of running out their waits. dispatch_ is
// declared before the mutexes and would otherwise be destroyed after them; the reset ends it while
// they still exist.
VideoQueue::~VideoQueue() {
  Stop();
  WaitRenderFinish();
  dispatch_.reset();
}

void VideoQueue::QueueSampleGroup(const std::shared_ptr<VideoSampleGroup>& group, bool showWhileFlushing) {
  {
    std::lock_guard<std::mutex> lock(controlMutex_);
    if (stopped_) return;
  }
  // Called without controlMutex_: Dispatch can block on a full queue, and the tasks that would
  // make room need that mutex.
  dispatch_->Dispatch([this, group, showWhileFlushing] { Present(group, showWhileFlushing); });
}

void VideoQueue::WaitRenderFinish() { dispatch_->WaitUntilEmpty(); }

void VideoQueue::Stop() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  stopped_ = true;
  controlCond_.notify_all();
}

void VideoQueue::BeginFlush() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  flushing_ = true;
  controlCond_.notify_all();
}

void VideoQueue::EndFlush() {
  std::unique_lock<std::mutex> lock(controlMutex_);
  if (flushing_) {
    // flushing_ stays set while the queue drains, so pending tasks skip their waits; the mutex is
    // released because they take it in IsFlushing.
    lock.unlock();
    WaitRenderFinish();
    lock.lock();
  }
  flushing_ = false;
  controlCond_.notify_all();
}

void VideoQueue::Clear() {
  Stop();
  WaitRenderFinish();
  {
    std::lock_guard<std::mutex> lock(controlMutex_);
    stopped_ = false;
    flushing_ = false;
    controlCond_.notify_all();
  }
  firstShown_ = false;
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    lastRendered_ = RenderedInfo();
  }
  nextDue_.reset();
  Reset();
}

bool VideoQueue::IsRenderTaskEmpty() { return dispatch_->IsEmpty(); }

VideoQueue::RenderedInfo VideoQueue::GetLastRendered() {
  std::lock_guard<std::mutex> lock(infoMutex_);
  return lastRendered_;
}

bool VideoQueue::IsFlushing() {
  std::lock_guard<std::mutex> lock(controlMutex_);
  return flushing_;
}

bool VideoQueue::WaitFor(double realMs) {
  // A fixed deadline keeps early wake-ups from extending the wait. A flush gives true, as a
  // timeout does; a stop gives false.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(std::llround(realMs * 1000.0));
  std::unique_lock<std::mutex> lock(controlMutex_);
  if (stopped_) return false;
  while (!flushing_) {
    if (controlCond_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    if (stopped_) break;
  }
  return !stopped_;
}

void VideoQueue::Present(const std::shared_ptr<VideoSampleGroup>& group, bool showWhileFlushing) {
  if (!firstShown_) {
    firstShown_ = true;
    RenderSample(group);
    return;
  }
  const double ts = GroupTimestamp(*group);
  double due = ts;
  // In state 1 the due time follows the clock at the last presentation, not the timestamp: after a
  // group at 1000 with a 40 ms interval, the next is due at 1040 even if stamped 1033.
  if (nextDue_ && GetState() == 1) due = *nextDue_;

  bool flushing = false;
  bool correct = true;  // false: skip to the presentation step
  for (;;) {
    flushing = IsFlushing();
    if (!IsRunning() && !flushing) {
      if (!WaitFor(10)) return;
      continue;
    }
    if (GetState() == 2) {
      correct = !flushing;
      break;
    }
    if (flushing) {
      correct = false;
      break;
    }
    if (showWhileFlushing) break;
    const double now = GetTime();
    if (due - 5.0 > now) {
      const double d = due - 5.0 - now;
      if (d > 5000) {
        LOG(WARNING) << "VideoQueue queue sample, sample too early: " << d << "ms" << ", sample time: " << due
                     << "ms, media time: " << now << "ms";
      }
      // Media time becomes real time through the rate: due 1040, now 1000 and rate 2 wait 35 / 2 =
      // 17.5 ms. A clock paused meanwhile sends the group round the loop again.
      if (!WaitFor(d / GetRate())) return;
      if (IsRunning()) break;
      continue;
    }
    break;
  }

  if (correct) {
    const double now = GetTime();
    if (now > due + 100.0) {
      std::ostringstream out;
      out << std::fixed << "VideoQueue queue sample, sample too late: " << (now - due) << "ms"
          << ", sample time: " << due << "ms, media time: " << now << "ms";
      LOG(INFO) << out.str();
    }
    const int state = GetState();
    if (state == 1) {
      // Lateness is measured against the group's own timestamp: for 1000, a clock at 1015 goes
      // back to 1000 and one at 1008 stays.
      if (now > ts + 10.0) SetTime(ts);
    } else if (state == 2) {
      SetTime(due);
    }
  }

  const auto meta = FirstMeta(*group);
  const double interval = meta ? FrameIntervalMs(*meta) : -1.0;
  // An interval of -1 means unknown; the next group then falls back to its own timestamp.
  if (std::fabs(interval - (-1.0)) <= 1e-6) {
    nextDue_.reset();
  } else {
    nextDue_ = GetTime() + interval;
  }
  // The flag is read again because a flush may have begun after the loop above.
  if (!IsFlushing() || showWhileFlushing) RenderSample(group);
}

void VideoQueue::RenderSample(const std::shared_ptr<VideoSampleGroup>& group) {
  CostTimer timer([&group](int64_t ms) {
    if (ms > 100) {
      LOG(WARNING) << "render video sample group cost too much time: " << ms << "ms"
                   << ", sample desc: " << zetrender::FormatSampleGroup(group);
    }
  });
  render_(group);
  RenderedInfo info;
  info.mediaTimeMs = GroupTimestamp(*group);
  if (const auto meta = FirstMeta(*group)) {
    info.name = meta->name;
    info.clipIndex = meta->clipIndex;
    info.srcTimeMs = meta->srcTimeMs;
    info.repeatOffsetMs = RepeatOffsetMs(*meta);
    info.mappedSrcTimeMs = MappedSrcTimeMs(*meta);
  }
  std::lock_guard<std::mutex> lock(infoMutex_);
  lastRendered_ = info;
}

}  // namespace kor

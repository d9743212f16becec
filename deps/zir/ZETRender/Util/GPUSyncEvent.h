#pragma once

// The event through which the thread that draws from a texture frame tells
// the thread that uploads into it that the frame has been consumed.
//
// Signal (drawing side) sets the event and, when a GL context is current,
// places a fence after the commands that sampled the frame. ConsumeSignal
// (uploading side) waits for both, so a frame is not overwritten while the
// GPU still reads it.

#include <condition_variable>
#include <mutex>
#include <thread>

typedef struct __GLsync* GLsync;

namespace zetrender {

class GPUSyncEvent {
 public:
  explicit GPUSyncEvent(bool initiallySignalled);
  ~GPUSyncEvent();
  GPUSyncEvent(const GPUSyncEvent&) = delete;
  GPUSyncEvent& operator=(const GPUSyncEvent&) = delete;

  // Records the first signalling thread, sets the event, wakes all waiters;
  // with a current GL context also places and flushes a fence.
  void Signal();
  // Sets the event and wakes all waiters (no thread recorded, no fence).
  void Set();
  void Reset();
  // Waits at most timeoutMs (negative: without limit, 0: one poll) for the
  // event and then for its fence; clears the event. False on time-out.
  bool ConsumeSignal(int timeoutMs);
  bool IsSignalThread() const;
  // Waits at most timeoutMs (negative: without limit, 0: one poll) for the
  // event and clears it; false (and a verbose line) on time-out.
  bool Wait(int timeoutMs);

 private:
  // Waits under `lock` until signalled or the deadline; true when signalled.
  bool WaitSignalled(std::unique_lock<std::mutex>& lock, int timeoutMs,
                     std::chrono::steady_clock::time_point deadline);

  std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_;
  std::thread::id signalThreadId_;
  GLsync fence_ = nullptr;
};

}  // namespace zetrender

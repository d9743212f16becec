#pragma once

// The completion of work that fills a sample's picture on another thread
// (a stitch running behind the render thread): the sample goes on at once,
// and whatever reads its pixels waits for the fence first.
//
//   auto fence = std::make_shared<kor::SampleFence>();
//   sample->SetFence(fence);
//   worker.Post([=] { ...write the planes...; fence->Signal(ok ? nullptr : error); });
//   ...
//   if (auto failed = sample->WaitReady()) return failed;   // the reader
//
// The work writes nothing but the picture's planes; the sample's other
// fields (pts, props, meta) stay the holder's.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "av_toolbox/error.h"

namespace kor {

class SampleFence {
 public:
  SampleFence() = default;
  SampleFence(const SampleFence&) = delete;
  SampleFence& operator=(const SampleFence&) = delete;

  // The work is over: `failed` empty when the picture is complete. Only the
  // first call counts.
  void Signal(std::shared_ptr<Error> failed = nullptr);
  // Blocks until Signal; the work's failure, empty on success.
  std::shared_ptr<Error> Wait() const;
  bool IsSignalled() const;

  // For tests: called on a thread about to block in Wait (the fence not
  // yet signalled), before it blocks. Empty: none.
  static void SetWaitObserverForTesting(std::function<void(const SampleFence&)> observer);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable signalled_;
  bool done_ = false;
  std::shared_ptr<Error> failed_;
};

}  // namespace kor

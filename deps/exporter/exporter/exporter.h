#pragma once

// The exporter face the application sees: start, cancel, release, the
// progress and one end state through callbacks, and a size estimate.
//
//   exporter->SetStateCallback([](Exporter::State s, int code, const std::shared_ptr<Error>& e) { ... });
//   exporter->Start();
//   ... exporter->GetProgress() ... exporter->Cancel();
//   // exactly one end state arrives on the exporter's own thread
//   exporter->Release();

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "av_toolbox/error.h"
#include "eventloop/event.h"

namespace kor {

// An error slot written by one worker thread and read by the event thread.
class ErrorSlot {
 public:
  std::shared_ptr<Error> Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  void Set(std::shared_ptr<Error> error) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::move(error);
  }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Error> error_;
};

class Exporter : public EventHandler, public std::enable_shared_from_this<Exporter> {
 public:
  enum State : int {
    kStateError = 0,     // code 1 when the writer failed to start, else 0
    kStateCanceled = 1,
    kStateComplete = 2,  // the output file is finished (and in place)
  };
  using StateCallback = std::function<void(State, int code, const std::shared_ptr<Error>&)>;
  using ProgressCallback = std::function<void(double)>;

  static constexpr int kAudioBitrate = 128000;

  ~Exporter() override = default;

  virtual void Start() = 0;
  virtual void Cancel() = 0;
  virtual void Release() = 0;
  virtual double GetProgress() { return progress_.load(); }
  virtual int64_t GetEstimatedFileSize() = 0;

  // Set before Start.
  void SetStateCallback(StateCallback callback) { stateCallback_ = std::move(callback); }
  void SetProgressCallback(ProgressCallback callback) { progressCallback_ = std::move(callback); }

 protected:
  // Stores min(p, 1.0) and reports it when a progress callback is set.
  void SetProgress(double p);
  void NotifyState(State state, const std::shared_ptr<Error>& error);
  void NotifyStateWithCode(State state, int code, const std::shared_ptr<Error>& error);

 private:
  std::atomic<double> progress_{0.0};
  StateCallback stateCallback_;
  ProgressCallback progressCallback_;
};

// Bytes of an export of `durationMs`: audio (D x audio rate) / 8000 plus
// video trunc((D x video rate) / 8000 x 1.1), in 64-bit integers.
int64_t EstimatedExportSize(int64_t durationMs, int64_t videoBitrate, int64_t audioBitrate = Exporter::kAudioBitrate);

}  // namespace kor

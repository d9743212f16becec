#pragma once

// The media clock of a prepared previewer: the steady clock turned into
// media milliseconds at a play rate, with start, pause, resume and
// re-basing. Kept in integer nanoseconds, read with microsecond resolution.

#include <cstdint>
#include <functional>
#include <mutex>

namespace kor {

class PlayClock {
 public:
  // Steady-clock nanoseconds; replaceable for tests.
  using NowFunction = std::function<int64_t()>;
  static int64_t SteadyNowNs();

  explicit PlayClock(NowFunction now = nullptr);
  virtual ~PlayClock() = default;

  virtual double GetTime();
  // Re-bases a started clock at `ms` (a paused one stays frozen there).
  virtual void SetTime(double ms);
  // Back to not started; rate and state stay.
  virtual void Reset();
  // Media time stays continuous. A rate <= 0 or not finite is refused.
  virtual void SetRate(double rate);
  virtual double GetRate();
  virtual void Pause();
  // Starts at `ms`, or resumes a paused clock (the argument is then ignored).
  virtual void Start(double ms);
  virtual int GetState();
  virtual void SetState(const int& state);
  bool IsRunning();

 protected:
  double GetTimeLocked();
  void SetTimeLocked(double ms);

  std::mutex clockMutex_;

 private:
  NowFunction now_;
  double rate_ = 1.0;
  int state_ = 0;
  bool started_ = false;
  bool paused_ = false;
  int64_t startStamp_ = 0;
  int64_t pauseStamp_ = 0;
  int64_t base_ = 0;  // ns of media time at startStamp_, whole microseconds
  int64_t pausedTotal_ = 0;
};

}  // namespace kor

#pragma once

// The time-stretch factors of a video's frame rate: how much longer than
// recorded its slow-motion (and time-shift) sections play.
//
//   std::unique_ptr<FrameRate> rule = std::make_unique<TempofluxFrameRate>(fps);
//   const double preview_fps = rule->GetPlaybackFrameRate();

class FrameRate {
 public:
  explicit FrameRate(double frame_rate) : frame_rate_(frame_rate) {}
  virtual ~FrameRate() = default;
  virtual double GetPlaybackScale() const = 0;
  virtual double GetSlowMotionFactor() const = 0;
  // Frame rate / playback scale.
  double GetPlaybackFrameRate() const { return frame_rate_ / GetPlaybackScale(); }
  double frame_rate() const { return frame_rate_; }

  // 1 up to 90 fps, 8 within 1 of 200 fps, else 4.
  static double SlowMotionFactorOf(double frame_rate);
  // 0.25 up to 100 fps, 0.0625 within 1 of 200 fps, else 0.125.
  static double TimeShiftScaleOf(double frame_rate);

 private:
  double frame_rate_;
};

class NormalFrameRate : public FrameRate {
 public:
  using FrameRate::FrameRate;
  double GetPlaybackScale() const override { return SlowMotionFactorOf(frame_rate()); }
  double GetSlowMotionFactor() const override { return GetPlaybackScale(); }
};

class TempofluxFrameRate : public FrameRate {
 public:
  using FrameRate::FrameRate;
  double GetPlaybackScale() const override { return TimeShiftScaleOf(frame_rate()) * SlowMotionFactorOf(frame_rate()); }
  double GetSlowMotionFactor() const override { return SlowMotionFactorOf(frame_rate()); }
};

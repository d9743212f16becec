/*
 * Counts the units of a clip and turns the count into timestamps, in ms for the clip's local time
 * and in time base ticks for the output line. InitNextVideo and InitNextAudio work out a step in
 * ticks and hand it to BeginNextClip, which closes the clip before; NextPts then advances and
 * OutputPts reads what it left. PtsManager keeps a separate count that nothing here restarts.
 */
#include "util/time_managers.h"

#include <cmath>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "llog/llog.h"

namespace kor {

namespace {
constexpr AVRational kMs{1, 1000};
}

int64_t ClipTimeCounter::NextPts() {
  // Multiplying the count, not summing truncated steps, keeps the error under one tick: step
  // 1601.6 gives 0, 1601, 3203, where a sum would give 3202.
  lastPts = static_cast<int64_t>(std::trunc(static_cast<double>(count) * step));
  lastTime = av_rescale_q(lastPts, timeBase, kMs);
  ++count;
  return lastTime;
}

int64_t ClipTimeCounter::OutputPts() const { return av_rescale_q(startTime, kMs, timeBase) + lastPts; }

int64_t ClipTimeCounter::FrameDuration() const {
  return av_rescale_q(static_cast<int64_t>(std::trunc(step)), timeBase, kMs);
}

void ClipTimeCounter::Reset() {
  startTime = 0;
  lastTime = 0;
  lastPts = 0;
  count = 0;
}

void ClipTimeCounter::BeginNextClip(AVRational newTimeBase, double newStep) {
  // The ending clip's length needs its own count, step and timeBase, so it is taken before they
  // change: 30 units of 1001 at 1/30000 make 30030 ticks, or 1001 ms.
  const int64_t p = static_cast<int64_t>(std::trunc(static_cast<double>(count) * step));
  const int64_t length = av_rescale_q(p, timeBase, kMs);
  timeBase = newTimeBase;
  step = newStep;
  startTime += length;
  count = 0;
  lastPts = 0;
  lastTime = 0;
}

void VideoTimeManager::InitNextVideo(const AVRational& givenRate, const AVRational& base) {
  AVRational rate = givenRate;
  if (rate.num <= 0 || rate.den <= 0) {
    LOG(INFO) << "video frame rate " << rate.num << "/" << rate.den << " is not usable, taken as 30/1 ~~~~";
    rate = AVRational{30, 1};
  }
  frameRate = rate;
  // Left to right in double: (den / num) x rate.den / rate.num.
  const double newStep =
      static_cast<double>(base.den) / base.num * rate.den / rate.num;
  BeginNextClip(base, newStep);
  LOG(INFO) << "init next video frame rate:" << rate.num / rate.den
            << " start time:" << startTime;
}

void AudioTimeManager::InitNextAudio(int32_t size, int32_t rate, const AVRational& base) {
  frameSize = size == 0 ? 1024 : size;
  sampleRate = rate > 0 ? rate : 48000;
  if (rate <= 0) LOG(INFO) << "audio sample rate " << rate << " is not usable, taken as 48000 ~~~~";
  // In double: in integers 1024 / 48000 would be 0.
  const double newStep = static_cast<double>(frameSize) / sampleRate * base.den / base.num;
  BeginNextClip(base, newStep);
  LOG(INFO) << "init next audio rate:" << sampleRate << " start time:" << startTime;
}

// The result is in ticks of timeBase, unlike ClipTimeCounter::NextPts, which returns ms.
int64_t PtsManager::NextPts() {
  lastPts = static_cast<int64_t>(step) * count;
  ++count;
  lastTime.store(av_rescale_q(lastPts, timeBase, kMs), std::memory_order_relaxed);
  return lastPts;
}

int64_t PtsManager::FrameDuration() const { return av_rescale_q(step, timeBase, kMs); }

}  // namespace kor

/*
 * Turns source times in milliseconds into output timestamps that are consecutive multiples of one
 * whole frame duration. The video and audio classes look up the range covering a source time,
 * compare the output owed since that range was entered with the output already handed out, and
 * then drop, pass or multiply the unit. Counters, range anchors and the current range carry over
 * from one call to the next, so units have to arrive in playing order and the time base and rate
 * have to be set first. The 25 to 30 class uses no ranges and gives a second grid point at a fixed
 * input interval.
 */
#include "util/pts_rebuild.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "llog/llog.h"

namespace kor {

namespace {

constexpr AVRational kMs{1, 1000};

// (den / num) in integers, then / fps in float, truncated.
int32_t GridFrameDuration(AVRational timeBase, float fps) {
  // Written as !(fps > 0) so that NaN is refused as well as zero and negative rates. A duration of
  // 0 puts every timestamp at 0.
  if (timeBase.num <= 0 || timeBase.den <= 0 || !(fps > 0)) return 0;
  // The quotient den / num is formed in integers before the float division: 1/30000 at 30 fps
  // gives 1000, and at 29.97 fps 1001.001 is cut to 1001.
  return static_cast<int32_t>(static_cast<float>(timeBase.den / timeBase.num) / fps);
}

}  // namespace

// ---- video -------------------------------------------------------------------

void VideoPtsRebuild::SetFps(float fps) {
  fps_ = fps;
  UpdateFrameDuration();
}

void VideoPtsRebuild::SetTimeBase(AVRational timeBase) {
  timeBase_ = timeBase;
  UpdateFrameDuration();
}

void VideoPtsRebuild::UpdateFrameDuration() { frameDuration_ = GridFrameDuration(timeBase_, fps_); }

void VideoPtsRebuild::AddRange(float rate, int64_t start, int64_t end, double repeatFps) {
  // The id is the list position, which keeps ids unique; RebuildPtsTime compares it with
  // current_.id to notice that a new range begins.
  ranges_.push_back(TimeScaleRange{static_cast<int32_t>(ranges_.size()), rate, start, end, repeatFps});
}

// The timestamp is a product of the running count, not a sum, so a new frame duration also
// rescales the frames already counted: after ten frames of 1000, a change to 500 would give 5000
// next, behind the last 9000.
int64_t VideoPtsRebuild::NextPts() {
  // In 64 bits: a 32-bit product ends after 19.9 hours at 1/30000.
  lastPts_ = count_ * frameDuration_;
  ++count_;
  return lastPts_;
}

int64_t VideoPtsRebuild::GetLastPtsMs() const { return av_rescale_q(lastPts_, timeBase_, kMs); }

std::shared_ptr<RebuildTime> VideoPtsRebuild::RebuildPtsTime(int64_t inputMs) {
  const TimeScaleRange* range = nullptr;
  for (size_t i = 0; i < ranges_.size(); ++i) {
    const auto& r = ranges_[i];
    if (r.start > inputMs || inputMs > r.end) continue;
    // At a shared boundary the later range wins.
    if (inputMs == r.end && i + 1 < ranges_.size() && ranges_[i + 1].start == inputMs) continue;
    range = &r;
    break;
  }
  if (!range) return nullptr;

  auto result = std::make_shared<RebuildTime>();
  // Grid frames per source frame. Rate 1.0 with a frame-rate scale of 2 gives 0.5, so half of the
  // source frames are dropped although the speed is unchanged.
  const double scale = static_cast<double>(range->rate) / fpsScale_;
  result->scale = static_cast<float>(scale);
  result->rate = range->rate;
  result->repeatFps = range->repeatFps;
  auto toMs = [&](int64_t pts) { return av_rescale_q(pts, timeBase_, kMs); };

  if (range->repeatFps > 0) {
    // The accumulator measures output within one range only, so it restarts when another range is
    // entered.
    if (range->id != current_.id) {
      current_ = *range;
      repeatAccumulator_ = 0;
      if (log_) LOG(INFO) << "videopts range:" << range->id << " videopts rate :" << range->rate;
    }
    // Output length of the range in ms: 200 ms at rate 2.5 allows 500.
    const auto limit = static_cast<int64_t>(static_cast<float>(range->end - range->start) * range->rate);
    if (range->rate > 0) {
      int iterations = 0;
      // Gives the rate rounded up, as long as the range's length has room. At 2.5 each frame gets
      // three; five frames fill 15 x 1000 units, exactly 500 ms, and a sixteenth would end at 533
      // and stops the loop.
      do {
        if (toMs(repeatAccumulator_ + frameDuration_) > limit) break;
        result->pts.push_back(NextPts());
        repeatAccumulator_ += frameDuration_;
        ++iterations;
      } while (range->rate > static_cast<float>(iterations));
    }
    if (result->pts.empty()) result->pts.push_back(NextPts());  // a repeating range never drops
    if (log_) {
      LOG(INFO) << "videopts repeatFps:" << result->pts.size() << "  " << inputMs << " -> "
                << toMs(result->pts.front()) << " , " << toMs(result->pts.back());
    }
    return result;
  }

  // The first frame of a range gets one timestamp whatever the rate, and both anchors are set
  // here. Later frames are measured from them, so rounding left over from the previous range is
  // not carried on.
  if (range->id != current_.id) {
    const int64_t pts = NextPts();
    rangeStartOutputMs_ = toMs(pts);
    rangeStartInputMs_ = inputMs;
    current_ = *range;
    result->pts.push_back(pts);
    if (log_) {
      LOG(INFO) << "videopts range:" << range->id << " videopts rate :" << range->rate << " videopts change:" << inputMs
                << "->" << rangeStartOutputMs_;
    }
    return result;
  }
  if (scale == 1.0) {
    result->pts.push_back(NextPts());
    if (log_) LOG(INFO) << "videopts change:" << inputMs << "->" << toMs(lastPts_);
    return result;
  }
  const int64_t cur = toMs(lastPts_);
  // Frames owed: stretched source time since the anchor minus output time since the anchor, in
  // frames. The plain rate is used, not scale, because inputMs is already real time. The 0.3
  // absorbs millisecond rounding: at rate 0.5 and 30 fps, 33 ms gives 0.795, so 0, and 66 ms gives
  // 1.29, so 1.
  const int n = static_cast<int>(
      fps_ * (range->rate * static_cast<double>(inputMs - rangeStartInputMs_) - static_cast<double>(cur - rangeStartOutputMs_)) /
          1000.0 +
      0.3);
  if (scale > 1.0) {
    for (int i = 0; i < std::max(n, 1); ++i) result->pts.push_back(NextPts());
    if (log_) {
      LOG(INFO) << "videopts insert:" << result->pts.size() << "  " << inputMs << " -> " << toMs(result->pts.front())
                << " , " << toMs(result->pts.back());
    }
    return result;
  }
  // A dropped frame returns an empty list, not null, and leaves lastPts_ alone, so the time it
  // covered counts towards the next frame.
  if (n < 1) {
    if (log_) LOG(INFO) << "videopts discard:" << inputMs;
    return result;
  }
  result->pts.push_back(NextPts());
  if (log_) LOG(INFO) << "videopts speed:" << inputMs << "->" << toMs(lastPts_);
  return result;
}

// ---- audio -------------------------------------------------------------------

void AudioPtsRebuild::SetAudioParams(int samplesPerFrame, int sampleRate) {
  if (samplesPerFrame > 0) samplesPerFrame_ = samplesPerFrame;
  if (sampleRate > 0) sampleRate_ = sampleRate;
  UpdateFrameDuration();
}

void AudioPtsRebuild::SetTimeBase(AVRational timeBase) {
  timeBase_ = timeBase;
  UpdateFrameDuration();
}

void AudioPtsRebuild::UpdateFrameDuration() {
  frameDurationMs_ = samplesPerFrame_ * 1000.0 / sampleRate_;
  // Truncated to whole units while frameDurationMs_ keeps its fraction: 1024 samples at 44100 in
  // 1/48000 are 1114.56, stored as 1114.
  frameDuration_ = timeBase_.num > 0
                       ? static_cast<int32_t>(static_cast<double>(samplesPerFrame_) / sampleRate_ * timeBase_.den /
                                              timeBase_.num)
                       : 0;
}

void AudioPtsRebuild::AddRange(float rate, int64_t start, int64_t end) {
  ranges_.push_back(TimeScaleRange{static_cast<int32_t>(ranges_.size()), rate, start, end, 0});
}

int64_t AudioPtsRebuild::NextPts() {
  // In 64 bits: a 32-bit product ends after 12.4 hours at 1/48000.
  lastPts_ = count_ * frameDuration_;
  ++count_;
  return lastPts_;
}

std::shared_ptr<RebuildTime> AudioPtsRebuild::RebuildPtsTime(int64_t inputMs) {
  auto toMs = [&](int64_t pts) { return av_rescale_q(pts, timeBase_, kMs); };
  for (const auto& range : ranges_) {
    // On a shared boundary the range added first takes the unit, unlike in the video lookup.
    if (range.start > inputMs || inputMs > range.end) continue;
    auto result = std::make_shared<RebuildTime>();
    result->scale = range.rate;
    result->rate = range.rate;
    result->repeatFps = range.repeatFps;
    // current_ starts with id 0, the same as the first range, so the count is needed to recognise
    // the very first unit as an entry.
    if (count_ == 0 || range.id != current_.id) {
      const int64_t pts = NextPts();
      rangeStartOutputMs_ = toMs(pts);
      rangeStartInputMs_ = inputMs;
      current_ = range;
      result->pts.push_back(pts);
      if (log_) {
        LOG(INFO) << "audiopts range:" << range.id << " audiopts rate :" << range.rate << " audiopts change:" << inputMs
                  << "->" << rangeStartOutputMs_;
      }
      return result;
    }
    if (range.rate == 1.0f) {
      result->pts.push_back(NextPts());
      if (log_) LOG(INFO) << "audiopts change:" << inputMs << "->" << toMs(lastPts_);
      return result;
    }
    const int64_t cur = toMs(lastPts_);
    const int n = static_cast<int>(
        (static_cast<double>(inputMs - rangeStartInputMs_) * range.rate - static_cast<double>(cur - rangeStartOutputMs_)) /
            frameDurationMs_ +
        0.3);
    if (range.rate > 1.0f) {
      for (int i = 0; i < std::max(n, 1); ++i) result->pts.push_back(NextPts());
      if (log_) {
        LOG(INFO) << "audiopts insert:" << result->pts.size() << "  " << inputMs << " -> " << toMs(result->pts.front())
                  << " , " << toMs(result->pts.back());
      }
      return result;
    }
    if (n >= 1) {
      result->pts.push_back(NextPts());
      if (log_) LOG(INFO) << "audiopts speed:" << inputMs << "->" << toMs(lastPts_);
      return result;
    }
    // The loop goes on after a discard, so a later range that also covers this time can still take
    // the unit.
    if (log_) LOG(INFO) << "audiopts discard:" << inputMs;
  }
  return nullptr;
}

// ---- 25 to 30 ----------------------------------------------------------------

void Fps25To30::SetFps(float fps) {
  fps_ = fps;
  UpdateFrameDuration();
}

void Fps25To30::SetTimeBase(AVRational timeBase) {
  timeBase_ = timeBase;
  UpdateFrameDuration();
}

void Fps25To30::UpdateFrameDuration() { frameDuration_ = GridFrameDuration(timeBase_, fps_); }

bool Fps25To30::NextPtsPair(int64_t, int64_t& pts, int64_t& extraPts) {
  pts = NextPts();
  ++inputCount_;
  // The interval test comes first and keeps a zero interval out of the modulo; such a lift doubles
  // nothing. extraPts is untouched when false is returned.
  if (interval_ <= 0 || inputCount_ % interval_ != 0) return false;
  extraPts = NextPts();
  return true;
}

int64_t Fps25To30::NextPts() {
  lastPts_ = outputCount_ * frameDuration_;
  ++outputCount_;
  return lastPts_;
}

int64_t Fps25To30::GetLastPtsMs() const { return av_rescale_q(lastPts_, timeBase_, kMs); }

// Keeping inputCount_ preserves the doubling rhythm: with interval 5 and a reset after three
// frames, the second frame after it is the doubled one.
void Fps25To30::Reset() {
  outputCount_ = 0;
  lastPts_ = 0;
}

}  // namespace kor

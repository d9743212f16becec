/*
 * Places file, gap and image clips on a track's media time line and converts between media time
 * and source time, in milliseconds. Build must come first: it stores the placement and, for a file
 * clip, turns the configured time scales into scales_, a gapless list of segments stretched at
 * both ends for the cutscenes. Both mapping directions and the frame-repeat helpers walk that
 * list. Mapping to the source gives a raw time, which may lie outside the file, and a clamped one;
 * SeekToMediaTime keeps the pair for later reading. Input that Build rejects clears valid, and the
 * mappings then return false.
 */
#include "editor2/preview2/clip.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "llog/llog.h"

namespace kor {
namespace {

bool FloatEqual(double a, double b) { return std::fabs(a - b) <= 1e-6; }

// Fixed notation with 6 decimals: 1234567.5 prints as 1234567.500000, not as 1.23457e+06.
std::ostringstream FixedStream() {
  std::ostringstream out;
  out << std::fixed << std::setprecision(6);
  return out;
}

}  // namespace

void Clip::Place(const std::string& trackName, int clipIndex, const std::string& configName) {
  name = trackName;
  index = clipIndex;
  if (!configName.empty()) label = configName;
}

std::string Clip::GetDescription() const {
  if (!label.empty()) return label;
  return name + "[" + std::to_string(index) + "][" + ClipTypeName(GetType()) + "]";
}

std::string Clip::DumpDesc() const {
  auto out = FixedStream();
  out << GetDescription() << "{media: " << mediaStart << "~" << GetPlacementEnd() << "}";
  return out.str();
}

// ---------------------------------------------------------------- FileClip

FileClip::FileClip(const std::shared_ptr<FileClipConfig>& config)
    : uriCount(static_cast<int>(config->uris.size())), config_(*config) {}

FileClip::FileClip(const std::vector<std::string>& uris, double srcStart, double srcEnd, double totalSrcDuration,
                   AVType type, const std::vector<TimeScale>& timeScales, double endCutscenesDuration,
                   double minScale, double volume, double afadeIn, double afadeOut, bool loop, double loopStartOffset,
                   double muteBelowScale, bool needAudio)
    : config_(type) {
  config_.uris = uris;
  config_.srcStartTimeMs = srcStart;
  config_.srcEndTimeMs = srcEnd;
  config_.totalSrcDurationMs = totalSrcDuration;
  config_.timeScales = timeScales;
  config_.endCutscenesDurationMs = endCutscenesDuration;
  config_.minScale = minScale;
  config_.volume = volume;
  config_.afadeInMs = afadeIn;
  config_.afadeOutMs = afadeOut;
  config_.loop = loop;
  config_.loopStartOffsetMs = loopStartOffset;
  config_.muteBelowScale = muteBelowScale;
  config_.needAudio = needAudio;
  uriCount = static_cast<int>(uris.size());
}

FileClip::FileClip(const std::string& uri, double srcStart, double srcEnd, double totalSrcDuration, AVType type,
                   const std::vector<TimeScale>& timeScales, double endCutscenesDuration, double minScale,
                   double volume, double afadeIn, double afadeOut, bool loop, double loopStartOffset,
                   double muteBelowScale, bool needAudio)
    : FileClip(std::vector<std::string>{uri}, srcStart, srcEnd, totalSrcDuration, type, timeScales,
               endCutscenesDuration, minScale, volume, afadeIn, afadeOut, loop, loopStartOffset, muteBelowScale,
               needAudio) {}

std::shared_ptr<ClipConfig> FileClip::GetConfig() const { return std::make_shared<FileClipConfig>(config_); }

// Appends to scales_, so it expects a clip that has not been built. A scale is media time per
// source time: a source of 0~10000 with 2000~4000 at 2 becomes 0~2000 at 1, 2000~4000 at 2 and
// 4000~10000 at 1, and lasts 2000 + 4000 + 6000 = 12000 ms.
void FileClip::Build(const std::string& trackName, int clipIndex, double M, double S, double E) {
  Place(trackName, clipIndex, config_.name);
  const double srcStart = config_.srcStartTimeMs;
  const double srcEnd = config_.srcEndTimeMs;

  // Segments must be ordered, inside the range, and every scale is divided
  // by somewhere: it must be a positive finite number.
  double prev = srcStart;
  // prev is the end of the segment before, so segments may touch but not overlap. Writing !(scale
  // > 0) also turns NaN away.
  for (const auto& s : config_.timeScales) {
    if (prev > s.scaleEndTimeMs || s.scaleEndTimeMs > srcEnd || s.scaleStartTimeMs < prev ||
        s.scaleStartTimeMs > s.scaleEndTimeMs || !(s.scale > 0) || !std::isfinite(s.scale)) {
      LOG(ERROR) << "time scales invalid";
      valid = false;
      return;
    }
    prev = s.scaleEndTimeMs;
  }

  prev = srcStart;
  for (const auto& s : config_.timeScales) {
    // Stretches that the config leaves out play at scale 1; without them the walks over scales_
    // would lose the time in between.
    if (prev < s.scaleStartTimeMs) scales_.push_back({prev, s.scaleStartTimeMs, 1.0, 30.0, false});
    scales_.push_back(s);
    prev = s.scaleEndTimeMs;
  }
  if (prev < srcEnd) scales_.push_back({prev, srcEnd, 1.0, 30.0, false});
  // Happens when no scales are given and the source range is empty or reversed; front() and back()
  // below need an element.
  if (scales_.empty()) {
    valid = false;
    return;
  }

  // Summed before the ends are stretched, so the original duration leaves out what the cutscenes
  // add.
  double O = 0;
  for (const auto& s : scales_) O += (s.scaleEndTimeMs - s.scaleStartTimeMs) * s.scale;

  if (S > 0) {
    TimeScale& first = scales_.front();
    if (first.scale <= 0) {
      LOG(ERROR) << "invalid timescale factor: " << first.scale;
      valid = false;
      return;
    }
    // Half of the start cutscene is taken from the source before the clip, converted by the
    // segment's scale: S = 400 at scale 2 moves the start back 100 source ms, which play for 200
    // ms.
    first.scaleStartTimeMs -= S * 0.5 / first.scale;
    // A start before 0 has no frames in the file; a repeat rate lets GetRepeatedSamplesMediaTime
    // fill that span with repeats.
    if (first.scaleStartTimeMs < 0 && first.repeatFps <= 0) {
      LOG(INFO) << "add repeat to fps 30 param for repeating start cutscens of clip: " << GetDescription();
      first.repeatFps = 30;
    }
  }
  if (E > 0) {
    TimeScale& last = scales_.back();
    if (last.scale <= 0) {
      LOG(ERROR) << "invalid timescale factor: " << last.scale;
      valid = false;
      return;
    }
    last.scaleEndTimeMs += E * 0.5 / last.scale;
    if (last.scaleEndTimeMs > config_.totalSrcDurationMs && last.repeatFps <= 0) {
      LOG(INFO) << "add repeat to fps 30 param for repeating end cutscens of clip: " << GetDescription();
      last.repeatFps = 30;
    }
  }

  srcExtendStart = scales_.front().scaleStartTimeMs;
  srcExtendEnd = scales_.back().scaleEndTimeMs;
  originMediaDuration = O;
  startCutscenesDuration = S;
  endCutscenesDuration = E;
  mediaStart = M;
  built = true;
}

// Walks the segments, adding up their media lengths until x falls inside one, then divides the
// rest by its scale. With 0~2000 at 1 and 2000~4000 at 2 placed at 0, x = 3000 gives 2000 + 1000 /
// 2 = 2500. Up to 100 ms outside the clip is rounded to the nearer end; farther out fails and
// leaves both outputs untouched. Either output pointer may be null.
bool FileClip::MapMediaTimeToSrcTime(double x, double* srcTime, double* rawSrcTime) const {
  if (!valid) return false;
  CHECK(!FloatEqual(mediaStart, -1.0));
  const double M = mediaStart;
  const double extendedEnd = GetExtendedEnd();
  double raw;
  if (x < M) {
    if (x < M - 100) {
      LOG(ERROR) << "FileClip: map media time " << x << " failed, clip media time range: " << M << "~" << extendedEnd;
      return false;
    }
    LOG(INFO) << "file clip: map media time to src time, round media time to file clip start time: " << x << " -> "
              << M;
    raw = srcExtendStart;
  } else if (x > extendedEnd) {
    if (x > extendedEnd + 100) {
      LOG(ERROR) << "FileClip: map media time " << x << " failed, clip media time range: " << M << "~" << extendedEnd;
      return false;
    }
    LOG(INFO) << "file clip: map media time to src time, round media time to file clip end time: " << x << " -> "
              << extendedEnd;
    raw = srcExtendEnd;
  } else {
    double d = M;
    // Stands if rounding leaves x a hair beyond the last summed end.
    double s = scales_.back().scaleEndTimeMs;
    for (const auto& seg : scales_) {
      const double f = d + (seg.scaleEndTimeMs - seg.scaleStartTimeMs) * seg.scale;
      if (x <= f) {
        s = seg.scaleStartTimeMs + (x - d) / seg.scale;
        break;
      }
      d = f;
    }
    raw = std::clamp(s, srcExtendStart, srcExtendEnd);
  }
  if (rawSrcTime) *rawSrcTime = raw;
  // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
  if (srcTime) *srcTime = std::clamp(raw, 0.0, std::max(0.0, config_.totalSrcDurationMs));
  return true;
}

// The reverse walk: with the same segments, 2500 gives 2000 + 500 * 2 = 3000. Times outside the
// segments are clamped to the clip's ends however far off they are, so false comes back only for
// an invalid clip.
bool FileClip::MapSrcTimeToMediaTime(double s, double* mediaTime) const {
  if (!valid) return false;
  const double M = mediaStart;
  const double extendedEnd = GetExtendedEnd();
  double result;
  if (s < srcExtendStart) {
    auto out = FixedStream();
    out << "FileClip: map src time to media time, src time: " << s << ", clip start time in src: " << srcExtendStart
        << ", clamp to use clip start src time to map, mapped to: " << M;
    LOG(INFO) << out.str();
    result = M;
  } else if (s > srcExtendEnd) {
    auto out = FixedStream();
    out << "FileClip: map src time to media time " << s << ", clip end time in src: " << srcExtendEnd
        << ", clamp to clip end src time to map, mapped to: " << extendedEnd;
    LOG(INFO) << out.str();
    result = extendedEnd;
  } else {
    double b = M;
    for (const auto& seg : scales_) {
      if (s <= seg.scaleEndTimeMs) {
        b += (s - seg.scaleStartTimeMs) * seg.scale;
        break;
      }
      b += (seg.scaleEndTimeMs - seg.scaleStartTimeMs) * seg.scale;
    }
    result = std::clamp(b, M, extendedEnd);
  }
  if (mediaTime) *mediaTime = result;
  return true;
}

// When the time maps, this stores where the next read begins, as clamped and raw source time; the
// clip's placement does not change.
void FileClip::SeekToMediaTime(double x) {
  double src = 0, raw = 0;
  if (MapMediaTimeToSrcTime(x, &src, &raw)) {
    readStart = std::make_pair(src, raw);
    return;
  }
  auto out = FixedStream();
  out << "can't seek to media time: " << x << ", out range: " << mediaStart << "~" << GetPlacementEnd();
  LOG(ERROR) << out.str();
  if (x < mediaStart) {
    readStart.reset();
  } else {
    const double h = GetSrcEndCutsceneStart();
    readStart = std::make_pair(h, std::clamp(h, 0.0, std::max(0.0, config_.totalSrcDurationMs)));
  }
}

std::pair<double, double> FileClip::GetSrcExtendStart() const {
  return {std::clamp(srcExtendStart, 0.0, std::max(0.0, config_.totalSrcDurationMs)), srcExtendStart};
}

std::pair<double, double> FileClip::GetSrcReadStart() const { return readStart ? *readStart : GetSrcExtendStart(); }

// With an end cutscene, the source time is found by mapping the placement end back through the
// segments, so their scales count. Otherwise, or if that mapping fails, it is the configured
// source end.
double FileClip::GetSrcEndCutsceneStart() const {
  if (endCutscenesDuration != 0) {
    double src = config_.srcEndTimeMs, raw = 0;
    if (MapMediaTimeToSrcTime(GetPlacementEnd(), &src, &raw)) return src;
    return config_.srcEndTimeMs;
  }
  return config_.srcEndTimeMs;
}

// Each part is a full copy, placement and segments included, with one uri. Only the first can keep
// audio, so the sound is not played once per uri. uriCount stays the total, and uriIndex is the
// position that GetUriDataSize expects, as the size list is copied whole.
std::vector<std::shared_ptr<FileClip>> FileClip::SplitByUri() const {
  std::vector<std::shared_ptr<FileClip>> parts;
  for (size_t i = 0; i < config_.uris.size(); ++i) {
    auto part = std::make_shared<FileClip>(*this);
    part->config_.uris = {config_.uris[i]};
    part->config_.needAudio = config_.needAudio && i == 0;
    part->uriIndex = static_cast<int>(i);
    parts.push_back(std::move(part));
  }
  return parts;
}

int64_t FileClip::GetUriDataSize(int i) const {
  if (i < 0 || i >= static_cast<int>(config_.uriDataSizes.size())) return 0;
  return config_.uriDataSizes[i];
}

// Segment ends are exclusive here, so a time on a border counts for the later segment.
bool FileClip::IsInScaledSegment(double srcTime) const {
  for (const auto& seg : scales_) {
    if (srcTime >= seg.scaleStartTimeMs && srcTime < seg.scaleEndTimeMs && std::fabs(seg.scale - 1.0) > 1e-6)
      return true;
  }
  return false;
}

// Splits the span at segment borders and scales each piece: 1000 ms from 1500, over 0~2000 at 1
// and 2000~4000 at 2, gives 500 + 500 * 2 = 1500. A span that leaves the extended range comes back
// unscaled.
double FileClip::MapSrcDurationToMediaDuration(double a, double d) const {
  if (a < srcExtendStart || a + d > srcExtendEnd || d <= 0) return d;
  if (scales_.empty()) return 0;
  const double c = a + d;
  double sum = 0;
  for (size_t i = 0; i < scales_.size(); ++i) {
    const auto& seg = scales_[i];
    if (seg.scaleEndTimeMs <= a) continue;
    const double m = std::min(c, seg.scaleEndTimeMs);
    sum += (m - a) * seg.scale;
    if (seg.scaleEndTimeMs >= c) break;
    if (i + 1 == scales_.size()) sum += c - m;
    a = m;
  }
  return sum;
}

// Tells whether the segment at s has a scale below minScale, that is, plays faster than it, and
// gives a sample spacing for that case. With minScale 0.5 and 30 fps, a segment at 0.25 gives 1000
// / (30 / 0.5) = 16.67, truncated to 16 ms. A minScale of 0 turns this off.
bool FileClip::GetSampleSkipInterval(double s, double fps, int64_t* intervalMs) const {
  const double minScale = config_.minScale;
  if (minScale == 0 || s < srcExtendStart || s > srcExtendEnd) return false;
  for (const auto& seg : scales_) {
    if (s <= seg.scaleEndTimeMs) {
      if (minScale > seg.scale) {
        if (intervalMs) *intervalMs = static_cast<int64_t>(1000 / (fps / minScale));
        return true;
      }
      return false;
    }
  }
  return false;
}

// Gives the media times at which the sample at mediaTime is repeated before the next one. At
// repeatFps 30, from 1000 to 1200, the span holds 6 periods; the sample itself covers the first,
// so 5 repeats follow: 1033, 1067, 1100, 1133 and 1167.
std::vector<double> FileClip::GetRepeatedSamplesMediaTime(double srcTime, double mediaTime, double srcLimit,
                                                          double nextMediaTime) const {
  std::vector<double> times;
  if (srcTime >= srcLimit) return times;
  const TimeScale* p = nullptr;
  for (const auto& seg : scales_) {
    if (seg.scaleStartTimeMs <= srcTime && srcTime < seg.scaleEndTimeMs) {
      p = &seg;
      break;
    }
  }
  if (!p || p->repeatFps <= 0) return times;
  double segEnd = 0;
  CHECK(MapSrcTimeToMediaTime(p->scaleEndTimeMs, &segEnd)) << "map scale end time: " << p->scaleEndTimeMs;
  // Repeats stop at the segment's end, since the next segment has its own repeat rate.
  const double limit = std::min(nextMediaTime, segEnd);
  const double interval = 1 / p->repeatFps;
  // Whole frame periods in the span: (span / 1000) / interval, multiplied
  // out so that exact spans (200 ms at 30 fps) stay exact.
  // out so that exact spans (200 ms at 30 fps) stay exact; a hair of slack
  // keeps spans computed from frame times (66.66666 for 66.67) whole.
  const int n = static_cast<int>(std::trunc((limit - mediaTime) * p->repeatFps / 1000 + 1e-6)) - 1;
  for (int i = 1; i <= n; ++i) {
    const double t = std::round(i * interval * 1000 + mediaTime);
    // Rounding must not push a repeat onto the next sample; the CHECK below holds because of this
    // cap.
    times.push_back(t <= nextMediaTime - 1 ? t : nextMediaTime - 1);
  }
  if (!times.empty()) CHECK_LT(times.back(), nextMediaTime);
  return times;
}

// Repeats the sample at x up to the clip's end at 30 per second. Here a begun period counts in
// full: 110 ms is 3.3 periods, rounded up to 4, less one for the sample itself, giving repeats 33,
// 67 and 100 ms after a whole-numbered x.
std::vector<double> FileClip::GetTailRepeatedSamplesMediaTime(double x) const {
  std::vector<double> times;
  const double b = config_.type == AUDIO ? GetPlacementEnd() : GetExtendedEnd();
  const double interval = 1.0 / 30;
  if (x >= b - interval) return times;
  const int count = static_cast<int>(std::ceil((b - x) * 30 / 1000)) - 1;
  if (count <= 0) return times;
  // Keeps the last repeat at least 1 ms before the end.
  const auto cap = static_cast<int64_t>(std::floor(b - 1));
  for (int i = 1; i <= count; ++i) {
    times.push_back(std::min(std::round(i * interval * 1000 + x), static_cast<double>(cap)));
  }
  return times;
}

// Compares by position with the built segments, filled gaps and stretched ends included. Extra
// segments at the end of this clip are ignored, so an empty list matches. Repeat rates are not
// compared.
bool FileClip::IsTimeScalesEqual(const std::vector<TimeScale>& other) const {
  if (other.size() > scales_.size()) return false;
  for (size_t i = 0; i < other.size(); ++i) {
    if (!FloatEqual(scales_[i].scaleStartTimeMs, other[i].scaleStartTimeMs) ||
        !FloatEqual(scales_[i].scaleEndTimeMs, other[i].scaleEndTimeMs) ||
        !FloatEqual(scales_[i].scale, other[i].scale))
      return false;
  }
  return true;
}

std::string FileClip::DumpDesc() const {
  auto out = FixedStream();
  out << GetDescription() << "\n";
  out << "{start extend media: " << mediaStart << "~" << GetPlacementEnd() << "},\n";
  out << "{origin media      : " << GetOriginStart() << "~" << GetOriginEnd() << "},\n";
  out << "{src             : " << config_.srcStartTimeMs << "~" << config_.srcEndTimeMs << "},\n";
  out << "{src start extend: " << srcExtendStart << "~" << GetSrcEndCutsceneStart() << "},\n";
  out << "{src all extend  : " << srcExtendStart << "~" << srcExtendEnd << "},\n";
  out << "{scale: ";
  for (size_t i = 0; i < scales_.size(); ++i) {
    // The last segment is shown up to the configured source end; its stretched end appears in the
    // "src all extend" line.
    const double end = i + 1 == scales_.size() ? config_.srcEndTimeMs : scales_[i].scaleEndTimeMs;
    out << scales_[i].scaleStartTimeMs << "~" << end << "@" << scales_[i].scale << "x, ";
  }
  out << "},";
  out << "{end cutscenes duration: " << endCutscenesDuration << "},";
  out << "{total src duration: " << config_.totalSrcDurationMs << "},";
  out << "{min scale: " << config_.minScale << "},";
  if (config_.type == AUDIO) {
    out << "{volume: " << config_.volume << "},";
    out << "{afade in: " << config_.afadeInMs << ", out: " << config_.afadeOutMs << "},";
  }
  out << "{uri: ";
  for (size_t i = 0; i < config_.uris.size(); ++i) out << (i ? ", " : "") << config_.uris[i];
  out << " }";
  return out.str();
}

// --------------------------------------------------------------- EmptyClip

EmptyClip::EmptyClip(const std::shared_ptr<EmptyClipConfig>& config) : config_(*config) {}

EmptyClip::EmptyClip(double durationMs, double endCutscenesDurationMs) {
  config_.durationMs = durationMs;
  config_.endCutscenesDurationMs = endCutscenesDurationMs;
}

void EmptyClip::Build(const std::string& trackName, int clipIndex, double M, double S, double E) {
  Place(trackName, clipIndex, config_.name);
  if (config_.durationMs < 0) {
    valid = false;
    return;
  }
  originMediaDuration = config_.durationMs;
  mediaStart = M;
  startCutscenesDuration = S;
  endCutscenesDuration = E;
  built = true;
}

std::shared_ptr<ClipConfig> EmptyClip::GetConfig() const { return std::make_shared<EmptyClipConfig>(config_); }

// --------------------------------------------------------------- ImageClip

ImageClip::ImageClip(const std::shared_ptr<ImageClipConfig>& config) : config_(*config) {}

ImageClip::ImageClip(const std::string& uri, double durationMs, double fps, double endCutscenesDurationMs) {
  config_.uri = uri;
  config_.durationMs = durationMs;
  config_.fps = fps;
  config_.endCutscenesDurationMs = endCutscenesDurationMs;
}

ImageClip::ImageClip(std::shared_ptr<AVFrame> imageObject, double durationMs, double fps,
                     double endCutscenesDurationMs)
    : ImageClip(std::string(), durationMs, fps, endCutscenesDurationMs) {
  config_.imageObject = std::move(imageObject);
  config_.useImageObject = true;
}

void ImageClip::Build(const std::string& trackName, int clipIndex, double M, double S, double E) {
  Place(trackName, clipIndex, config_.name);
  mediaStart = M;
  startCutscenesDuration = S;
  endCutscenesDuration = E;
  originMediaDuration = config_.durationMs;
  built = true;
}

std::shared_ptr<ClipConfig> ImageClip::GetConfig() const { return std::make_shared<ImageClipConfig>(config_); }

// Source time 0 lies half the start cutscene after the media start. With M = 1000, S = 400, O =
// 3000 and E = 600, x = 2200 gives 1000, and x = 4000 gives raw 2800, clamped to O - E / 2 = 2700.
// As in FileClip, up to 100 ms outside is rounded to the nearer end.
bool ImageClip::MapMediaTimeToSrcTime(double x, double* srcTime, double* rawSrcTime) const {
  if (!valid) return false;
  CHECK(!FloatEqual(mediaStart, -1.0));
  const double M = mediaStart, S = startCutscenesDuration, O = originMediaDuration, E = endCutscenesDuration;
  const double extendedEnd = GetExtendedEnd();
  auto out = FixedStream();
  if (x < M) {
    if (x < M - 100) {
      out << "ImageClip: map media time " << x << " failed, clip media time range: " << M << "~" << extendedEnd;
      LOG(ERROR) << out.str();
      return false;
    }
    if (srcTime) *srcTime = 0;
    if (rawSrcTime) *rawSrcTime = -S / 2;
    out << "ImageClip: map media time, round input media time " << x << " to media start time: " << M
        << ", mapped src time: 0";
    LOG(INFO) << out.str();
    return true;
  }
  if (x > extendedEnd) {
    if (x > extendedEnd + 100) {
      out << "ImageClip: map media time " << x << " failed, clip media time range: " << M << "~" << extendedEnd;
      LOG(ERROR) << out.str();
      return false;
    }
    if (srcTime) *srcTime = O - E / 2;
    if (rawSrcTime) *rawSrcTime = O + E / 2;
    out << "ImageClip: map media time, round input media time " << x << " to media end time: " << extendedEnd
        << ", mapped src time: " << (O - E / 2);
    LOG(INFO) << out.str();
    return true;
  }
  const double raw = x - (M + S / 2);
  if (rawSrcTime) *rawSrcTime = raw;
  if (srcTime) *srcTime = std::clamp(raw, 0.0, std::max(0.0, O - E / 2));
  return true;
}

// The inverse: with the same numbers, 1000 maps to 1000 + 200 + 1000 = 2200. Unlike in FileClip,
// this direction also fails when the time is more than 100 ms outside.
bool ImageClip::MapSrcTimeToMediaTime(double s, double* mediaTime) const {
  if (!valid) return false;
  const double M = mediaStart, S = startCutscenesDuration, O = originMediaDuration, E = endCutscenesDuration;
  double result;
  if (s < -S / 2) {
    if (s < -S / 2 - 100) {
      LOG(ERROR) << "ImageClip: map src time" << s << " to media time failed";
      return false;
    }
    result = M;
  } else if (s > O + E / 2) {
    if (s > O + E / 2 + 100) {
      LOG(ERROR) << "ImageClip: map src time" << s << " to media time failed";
      return false;
    }
    result = GetExtendedEnd();
  } else {
    result = M + S / 2 + s;
  }
  if (mediaTime) *mediaTime = result;
  return true;
}

// Prints neither the uri nor the image object, unlike FileClip's dump, which lists its uris.
std::string ImageClip::DumpDesc() const {
  auto out = FixedStream();
  out << GetDescription() << "\n";
  out << "{start extend media: " << mediaStart << "~" << GetPlacementEnd() << "},\n";
  out << "{origin media      : " << GetOriginStart() << "~" << GetOriginEnd() << "},\n";
  out << "{end cutscenes duration: " << endCutscenesDuration << "},";
  out << "{fps: " << config_.fps << "}";
  return out.str();
}

}  // namespace kor

/*
 * Turns a list of clip configs into clips laid end to end on a media timeline, then converts times
 * between that timeline and the clips' sources. BuildTrack runs the stages in order: it builds the
 * configured clips, then for audio replaces a looping clip by plain copies that fill the hint
 * track's duration, then puts silence where the hint track's time scale falls below a threshold.
 * The hint track must therefore be built first. A rejected clip clears valid_, which makes the
 * mapping calls fail. The mutex is recursive because locked methods call others that lock again.
 */
#include "editor2/preview2/render_track.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "llog/llog.h"

namespace kor {
namespace {

// One counter serves both types, so a video track followed by an audio track get vtrack_0 and
// atrack_1.
std::atomic<int> g_trackNameCounter{0};

std::string NextTrackName(AVType type) {
  const int n = g_trackNameCounter.fetch_add(1);
  return (type == VIDEO ? "vtrack_" : "atrack_") + std::to_string(n);
}

// The configured segments cut to [start, end]; pieces and loop copies play a
// part of the source, and segments outside it would fail their build.
std::vector<TimeScale> TrimTimeScales(const std::vector<TimeScale>& scales, double start, double end) {
  std::vector<TimeScale> trimmed;
  for (TimeScale s : scales) {
    s.scaleStartTimeMs = std::max(s.scaleStartTimeMs, start);
    s.scaleEndTimeMs = std::min(s.scaleEndTimeMs, end);
    // A segment from 1000 to 3000 cut to 2000 to 5000 becomes 2000 to 3000; cut to 3000 to 5000 it
    // has no length left and is dropped.
    if (s.scaleStartTimeMs < s.scaleEndTimeMs) trimmed.push_back(s);
  }
  return trimmed;
}

}  // namespace

RenderTrack::RenderTrack(std::shared_ptr<RenderTrackConfig> config) : config_(std::move(config)) {}

RenderTrack::RenderTrack(AVType type, const std::string& name, bool muteByHint)
    : config_(std::make_shared<RenderTrackConfig>(type, name, std::vector<std::shared_ptr<ClipConfig>>(), 1.0,
                                                  muteByHint)) {}

RenderTrack::RenderTrack(AVType type, bool muteByHint) : RenderTrack(type, NextTrackName(type), muteByHint) {}

// Keeps the clip's config and not the clip itself, since BuildTrack creates new clips from the
// configs. The returned index counts configs; loop copies and muting can shift the built clips
// away from it.
int RenderTrack::AddClip(const std::shared_ptr<Clip>& clip) {
  CHECK(clip != nullptr);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  config_->clips.push_back(clip->GetConfig());
  return static_cast<int>(config_->clips.size()) - 1;
}

bool RenderTrack::HasBuilt() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return built_;
}

bool RenderTrack::IsValid() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return valid_;
}

std::shared_ptr<Clip> RenderTrack::GetClip(int index) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CHECK(index < static_cast<int>(clips_.size())) << "GetClip, bad index: " << index
                                                 << ", total clip count: " << clips_.size();
  return clips_.at(index);
}

int RenderTrack::GetClipCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int>(clips_.size());
}

// Sums the built clips, so it is 0 before BuildTrack.
double RenderTrack::GetDuration() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  double duration = 0;
  for (const auto& clip : clips_) duration += clip->GetPlacementLength();
  return duration;
}

// Halves round away from zero: 33.5 becomes 34.
int64_t RenderTrack::GetDurationRounded() { return std::llround(GetDuration()); }

std::string RenderTrack::GetName() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return config_->name;
}

AVType RenderTrack::GetAVType() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return config_->type;
}

// The lock ends with the call while the reference lives on, so read the ranges after BuildTrack
// has finished.
const std::vector<std::pair<double, double>>& RenderTrack::GetMuteRanges() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return muteRanges_;
}

// A video track counts as built even if a clip was rejected, so check IsValid as well; an audio
// track is marked built once its stages have succeeded. Loop copies come before muting because
// mute ranges are cut against the positions of the expanded clips.
void RenderTrack::BuildTrack(const std::shared_ptr<RenderTrack>& hintTrack) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  BuildRenderTrack();
  if (config_->type == VIDEO) {
    built_ = true;
    return;
  }
  if (!valid_) return;
  CHECK(hintTrack != nullptr);
  CHECK(hintTrack->HasBuilt());
  DecompressLoopClip(hintTrack->GetDuration());
  if (!valid_) return;
  MuteRangeAccordingHint(hintTrack);
  built_ = true;
}

// A clip starts where the lengths before it add up to, and its end cutscene duration E becomes the
// start cutscene duration of the clip after it. The first bad clip ends the build and leaves those
// before it in clips_.
void RenderTrack::BuildRenderTrack() {
  double start = 0;
  double previousEnd = 0;
  const auto& configs = config_->clips;
  for (size_t i = 0; i < configs.size(); ++i) {
    const auto& config = configs[i];
    const bool last = i + 1 == configs.size();
    std::shared_ptr<Clip> clip;
    double E = 0;
    const ClipType type = config->GetClipType();
    if (type == ClipType::FILE) {
      auto fileConfig = std::static_pointer_cast<FileClipConfig>(config);
      auto file = std::make_shared<FileClip>(fileConfig);
      if (file->GetAVType() != config_->type) {
        LOG(ERROR) << "added " << AVTypeName(file->GetAVType()) << "clip to " << AVTypeName(config_->type)
                   << " track";
        valid_ = false;
        return;
      }
      E = fileConfig->endCutscenesDurationMs;
      clip = file;
    } else if (type == ClipType::IMAGE) {
      auto imageConfig = std::static_pointer_cast<ImageClipConfig>(config);
      E = imageConfig->endCutscenesDurationMs;
      clip = std::make_shared<ImageClip>(imageConfig);
    } else if (type == ClipType::EMPTY) {
      auto emptyConfig = std::static_pointer_cast<EmptyClipConfig>(config);
      E = emptyConfig->endCutscenesDurationMs;
      clip = std::make_shared<EmptyClip>(emptyConfig);
    } else {
      CHECK(false) << "Not support clip type: " << ClipTypeName(type);
    }
    // The last clip has no successor to share an end cutscene with, so the value is ignored and
    // the track stays valid.
    if (last && E > 0 && type != ClipType::EMPTY) {
      LOG(ERROR) << "invalid end cutscenes in last clip of track: " << config_->name << "value: " << E
                 << ", should be: 0";
      E = 0;
    }
    clip->Build(config_->name, static_cast<int>(i), start, previousEnd, E);
    if (!clip->IsValid()) {
      LOG(ERROR) << "bad clip config: \n" << clip->DumpDesc();
      valid_ = false;
      return;
    }
    clips_.push_back(clip);
    start += clip->GetPlacementLength();
    previousEnd = E;
  }
}

// Builds from its own copy of the config, so the caller may reuse the one passed in. The zero
// cutscenes match the rule that a track with a loop clip has none. After a false result valid_ is
// cleared and no more copies may be added.
bool RenderTrack::AppendBuiltCopy(const FileClipConfig& config, double start) {
  auto clip = std::make_shared<FileClip>(std::make_shared<FileClipConfig>(config));
  clip->Build(config_->name, static_cast<int>(clips_.size()), start, 0, 0);
  if (!clip->IsValid()) {
    LOG(ERROR) << "bad clip config: \n" << clip->DumpDesc();
    valid_ = false;
    return false;
  }
  clips_.push_back(clip);
  return true;
}

// Replaces the looping clip by plain copies until the track is as long as the hint. With a hint of
// 10000 ms, 1000 ms of clips before the loop, a loop length of 4000 and a start offset of 1000,
// 9000 ms remain: a first piece of 3000, one full copy of 4000 and a tail of 2000.
void RenderTrack::DecompressLoopClip(double hintDuration) {
  if (clips_.empty()) return;
  double before = 0;
  size_t loopIndex = clips_.size();
  for (size_t i = 0; i < clips_.size(); ++i) {
    if (clips_[i]->GetType() == ClipType::FILE && static_cast<FileClip&>(*clips_[i]).config().loop) {
      loopIndex = i;
      break;
    }
    before += clips_[i]->GetPlacementLength();
  }
  if (loopIndex == clips_.size()) return;
  auto loopClip = std::static_pointer_cast<FileClip>(clips_[loopIndex]);
  // The loop fills the track up to the hint's end, so there is no room for a clip after it.
  if (loopIndex + 1 != clips_.size()) {
    LOG(ERROR) << "the loop clip is not the last one! track info: " << "\n";
    DumpDesc();
    valid_ = false;
    return;
  }
  for (const auto& s : loopClip->config().timeScales) {
    // The lengths below are split in media time and added straight to source times, which holds
    // only at scale 1.
    if (std::fabs(s.scale - 1.0) > 1e-6) {
      LOG(ERROR) << "loop clip has timescales but the factor is not 1.0, value: " << s.scale;
      valid_ = false;
      return;
    }
  }
  for (const auto& clip : clips_) {
    if (clip->endCutscenesDuration > 0) {
      LOG(ERROR) << "some clip in render track with loop clip has end cutscenes";
      valid_ = false;
      return;
    }
  }
  // loopClip still owns the clip, so its config stays readable after the removal. If the clips
  // before it already fill the hint, no copy takes its place.
  clips_.pop_back();
  double remaining = hintDuration - before;
  if (remaining <= 0) return;

  const double L = loopClip->GetPlacementLength();
  const FileClipConfig& base = loopClip->config();
  const double offset = base.loopStartOffsetMs;
  // The start offset shortens the first pass alone; later copies begin at the clip's own source
  // start.
  const double first = std::min(remaining, L - offset);
  double start = clips_.empty() ? 0 : clips_.back()->GetPlacementEnd();

  FileClipConfig copy = base;
  copy.loop = false;
  copy.loopStartOffsetMs = 0;
  copy.srcStartTimeMs = offset + loopClip->GetSrcExtendStart().first;
  copy.srcEndTimeMs = copy.srcStartTimeMs + first;
  copy.timeScales = TrimTimeScales(base.timeScales, copy.srcStartTimeMs, copy.srcEndTimeMs);
  if (!AppendBuiltCopy(copy, start)) return;
  const int firstKey = copy.sourceKey;
  remaining -= first;
  if (remaining <= 0) return;

  start = clips_.back()->GetPlacementEnd();
  const int n = static_cast<int>(std::trunc(remaining / L));
  remaining -= n * L;
  for (int i = 0; i < n; ++i) {
    FileClipConfig full = base;
    full.loop = false;
    full.loopStartOffsetMs = 0;
    // clips_ holds at least the first piece here, so each copy gets a key above firstKey that
    // differs from the others: with two clips present and a firstKey of 5, the next keys are 7 and
    // 8.
    full.sourceKey = static_cast<int>(clips_.size()) + firstKey;
    if (!AppendBuiltCopy(full, start)) return;
    start += clips_.back()->GetPlacementLength();
  }
  if (remaining > 0) {
    FileClipConfig tail = base;
    tail.loop = false;
    tail.loopStartOffsetMs = 0;
    tail.sourceKey = static_cast<int>(clips_.size()) + firstKey;
    tail.srcEndTimeMs = tail.srcStartTimeMs + remaining;
    tail.timeScales = TrimTimeScales(base.timeScales, tail.srcStartTimeMs, tail.srcEndTimeMs);
    AppendBuiltCopy(tail, start);
  }
}

// Rebuilds the audio clips in order into a new list, splitting file clips around the spans to be
// muted. The list replaces clips_ at the very end, because the loop still walks the old one.
void RenderTrack::MuteRangeAccordingHint(const std::shared_ptr<RenderTrack>& hintTrack) {
  CHECK(config_->type == AVType::AUDIO);
  if (!config_->muteByHint) return;
  std::vector<std::shared_ptr<Clip>> rebuilt;
  auto listEnd = [&rebuilt] { return rebuilt.empty() ? 0.0 : rebuilt.back()->GetPlacementEnd(); };
  auto place = [&](const std::shared_ptr<Clip>& clip, double S, double E) {
    // A clip starts where the list so far ends, so the pieces leave no gaps.
    clip->Build(config_->name, static_cast<int>(rebuilt.size()), listEnd(), S, E);
    rebuilt.push_back(clip);
  };

  for (const auto& clip : clips_) {
    if (clip->GetType() != ClipType::FILE) {
      place(clip, clip->startCutscenesDuration, clip->endCutscenesDuration);
      continue;
    }
    auto a = std::static_pointer_cast<FileClip>(clip);
    const double Ma = a->mediaStart;
    const double Ta = a->GetPlacementEnd();
    std::vector<std::pair<double, double>> ranges;
    const int hintCount = hintTrack->GetClipCount();
    for (int k = 0; k < hintCount; ++k) {
      auto h = hintTrack->GetClip(k);
      // Hint clips are in time order, so none from here on can overlap the audio clip.
      if (h->mediaStart >= Ta) break;
      if (!(Ma < h->GetPlacementEnd()) || h->GetType() != ClipType::FILE) continue;
      auto hf = std::static_pointer_cast<FileClip>(h);
      const double threshold = hf->config().muteBelowScale;
      // Written so that zero, a negative value and NaN all turn muting off for this hint clip.
      if (!(threshold > 0)) continue;
      for (const auto& seg : hf->GetTimeScales()) {
        double segA = 0, segB = 0;
        hf->MapSrcTimeToMediaTime(seg.scaleStartTimeMs, &segA);
        hf->MapSrcTimeToMediaTime(seg.scaleEndTimeMs, &segB);
        if (Ta <= segA) break;
        // The comparison is strict: at a threshold of 0.5 a segment of scale 0.25 is muted and one
        // of 0.5 is not.
        if (Ma < segB && seg.scale < threshold) {
          const double rs = std::max(Ma, segA);
          // Clipped to both clips: an audio clip from 0 to 5000 and a segment from 2000 to 6000
          // give 2000 to 5000.
          const double re = std::min({segB, Ta, h->GetPlacementEnd()});
          if (rs < re) ranges.emplace_back(rs, re);
        }
      }
    }
    if (ranges.empty()) {
      auto copy = std::make_shared<FileClip>(std::static_pointer_cast<FileClipConfig>(a->GetConfig()));
      place(copy, a->startCutscenesDuration, a->endCutscenesDuration);
      continue;
    }
    muteRanges_.insert(muteRanges_.end(), ranges.begin(), ranges.end());

    const FileClipConfig& ac = a->config();
    // Makes a file clip for media time p to q of the original clip, mapped back to its source
    // range. The fade-in stays with the piece that opens the clip and is cut to that piece's
    // length, so 500 ms on a 300 ms piece becomes 300. The final piece follows a muted range, so
    // it takes no fade-in but gets the fade-out.
    auto audible = [&](double p, double q, bool final) {
      FileClipConfig piece = ac;
      double srcP = 0, srcQ = 0;
      a->MapMediaTimeToSrcTime(p, &srcP, nullptr);
      a->MapMediaTimeToSrcTime(q, &srcQ, nullptr);
      piece.srcStartTimeMs = srcP;
      piece.srcEndTimeMs = srcQ;
      piece.timeScales = TrimTimeScales(ac.timeScales, srcP, srcQ);
      piece.afadeInMs = 0;
      if (std::fabs(p - Ma) <= 1e-6) piece.afadeInMs = std::min(q - p, std::round(ac.afadeInMs));
      if (final) {
        piece.afadeInMs = 0;
        piece.afadeOutMs = std::min(q - p, std::round(ac.afadeOutMs));
      }
      place(std::make_shared<FileClip>(std::make_shared<FileClipConfig>(piece)), 0, 0);
    };
    // For a clip from 0 to 5000 and a range from 1000 to 2000, this places 0 to 1000, an empty
    // clip of 1000 ms, and 2000 to 5000. The empty clip holds the muted time, so later sound stays
    // in step with the hint. The walk needs the ranges in time order; one that reaches Ta leaves
    // no final piece.
    double cursor = Ma;
    for (const auto& [rs, re] : ranges) {
      if (cursor < rs) audible(cursor, rs, false);
      place(std::make_shared<EmptyClip>(re - rs, 0), 0, 0);
      cursor = re;
    }
    if (cursor < Ta) audible(cursor, Ta, true);
  }
  clips_ = std::move(rebuilt);
}

bool RenderTrack::MapMediaTimeToSrcTime(double mediaTime, int* clipIndex, double* srcTime, double* rawSrcTime) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return AccurateMapMediaTimeToSrcTimeLocked(mediaTime, clipIndex, srcTime, rawSrcTime);
}

bool RenderTrack::MapSrcTimeToMediaTime(int clipIndex, double srcTime, double* mediaTime) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return AccurateMapSrcTimeToMediaTimeLocked(clipIndex, srcTime, mediaTime);
}

// The caller holds mutex_. Times up to 100 ms outside the track are pulled to its nearest edge and
// larger misses fail: with an end at 5000, 5060 becomes 5000 and 5101 is refused. clipIndex is
// written on success alone.
bool RenderTrack::AccurateMapMediaTimeToSrcTimeLocked(double x, int* clipIndex, double* srcTime,
                                                      double* rawSrcTime) {
  if (clips_.empty() || !valid_) return false;
  const double first = clips_.front()->mediaStart;
  const double end = clips_.back()->GetPlacementEnd();
  if (x < first) {
    if (x < first - 100) {
      LOG(WARNING) << "failed map media time to src time, media time: " << x << " too small";
      DumpDesc();
      return false;
    }
    LOG(WARNING) << "map media time to src time, round media time: " << x << "->" << first;
    x = first;
  } else if (x > end) {
    if (x > end + 100) {
      LOG(WARNING) << "failed map media time to src time, media time: " << x << " too big";
      DumpDesc();
      return false;
    }
    LOG(INFO) << "map media time to src time, round media time: " << x << "->" << end;
    x = end;
  }
  int found = -1;
  for (size_t i = 0; i < clips_.size(); ++i) {
    // Clip ends are exclusive, so a time on a boundary belongs to the clip after it. The track's
    // own end has no such clip and goes to the last one below.
    if (x < clips_[i]->GetPlacementEnd()) {
      found = static_cast<int>(i);
      break;
    }
  }
  if (found < 0 && std::fabs(x - end) <= 1e-6) found = static_cast<int>(clips_.size()) - 1;
  if (found < 0 || x < clips_[found]->mediaStart) {
    LOG(WARNING) << "failed map media time to src time, media time: " << x;
    DumpDesc();
    return false;
  }
  const auto& clip = clips_[found];
  switch (clip->GetType()) {
    case ClipType::FILE:
      if (!static_cast<FileClip&>(*clip).MapMediaTimeToSrcTime(x, srcTime, rawSrcTime)) {
        LOG(ERROR) << "file clip map media time: " << x;
        return false;
      }
      break;
    case ClipType::IMAGE:
      if (!static_cast<ImageClip&>(*clip).MapMediaTimeToSrcTime(x, srcTime, rawSrcTime)) {
        LOG(ERROR) << "image clip map media time: " << x;
        return false;
      }
      break;
    // An empty clip has no source, so mapping succeeds with source time 0 and leaves rawSrcTime
    // untouched.
    default:
      if (srcTime) *srcTime = 0;
      LOG(INFO) << "map media time to clip " << clip->GetDescription() << ", media time: " << x;
      break;
  }
  if (clipIndex) *clipIndex = found;
  return true;
}

// The caller holds mutex_. The index is needed because loop copies can cover the same source
// times. Unlike the other direction, an empty clip fails here.
bool RenderTrack::AccurateMapSrcTimeToMediaTimeLocked(int clipIndex, double s, double* mediaTime) {
  if (!valid_) return false;
  if (clipIndex < 0 || clipIndex >= static_cast<int>(clips_.size())) {
    LOG(WARNING) << "failed map src time to media time, clip index out range, clip index: " << clipIndex
                 << " src time: " << s;
    DumpDesc();
    return false;
  }
  const auto& clip = clips_[clipIndex];
  if (clip->GetType() == ClipType::FILE) return static_cast<FileClip&>(*clip).MapSrcTimeToMediaTime(s, mediaTime);
  if (clip->GetType() == ClipType::IMAGE) return static_cast<ImageClip&>(*clip).MapSrcTimeToMediaTime(s, mediaTime);
  LOG(WARNING) << "failed map src time to media time, clip type not support map, clip index: " << clipIndex
               << " src time: " << s;
  DumpDesc();
  return false;
}

void RenderTrack::DumpDesc() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  LOG(INFO) << config_->name << ", duration: " << GetDuration() << ", clip count: " << clips_.size() << "\n";
  for (const auto& clip : clips_) LOG(INFO) << "    " << clip->DumpDesc() << "\n";
}

}  // namespace kor

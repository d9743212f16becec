/*
 * Collects clips for a preview timeline and turns them into track records. Each add call appends
 * one record to the video list and one to the audio list: sound from the same files, or a gap of
 * equal media length. The two lists therefore stay in step, position by position. The setters only
 * store values; Build applies muting, clears the transition after the last clip and emits up to
 * three tracks in the order video, clip audio, music.
 */
#include "editor2/preview2/clip_config.h"

#include <map>

namespace kor {

const char* AVTypeName(int type) { return type == VIDEO ? "VIDEO" : "AUDIO"; }

std::ostream& operator<<(std::ostream& out, AVType type) { return out << AVTypeName(type); }

const char* ClipTypeName(ClipType type) {
  static const std::map<ClipType, const char*> kNames = {
      {ClipType::FILE, "FILE"}, {ClipType::EMPTY, "EMPTY"}, {ClipType::IMAGE, "IMAGE"}};
  // Looked up with find rather than indexing, so a value outside the enum yields "UNKNOWN" instead
  // of a missing entry.
  const auto it = kNames.find(type);
  return it == kNames.end() ? "UNKNOWN" : it->second;
}

std::ostream& operator<<(std::ostream& out, ClipType type) { return out << ClipTypeName(type); }

RenderTrackConfig::RenderTrackConfig(AVType type, std::string name, std::vector<std::shared_ptr<ClipConfig>> clips,
                                     double volume, bool muteByHint)
    : type(type), name(std::move(name)), clips(std::move(clips)), volume(volume), muteByHint(muteByHint) {}

std::shared_ptr<RenderTrackConfig> MakeVideoTrackConfig(std::vector<std::shared_ptr<ClipConfig>> clips) {
  return std::make_shared<RenderTrackConfig>(VIDEO, "video", std::move(clips), 0.0, false);
}

std::shared_ptr<RenderTrackConfig> MakeAudioTrackConfig(std::vector<std::shared_ptr<ClipConfig>> clips, double volume) {
  return std::make_shared<RenderTrackConfig>(AUDIO, "audio", std::move(clips), volume, false);
}

// Of the three makers this is the one that passes muteByHint as true. isBgm is set afterwards
// because the constructor has no parameter for it.
std::shared_ptr<RenderTrackConfig> MakeBgmTrackConfig(std::vector<std::shared_ptr<ClipConfig>> clips, double volume) {
  auto config = std::make_shared<RenderTrackConfig>(AUDIO, "bgm", std::move(clips), volume, true);
  config->isBgm = true;
  return config;
}

// Walks the range from left to right, with p as the source time already counted. Segments are
// taken whole and in list order, without being cut to the range, so the sum relies on them being
// sorted, free of overlap and inside the range.
double MediaLengthOfRange(double srcStartTimeMs, double srcEndTimeMs, const std::vector<TimeScale>& timeScales) {
  if (srcEndTimeMs <= srcStartTimeMs) return 0;
  double p = srcStartTimeMs;
  double length = 0;
  size_t next = 0;
  while (srcEndTimeMs > p) {
    if (next < timeScales.size()) {
      const TimeScale& s = timeScales[next++];
      // First the gap before the segment at speed 1, then the segment times its scale. For range 0
      // to 1000 with segment 200 to 400 at scale 2 this adds 200 + 400, and the remaining 600
      // follows below, giving 1200.
      length += (s.scaleStartTimeMs - p) + (s.scaleEndTimeMs - s.scaleStartTimeMs) * s.scale;
      p = s.scaleEndTimeMs;
    } else {
      length += srcEndTimeMs - p;
      break;
    }
  }
  return length;
}

RenderTrackConfigBuilder& RenderTrackConfigBuilder::AddFileClip(
    const std::vector<std::string>& uris, bool needAudio, double srcStartTimeMs, double srcEndTimeMs,
    double totalSrcDurationMs, double endCutscenesDurationMs, const std::vector<TimeScale>& timeScales,
    double muteBelowScale, double volume, double afadeInMs, double afadeOutMs, bool denoise,
    const std::vector<int64_t>& uriDataSizes, float denoiseParam1, float denoiseParam2) {
  // One key per call, shared by the video record and its audio copy, which ties the two to the
  // same source. Image clips use up no key.
  const int key = nextSourceKey_++;
  auto video = std::make_shared<FileClipConfig>(VIDEO);
  video->uris = uris;
  video->srcStartTimeMs = srcStartTimeMs;
  video->srcEndTimeMs = srcEndTimeMs;
  video->totalSrcDurationMs = totalSrcDurationMs;
  video->endCutscenesDurationMs = endCutscenesDurationMs;
  video->timeScales = timeScales;
  video->muteBelowScale = muteBelowScale;
  video->volume = volume;
  video->afadeInMs = afadeInMs;
  video->afadeOutMs = afadeOutMs;
  video->denoise = denoise;
  video->sourceKey = key;
  video->needAudio = needAudio;
  video->uriDataSizes = uriDataSizes;
  video->denoiseParam1 = denoiseParam1;
  video->denoiseParam2 = denoiseParam2;
  videoClips_.push_back(video);

  if (needAudio) {
    // Copied only after every video field is set, so range, segments, fades and transition match
    // exactly; just the type differs.
    auto audio = std::make_shared<FileClipConfig>(*video);
    audio->type = AUDIO;
    audioClips_.push_back(audio);
  } else {
    auto gap = std::make_shared<EmptyClipConfig>();
    gap->endCutscenesDurationMs = endCutscenesDurationMs;
    // The gap must last as long as the video does after speed changes, or later audio clips would
    // shift. Range 1000 to 3000 with segment 1000 to 2000 at scale 0.5 gives 500 + 1000 = 1500 ms,
    // not 2000.
    gap->durationMs = MediaLengthOfRange(srcStartTimeMs, srcEndTimeMs, timeScales);
    audioClips_.push_back(gap);
  }
  lastEndCutscenesDurationMs_ = endCutscenesDurationMs;
  return *this;
}

RenderTrackConfigBuilder& RenderTrackConfigBuilder::AddImageClip(const std::string& uri, double durationMs,
                                                                 double endCutscenesDurationMs, double fps,
                                                                 int64_t readLimitBytes) {
  auto image = std::make_shared<ImageClipConfig>();
  image->uri = uri;
  image->readLimitBytes = readLimitBytes;
  image->durationMs = durationMs;
  image->endCutscenesDurationMs = endCutscenesDurationMs;
  image->fps = fps;
  videoClips_.push_back(image);
  // An image has no sound, so a silent gap with the same duration and transition keeps the audio
  // list aligned.
  auto gap = std::make_shared<EmptyClipConfig>();
  gap->durationMs = durationMs;
  gap->endCutscenesDurationMs = endCutscenesDurationMs;
  audioClips_.push_back(gap);
  lastEndCutscenesDurationMs_ = endCutscenesDurationMs;
  return *this;
}

RenderTrackConfigBuilder& RenderTrackConfigBuilder::AddImageClip(std::shared_ptr<AVFrame> imageObject,
                                                                 double durationMs, double endCutscenesDurationMs,
                                                                 double fps) {
  AddImageClip(std::string(), durationMs, endCutscenesDurationMs, fps, 0);
  // The call above has just pushed an ImageClipConfig as the last video clip, so the downcast
  // holds. Nothing may be appended to videoClips_ between the two lines.
  auto& image = static_cast<ImageClipConfig&>(*videoClips_.back());
  image.imageObject = std::move(imageObject);
  image.useImageObject = true;
  return *this;
}

RenderTrackConfigBuilder& RenderTrackConfigBuilder::SetMuteClipAudio(bool mute) {
  muteClipAudio_ = mute;
  return *this;
}

RenderTrackConfigBuilder& RenderTrackConfigBuilder::SetBgm(const std::string& uri, double durationMs,
                                                           double loopStartOffsetMs, double mix, double volume,
                                                           double fadeInMs, double fadeOutMs) {
  bgmUri_ = uri;
  bgmDurationMs_ = durationMs;
  bgmLoopStartOffsetMs_ = loopStartOffsetMs;
  bgmMix_ = mix;
  bgmVolume_ = volume;
  bgmFadeInMs_ = fadeInMs;
  bgmFadeOutMs_ = fadeOutMs;
  return *this;
}

RenderTrackConfigBuilder& RenderTrackConfigBuilder::SetMuteBgm(bool mute) {
  muteBgm_ = mute;
  return *this;
}

RenderTrackConfigBuilder& RenderTrackConfigBuilder::Build(std::vector<std::shared_ptr<RenderTrackConfig>>& out) {
  // Only the lists are copied. Clearing audio below leaves audioClips_ untouched, but the clip
  // records are the same objects, so field changes reach the builder's lists too.
  auto video = videoClips_;
  auto audio = audioClips_;
  if (muteClipAudio_) {
    // With the list empty, no clip audio track is emitted at all, not even one made of gaps.
    audio.clear();
    for (auto& clip : video) {
      if (clip->GetClipType() == ClipType::FILE) static_cast<FileClipConfig&>(*clip).needAudio = false;
    }
  }
  out.clear();
  if (!video.empty()) {
    // A transition leads into a following clip and the last clip has none, so its end duration
    // becomes 0. The audio branch does the same, which keeps both tracks equally long.
    auto& last = *video.back();
    if (last.GetClipType() == ClipType::FILE) static_cast<FileClipConfig&>(last).endCutscenesDurationMs = 0;
    if (last.GetClipType() == ClipType::IMAGE) static_cast<ImageClipConfig&>(last).endCutscenesDurationMs = 0;
    out.push_back(MakeVideoTrackConfig(video));
  }
  if (!audio.empty()) {
    auto& last = *audio.back();
    if (last.GetClipType() == ClipType::FILE) static_cast<FileClipConfig&>(last).endCutscenesDurationMs = 0;
    if (last.GetClipType() == ClipType::EMPTY) static_cast<EmptyClipConfig&>(last).endCutscenesDurationMs = 0;
    // The mix is split between clip sound and music: 0.3 gives clips 0.7 and music 0.3. With the
    // default of 0 the clips play at full volume.
    out.push_back(MakeAudioTrackConfig(audio, 1 - bgmMix_));
  }
  if (!bgmUri_.empty() && !muteBgm_) {
    auto music = std::make_shared<FileClipConfig>(AUDIO);
    music->uris = {bgmUri_};
    music->srcStartTimeMs = 0;
    music->srcEndTimeMs = bgmDurationMs_;
    music->totalSrcDurationMs = bgmDurationMs_;
    music->loop = true;
    music->loopStartOffsetMs = bgmLoopStartOffsetMs_;
    music->volume = bgmVolume_;
    music->afadeInMs = bgmFadeInMs_;
    music->afadeOutMs = bgmFadeOutMs_;
    // File clip keys count up from 0, so this fixed key stays distinct for the first 10000 of
    // them.
    music->sourceKey = kBgmSourceKey;
    music->needAudio = true;
    music->needVideo = false;
    out.push_back(MakeBgmTrackConfig({music}, bgmMix_));
  }
  return *this;
}

}  // namespace kor

/*
 * Decodes, filters and mixes the clips of several audio tracks into one sample stream. NextSample
 * picks the unfinished track with the smallest last sample time, pulls one sample through
 * NextSampleOfTrack and PostFilter, feeds it to the mixer and queues what comes back, until there
 * is something to return. NextSampleOfTrack opens one clip of a track at a time and moves on when
 * that clip runs dry. Seek rebuilds what this depends on: source connections, filter chains,
 * queues and clip positions. The constructor ends with a seek to 0, so reading can start at once.
 */
#include "editor2/preview2/audio_track_reader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>
#include <utility>

#include "av_toolbox/frame_utils.h"
#include "editor2/preview2/file_source.h"
#include "editor2/preview2/render_track.h"
#include "editor2/preview2/source_manager.h"
#include "llog/llog.h"

namespace kor {
namespace {

constexpr int kSampleRate = 48000;
constexpr uint64_t kStereo = AV_CH_LAYOUT_STEREO;
constexpr AVRational kMsTimeBase{1, 1000};

bool BoolSetting(const FileClipFrameReader::DecoderSettings& settings, int key, const char* what, bool* out) {
  const auto it = settings.find(key);
  if (it == settings.end()) return false;
  *out = kor::any_cast<bool>(it->second);
  LOG(INFO) << what << (*out ? "yes" : "no");
  return true;
}

}  // namespace

std::shared_ptr<Error> AudioTrackReader::CheckTracks(const std::vector<std::shared_ptr<RenderTrack>>& tracks) {
  for (const auto& track : tracks) {
    for (int k = 0; k < track->GetClipCount(); ++k) {
      const auto type = track->GetClip(k)->GetType();
      if (type != ClipType::FILE && type != ClipType::EMPTY) {
        return MakeError(-1, kPreviewErrorDomain,
                         "audio track " + track->GetName() + " clip " + std::to_string(k) +
                             ": only file and empty clips can be played");
      }
    }
  }
  return nullptr;
}

AudioTrackReader::AudioTrackReader(SourceManager* sourceManager,
                                   const std::vector<std::shared_ptr<RenderTrack>>& tracks,
                                   const FileClipFrameReader::DecoderSettings& decoderSettings)
    : sourceManager_(sourceManager), decoderSettings_(decoderSettings) {
  BoolSetting(decoderSettings_, kDisableLeftChannelKey, "disable left channel? ", &disableLeftChannel_);
  BoolSetting(decoderSettings_, kDisableRightChannelKey, "disable right channel? ", &disableRightChannel_);
  CHECK(!tracks.empty()) << "!tracks.empty()";
  CHECK(CheckTracks(tracks) == nullptr) << "audio track with a clip that is neither a file nor an empty clip";
  for (size_t i = 0; i < tracks.size(); ++i) {
    auto track = std::make_shared<TrackState>();
    track->index = static_cast<int>(i);
    track->renderTrack = tracks[i];
    for (int k = 0; k < tracks[i]->GetClipCount(); ++k) {
      auto state = std::make_shared<ClipState>();
      const auto clip = tracks[i]->GetClip(k);
      if (clip->GetType() == ClipType::FILE) {
        // A private copy, since SeekTrack changes the clip's read start and must not do so in the
        // render track's own clip. The empty clip below can be shared because its reader only
        // reads it.
        auto copy = std::make_shared<FileClip>(static_cast<const FileClip&>(*clip));
        state->clip = copy;
        FileSource* source = sourceManager_->GetSource(tracks[i]->GetName(), clip->index, 0);
        state->reader = std::make_shared<FileClipFrameReader>(copy, source, nullptr, decoderSettings_);
      } else {
        auto empty = std::static_pointer_cast<EmptyClip>(clip);
        state->clip = empty;
        state->emptyReader = std::make_shared<AudioEmptyClipReader>(empty, kSampleRate, kStereo);
      }
      track->clips.push_back(std::move(state));
    }
    trackStates_.push_back(std::move(track));
  }
  // Both calls need trackStates_ filled: the mixer gets one input per track, and the seek builds
  // the filter chains that NextSampleOfTrack uses without a null test.
  ResetMixer();
  Seek(0);
}

AudioTrackReader::~AudioTrackReader() {
  for (const auto& track : trackStates_) {
    for (const auto& clip : track->clips) {
      if (clip->reader) clip->reader->Disconnect();
    }
  }
  outputSamples_.clear();
  mixer_.reset();
  trackStates_.clear();
}

void AudioTrackReader::ResetMixer() {
  mixer_.reset();
  mixer_ = std::make_shared<AudioMixer>(kSampleRate, AV_SAMPLE_FMT_S16, kStereo);
  for (const auto& track : trackStates_) {
    mixer_->AddInput(track->index, kMsTimeBase, kSampleRate, AV_SAMPLE_FMT_FLTP, kStereo,
                     track->renderTrack->GetVolume());
  }
}

void AudioTrackReader::Seek(double mediaMs) {
  // The constructor's fresh mixer is kept for a seek to 0 while nothing has been read. Once
  // NextSample has run, or for another time, a new one is made, so that no old input or end mark
  // stays in it.
  if (started_ || std::fabs(mediaMs) > 1e-6) ResetMixer();
  for (const auto& track : trackStates_) {
    for (const auto& clip : track->clips) {
      if (clip->reader) {
        clip->reader->Disconnect();
        clip->reader->GetSource()->Reset(1);
        clip->reader->NotifySourceReady();
      }
      // Clips after the target are reached later by walking and must then begin at their own
      // start; SeekTrack moves only the target clip further.
      if (clip->emptyReader) clip->emptyReader->Rewind();
    }
  }
  outputSamples_.clear();
  for (const auto& track : trackStates_) {
    track->nextTimeMs = std::numeric_limits<double>::min();
    track->finished = false;
  }
  for (size_t i = 0; i < trackStates_.size(); ++i) SeekTrack(static_cast<int>(i), mediaMs);
}

void AudioTrackReader::SeekTrack(int index, double mediaMs) {
  auto& track = *trackStates_[index];
  for (const auto& state : track.clips) {
    if (!state->reader) continue;
    auto& clip = static_cast<FileClip&>(*state->clip);
    // Drops the start left by an earlier seek, so a clip reached by walking reads from its
    // extended start.
    clip.ClearReadStart();
    const auto& config = clip.config();
    std::vector<std::shared_ptr<SisoFilter>> filters;
    // Noise suppression comes first, so it sees the level as decoded, before volume and fades
    // change it.
    if (config.denoise) {
      filters.push_back(std::make_shared<RnnDenoiseFilter>(config.denoiseParam1, config.denoiseParam2, kMsTimeBase));
    }
    filters.push_back(std::make_shared<AudioVolume>(config.volume, kMsTimeBase));
    // Rounding to whole milliseconds makes a fade under 0.5 ms vanish; with both at 0 no fade
    // filter is added.
    const long fadeIn = std::lround(config.afadeInMs);
    const long fadeOut = std::lround(config.afadeOutMs);
    if (fadeIn > 0 || fadeOut > 0) {
      filters.push_back(std::make_shared<AFadeFilter>(fadeIn, fadeOut, std::lround(clip.mediaStart),
                                                      std::lround(clip.GetPlacementEnd()), kMsTimeBase));
    }
    state->filterChain = std::make_shared<SisoFilterChain>(std::move(filters));
    state->pendingSamples.clear();
  }
  // A time inside no clip falls back to the last one. Ranges are half open: with clips at 0~1000
  // and 1000~2000, a seek to 1000 takes the second.
  int k = static_cast<int>(track.clips.size()) - 1;
  for (size_t i = 0; i < track.clips.size(); ++i) {
    const auto& clip = *track.clips[i]->clip;
    if (clip.mediaStart <= mediaMs && mediaMs < clip.GetPlacementEnd()) {
      k = static_cast<int>(i);
      break;
    }
  }
  if (k >= 0) {
    const auto& state = *track.clips[k];
    if (state.reader) {
      auto& clip = static_cast<FileClip&>(*state.clip);
      clip.SeekToMediaTime(mediaMs);
      state.reader->GetSource()->SetSeekTime(clip.GetSrcReadStart().first, 1);
    } else {
      state.emptyReader->Seek(mediaMs);
    }
  }
  // A track without clips starts past its end.
  track.currentClip = k >= 0 ? k : 0;
  // No clip counts as open now, so the next read connects the reader even if the clip index is the
  // same as before.
  track.openedClip = -1;
}

// Hands out one sample of the current clip, or null when the clips are used up. After a null it
// must not be called again before a seek, because openedClip then points past the last clip;
// NextSample keeps to this through the finished flag.
std::shared_ptr<Error> AudioTrackReader::NextSampleOfTrack(int index, std::shared_ptr<MediaSample>& sample) {
  auto& track = *trackStates_[index];
  for (;;) {
    if (track.currentClip != track.openedClip) {
      if (track.openedClip != -1 && track.openedClip < static_cast<int>(track.clips.size())) {
        auto& opened = *track.clips[track.openedClip];
        if (opened.reader) {
          opened.reader->Disconnect();
          opened.reader->NotifySourceReady();
        }
        // Walking never returns to this clip; only a seek can, and that builds a new chain.
        opened.filterChain.reset();
      }
      track.openedClip = track.currentClip;
      if (track.openedClip >= static_cast<int>(track.clips.size())) {
        sample.reset();
        return nullptr;
      }
      if (auto& reader = track.clips[track.openedClip]->reader) {
        if (auto error = reader->Connect()) {
          error_ = error;
          return error;
        }
      }
    }
    auto& state = *track.clips[track.openedClip];
    if (state.reader) {
      // Filtered samples go out before more is decoded, which also means none are left when the
      // decoder reports its end.
      if (!state.pendingSamples.empty()) {
        sample = state.pendingSamples.front();
        state.pendingSamples.pop_front();
        return nullptr;
      }
      std::shared_ptr<MediaSample> decoded;
      if (auto error = state.reader->NextSample(decoded)) {
        error_ = error;
        return error;
      }
      if (!decoded) {
        track.currentClip = track.openedClip + 1;
        continue;
      }
      std::vector<std::shared_ptr<MediaSample>> filtered;
      if (auto error = state.filterChain->Filter(decoded, &filtered)) {
        error_ = error;
        return error;
      }
      for (auto& s : filtered) state.pendingSamples.push_back(std::move(s));
      // One input may give no sample or several, so loop until one is pending.
      continue;
    }
    std::shared_ptr<MediaSample> silence;
    if (auto error = state.emptyReader->NextSample(silence)) {
      error_ = error;
      return error;
    }
    if (!silence) {
      track.currentClip = track.openedClip + 1;
      continue;
    }
    sample = silence;
    return nullptr;
  }
}

// Starts from a silent stereo frame and copies in the channel that stays: with just the left one
// disabled, only the right channel is copied and the left remains silence. A frame that does not
// have two channels is passed on unchanged.
std::shared_ptr<MediaSample> AudioTrackReader::PostFilter(const std::shared_ptr<MediaSample>& sample) const {
  if (!disableLeftChannel_ && !disableRightChannel_) return sample;
  const AVFrame& frame = *sample->GetFrame();
  if (frame.ch_layout.nb_channels != 2) {
    LOG(WARNING) << "source has only one channel, can't disalbe any channel";
    return sample;
  }
  auto out = NewSilentAudioAVFrame(kStereo, frame.sample_rate, frame.nb_samples, frame.format);
  av_frame_copy_props(out.get(), &frame);
  if (frame.format == AV_SAMPLE_FMT_FLTP) {
    const size_t bytes = static_cast<size_t>(frame.nb_samples) * sizeof(float);
    if (disableRightChannel_) std::memcpy(out->extended_data[0], frame.extended_data[0], bytes);
    if (disableLeftChannel_) std::memcpy(out->extended_data[1], frame.extended_data[1], bytes);
  } else if (frame.format == AV_SAMPLE_FMT_S16) {
    const auto* in = reinterpret_cast<const int16_t*>(frame.data[0]);
    auto* dst = reinterpret_cast<int16_t*>(out->data[0]);
    for (int i = 0; i < frame.nb_samples; ++i) {
      if (disableRightChannel_) dst[2 * i] = in[2 * i];
      if (disableLeftChannel_) dst[2 * i + 1] = in[2 * i + 1];
    }
  } else {
    LOG(WARNING) << "sample format not support to select channel: " << frame.format;
    return sample;
  }
  // NextSample reads the sample time and the mute mark after this filter, so the metadata must
  // survive it.
  auto result = MakeFrameSample(out);
  *result->GetMeta() = *sample->GetMeta();
  return result;
}

std::shared_ptr<Error> AudioTrackReader::NextSample(std::shared_ptr<MixedAudioSample>& sample) {
  if (error_) return error_;
  started_ = true;
  while (outputSamples_.empty()) {
    if (trackStates_.empty()) {
      sample.reset();
      return nullptr;
    }
    // The strict comparison gives ties to the lower index: last times of 40, 20 and 20 pick track
    // 1.
    int c = -1;
    for (size_t i = 0; i < trackStates_.size(); ++i) {
      const auto& t = *trackStates_[i];
      if (t.finished) continue;
      if (c < 0 || t.nextTimeMs < trackStates_[c]->nextTimeMs) c = static_cast<int>(i);
    }
    if (c < 0) {
      sample.reset();
      return nullptr;
    }
    auto& track = *trackStates_[c];
    std::shared_ptr<MediaSample> s;
    if (auto error = NextSampleOfTrack(c, s)) {
      error_ = error;
      return error;
    }
    if (!s) {
      track.finished = true;
      mixer_->SendEOF(track.index);
    } else {
      s = PostFilter(s);
      track.nextTimeMs = s->GetMeta()->sampleTimeMs;
      mixer_->SendSample(track.index, s);
      // A sample without the attribute counts as audible. The flag holds the track's latest state,
      // also after the track has ended.
      track.muted = false;
      const auto& attributes = s->GetMeta()->attributes;
      const auto mute = attributes.find("isMuteAudioData");
      if (mute != attributes.end()) track.muted = kor::any_cast<bool>(mute->second);
    }
    std::vector<std::shared_ptr<MixedAudioSample>> mixed;
    if (auto error = mixer_->RecvSamples(&mixed)) {
      error_ = error;
      return error;
    }
    // Output is marked mute only when the latest sample of each track was: a gap over playing
    // music gives false.
    bool allMuted = true;
    for (const auto& t : trackStates_) allMuted = allMuted && t->muted;
    for (auto& m : mixed) {
      m->sample->GetMeta()->attributes["isMuteAudioData"] = kor::any(allMuted);
      outputSamples_.push_back(std::move(m));
    }
  }
  sample = outputSamples_.front();
  outputSamples_.pop_front();
  return nullptr;
}

}  // namespace kor

/*
 * Turns a track of file and image clips into one stream of sample groups. The constructor builds a
 * ClipState with its readers for each clip and seeks to 0; NextSampleGroup then pulls groups of
 * the current clip through NextSampleGroupOfClip, moves currentClipIndex_ on when the clip ends or
 * its end cutscene begins, and in a transition adds the previous clip's held group. ClipState
 * carries what passes between calls: the held group and the connected, finished and partnerDrained
 * flags. Once error_ is set, Prepare and NextSampleGroup return it, and Seek does not clear it.
 */
#include "editor2/preview2/video_track_reader.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "editor2/preview2/cost_timer.h"
#include "editor2/preview2/decoder_pool.h"
#include "editor2/preview2/file_source.h"
#include "editor2/preview2/render_track.h"
#include "editor2/preview2/source_manager.h"
#include "llog/llog.h"

namespace kor {
namespace {

// Media time up to the clip's end cutscene.
double StartExtendedEnd(const Clip& clip) { return clip.GetPlacementEnd(); }

bool FromEndCacher(const std::shared_ptr<VideoSampleGroup>& group) {
  const auto samples = group->GetSamples();
  if (samples.empty() || !samples.front()) return false;
  const auto& attributes = samples.front()->GetMeta()->attributes;
  const auto it = attributes.find("fromEndCacher");
  return it != attributes.end() && kor::any_cast<bool>(it->second);
}

}  // namespace

// The constructor's static casts rest on this check: an IMAGE clip is cast to ImageClip, and
// whatever else passes to FileClip.
std::shared_ptr<Error> VideoTrackReader::CheckTrack(RenderTrack& track) {
  if (track.GetClipCount() == 0) return MakeError(-1, kPreviewErrorDomain, "video track without clips");
  for (int i = 0; i < track.GetClipCount(); ++i) {
    const auto clip = track.GetClip(i);
    if (!clip || (clip->GetType() != ClipType::FILE && clip->GetType() != ClipType::IMAGE)) {
      return MakeError(-1, kPreviewErrorDomain,
                       "video track clip " + std::to_string(i) + ": only file and image clips can be read");
    }
  }
  return nullptr;
}

VideoTrackReader::VideoTrackReader(SourceManager* sourceManager, std::shared_ptr<RenderTrack> renderTrack,
                                   const FileClipFrameReader::DecoderSettings& decoderSettings,
                                   const std::string& cacheDirectory)
    : sourceManager_(sourceManager),
      renderTrack_(std::move(renderTrack)),
      decoderSettings_(decoderSettings),
      decoderPool_(std::make_shared<DecoderPool>()) {
  // A track the reader cannot read is refused through its error rather
  // than ending the process.
  error_ = CheckTrack(*renderTrack_);
  if (error_) {
    LOG(ERROR) << "video track reader: " << error_;
    // clipStates_ stays empty here, which makes LastIndex() -1: Seek returns 0 and the
    // destructor's loop does nothing.
    return;
  }
  // Has to precede the loop below, because the sub clip copies take over the cache and decoding
  // flags as they stand when copied.
  SetupClipsConfig();
  const std::string trackName = renderTrack_->GetName();
  for (int i = 0; i < renderTrack_->GetClipCount(); ++i) {
    auto state = std::make_shared<ClipState>();
    state->clip = renderTrack_->GetClip(i);
    if (state->clip->GetType() == ClipType::IMAGE) {
      state->imageReader = std::make_shared<ImageClipReader>(std::static_pointer_cast<ImageClip>(state->clip),
                                                             sourceManager_->GetInterrupter(), decoderSettings_);
      clipStates_.push_back(std::move(state));
      continue;
    }
    auto file = std::static_pointer_cast<FileClip>(state->clip);
    if (file->HasMultipleUris()) {
      state->subClips = file->SplitByUri();
    } else {
      state->subClips.push_back(std::make_shared<FileClip>(*file));
    }
    for (size_t j = 0; j < state->subClips.size(); ++j) {
      FileSource* source = sourceManager_->GetSource(trackName, state->clip->index, static_cast<int>(j));
      auto reader =
          std::make_shared<FileClipFrameReader>(state->subClips[j], source, decoderPool_.get(), decoderSettings_);
      reader->SetInterrupter(sourceManager_->GetInterrupter());
      reader->SetCacheDirectory(cacheDirectory);
      state->readers.push_back(std::move(reader));
    }
    clipStates_.push_back(std::move(state));
  }
  Seek(0);
}

VideoTrackReader::~VideoTrackReader() {
  for (int i = 0; i <= LastIndex(); ++i) DisconnectClip(i, false, true);
  error_.reset();
  decoderPool_.reset();
  clipStates_.clear();
  decoderSettings_.clear();
  renderTrack_.reset();
}

// A lone clip has no neighbour to bridge to, so its caches and background decoding are off.
// Otherwise file clips after the first decode in the background, end caches are off, and the front
// cache goes for the first clip and for one whose predecessor plays long enough. A front cache
// flag not cleared here keeps its value.
void VideoTrackReader::SetupClipsConfig() {
  const int count = renderTrack_->GetClipCount();
  auto file = [&](int i) { return std::dynamic_pointer_cast<FileClip>(renderTrack_->GetClip(i)); };
  if (count == 1) {
    if (auto f = file(0)) {
      f->frontCacheEnabled = false;
      f->endCacheEnabled = false;
      f->backgroundDecoding = false;
    }
    return;
  }
  for (int i = 1; i < count; ++i) {
    if (auto f = file(i)) {
      LOG(INFO) << "video clip " << i << " enable background decoding";
      f->backgroundDecoding = true;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (auto f = file(i)) f->endCacheEnabled = false;
  }
  for (int i = 0; i < count; ++i) {
    auto f = file(i);
    if (!f) continue;
    if (i == 0) {
      f->frontCacheEnabled = false;
      continue;
    }
    const auto p = renderTrack_->GetClip(i - 1);
    // With cutscenes of 400 at the start and 600 at the end and a duration of 2000, this gives 200
    // + 2000 - 300 - 400 = 1500, above 1300, so the front cache goes; a duration of 1500 gives
    // 1000 and keeps the setting.
    const double playing =
        p->startCutscenesDuration / 2 + p->originMediaDuration - p->endCutscenesDuration / 2 - p->startCutscenesDuration;
    if (f->backgroundDecoding && playing > 1300) {
      LOG(INFO) << "video clip " << i << " disable front cache";
      f->frontCacheEnabled = false;
    }
  }
}

std::shared_ptr<Error> VideoTrackReader::Prepare() {
  if (error_) return error_;
  for (const auto& state : clipStates_) {
    for (const auto& reader : state->readers) {
      if (auto error = reader->PrepareCaches()) {
        error_ = error;
        return error;
      }
    }
  }
  return nullptr;
}

void VideoTrackReader::ConnectClip(int index) {
  auto& state = *clipStates_[index];
  if (state.connected) return;
  state.connected = true;
  std::vector<std::shared_ptr<FileClipFrameReader>> readers;
  std::vector<DecoderPool::Key> keep;
  for (const auto& reader : state.readers) {
    if (reader->IsConnected()) continue;
    readers.push_back(reader);
    keep.emplace_back(reader->GetClip()->GetUri(), reader->GetClip()->GetStreamSpecifier());
  }
  if (readers.empty()) return;
  // Decoders for other streams go before the readers connect, while those matching a new reader's
  // uri and stream specifier stay for reuse.
  decoderPool_->ReleaseDecodersExcept(keep);
  for (const auto& reader : readers) reader->Connect();
}

// Also drops the clip's held group, so a caller that still needs that group must not call this.
// finished survives; Seek clears it.
void VideoTrackReader::DisconnectClip(int index, bool notifyReady, bool releaseDecoders) {
  auto& state = *clipStates_[index];
  for (const auto& reader : state.readers) {
    if (!reader->IsConnected()) continue;
    reader->Disconnect();
    if (notifyReady) reader->NotifySourceReady();
  }
  if (releaseDecoders) decoderPool_->ReleaseDecodersExcept({});
  state.pendingGroup.reset();
  state.connected = false;
  state.partnerDrained = false;
}

// The end is exclusive: with mediaStart 5000 and a cutscene of 800, 5799 is inside and 5800 is
// not. There is no lower bound, so times before the clip count as inside too.
bool VideoTrackReader::IsSampleInFrontCutscenes(double mediaMs, int index) const {
  CHECK(index >= 0 && index <= LastIndex()) << "clipIndex >= 0 && clipIndex < clipStates_.size()";
  const auto& clip = *clipStates_[index]->clip;
  return clip.startCutscenesDuration > 0 && mediaMs < clip.mediaStart + clip.startCutscenesDuration;
}

int VideoTrackReader::Seek(double mediaMs) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text << mediaMs;
  LOG(INFO) << "seek to: " << text.str();
  if (clipStates_.empty()) return 0;
  for (const auto& state : clipStates_) {
    for (const auto& reader : state->readers) {
      if (reader->IsConnected()) reader->Disconnect();
    }
    state->pendingGroup.reset();
    state->connected = false;
    state->partnerDrained = false;
  }
  for (const auto& state : clipStates_) {
    for (const auto& sub : state->subClips) sub->ClearReadStart();
    for (const auto& reader : state->readers) reader->GetSource()->Reset(0);
    if (state->imageReader) state->imageReader->ResetFrameIndex();
    state->finished = false;
  }
  int k = -1;
  // The first clip whose range holds the time wins; a time in no clip, such as one past the end,
  // selects the last clip.
  for (int i = 0; i <= LastIndex(); ++i) {
    const auto& clip = *clipStates_[i]->clip;
    if (clip.mediaStart <= mediaMs && mediaMs < StartExtendedEnd(clip)) {
      k = i;
      break;
    }
  }
  const bool pastEnd = k < 0;
  if (pastEnd) k = LastIndex();
  SeekClip(k, mediaMs, pastEnd);
  // Inside a front cutscene the previous clip supplies the other half of the transition, so it is
  // positioned as well.
  if (k > 0 && IsSampleInFrontCutscenes(mediaMs, k)) SeekClip(k - 1, mediaMs, pastEnd);
  for (int i = 0; i <= LastIndex(); ++i) {
    if (i == k || i == k + 1) continue;
    for (const auto& reader : clipStates_[i]->readers) reader->NotifySourceReady();
  }
  currentClipIndex_ = k;
  return k;
}

void VideoTrackReader::SeekClip(int index, double mediaMs, bool pastEnd) {
  auto& state = *clipStates_[index];
  if (state.imageReader) {
    if (pastEnd) {
      state.imageReader->SeekToLastSample();
    } else {
      state.imageReader->SeekToMediaTime(mediaMs);
    }
    return;
  }
  // The sub clips move first, because the source's seek time is taken from their read start.
  // readers and subClips share their index.
  for (const auto& sub : state.subClips) sub->SeekToMediaTime(mediaMs);
  for (size_t j = 0; j < state.readers.size(); ++j) {
    state.readers[j]->GetSource()->SetSeekTime(state.subClips[j]->GetSrcReadStart().first, 0);
  }
}

// Gathers one sample from each part with the same source time. The first sample sets the expected
// time and a later one raises it, so slots that no longer match are read again. If part 0 gives 0
// and part 1 gives 40, the 0 is dropped and part 0 is read on until it reaches 40. One part
// running out ends the clip with a null group.
std::shared_ptr<Error> VideoTrackReader::NextSampleGroupOfClip(std::shared_ptr<VideoSampleGroup>& group, int index) {
  if (error_) return error_;
  if (index > LastIndex()) {
    group.reset();
    return nullptr;
  }
  auto& state = *clipStates_[index];
  if (!state.connected) ConnectClip(index);
  if (state.imageReader) {
    std::shared_ptr<MediaSample> sample;
    if (auto error = state.imageReader->NextSample(sample)) {
      error_ = error;
      return error;
    }
    group = sample ? std::make_shared<VideoSampleGroup>(std::vector<std::shared_ptr<MediaSample>>{sample}) : nullptr;
    return nullptr;
  }
  const size_t n = state.readers.size();
  std::vector<std::shared_ptr<MediaSample>> slots(n);
  bool haveExpected = false;
  double expected = 0;
  auto matches = [&](const std::shared_ptr<MediaSample>& s) {
    return s && haveExpected && std::fabs(s->GetMeta()->srcTimeMs - expected) <= 1e-6;
  };
  for (;;) {
    bool all = true;
    for (const auto& s : slots) all = all && matches(s);
    if (all && (haveExpected || n == 0)) {
      group = std::make_shared<VideoSampleGroup>(slots);
      return nullptr;
    }
    for (size_t j = 0; j < n; ++j) {
      if (matches(slots[j])) continue;
      slots[j].reset();
      std::shared_ptr<MediaSample> sample;
      if (auto error = state.readers[j]->NextSample(sample)) {
        error_ = error;
        return error;
      }
      if (!sample) {
        group.reset();
        return nullptr;
      }
      const double t = sample->GetMeta()->srcTimeMs;
      if (!haveExpected) {
        haveExpected = true;
        expected = t;
      } else if (t > expected) {
        LOG(WARNING) << "sample group, sample may lost, expect: " << expected << ", got: " << t;
        expected = t;
      }
      slots[j] = std::move(sample);
    }
  }
}

std::shared_ptr<Error> VideoTrackReader::NextSampleGroup(std::shared_ptr<VideoSampleGroup>& group) {
  if (error_) return error_;
  // Declared before the timer, whose callback refers to it, so that it outlives the timer.
  std::shared_ptr<VideoSampleGroup> out;
  CostTimer timer([&](int64_t ms) {
    if (ms > 70) {
      LOG(WARNING) << "next video sample group cost too much time: " << ms << "ms"
                   << ", sample desc: " << (out ? zetrender::FormatSampleGroup(out) : std::string("null"));
    }
  });
  std::shared_ptr<VideoSampleGroup> g;
  for (;;) {
    const int c = currentClipIndex_;
    error_ = NextSampleGroupOfClip(g, c);
    if (error_) return error_;
    const auto& clip = *clipStates_[c]->clip;
    if (g) {
      // A group inside the end cutscene is held for the next clip to pair with instead of going
      // out alone: if StartExtendedEnd is 5000, a group at 5033 is held and one at exactly 5000
      // still goes out.
      if (clip.endCutscenesDuration > 0 && g->GetTimestamp() > StartExtendedEnd(clip) && c < LastIndex()) {
        clipStates_[c]->pendingGroup = g;
        if (c > 0) DisconnectClip(c - 1, false, true);
        currentClipIndex_ = c + 1;
        continue;
      }
      break;
    }
    if (c < LastIndex()) {
      // DisconnectClip would discard a held group, so a clip that has one stays connected.
      if (!clipStates_[c]->pendingGroup) DisconnectClip(c, false, true);
      if (c > 0) DisconnectClip(c - 1, false, true);
      clipStates_[c]->finished = true;
      currentClipIndex_ = c + 1;
      continue;
    }
    group.reset();
    return nullptr;
  }

  const int c = currentClipIndex_;
  const int p = c - 1;
  if (c > 0 && IsSampleInFrontCutscenes(g->GetTimestamp(), c) && !clipStates_[c]->partnerDrained &&
      !clipStates_[p]->finished) {
    auto& prev = *clipStates_[p];
    // The partner must not be older than the current group. For g at 5040, a group held at 5000 is
    // dropped, 5033 is read past and 5066 is held. It stays held after pairing, so it also serves
    // a g at 5060.
    if (prev.pendingGroup && prev.pendingGroup->GetTimestamp() < g->GetTimestamp()) prev.pendingGroup.reset();
    while (!prev.pendingGroup) {
      std::shared_ptr<VideoSampleGroup> h;
      if (auto error = NextSampleGroupOfClip(h, p)) {
        error_ = error;
        return error;
      }
      if (!h) {
        DisconnectClip(p, true, true);
        // Without this mark and partnerDrained the next call would reconnect the previous clip and
        // read it again. The current group now goes out alone.
        prev.finished = true;
        clipStates_[c]->partnerDrained = true;
        break;
      }
      if (h->GetTimestamp() >= g->GetTimestamp()) prev.pendingGroup = h;
    }
    if (prev.pendingGroup) {
      out = std::make_shared<VideoSampleGroup>(g->GetSamples(), prev.pendingGroup->GetSamples());
      group = out;
      return nullptr;
    }
  } else if (p >= 0 && clipStates_[p]->connected) {
    // No transition needs the previous clip any more, so its readers and decoders are let go.
    DisconnectClip(p, true, true);
  }

  const int n = c + 1;
  // Connecting ahead keeps that work out of the next clip's first read. Paired groups return
  // above, which puts this off until groups go out alone again. Behind a FILE clip, a file clip
  // without background decoding waits for a group from the end cacher.
  if (n <= LastIndex() && !clipStates_[n]->connected) {
    const auto& next = *clipStates_[n];
    const bool background = !next.subClips.empty() && next.subClips.front()->backgroundDecoding;
    if (next.subClips.empty() || background || FromEndCacher(g) || clipStates_[c]->clip->GetType() != ClipType::FILE) {
      LOG(INFO) << "pre-connect next clip, index: " << n;
      PerformanceTrackingObj scope("pre-connect");
      ConnectClip(n);
    }
  }
  out = g;
  group = g;
  return nullptr;
}

}  // namespace kor

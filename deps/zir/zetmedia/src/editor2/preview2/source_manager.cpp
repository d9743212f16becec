/*
 * Builds file sources for the clips of a set of tracks, finds them again by track name, clip and
 * part, and spreads an interrupt to them. The constructor alone fills the three source maps;
 * GetSource and Interrupt afterwards only read them. GetSource must therefore choose between the
 * maps by the same tests as the constructor: background music first, then whether the clip has a
 * source key. Interrupter keeps its flag and callback list under one mutex, so registering and
 * interrupting cannot miss each other.
 */
#include "editor2/preview2/source_manager.h"

#include <algorithm>

#include "llog/llog.h"

namespace kor {

void Interrupter::Interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set while the lock is held: a callback being added at the same moment is either already in the
  // list for the loop below, or finds the flag set in AddInterruptCallback.
  interrupted_.exchange(true);
  for (const auto& entry : callbacks_) entry.first();
}

int Interrupter::AddInterruptCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = ++lastId_;
  callbacks_.emplace_back(std::move(callback), id);
  // Callbacks that already ran in Interrupt run again here, so each must tolerate repeated calls.
  if (interrupted_) {
    for (const auto& entry : callbacks_) entry.first();
  }
  return id;
}

void Interrupter::RemoveInterruptCallback(int id) {
  // 0 is never handed out, so a holder can use it for "nothing registered". An unknown id is
  // ignored as well.
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = std::find_if(callbacks_.begin(), callbacks_.end(), [id](const auto& e) { return e.second == id; });
  if (it != callbacks_.end()) callbacks_.erase(it);
}

SourceManager::SourceManager(const std::vector<std::shared_ptr<RenderTrack>>& tracks,
                             const FileSource::Settings& settings, FileSource::BufferCallback bufferCallback)
    : tracks_(tracks), settings_(settings), interrupter_(std::make_shared<Interrupter>()) {
  for (size_t t = 0; t < tracks_.size(); ++t) {
    auto& track = *tracks_[t];
    const int count = track.GetClipCount();
    if (track.IsBgm()) {
      auto& sources = bgmSources_[t];
      // One slot per clip, so a clip index addresses its source directly; slots of other clip
      // types stay null.
      sources.resize(count);
      for (int i = 0; i < count; ++i) {
        const auto clip = track.GetClip(i);
        if (clip->GetType() != ClipType::FILE) continue;
        const auto& file = static_cast<const FileClip&>(*clip);
        // Music uses only its first uri and gets no buffer callback, unlike the sources from
        // MakeItem.
        sources[i] = std::make_shared<FileSource>(file.GetUri(), file.GetUriDataSize(0), file.GetSrcExtendStart().first,
                                                  true, false, settings_);
      }
      continue;
    }
    for (int i = 0; i < count; ++i) {
      const auto clip = track.GetClip(i);
      if (clip->GetType() != ClipType::FILE) continue;
      const auto& file = static_cast<const FileClip&>(*clip);
      const int key = file.GetSourceKey();
      if (key == -1) {
        unkeyedItems_[{t, i}] = MakeItem(file, i, bufferCallback);
      } else if (!sourceItems_.count(key)) {
        // The first clip met with a key decides the uris, the audio and video needs and the clip
        // index given to the buffer callback. Later clips with that key reuse the item unchanged,
        // so track order matters.
        sourceItems_[key] = MakeItem(file, i, bufferCallback);
      }
    }
  }
}

SourceManager::SourceItem SourceManager::MakeItem(const FileClip& clip, int clipIndex,
                                                  const FileSource::BufferCallback& bufferCallback) {
  SourceItem item;
  const auto uris = clip.GetUris();
  for (size_t k = 0; k < uris.size(); ++k) {
    auto source = std::make_shared<FileSource>(uris[k], clip.GetUriDataSize(static_cast<int>(k)),
                                               clip.GetSrcExtendStart().first, clip.NeedAudio(static_cast<int>(k)),
                                               clip.NeedVideo(), settings_);
    source->SetBufferCallback(bufferCallback, clipIndex, static_cast<int>(k));
    item.parts.push_back(std::move(source));
  }
  return item;
}

// The first track with a matching name wins, so names must be unique. An unknown track, a clip
// that is not a file clip or a part index past the last uri fails a CHECK rather than returning
// null.
FileSource* SourceManager::GetSource(const std::string& trackName, int clipIndex, int partIndex) {
  const auto itr = std::find_if(tracks_.begin(), tracks_.end(),
                                [&](const std::shared_ptr<RenderTrack>& t) { return t->GetName() == trackName; });
  CHECK(itr != tracks_.end()) << "track not found: " << trackName;
  const size_t t = static_cast<size_t>(itr - tracks_.begin());
  if ((*itr)->IsBgm()) {
    const auto& sources = bgmSources_[t];
    FileSource* source = clipIndex >= 0 && clipIndex < static_cast<int>(sources.size()) ? sources[clipIndex].get()
                                                                                        : nullptr;
    CHECK(source != nullptr) << "this bgm clip is not file clip: " << clipIndex;
    return source;
  }
  const auto clip = std::dynamic_pointer_cast<FileClip>((*itr)->GetClip(clipIndex));
  CHECK(clip != nullptr) << "this clip is not a file clip: " << clipIndex;
  const int sourceId = clip->GetSourceKey();
  const SourceItem* item = nullptr;
  if (sourceId == -1) {
    const auto found = unkeyedItems_.find({t, clipIndex});
    CHECK(found != unkeyedItems_.end()) << "no this clip found: " << clipIndex << ", source id: " << sourceId;
    item = &found->second;
  } else {
    CHECK(sourceItems_.count(sourceId) == 1) << "no this clip found: " << clipIndex << ", source id: " << sourceId;
    item = &sourceItems_.at(sourceId);
  }
  CHECK_OP(partIndex, static_cast<int>(item->parts.size()), <);
  return item->parts[partIndex].get();
}

// The shared flag goes up first, so it already reads true when the individual sources are
// interrupted.
void SourceManager::Interrupt() {
  interrupter_->Interrupt();
  for (auto& [key, item] : sourceItems_) {
    for (auto& part : item.parts) part->Interrupt();
  }
  for (auto& [key, item] : unkeyedItems_) {
    for (auto& part : item.parts) part->Interrupt();
  }
  for (auto& [track, sources] : bgmSources_) {
    for (auto& source : sources) {
      if (source) source->Interrupt();
    }
  }
}

}  // namespace kor

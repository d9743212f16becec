#pragma once

// The open media files of a prepared previewer: one file source per uri of
// every file clip, shared between the tracks whose clips carry the same
// source key (a video clip and the audio clip cut from the same recording),
// and audio-only sources of their own for background-music clips. Also
// owns the previewer's interrupter. Sources open themselves on first use.

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "editor2/preview2/file_source.h"
#include "editor2/preview2/render_track.h"

namespace kor {

// One interrupt flag with callbacks; once interrupted, for good. Callbacks
// run under its lock and must not add or remove callbacks.
class Interrupter {
 public:
  void Interrupt();
  // Ids start at 1. Added after Interrupt, every callback runs at once.
  int AddInterruptCallback(std::function<void()> callback);
  void RemoveInterruptCallback(int id);
  bool IsInterrupted() const { return interrupted_; }

 private:
  std::atomic<bool> interrupted_{false};
  std::mutex mutex_;
  std::list<std::pair<std::function<void()>, int>> callbacks_;
  int lastId_ = 0;
};

class SourceManager {
 public:
  struct SourceItem {
    std::vector<std::shared_ptr<FileSource>> parts;  // one per uri
  };

  SourceManager(const std::vector<std::shared_ptr<RenderTrack>>& tracks, const FileSource::Settings& settings,
                FileSource::BufferCallback bufferCallback);

  // The source of part `partIndex` of clip `clipIndex` of the named track;
  // valid while the manager lives.
  FileSource* GetSource(const std::string& trackName, int clipIndex, int partIndex);
  std::shared_ptr<Interrupter> GetInterrupter() const { return interrupter_; }
  void Interrupt();

 private:
  SourceItem MakeItem(const FileClip& clip, int clipIndex, const FileSource::BufferCallback& bufferCallback);

  std::vector<std::shared_ptr<RenderTrack>> tracks_;
  FileSource::Settings settings_;
  std::map<int, SourceItem> sourceItems_;  // by source key
  // Clips without a source key (-1) share nothing: by track position, clip index.
  std::map<std::pair<size_t, int>, SourceItem> unkeyedItems_;
  // Per background-music track (by position), indexed by clip; empty for
  // clips that are not file clips.
  std::map<size_t, std::vector<std::shared_ptr<FileSource>>> bgmSources_;
  std::shared_ptr<Interrupter> interrupter_;
};

}  // namespace kor

#pragma once

// The video render track of a prepared previewer as a stream of sample
// groups in media-time order. Clips are read one after another, each part
// (uri) of a file clip through its own frame reader, the parts matched on
// their source times; an image clip through its image clip reader. The next clip is connected while the current one
// plays; in a transition (the front cutscene of a clip) a group carries
// the current clip's samples and the previous clip's as its cutscene list.
// Owns the decoder pool the frame readers reuse decoders through. All calls
// on the previewer's event thread; only GetCurrentClipIndex is read from
// other threads.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/any/any.h"
#include "av_toolbox/error.h"
#include "av_toolbox/video_sample_group.h"
#include "editor2/preview2/clip.h"
#include "editor2/preview2/file_clip_frame_reader.h"
#include "editor2/preview2/image_clip_reader.h"

namespace kor {

class DecoderPool;
class RenderTrack;
class SourceManager;

class VideoTrackReader {
 public:
  struct ClipState {
    std::shared_ptr<Clip> clip;
    std::vector<std::shared_ptr<FileClip>> subClips;  // one per uri
    std::vector<std::shared_ptr<FileClipFrameReader>> readers;
    std::shared_ptr<ImageClipReader> imageReader;  // image clip only
    std::shared_ptr<VideoSampleGroup> pendingGroup;  // held back for a transition into the next clip
    bool connected = false;
    bool partnerDrained = false;  // the previous clip ran out during this clip's front cutscene
    bool finished = false;        // left because it had no more groups
  };

  // Null when the track can be read: it has clips and every clip is a file
  // or an image clip.
  static std::shared_ptr<Error> CheckTrack(RenderTrack& track);

  // The track must pass CheckTrack; otherwise every later call returns its
  // error.
  VideoTrackReader(SourceManager* sourceManager, std::shared_ptr<RenderTrack> renderTrack,
                   const FileClipFrameReader::DecoderSettings& decoderSettings, const std::string& cacheDirectory);
  ~VideoTrackReader();
  VideoTrackReader(const VideoTrackReader&) = delete;
  VideoTrackReader& operator=(const VideoTrackReader&) = delete;

  // Prepares the clip caches; the first failure sticks.
  std::shared_ptr<Error> Prepare();
  // The index of the clip that holds `mediaMs` (the last one past the end).
  int Seek(double mediaMs);
  // A group, or null at the end of the track. An error sticks and leaves
  // `group` alone.
  std::shared_ptr<Error> NextSampleGroup(std::shared_ptr<VideoSampleGroup>& group);

  int GetCurrentClipIndex() const { return currentClipIndex_; }
  const std::vector<std::shared_ptr<ClipState>>& GetClipStates() const { return clipStates_; }

 private:
  void SetupClipsConfig();
  std::shared_ptr<Error> NextSampleGroupOfClip(std::shared_ptr<VideoSampleGroup>& group, int index);
  void ConnectClip(int index);
  void DisconnectClip(int index, bool notifyReady, bool releaseDecoders);
  void SeekClip(int index, double mediaMs, bool pastEnd);
  bool IsSampleInFrontCutscenes(double mediaMs, int index) const;
  int LastIndex() const { return static_cast<int>(clipStates_.size()) - 1; }

  SourceManager* sourceManager_;
  std::shared_ptr<RenderTrack> renderTrack_;
  FileClipFrameReader::DecoderSettings decoderSettings_;
  std::vector<std::shared_ptr<ClipState>> clipStates_;
  std::atomic<int> currentClipIndex_{0};
  std::shared_ptr<DecoderPool> decoderPool_;
  std::shared_ptr<Error> error_;
};

}  // namespace kor

#pragma once

// All audio tracks of a preview (background music included) as one stream
// of mixed 48 kHz stereo S16 samples. Each track walks its clips in media
// order: file clips through a frame reader and the clip's filters (noise
// suppression when asked, volume, fades), empty clips as silence; then the
// optional channel selection, then the track's mixer input, weighted by the
// track's volume. The track that lags furthest behind is read next. All
// calls on the previewer's event thread.

#include <limits>
#include <list>
#include <memory>
#include <vector>

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"
#include "editor2/preview2/audio_empty_clip_reader.h"
#include "editor2/preview2/clip.h"
#include "editor2/preview2/file_clip_frame_reader.h"
#include "editor2/utils/audio_mixer.h"
#include "editor2/utils/siso_filter.h"

namespace kor {

class RenderTrack;
class SourceManager;

class AudioTrackReader {
 public:
  // Keys of the decoder settings read here (bool): silence one channel.
  static constexpr int kDisableLeftChannelKey = 4;
  static constexpr int kDisableRightChannelKey = 5;

  struct ClipState {
    std::shared_ptr<Clip> clip;
    std::shared_ptr<FileClipFrameReader> reader;        // file clips
    std::shared_ptr<AudioEmptyClipReader> emptyReader;  // empty clips
    std::shared_ptr<SisoFilterChain> filterChain;       // file clips, from the last seek
    std::list<std::shared_ptr<MediaSample>> pendingSamples;
  };

  struct TrackState {
    int index = 0;  // the mixer input
    std::shared_ptr<RenderTrack> renderTrack;
    std::vector<std::shared_ptr<ClipState>> clips;
    int openedClip = -1;
    int currentClip = -1;
    double nextTimeMs = std::numeric_limits<double>::min();
    bool finished = false;
    bool muted = false;
  };

  // Null when every clip of every track is a file or an empty clip.
  static std::shared_ptr<Error> CheckTracks(const std::vector<std::shared_ptr<RenderTrack>>& tracks);

  // `tracks` must not be empty and must pass CheckTracks.
  AudioTrackReader(SourceManager* sourceManager, const std::vector<std::shared_ptr<RenderTrack>>& tracks,
                   const FileClipFrameReader::DecoderSettings& decoderSettings);
  ~AudioTrackReader();
  AudioTrackReader(const AudioTrackReader&) = delete;
  AudioTrackReader& operator=(const AudioTrackReader&) = delete;

  void Seek(double mediaMs);
  // The next mixed sample; null when every track has ended and nothing is
  // left. An error sticks (a seek does not clear it).
  std::shared_ptr<Error> NextSample(std::shared_ptr<MixedAudioSample>& sample);

  // Channel selection of one decoded or silent sample.
  std::shared_ptr<MediaSample> PostFilter(const std::shared_ptr<MediaSample>& sample) const;

 private:
  void ResetMixer();
  void SeekTrack(int index, double mediaMs);
  std::shared_ptr<Error> NextSampleOfTrack(int index, std::shared_ptr<MediaSample>& sample);

  SourceManager* sourceManager_;
  std::vector<std::shared_ptr<TrackState>> trackStates_;
  std::list<std::shared_ptr<MixedAudioSample>> outputSamples_;
  std::shared_ptr<AudioMixer> mixer_;
  bool started_ = false;
  FileClipFrameReader::DecoderSettings decoderSettings_;
  bool disableLeftChannel_ = false;
  bool disableRightChannel_ = false;
  std::shared_ptr<Error> error_;
};

}  // namespace kor

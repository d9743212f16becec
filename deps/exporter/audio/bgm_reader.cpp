/*
 * Plays a list of music clips back to back as one stream and continues with silence when they run
 * out. Open takes the stream's rate and silence format from the first clip, and NextUnit reads on,
 * opening the following clips as needed. Stamps count delivered samples at the stream's rate:
 * clipStartSamples_ holds the finished clips, clipSamples_ the current one at its own rate.
 */
#include "audio/bgm_reader.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include "av_toolbox/frame_utils.h"
#include "llog/llog.h"

namespace kor {

BgmReader::BgmReader(std::vector<std::shared_ptr<ExporterFileClip>> clips) : clips_(std::move(clips)) {}

std::shared_ptr<Error> BgmReader::OpenClip(size_t index) {
  current_ = index;
  reader_ = std::make_shared<AudioReader>(clips_[index]);
  if (auto error = reader_->Init()) return error;
  // The finished clip is added before clipRate_ changes, as its count is in the old rate: 44100
  // samples at 44100 Hz add 48000 to a 48000 Hz stream.
  clipStartSamples_ += av_rescale(clipSamples_, sampleRate_, clipRate_);
  clipSamples_ = 0;
  const int rate = reader_->GetTrack()->GetSampleRate();
  clipRate_ = rate > 0 ? rate : 48000;
  return nullptr;
}

std::shared_ptr<Error> BgmReader::Open() {
  current_ = 0;
  if (clips_.empty()) return nullptr;
  if (auto error = OpenClip(0)) return error;
  const auto& track = *reader_->GetTrack();
  sampleRate_ = track.GetSampleRate() > 0 ? track.GetSampleRate() : 48000;
  const AVCodecParameters* parameters = track.GetCodecParameters();
  // Codecs that state no frame size get silence in blocks of 1024.
  frameSize_ = parameters && parameters->frame_size > 0 ? parameters->frame_size : 1024;
  sampleFormat_ = track.GetFormat();
  channelLayout_ = track.GetChannelLayout();
  timeBase_ = track.GetTimeBase();
  clipRate_ = sampleRate_;
  return nullptr;
}

// The stamp is taken before the unit is counted, so it marks the unit's start. After 4410 samples
// of a 44100 Hz clip in a 48000 Hz stream, position is 4800 and time 100 ms.
void BgmReader::Stamp(MediaUnit& unit, int samples, int rate) {
  // Times follow the samples delivered, at each clip's own rate: a track
  // time base such as MP3's 1/14112000 or a later clip of another frame
  // size would make count x frame size drift.
  const int64_t position = clipStartSamples_ + av_rescale(clipSamples_, sampleRate_, clipRate_);
  unit.time = av_rescale(position, 1000, sampleRate_);
  if (!unit.samples.empty() && unit.samples.front() && unit.samples.front()->GetFrame()) {
    unit.samples.front()->GetFrame()->pts = position;
  }
  // A frame's rate can differ from its track's, so its samples are converted: 2048 at 48000 Hz
  // count as 1024 in a 24000 Hz clip.
  clipSamples_ += av_rescale(samples, clipRate_, rate);
  ++unitCount_;
}

std::shared_ptr<MediaUnit> BgmReader::MakeSilence() {
  auto frame = NewSilentAudioAVFrame(channelLayout_, sampleRate_, frameSize_, static_cast<AVSampleFormat>(sampleFormat_));
  auto unit = std::make_shared<MediaUnit>(kMediaUnitAudio, 0);
  unit->timeBase = AVRational{1, sampleRate_};
  unit->samples.push_back(MakeFrameSample(frame));
  Stamp(*unit, frameSize_, sampleRate_);
  return unit;
}

// On success the unit is never empty, since silence follows the last clip. A clip that yields
// nothing is passed over by the loop.
std::shared_ptr<Error> BgmReader::NextUnit(std::shared_ptr<MediaUnit>& unit) {
  for (;;) {
    if (!reader_) {
      unit = MakeSilence();
      return nullptr;
    }
    std::shared_ptr<MediaUnit> next;
    if (auto error = reader_->ReadNext(next)) return error;
    if (next) {
      const AVFrame* frame = next->samples.front()->GetFrame().get();
      Stamp(*next, frame->nb_samples, frame->sample_rate > 0 ? frame->sample_rate : clipRate_);
      next->timeBase = AVRational{1, sampleRate_};
      unit = next;
      return nullptr;
    }
    if (current_ + 1 >= clips_.size()) {
      // The list is used up: silence from here on, on the same count.
      clipStartSamples_ += av_rescale(clipSamples_, sampleRate_, clipRate_);
      clipSamples_ = 0;
      clipRate_ = sampleRate_;
      // Having no reader is what makes this and every later call return silence.
      reader_.reset();
      continue;
    }
    if (auto error = OpenClip(current_ + 1)) return error;
  }
}

}  // namespace kor

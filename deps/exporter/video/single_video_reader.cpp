/*
 * Decodes one media file and hands out its video and audio samples as a single sequence of units.
 * Init loads the asset, picks the first track of each kind, seeks when there is a range, and adds
 * the outputs before reading starts. ReadUnit compares the last delivered time of each stream in
 * ms and pulls from the one behind, with the denoiser between the audio output and the unit when
 * it is switched on. A call that fails returns its error and no unit.
 */
#include "video/single_video_reader.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "editor2/utils/audio_denoise.h"
#include "llog/llog.h"

namespace kor {

namespace {
constexpr AVRational kMs{1, 1000};
constexpr int kSeekBackward = 1;
}  // namespace

// Falls back to FFmpeg's best-effort timestamp when pts is unset, and to 0 when there is no frame
// or no timestamp at all. av_rescale_q rounds to nearest: pts 2002 at 1/30000 is 66.73 ms and
// gives 67.
int64_t SampleTimeMs(const MediaSample& sample, AVRational timeBase) {
  const AVFrame* frame = sample.GetFrame().get();
  if (!frame) return 0;
  const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) return 0;
  return av_rescale_q(pts, timeBase, kMs);
}

SingleVideoReader::SingleVideoReader(const std::string& path, uint64_t demuxerOptions, bool withAudio)
    : withAudio_(withAudio), hasRange_(false), path_(path), demuxerOptions_(demuxerOptions) {}

SingleVideoReader::SingleVideoReader(const std::string& path, int64_t startTime, int64_t endTime,
                                     uint64_t demuxerOptions, bool withAudio)
    : withAudio_(withAudio),
      hasRange_(true),
      path_(path),
      startTime_(startTime),
      endTime_(endTime),
      demuxerOptions_(demuxerOptions) {}

SingleVideoReader::~SingleVideoReader() = default;

std::shared_ptr<Error> SingleVideoReader::Init(const VideoReaderConfig& config) {
  asset_ = std::make_shared<MediaAsset>(path_, static_cast<int64_t>(demuxerOptions_));
  asset_->SetEnableMjpegDemuxer(true);
  // A software decoder is set up from what the container says of the video
  // (size, rate, time base, the codec's set-up bytes): the probe decodes no
  // video then. A hardware decoder's colour-range fix reads the stream's
  // pixel format, which only a probe that decodes gives.
  asset_->SetEnableFastParse(config.softwareDecoder);
  if (auto error = asset_->Load()) {
    LOG(ERROR) << "asset load failed ~~~~";
    return error;
  }
  const auto videoTracks = asset_->GetTracks(AVMEDIA_TYPE_VIDEO);
  if (videoTracks.empty()) {
    LOG(ERROR) << "asset can not find video track ~~~~";
    return MakeError(kReaderErrorCode, kSingleVideoReaderDomain, "no video tracks");
  }
  videoTrack_ = videoTracks.front();
  if (withAudio_) {
    const auto audioTracks = asset_->GetTracks(AVMEDIA_TYPE_AUDIO);
    if (audioTracks.empty()) {
      // Not an error: audioTrack_ stays null, no audio output is made, and ReadUnit marks audio as
      // ended on its first turn.
      LOG(INFO) << "asset can not find audio track ~~~~";
    } else {
      audioTrack_ = audioTracks.front();
    }
  }
  assetReader_ = std::make_shared<MediaAssetReader>(asset_);
  if (hasRange_) {
    // The range start is given in ms but the seek takes the video stream's ticks: 500 ms at
    // 1/30000 becomes 15000.
    assetReader_->Seek(videoTrack_->GetStreamIndex(), av_rescale_q(startTime_, kMs, videoTrack_->GetTimeBase()),
                       kSeekBackward);
  }
  std::map<OutputSettingKey, kor::any> settings;
  settings[OutputSettingKey::kEnableVideoHwaccel] = !config.softwareDecoder;
  settings[OutputSettingKey::kCopyVideoHwaccel] = false;
  // As many decoding threads as the codec finds cores for: one thread alone
  // decodes a 4K stream barely faster than an export renders it, and no
  // slower stage waits behind it on a busy machine.
  settings[OutputSettingKey::kDecodeThreads] = 0;
  // Called once the defaults are in place, so the callback can override them, and before the
  // output that takes them is built.
  if (outputSettingCallback_) outputSettingCallback_(settings);
  videoOutput_ = std::make_shared<MediaAssetReaderFrameOutput>(videoTrack_, settings);
  assetReader_->AddOutput(videoOutput_);
  if (audioTrack_) {
    audioOutput_ = std::make_shared<MediaAssetReaderFrameOutput>(audioTrack_, OutputSettings{});
    assetReader_->AddOutput(audioOutput_);
  }
  if (auto error = assetReader_->StartReading()) {
    LOG(ERROR) << "start reader video failed ~~~~";
    return error;
  }
  if (config.audioDenoise && audioTrack_) {
    audioDenoiser_ = std::make_shared<AudioSampleDenoise>(audioTrack_->GetTimeBase(), config.denoiseParamA,
                                                          config.denoiseParamB);
  }
  return nullptr;
}

std::shared_ptr<Error> SingleVideoReader::ReadVideoSample(std::shared_ptr<MediaSample>& sample) {
  sample.reset();
  if (!videoOutput_) return nullptr;
  // The first read in a range goes forward to the start. The flag is cleared before the call, so
  // an error there does not repeat the jump.
  if (hasRange_ && videoSeekPending_) {
    videoSeekPending_ = false;
    return videoOutput_->NextSampleToTime(sample, av_rescale_q(startTime_, kMs, videoTrack_->GetTimeBase()),
                                          MediaAssetReaderFrameOutput::kSeekModeAfterOnly);
  }
  return videoOutput_->NextSample(sample);
}

std::shared_ptr<Error> SingleVideoReader::ReadRawAudioSample(std::shared_ptr<MediaSample>& sample) {
  sample.reset();
  if (!audioOutput_) return nullptr;
  if (hasRange_ && audioSeekPending_) {
    audioSeekPending_ = false;
    return audioOutput_->NextSampleToTime(sample, av_rescale_q(startTime_, kMs, audioTrack_->GetTimeBase()),
                                          MediaAssetReaderFrameOutput::kSeekModeAfterOnly);
  }
  return audioOutput_->NextSample(sample);
}

// Feeds raw samples to the denoiser until it gives one back, however many that takes. When the raw
// stream ends it gets one SendEof, and later calls just drain what it still holds, one sample a
// call, until none is left.
std::shared_ptr<Error> SingleVideoReader::ReadAudioSample(std::shared_ptr<MediaSample>& sample) {
  if (!audioDenoiser_) return ReadRawAudioSample(sample);
  sample.reset();
  for (;;) {
    if (!denoiserFlushed_) {
      std::shared_ptr<MediaSample> raw;
      if (auto error = ReadRawAudioSample(raw)) return error;
      if (raw) {
        if (auto error = audioDenoiser_->SendSample(raw)) return error;
      } else {
        denoiserFlushed_ = true;
        audioDenoiser_->SendEof();
      }
    }
    if (auto error = audioDenoiser_->RecvSample(sample)) return error;
    if (sample || denoiserFlushed_) return nullptr;
  }
}

std::shared_ptr<Error> SingleVideoReader::ReadUnit(std::shared_ptr<MediaUnit>& unit) {
  unit.reset();
  for (;;) {
    if (videoEof_ && audioEof_) return nullptr;
    std::shared_ptr<MediaSample> sample;
    // Strictly less, so equal times go to video. Both start at 0: at 30 fps, video 0 and 33 come
    // out before the first audio, which is behind only then.
    if (lastAudioTime_ < lastVideoTime_ || videoEof_) {
      if (auto error = ReadAudioSample(sample)) return error;
      const int64_t time = sample ? SampleTimeMs(*sample, audioTrack_->GetTimeBase()) : 0;
      if (!sample || (hasRange_ && time > endTime_)) {
        audioEof_ = true;
        // Puts audio 1 ms ahead so that video is read next. Once a video unit passes that mark,
        // audio is asked again and put ahead again.
        lastAudioTime_ = lastVideoTime_ + 1;
        continue;
      }
      // Dropped without touching the last time, so the same stream is read again. Without a range
      // startTime_ is 0, and samples with negative times go this way.
      if (time < startTime_) continue;
      lastAudioTime_ = time;
      unit = std::make_shared<MediaUnit>(kMediaUnitAudio, time);
      unit->timeBase = audioTrack_->GetTimeBase();
    } else {
      if (auto error = ReadVideoSample(sample)) return error;
      const int64_t time = sample ? SampleTimeMs(*sample, videoTrack_->GetTimeBase()) : 0;
      if (!sample || (hasRange_ && time > endTime_)) {
        videoEof_ = true;
        lastVideoTime_ = lastAudioTime_ + 1;
        continue;
      }
      if (time < startTime_) continue;
      lastVideoTime_ = time;
      unit = std::make_shared<MediaUnit>(kMediaUnitVideo, time);
      unit->rotation = videoTrack_->GetRotation();
      unit->timeBase = videoTrack_->GetTimeBase();
    }
    unit->samples.push_back(sample);
    return nullptr;
  }
}

}  // namespace kor

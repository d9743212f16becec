/*
 * Merges two video files and the first file's audio into one stream of units, handed out one per
 * ReadUnit call. Init creates and opens both readers and must succeed before reading. ReadUnit
 * compares the last audio and video times to choose which stream to advance, and holds back a
 * video frame that is ahead of the other file until its partner arrives. A null error with an
 * empty unit marks the end.
 */
#include "video/couple_video_reader.h"

#include "llog/llog.h"

namespace kor {

CoupleVideoReader::CoupleVideoReader(const std::string& firstPath, const std::string& secondPath,
                                     uint64_t demuxerOptions, bool withAudio)
    : withAudio_(withAudio),
      hasRange_(false),
      demuxerOptions_(demuxerOptions),
      firstPath_(firstPath),
      secondPath_(secondPath) {}

CoupleVideoReader::CoupleVideoReader(const std::string& firstPath, const std::string& secondPath, int64_t startTime,
                                     int64_t endTime, uint64_t demuxerOptions, bool withAudio)
    : withAudio_(withAudio),
      hasRange_(true),
      startTime_(startTime),
      endTime_(endTime),
      demuxerOptions_(demuxerOptions),
      firstPath_(firstPath),
      secondPath_(secondPath) {}

std::shared_ptr<MediaAssetTrack> CoupleVideoReader::GetVideoTrack() {
  return firstReader_ ? firstReader_->GetVideoTrack() : nullptr;
}

std::shared_ptr<MediaAssetTrack> CoupleVideoReader::GetAudioTrack() {
  return firstReader_ ? firstReader_->GetAudioTrack() : nullptr;
}

std::shared_ptr<Error> CoupleVideoReader::Init(const VideoReaderConfig& config) {
  if (hasRange_) {
    firstReader_ = std::make_shared<SingleVideoReader>(firstPath_, startTime_, endTime_, demuxerOptions_, withAudio_);
    // The second file is opened without audio and with demuxer options 0; the caller's options go
    // to the first file only.
    secondReader_ = std::make_shared<SingleVideoReader>(secondPath_, startTime_, endTime_, 0, false);
  } else {
    firstReader_ = std::make_shared<SingleVideoReader>(firstPath_, demuxerOptions_, withAudio_);
    secondReader_ = std::make_shared<SingleVideoReader>(secondPath_, 0, false);
  }
  if (outputSettingCallback_) {
    // The application is asked once; the second file decodes the same way.
    settingsForwarded_ = true;
    firstReader_->SetOutputSettingCallback([this](std::map<OutputSettingKey, kor::any>& settings) {
      outputSettingCallback_(settings);
      sharedSettings_ = settings;
    });
    // sharedSettings_ is filled when the first reader's callback runs, so that must happen before
    // this one, or the second file would get an empty map.
    secondReader_->SetOutputSettingCallback(
        [this](std::map<OutputSettingKey, kor::any>& settings) { settings = sharedSettings_; });
  } else {
    settingsForwarded_ = false;
  }
  if (auto error = firstReader_->Init(config)) {
    LOG(ERROR) << "read 1 Init failed ~~~~";
    return error;
  }
  if (auto error = secondReader_->Init(config)) {
    LOG(ERROR) << "read 2 Init failed ~~~~";
    return error;
  }
  return nullptr;
}

std::shared_ptr<Error> CoupleVideoReader::ReadUnit(std::shared_ptr<MediaUnit>& unit) {
  unit.reset();
  // Init creates both readers together, so testing the first pointer covers the second.
  if (!firstReader_ || !firstReader_->GetVideoTrack() || !secondReader_->GetVideoTrack()) return nullptr;
  // Each file's frames are timed in their own file's time base.
  const AVRational firstTimeBase = firstReader_->GetVideoTrack()->GetTimeBase();
  const AVRational secondTimeBase = secondReader_->GetVideoTrack()->GetTimeBase();
  for (;;) {
    if (videoEof_ && audioEof_) return nullptr;
    // The stream that is behind goes next, video on a tie; once video has ended only audio is
    // read.
    if (lastAudioTime_ < lastVideoTime_ || videoEof_) {
      std::shared_ptr<MediaSample> sample;
      if (auto error = firstReader_->ReadAudioSample(sample)) return error;
      const auto audioTrack = firstReader_->GetAudioTrack();
      const int64_t time = sample ? SampleTimeMs(*sample, audioTrack->GetTimeBase()) : 0;
      if (!sample || (hasRange_ && time > endTime_)) {
        audioEof_ = true;
        // Puts audio just ahead so that the next pass reads video. Whenever video overtakes it
        // again, audio is tried once more and ends here again.
        lastAudioTime_ = lastVideoTime_ + 1;
        continue;
      }
      lastAudioTime_ = time;
      unit = std::make_shared<MediaUnit>(kMediaUnitAudio, time);
      unit->timeBase = audioTrack->GetTimeBase();
      unit->samples.push_back(sample);
      return nullptr;
    }

    std::shared_ptr<MediaSample> a;
    std::shared_ptr<MediaSample> b;
    // Only the file that was behind is read on; the frame held back for the other stays in play.
    if (pendingFirst_) {
      a = pendingFirst_;
      if (auto error = secondReader_->ReadVideoSample(b)) return error;
    } else if (pendingSecond_) {
      b = pendingSecond_;
      if (auto error = firstReader_->ReadVideoSample(a)) return error;
    } else {
      if (auto error = firstReader_->ReadVideoSample(a)) return error;
      if (auto error = secondReader_->ReadVideoSample(b)) return error;
    }
    pendingFirst_.reset();
    pendingSecond_.reset();
    const int64_t timeA = a ? SampleTimeMs(*a, firstTimeBase) : 0;
    const int64_t timeB = b ? SampleTimeMs(*b, secondTimeBase) : 0;
    // One file's end, or one frame past the range, ends video for both. A frame exactly at
    // endTime_ is still delivered.
    if (!a || !b || (hasRange_ && (timeA > endTime_ || timeB > endTime_))) {
      videoEof_ = true;
      lastVideoTime_ = lastAudioTime_ + 1;
      continue;
    }
    if (timeA == timeB) {
      lastVideoTime_ = timeA;
      unit = std::make_shared<MediaUnit>(kMediaUnitVideo, timeA);
      unit->timeBase = firstTimeBase;
      unit->samples = {a, b};
      return nullptr;
    }
    // The earlier frame is dropped and the later one kept. With 33 from the first file and 67 from
    // the second, 67 waits until the first file also reaches 67. Audio may be returned in between,
    // since lastVideoTime_ has moved on, so the waiting frame is a member and not a local.
    if (timeA < timeB) {
      lastVideoTime_ = timeB;
      pendingSecond_ = b;
    } else {
      lastVideoTime_ = timeA;
      pendingFirst_ = a;
    }
  }
}

}  // namespace kor

/*
 * Reads the audio of one clip frame by frame, from the clip's start to its end. Init builds a
 * chain of asset, track, reader and output; ReadNext then pulls frames through it, so it refuses
 * to run until Init has succeeded. The clip counts in milliseconds and the track in its own time
 * base, so the clip's start is rescaled for seeking and each frame's time is rescaled back for the
 * end check.
 */
#include "audio/audio_reader.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "llog/llog.h"

namespace kor {

namespace {
constexpr AVRational kMs{1, 1000};
constexpr int kSeekBackward = 1;
const char* const kAudioReaderDomain = "AudioReader";
}  // namespace

AudioReader::AudioReader(std::shared_ptr<ExporterFileClip> clip) : clip_(std::move(clip)) {}

AudioReader::~AudioReader() = default;

std::shared_ptr<Error> AudioReader::Init() {
  ready_ = false;
  if (!clip_ || clip_->paths.empty()) return MakeError(-1, kAudioReaderDomain, "clip without a file");
  asset_ = std::make_shared<MediaAsset>(clip_->paths.front(), static_cast<int64_t>(clip_->demuxerOptions));
  if (auto error = asset_->Load()) {
    LOG(ERROR) << "asset load failed ~~~~";
    return error;
  }
  const auto tracks = asset_->GetTracks(AVMEDIA_TYPE_AUDIO);
  if (tracks.empty()) {
    LOG(INFO) << "asset can not find audio track ~~~~";
    return MakeError(222, kAudioReaderDomain, "no audio tracks");
  }
  track_ = tracks.front();
  assetReader_ = std::make_shared<MediaAssetReader>(asset_);
  // The seek comes before StartReading. A clip start of 1500 ms in a track time base of 1/48000
  // becomes 72000.
  assetReader_->Seek(track_->GetStreamIndex(), av_rescale_q(clip_->start, kMs, track_->GetTimeBase()), kSeekBackward);
  output_ = std::make_shared<MediaAssetReaderFrameOutput>(track_, OutputSettings{});
  assetReader_->AddOutput(output_);
  if (auto error = assetReader_->StartReading()) {
    LOG(ERROR) << "start reader audio failed ~~~~";
    return error;
  }
  ready_ = true;
  return nullptr;
}

std::shared_ptr<Error> AudioReader::ReadNext(std::shared_ptr<MediaUnit>& unit) {
  if (!ready_) return MakeError(-1, kAudioReaderDomain, "read before a successful Init");
  std::shared_ptr<MediaSample> sample;
  std::shared_ptr<Error> error;
  // A seek may land before the clip's start, so the first read asks for the sample at that time;
  // later reads simply take the next one.
  if (firstRead_) {
    firstRead_ = false;
    error = output_->NextSampleToTime(sample, av_rescale_q(clip_->start, kMs, track_->GetTimeBase()),
                                      MediaAssetReaderFrameOutput::kSeekModeAfterOnly);
  } else {
    error = output_->NextSample(sample);
  }
  if (error) return error;
  if (!sample || !sample->GetFrame()) {
    unit.reset();
    return nullptr;
  }
  const AVFrame* frame = sample->GetFrame().get();
  // A frame without its own pts falls back on the decoder's estimate.
  const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
  const int64_t t = av_rescale_q(pts, track_->GetTimeBase(), kMs);
  // With end at 2000 ms and a time base of 1/48000, pts 96000 gives 2000 and is kept, while 96048
  // gives 2001 and ends the clip.
  if (t > clip_->end) {
    unit.reset();
    return nullptr;
  }
  unit = std::make_shared<MediaUnit>(kMediaUnitAudio, t);
  // The unit's own time is in milliseconds; this time base belongs to the pts of the frame inside
  // it.
  unit->timeBase = track_->GetTimeBase();
  unit->samples.push_back(sample);
  return nullptr;
}

}  // namespace kor

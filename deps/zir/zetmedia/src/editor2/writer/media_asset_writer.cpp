/*
 * Encodes frames into the streams of one output file: the writer holds the muxer, and each frame
 * input pairs an encoder with one stream of that muxer. Starting initialises the inputs first,
 * which adds their streams, and opens the output afterwards. From then on an appended frame goes
 * to its encoder, and the packets that come out go to the shared muxer. The muxer's fragmented
 * flag, set while the writer is constructed, decides in Init whether video may use B-frames and in
 * AppendFrame whether fragments are cut.
 */
#include "editor2/writer/media_asset_writer.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <map>

#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/muxer.h"
#include "editor2/writer/ffmpeg_encoder.h"
#include "llog/llog.h"

namespace kor {

// ---- frame input --------------------------------------------------------------

MediaAssetWriterFrameInput::MediaAssetWriterFrameInput(const InputSettings& settings) : inputSettings_(settings) {
  // The timebase is demanded here because WritePackets hands it to the muxer with each packet as
  // the unit of its timestamps.
  auto itr = inputSettings_.find(InputSettingKey::kTimebase);
  CHECK(itr != inputSettings_.end()) << "MediaAssetWriterFrameInput: timebase must be set in setting.";
  timeBase_ = kor::any_cast<AVRational>(itr->second);
  encoder_ = std::make_shared<FFmpegEncoder>();
}

MediaAssetWriterFrameInput::~MediaAssetWriterFrameInput() = default;

// Writes straight into stream_, so Init calls it after NewStream. Init passes the whole map, so
// keys meant for the encoder, such as the width, end up in the default branch and are just logged.
void MediaAssetWriterFrameInput::ParseSetting(InputSettingKey key, const kor::any& value) {
  switch (key) {
    case InputSettingKey::kOutStreamTimebase: {
      // This is a request: libavformat may pick another time base for the stream when it writes
      // the header.
      stream_->time_base = kor::any_cast<AVRational>(value);
      LOG(VERBOSE) << "WriterInput set output timebase(in format info):" << stream_->time_base.num << "/"
                   << stream_->time_base.den;
      break;
    }
    case InputSettingKey::kVideoFramerate: {
      stream_->avg_frame_rate = kor::any_cast<AVRational>(value);
      LOG(VERBOSE) << "WriterInput set framerate:" << stream_->avg_frame_rate.num << "/" << stream_->avg_frame_rate.den;
      break;
    }
    case InputSettingKey::kSphericalProjection:
      sphericalProjection_ = kor::any_cast<std::string>(value);
      LOG(VERBOSE) << "WriteInput set spherical projection: " << sphericalProjection_;
      break;
    case InputSettingKey::kStereoType:
      stereoType_ = kor::any_cast<std::string>(value);
      LOG(VERBOSE) << "WriteInput set stereo 3d: " << stereoType_;
      break;
    case InputSettingKey::kFramesPerFragment:
      framesPerFragment_ = kor::any_cast<int>(value);
      LOG(VERBOSE) << "WriteInput set frames every fragment: " << framesPerFragment_;
      break;
    default:
      LOG(INFO) << "MediaAssetWriterFrameInput ignore unsuported setting: " << key;
      break;
  }
}

std::shared_ptr<Error> MediaAssetWriterFrameInput::Init(const std::shared_ptr<Muxer>& muxer) {
  muxer_ = muxer;
  // No stream exists yet whose type could be asked, so a width in the settings is what marks the
  // input as video.
  if (muxer_->fragmented() && inputSettings_.count(InputSettingKey::kVideoWidth)) {
    // Fragments carry no edit list, so with B-frames the video would start
    // one reorder delay after the audio: fragmented video has none.
    inputSettings_[InputSettingKey::kVideoBFrames] = 0;
  }
  // The encoder opens before the stream is added, because the parameters copied below come from
  // the opened context. On failure stream_ stays null, so AppendFrame reports an error and Finish
  // has nothing to do.
  if (auto error = encoder_->Open(inputSettings_)) return error;
  stream_ = muxer_->NewStream();
  avcodec_parameters_from_context(stream_->codecpar, encoder_->GetCodecContext().get());
  streamIndex_ = stream_->index;
  LOG(VERBOSE) << "timebase: " << timeBase_.num << "/" << timeBase_.den;
  for (const auto& [key, value] : inputSettings_) ParseSetting(key, value);
  const bool video = stream_->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  // Both strings are needed; with one of them missing no panorama metadata is attached.
  if (video && !sphericalProjection_.empty() && !stereoType_.empty()) {
    muxer_->set_panorama_video_metadata(stream_, sphericalProjection_, stereoType_);
  }
  if (video && muxer_->fragmented()) {
    if (framesPerFragment_ <= 0) {
      framesPerFragment_ = kDefaultFramesPerFragment;
      LOG(INFO) << "use default fragment size: " << kDefaultFramesPerFragment << " video frames";
    }
  } else {
    // Zero turns off flushing in AppendFrame even if the settings gave a count. Audio ends up here
    // too, so the video input alone decides where fragments are cut.
    framesPerFragment_ = 0;
  }
  return nullptr;
}

// Stops at the first packet the muxer refuses; the packets after it are not written.
std::shared_ptr<Error> MediaAssetWriterFrameInput::WritePackets(std::vector<std::shared_ptr<AVPacket>>& packets) {
  for (auto& packet : packets) {
    packet->stream_index = streamIndex_;
    const int r = muxer_->WritePacket(packet, timeBase_);
    if (r != 0) return MakeAVError(r, "");
  }
  return nullptr;
}

std::shared_ptr<Error> MediaAssetWriterFrameInput::AppendFrame(const std::shared_ptr<MediaSample>& sample) {
  if (!muxer_ || !stream_) return MakeError(-1, kEncoderErrorDomainName, "writer input is not initialised");
  if (!sample || !sample->GetFrame()) return MakeError(-1, kEncoderErrorDomainName, "sample without a frame");
  if (framesPerFragment_ > 0) {
    const int64_t count = frameCount_++;
    // With 30 frames per fragment the flush comes before appends 31, 61 and 91, when count is 30,
    // 60 and 90. Frames the encoder still holds at that moment go into a later fragment.
    if (count > 0 && count % framesPerFragment_ == 0) {
      // A flush answers 1 when nothing was left to write: not an error.
      const int r = muxer_->FlushFragment();
      if (r < 0) return MakeAVError(r, "MediaAssetWriterInput write new fragment");
    }
  }
  std::vector<std::shared_ptr<AVPacket>> packets;
  if (auto error = encoder_->SendFrame(sample->GetFrame(), &packets)) return error;
  return WritePackets(packets);
}

std::shared_ptr<Error> MediaAssetWriterFrameInput::Finish() {
  if (!muxer_ || !stream_) return nullptr;  // never initialised: nothing to drain
  std::vector<std::shared_ptr<AVPacket>> packets;
  auto error = encoder_->SendEOF(&packets);
  // Write what was drained even when draining stopped early.
  auto written = WritePackets(packets);
  // A draining error wins over a writing error.
  return error ? error : written;
}

// ---- writer --------------------------------------------------------------------

MediaAssetWriter::MediaAssetWriter(const std::string& path, const std::string& format, const InputSettings& settings)
    : settings_(settings) {
  // The muxer has to exist before the settings are parsed, since they are applied to it, and
  // SetMovFlags comes last because it reads what the parsing left behind.
  muxer_ = std::make_shared<Muxer>(NewOutputAVFormatContext(format, path));
  for (const auto& [key, value] : settings_) ParseSetting(key, value);
  SetMovFlags();
}

MediaAssetWriter::~MediaAssetWriter() {
  // The flag starts out true and is cleared only by a successful StartWriting, so a writer that
  // was not started, or failed to start, may be destroyed without finishing.
  CHECK(writingFinished_) << "You must FinishWriting if you have started writing.";
  muxer_.reset();
  inputs_.clear();
}

void MediaAssetWriter::ParseSetting(InputSettingKey key, const kor::any& value) {
  AVFormatContext* context = muxer_->context();
  switch (key) {
    case InputSettingKey::kMetadata: {
      for (const auto& [k, v] : kor::any_cast<std::map<std::string, std::string>>(value)) {
        LOG(INFO) << "set metadata: " << k << "=" << v;
        muxer_->SetMetadata(k, v);
        hasMetadata_ = true;
      }
      break;
    }
    case InputSettingKey::kFragmentedMp4: {
      const char* name = context->oformat ? context->oformat->name : "unknown";
      // For any other format, mov included, the request is ignored and the muxer stays
      // unfragmented.
      if (kor::any_cast<bool>(value) && std::string(name) == "mp4") {
        // The mp4 muxer already takes global headers and flush requests; only
        // its options change (SetMovFlags).
        muxer_->set_fragmented(true);
        LOG(INFO) << "output fragmented mp4: " << "yes";
      }
      break;
    }
    default:
      LOG(WARNING) << "invalid key: " << key;
      break;
  }
}

void MediaAssetWriter::SetMovFlags() {
  AVFormatContext* context = muxer_->context();
  const std::string name = context->oformat ? context->oformat->name : "";
  if (name != "mp4" && name != "mov") return;
  std::string flags;
  // frag_custom cuts a fragment when a flush asks for it, and empty_moov writes the index up front
  // without samples. The plus signs add to the option's current value instead of replacing it.
  if (muxer_->fragmented()) flags += "+frag_custom+empty_moov";
  // Without this the muxer writes only its fixed tag set, which has no make
  // or model.
  if (hasMetadata_) flags += "+use_metadata_tags";
  if (flags.empty()) return;
  const int r = av_opt_set(context->priv_data, "movflags", flags.c_str(), 0);
  if (r < 0) LOG(ERROR) << "set movflags " << flags << " failed: " << AVErrorToString(r);
}

std::shared_ptr<Error> MediaAssetWriter::StartWriting() {
  // Every stream must be added before the container header is written, so all inputs are
  // initialised before the muxer opens.
  for (const auto& input : inputs_) {
    if (auto error = input->Init(muxer_)) return error;
  }
  const int r = muxer_->Open(nullptr);
  if (r != 0) return MakeAVError(r, "");
  writingFinished_ = false;
  return nullptr;
}

std::shared_ptr<Error> MediaAssetWriter::FinishWriting() {
  std::shared_ptr<Error> result;
  // The loop goes on after a failure, so the remaining inputs are still drained and the file is
  // still closed.
  for (const auto& input : inputs_) {
    auto error = input->Finish();
    if (error && !result) {
      LOG(ERROR) << "writer input finish failed: " << error;
      result = error;
    }
  }
  const int r = muxer_->Close();
  // Set even when something failed, because the destructor checks only that finishing was
  // attempted.
  writingFinished_ = true;
  if (r != 0 && !result) result = MakeAVError(r, "");
  return result;
}

}  // namespace kor

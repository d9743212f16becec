/*
 * Builds encoder and container settings from an ExporterInfo, feeds frames to a MediaAssetWriter,
 * and moves the result to the destination by renaming a locked temporary file. Inputs must be
 * added before StartWriting, which attaches them to the writer; frames then pass through
 * WriteVideo and WriteAudio, and FinishWriting has to come before Commit. The flags started_,
 * finished_ and committed_, together with finishError_, decide whether the temporary is renamed or
 * deleted. The destructor discards whatever was not committed. The encode observer is the one
 * piece of state shared by all writers in the process, and it has its own mutex.
 */
#include "exporter/video_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "editor2/writer/media_asset_writer.h"
#include "exporter/export_temporary.h"
#include "llog/llog.h"

namespace kor {

// A const at namespace scope has internal linkage by default; the extern declaration in the header
// is what lets other sources link to this one.
const char* const kDestinationErrorDomain = "VideoWriter.Destination";

namespace {

const char* const kWriterDomain = "VideoWriter";

// H.264 level limits: macroblocks per second and per frame.
struct H264Level {
  int level;
  int64_t maxMacroblocksPerSecond;
  int64_t maxFrameMacroblocks;
};
// Must stay sorted by level: FittingH264Level takes the first row that fits, so the order is what
// makes its answer the lowest one.
constexpr H264Level kH264Levels[] = {
    {10, 1485, 99},       {11, 3000, 396},      {12, 6000, 396},      {13, 11880, 396},
    {20, 11880, 396},     {21, 19800, 792},     {22, 20250, 1620},    {30, 40500, 1620},
    {31, 108000, 3600},   {32, 216000, 5120},   {40, 245760, 8192},   {41, 245760, 8192},
    {42, 522240, 8704},   {50, 589824, 22080},  {51, 983040, 36864},  {52, 2073600, 36864},
    {60, 4177920, 139264}, {61, 8355840, 139264}, {62, 16711680, 139264},
};


// The folder of `path` as a user reads it ("." for a bare name).
std::string FolderOf(const std::string& path) {
  // "/x/out.mp4" gives "/x", while "out.mp4" has an empty parent and gives ".".
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

// Guards the encodeObserver pointer only, not the running of the observer it points to.
std::mutex encodeObserverMutex;
std::shared_ptr<const std::function<void(const MediaSample&)>> encodeObserver;

// Uses the error_code overload so that a missing or undeletable file does not throw, which matters
// because the destructor gets here through Discard. The path is empty when StartWriting never
// created a file.
void RemoveFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

int VideoWriter::FittingH264Level(int wanted, int width, int height, double fps) {
  // Sizes round up to whole 16x16 macroblocks: 1920x1080 is 120 x 68 = 8160. At 30 fps that is
  // 244800 per second, within level 41's 245760; at 60 fps it is 489600, so a wanted 41 becomes
  // 42.
  const int64_t frameMacroblocks = static_cast<int64_t>((width + 15) / 16) * ((height + 15) / 16);
  // A zero or negative fps counts as no rate at all, leaving only the frame size to decide the
  // level.
  const double perSecond = static_cast<double>(frameMacroblocks) * (fps > 0 ? fps : 0);
  int best = wanted;
  for (const auto& l : kH264Levels) {
    if (l.level < wanted) continue;
    best = l.level;
    if (frameMacroblocks <= l.maxFrameMacroblocks && perSecond <= static_cast<double>(l.maxMacroblocksPerSecond)) {
      return l.level;
    }
  }
  return best;  // nothing holds it: the highest level
}

VideoWriter::VideoWriter(std::shared_ptr<ExporterInfo> info) : info_(std::move(info)) {}

VideoWriter::~VideoWriter() {
  // Has to run before the resets below, since Discard may still need writer_ to finish and close
  // the file.
  if (!committed_) Discard();
  writerSettingsCallback_ = nullptr;
  inputSettingsCallback_ = nullptr;
  audioInput_.reset();
  videoInput_.reset();
  writer_.reset();
  info_.reset();
}

void VideoWriter::AddVideoInput(AVPixelFormat pixelFormat, bool hardwareEncoding, const AVRational& timeBase,
                                const AVRational& frameRate) {
  const ExporterInfo& info = *info_;
  std::map<InputSettingKey, kor::any> s;
  s[InputSettingKey::kCodecID] = AV_CODEC_ID_H264;
  s[InputSettingKey::kVideoWidth] = static_cast<int>(info.width);
  s[InputSettingKey::kVideoHeight] = static_cast<int>(info.height);
  s[InputSettingKey::kVideoBitrate] = static_cast<int>(info.bitrate);
  s[InputSettingKey::kVideoLevel] = 41;
  s[InputSettingKey::kVideoGopSize] = static_cast<int>(info.fps);
  // The hardwareEncoding argument affects this setting alone; the profile and preset choices below
  // follow info.softwareEncoder.
  s[InputSettingKey::kEnableVideoHwaccel] = hardwareEncoding;
  s[InputSettingKey::kVideoThreads] = 0;
  s[InputSettingKey::kTimebase] = timeBase;
  s[InputSettingKey::kOutStreamTimebase] = timeBase;
  s[InputSettingKey::kVideoFramerate] = frameRate;
  s[InputSettingKey::kVideoPixelFormat] = pixelFormat;
  // Starting level for the fit below, which can raise it but not lower it. Only a high profile
  // export on the software encoder starts at 50.
  int level = 41;
  if (info.highProfile) {
    if (info.softwareEncoder) {
      s[InputSettingKey::kVideoProfile] = std::string("high");
      level = 50;
    } else {
      s[InputSettingKey::kForceVideotoolbox4KAlbumCompatible] = true;
    }
  }
  // The level must hold the frame size and rate, or players may refuse
  // the stream.
  const double fps = frameRate.num > 0 && frameRate.den > 0 ? av_q2d(frameRate) : info.fps;
  const int fitting = FittingH264Level(level, static_cast<int>(info.width), static_cast<int>(info.height), fps);
  if (fitting != level) {
    LOG(INFO) << "video level " << level << " does not hold " << info.width << "x" << info.height << " at " << fps
              << " fps, using level " << fitting << " ~~~~";
    level = fitting;
  }
  s[InputSettingKey::kVideoLevel] = level;
  if (info.softwareEncoder) {
    s[InputSettingKey::kVideoPreset] = info.encoderPreset ? *info.encoderPreset : std::string("veryfast");
  }
  if (info.spherical) {
    s[InputSettingKey::kSphericalProjection] = std::string("equirectangular");
    s[InputSettingKey::kStereoType] = std::string("mono");
  }
  // Runs after every setting is in place, so the callback has the last word. The level was fitted
  // before it and is not fitted again, so a callback that changes the size or rate has to set the
  // level too.
  if (inputSettingsCallback_) inputSettingsCallback_(s);

  videoSettings_ = s;
  // Read back from the map rather than from info, so that WriteVideo compares frames with what the
  // encoder was really given after the callback. Replacement values must keep the types cast to
  // here: int for the sizes, AVPixelFormat for the format.
  videoWidth_ = s.count(InputSettingKey::kVideoWidth) ? kor::any_cast<int>(s[InputSettingKey::kVideoWidth]) : 0;
  videoHeight_ = s.count(InputSettingKey::kVideoHeight) ? kor::any_cast<int>(s[InputSettingKey::kVideoHeight]) : 0;
  videoPixelFormat_ = s.count(InputSettingKey::kVideoPixelFormat)
                          ? kor::any_cast<AVPixelFormat>(s[InputSettingKey::kVideoPixelFormat])
                          : AV_PIX_FMT_NONE;
  videoInput_ = std::make_shared<MediaAssetWriterFrameInput>(s);
}

void VideoWriter::AddAudioInput(AVSampleFormat sampleFormat, int sampleRate, uint64_t channelLayout, int bitrate,
                                const AVRational& timeBase) {
  std::map<InputSettingKey, kor::any> s;
  s[InputSettingKey::kCodecID] = AV_CODEC_ID_AAC;
  s[InputSettingKey::kAudioSampleFormat] = sampleFormat;
  s[InputSettingKey::kAudioSampleRate] = sampleRate;
  s[InputSettingKey::kAudioChannelLayout] = channelLayout;
  s[InputSettingKey::kAudioBitrate] = bitrate;
  s[InputSettingKey::kTimebase] = timeBase;
  audioSettings_ = s;
  audioInput_ = std::make_shared<MediaAssetWriterFrameInput>(s);
}

std::shared_ptr<Error> VideoWriter::StartWriting() {
  const ExporterInfo& info = *info_;
  std::map<std::string, std::string> metadata;
  if (info.make) metadata["make"] = *info.make;
  if (info.model) metadata["model"] = *info.model;
  if (info.comment) metadata["comment"] = *info.comment;
  std::map<InputSettingKey, kor::any> s;
  if (!metadata.empty()) s[InputSettingKey::kMetadata] = metadata;
  s[InputSettingKey::kFragmentedMp4] = info.fragmentMode == 1;
  if (writerSettingsCallback_) writerSettingsCallback_(s);
  writerSettings_ = s;

  if (!videoInput_) return MakeError(-1, kWriterDomain, "no video input");
  // The file exists, and is held, before any encoder opens: a folder that
  // cannot be written fails here with the system's reason, not later as
  // an encoder that would not start.
  const std::string temporary = ExportTemporary::PathFor(info.destFile);
  // O_EXCL makes the open fail if the path already exists, so another export's temporary is never
  // reused or truncated. The descriptor serves only to hold the lock; the writer is given the path
  // instead.
  temporaryLock_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (temporaryLock_ < 0) {
    // Saved at once, because later calls may overwrite errno. It is returned negated, so a denied
    // permission (EACCES, 13) comes back as -13.
    const int error = errno;
    const std::string text = std::string(std::strerror(error)) + ": cannot write in " + FolderOf(info.destFile);
    LOG(ERROR) << text;
    return MakeError(-error, kDestinationErrorDomain, text);
  }
  // Set only once the open has succeeded; otherwise a later Discard could delete a file this
  // writer did not create.
  temporaryPath_ = temporary;
  // LOCK_NB returns at once instead of waiting. A failed lock is only logged and the export goes
  // on.
  if (::flock(temporaryLock_, LOCK_EX | LOCK_NB) != 0) LOG(WARNING) << "cannot lock " << temporaryPath_;
  writer_ = std::make_shared<MediaAssetWriter>(temporaryPath_, "mp4", s);
  writer_->AddInput(videoInput_);
  if (audioInput_) writer_->AddInput(audioInput_);
  if (auto error = writer_->StartWriting()) {
    // With writer_ gone and started_ still false, a later FinishWriting does nothing and Commit
    // refuses.
    writer_.reset();
    RemoveFile(temporaryPath_);
    ReleaseTemporaryLock();
    return error;
  }
  started_ = true;
  return nullptr;
}

void VideoWriter::SetEncodeObserverForTesting(std::function<void(const MediaSample&)> observer) {
  std::lock_guard<std::mutex> lock(encodeObserverMutex);
  encodeObserver =
      observer ? std::make_shared<const std::function<void(const MediaSample&)>>(std::move(observer)) : nullptr;
}

std::shared_ptr<Error> VideoWriter::WriteVideo(const std::shared_ptr<MediaSample>& sample) {
  if (!videoInput_) return MakeError(-1, kWriterDomain, "no video input");
  // the picture may still be in the making on another thread
  if (sample) {
    // Must come before the frame's fields are read, as they may not be filled in yet.
    if (auto failed = sample->WaitReady()) return failed;
  }
  const AVFrame* frame = sample ? sample->GetFrame().get() : nullptr;
  if (frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const bool hardware = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL);
    if (frame->width != videoWidth_ || frame->height != videoHeight_) {
      return MakeError(-1, kWriterDomain,
                       "frame " + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                           " differs from the video input's " + std::to_string(videoWidth_) + "x" +
                           std::to_string(videoHeight_));
    }
    const AVPixFmtDescriptor* inputDescriptor = av_pix_fmt_desc_get(videoPixelFormat_);
    const bool inputHardware = inputDescriptor && (inputDescriptor->flags & AV_PIX_FMT_FLAG_HWACCEL);
    // Formats are compared only when both sides are software ones. If either is a hardware format
    // the names may rightly differ, for instance a hardware surface sent to an input set up as
    // NV12.
    if (!hardware && !inputHardware && format != videoPixelFormat_) {
      return MakeError(-1, kWriterDomain,
                       std::string("frame pixel format ") + (descriptor ? descriptor->name : "none") +
                           " differs from the video input's " + (inputDescriptor ? inputDescriptor->name : "none"));
    }
  }
  std::shared_ptr<const std::function<void(const MediaSample&)>> observer;
  {
    std::lock_guard<std::mutex> lock(encodeObserverMutex);
    // Copies the pointer under the lock and calls the observer outside it, so an observer may
    // replace itself without deadlock and stays alive until its call returns.
    observer = encodeObserver;
  }
  if (observer && sample) (*observer)(*sample);
  return videoInput_->AppendFrame(sample);
}

std::shared_ptr<Error> VideoWriter::WriteAudio(const std::shared_ptr<MediaSample>& sample) {
  if (!audioInput_) return nullptr;
  return audioInput_->AppendFrame(sample);
}

std::shared_ptr<Error> VideoWriter::FinishWriting() {
  if (!writer_) return nullptr;
  if (finished_) return nullptr;
  // Set before the call so the writer is finished at most once, even if that fails. A repeated
  // call returns null, so the failure is kept in finishError_ for Commit to find.
  finished_ = true;
  finishError_ = writer_->FinishWriting();
  return finishError_;
}

std::shared_ptr<Error> VideoWriter::FinishAndCommit() {
  if (auto failed = FinishWriting()) {
    // finished_ is already true here, so Discard goes straight to deleting the file.
    Discard();
    return failed;
  }
  return Commit();
}

std::shared_ptr<Error> VideoWriter::Commit() {
  if (!started_ || !finished_) return MakeError(-1, kWriterDomain, "the file is not finished");
  if (committed_) return nullptr;
  if (finishError_) {
    // A file whose end was not written (its index, its last packets) would
    // not play: it never replaces what is at the destination.
    RemoveFile(temporaryPath_);
    return MakeError(-1, kWriterDomain, "the file did not finish: " + finishError_->desc);
  }
  std::error_code ec;
  // The lock is held until the rename is over, so the temporary is not left unheld while it still
  // has its temporary name.
  std::filesystem::rename(temporaryPath_, info_->destFile, ec);
  if (ec) {
    RemoveFile(temporaryPath_);
    ReleaseTemporaryLock();
    return MakeError(-1, kWriterDomain, "cannot put the file at " + info_->destFile + ": " + ec.message());
  }
  ReleaseTemporaryLock();
  // From here on Discard, including the one in the destructor, does nothing.
  committed_ = true;
  LOG(INFO) << "export written to " << info_->destFile << " ~~~~";
  return nullptr;
}

void VideoWriter::Discard() {
  if (committed_) return;
  // The result is ignored because the file is deleted next anyway.
  if (started_ && !finished_) FinishWriting();  // closes the file (the writer insists on it)
  RemoveFile(temporaryPath_);
  ReleaseTemporaryLock();
}

void VideoWriter::ReleaseTemporaryLock() {
  if (temporaryLock_ < 0) return;
  ::close(temporaryLock_);  // drops the flock
  // Makes a second call harmless: without it, close could hit an unrelated file that was since
  // given the same descriptor number.
  temporaryLock_ = -1;
}

bool VideoWriter::IsTemporaryName(const std::string& name) { return ExportTemporary::IsTemporaryName(name); }

std::vector<std::string> VideoWriter::RemoveStaleTemporaries(const std::string& folder,
                                                             std::filesystem::file_time_type before) {
  return ExportTemporary::RemoveStale(folder, before);
}

}  // namespace kor

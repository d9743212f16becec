/*
 * Turns a requested time into one decoded frame per lens file, and passes audio ranges to the
 * first file's reader on the caller's own thread. FrameExtractor prepares one reader per file; for
 * video each has a worker thread that waits for a request and answers through a promise. Extract
 * posts the time to all workers, then collects their answers in file order. Release joins the
 * workers and empties the list, after which a video extractor returns an empty group and audio
 * requests return 0.
 */
#include "frame_extractor.h"

#include "Media/legacy/TextureLoader/OpenGLTextureFrames.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "editor2/preview2/clip.h"
#include "llog/llog.h"
#include "single_frame_reader.h"

namespace kormedia {

AsyncClipReader::AsyncClipReader(std::shared_ptr<SingleFrameReader> reader) : reader_(std::move(reader)) {}

AsyncClipReader::~AsyncClipReader() { Stop(); }

// An audio reader gets no thread, so Request on it answers null. The joinable test keeps a second
// call from assigning over a running thread, which would terminate the process.
void AsyncClipReader::Start() {
  if (reader_->mediaType() == 0 && !worker_.joinable()) worker_ = std::thread(&AsyncClipReader::Run, this);
}

// Wait for one answer before asking again: replacing an unanswered promise makes its future throw
// broken_promise. FrameExtractor::Extract ensures this by collecting every future under its lock.
std::future<std::shared_ptr<kor::MediaSample>> AsyncClipReader::Request(int64_t timeMs) {
  std::lock_guard<std::mutex> lock(lock_);
  // A request after Stop is answered at once with nothing.
  pending_ = std::make_shared<std::promise<std::shared_ptr<kor::MediaSample>>>();
  auto future = pending_->get_future();
  if (quit_ || !worker_.joinable()) {
    pending_->set_value(nullptr);
    pending_.reset();
    return future;
  }
  requestedMs_ = timeMs;
  wake_.notify_one();
  return future;
}

void AsyncClipReader::Run() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    // The mutex is released only while waiting here and stays held during decoding. Request and
    // Stop therefore block until the current frame is done, and the promise cannot change midway.
    wake_.wait(lock, [this] { return pending_ || quit_; });
    if (quit_) break;
    std::shared_ptr<kor::MediaSample> sample;
    reader_->Extract(requestedMs_, sample);
    // A hardware frame the CUDA planes cannot take is copied to system
    // memory here, on the decoding thread.
    pending_->set_value(zetrender::legacy::SampleForTextureFrames(sample));
    pending_.reset();
  }
  // A request still waiting is answered with nothing rather than dropped.
  if (pending_) {
    pending_->set_value(nullptr);
    pending_.reset();
  }
}

// The lock must be released before the join, since the worker needs it to wake and leave its loop.
// Further calls find nothing to join.
void AsyncClipReader::Stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    quit_ = true;
    wake_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
}

int AsyncClipReader::ExtractAudio(int64_t start, int64_t count, float** channels) {
  return reader_->ExtractAudio(start, count, channels);
}

FrameExtractor::FrameExtractor(std::shared_ptr<kor::Clip> clip, int mediaType, void* hardwareContext)
    : clip_(std::move(clip)), mediaType_(mediaType) {
  auto file = std::dynamic_pointer_cast<kor::FileClip>(clip_);
  CHECK(file) << "TODO: support other clip";
  std::vector<std::shared_ptr<kor::FileClip>> clips;
  if (file->HasMultipleUris()) clips = file->SplitByUri();
  else clips.push_back(std::make_shared<kor::FileClip>(*file));
  settings_[kor::OutputSettingKey::kCopyVideoHwaccel] = false;
  settings_[kor::OutputSettingKey::kDecodeThreads] = 0;
  settings_[kor::OutputSettingKey::kEnableVideoHwaccel] = hardwareContext != nullptr;
  if (hardwareContext) {
    settings_[kor::OutputSettingKey::kExternalHWAccelContext] = hardwareContext;
    LOG(INFO) << "use external hardware context: " << hardwareContext;
  }
  for (const auto& one : clips) {
    auto reader = std::make_shared<SingleFrameReader>(one, mediaType_, 0);
    // A file that cannot be prepared is skipped, so positions in readers_ match the file order
    // only when readerCount equals the number of files, which FileObject checks for video.
    if (!reader->Prepare(settings_)) continue;
    auto async = std::make_shared<AsyncClipReader>(reader);
    async->Start();
    readers_.push_back(async);
  }
}

FrameExtractor::~FrameExtractor() { Release(); }

std::shared_ptr<kor::VideoSampleGroup> FrameExtractor::Extract(int64_t timeMs) {
  if (mediaType_ != 0) return nullptr;
  std::lock_guard<std::mutex> lock(videoLock_);
  std::vector<std::future<std::shared_ptr<kor::MediaSample>>> futures;
  // All requests go out before the first wait, so the lens files decode in parallel.
  for (auto& reader : readers_) futures.push_back(reader->Request(timeMs));
  std::vector<std::shared_ptr<kor::MediaSample>> samples;
  for (size_t i = 0; i < futures.size(); ++i) {
    auto sample = futures[i].get();
    if (!sample) {
      LOG(ERROR) << "Failed to get sample from FrameExtractor future";
      // Wait for the others too: their workers must not outlive this call's decode.
      for (size_t j = i + 1; j < futures.size(); ++j) futures[j].wait();
      return nullptr;
    }
    auto meta = sample->GetMeta();
    meta->clipIndex = 0;
    meta->uriIndex = static_cast<int32_t>(i);
    meta->uriCount = static_cast<int32_t>(futures.size());
    meta->srcTimeMs = meta->sampleTimeMs;
    samples.push_back(sample);
  }
  return std::make_shared<kor::VideoSampleGroup>(std::move(samples));
}

int FrameExtractor::ExtractAudio(int64_t start, int64_t count, float** channels) {
  std::lock_guard<std::mutex> lock(audioLock_);
  if (readers_.empty()) return 0;
  return readers_.front()->ExtractAudio(start, count, channels);
}

// Takes neither lock, so it must not run beside an extract call; FileObject calls it under its own
// lock.
void FrameExtractor::Release() {
  for (auto& reader : readers_) reader->Stop();
  readers_.clear();
}

}  // namespace kormedia

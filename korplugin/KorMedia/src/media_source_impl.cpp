/*
 * Serves a host's requests for facts, pictures and sound from a map of opened files, and draws on
 * one thread of its own. A picture request wraps the host's memory as an output sample, posts it
 * as the single pending task and waits; video is decoded beforehand on the requesting thread.
 * renderMutex_ guards the task slot, the state flags and the active path, filesMutex_ guards the
 * map; where both are held, renderMutex_ is taken first. Initialize has to come before pictures or
 * audio are requested, and finalize ends the hub for good once it has been started.
 */
#include "media_source_impl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "Gfx/private/displayMgr.h"
#include "Util/OryolLogger.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "helpers.h"
#include "rendering_context.h"
#include "settings_program.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace kormedia {

namespace {
constexpr const char* kPluginVersion = "3.0.0";
std::once_flag g_engineLogger;

// Called when the last reference to a wrapped plane goes. It does nothing because the memory
// belongs to the host, where FFmpeg's default callback would free it.
void KeepHostMemory(void*, uint8_t*) {}

// A sample whose planes are the host's memory (never freed here).
std::shared_ptr<kor::MediaSample> WrapHostPlanes(int format, int width, int height, uint8_t* const* planes,
                                                 const int32_t* strides, int count) {
  // Each plane gets a buffer reference, so the frame counts as reference-counted and can be shared
  // without copying its pixels.
  auto frame = kor::NewAVFrame();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  for (int i = 0; i < count; ++i) {
    // The planes after the first are chroma at half height in 4:2:0: a 1080-row picture has 1080
    // luma rows and 540 rows in each chroma plane. RGBA passes a single plane and uses the full
    // height.
    const int rows = i == 0 ? height : height / 2;
    frame->data[i] = planes[i];
    frame->linesize[i] = strides[i];
    frame->buf[i] = av_buffer_create(planes[i], static_cast<size_t>(rows) * strides[i], KeepHostMemory, nullptr, 0);
  }
  return kor::MakeFrameSample(frame);
}

}  // namespace

// A std::thread destroyed while still joinable ends the process, so the render thread is joined
// here even if no one called finalize.
MediaSourceHubImpl::~MediaSourceHubImpl() { finalize(); }

void MediaSourceHubImpl::initOryolLibrary() {
  // The log file is opened first so that the lines written during set-up reach it. The engine's
  // logger is shared by all hubs and is therefore installed once per process.
  const std::string logPath = Helper::getLogFilePath();
  if (!logPath.empty()) LogFileSink::Get().Open(logPath);
  std::call_once(g_engineLogger, [] { zetrender::SetUpOryolLogger(); });
  LOG(INFO) << "\nHost plugin version: " << kPluginVersion;
  Oryol::PlatformSetupStage0();
  // Without a display the host goes on: facts and audio are served, frames
  // answer -1 and every render tries the set-up again.
  if (!Oryol::PlatformSetupStage1()) LOG(ERROR) << "offscreen back-end not set up, frames are not drawn";
  LOG(INFO) << "Platform setup stages finished...";
}

void MediaSourceHubImpl::initialize() {
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (initialized_ || quit_) {
      LOG(WARNING) << "initialize called again, ignored";
      return;
    }
    // Set under the lock and before the slow set-up, so that a second caller arriving meanwhile
    // turns back instead of starting another thread.
    initialized_ = true;
  }
  initOryolLibrary();
  // A step given through setRenderStep is kept. The step has to be in place before the thread
  // starts, because the render loop uses it.
  if (!step_) step_ = std::make_shared<RenderingContext>();
  renderThread_ = std::thread(&MediaSourceHubImpl::renderLoop, this);
}

bool MediaSourceHubImpl::isRunning() const {
  std::lock_guard<std::mutex> lock(renderMutex_);
  return initialized_ && !quit_;
}

std::string MediaSourceHubImpl::activeFile() const {
  std::lock_guard<std::mutex> lock(renderMutex_);
  return activeFile_;
}

// A path already filed returns true without being opened again. The map stays locked while a file
// opens, so other lookups wait for that long.
bool MediaSourceHubImpl::prepare(const std::string& path) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(filesMutex_);
  if (files_.count(path)) return true;
  auto file = std::make_shared<FileObject>();
  // A file that failed to open is not filed: its facts would be zeros and
  // a frame rate of 0/0.
  if (!file->initialize(path)) return false;
  files_[path] = file;
  return true;
}

void MediaSourceHubImpl::remove(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(filesMutex_);
  // Only the map's reference goes. A request that already fetched the file object keeps it alive
  // until it is finished.
  files_.erase(path);
}

void MediaSourceHubImpl::quiet(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> render(renderMutex_);  // never during a render
  std::lock_guard<std::mutex> lock(filesMutex_);
  auto it = files_.find(path);
  if (it != files_.end()) it->second->quiet();
}

void MediaSourceHubImpl::updateSettings(const std::shared_ptr<MediaSettings>& settings, const std::string& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(filesMutex_);
  auto it = files_.find(path);
  if (it != files_.end()) it->second->updateSettings(settings);
}

// Files go first, then the thread is told to stop and joined. Called twice, it finds an empty map
// and nothing to join.
void MediaSourceHubImpl::finalize() {
  {
    std::lock_guard<std::mutex> lock(filesMutex_);
    for (auto& entry : files_) entry.second->quiet();
    files_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    // A hub that was never started keeps quit_ false and can still be initialized after this call.
    if (initialized_) quit_ = true;
    // Every waiter: the render thread and requesters of either kind.
    taskCondition_.notify_all();
    doneCondition_.notify_all();
  }
  // Joined outside the lock: the render thread needs renderMutex_ to wake from its wait and see
  // quit_, so joining while holding it would never end.
  if (renderThread_.joinable()) renderThread_.join();
}

void MediaSourceHubImpl::quietFiles() {
  // Read before filesMutex_ is taken, since activeFile locks renderMutex_. The other way round
  // would reverse the render thread's lock order and could deadlock.
  const std::string active = activeFile();
  LOG(INFO) << "Active file: " << active << ", quieting other files...";
  std::lock_guard<std::mutex> lock(filesMutex_);
  for (auto& entry : files_) {
    if (entry.first == active) entry.second->activate();
    else entry.second->quiet();
  }
}

// Requests from several threads queue here for the one slot. The result is false when the hub
// quits first or when the step drew nothing.
bool MediaSourceHubImpl::handOff(const std::shared_ptr<RenderTask>& task, uint8_t* rgbaCopy) {
  std::unique_lock<std::mutex> lock(renderMutex_);
  // An empty slot means the previous task is finished; posting earlier would overwrite a task that
  // was not drawn yet.
  doneCondition_.wait(lock, [this] { return !task_ || quit_; });
  if (quit_) return false;
  task_ = task;
  taskCondition_.notify_all();
  // Every waiter wakes on a completed task: requesters waiting for the
  // slot and the one whose task it was.
  doneCondition_.wait(lock, [&] { return task->done || quit_; });
  if (!task->done || !task->drawn) return false;
  // The copy is made with renderMutex_ still held, so the next task cannot rewrite the file's RGBA
  // buffer halfway through. getFile takes filesMutex_ second, in the usual order.
  if (rgbaCopy) {
    if (auto file = getFile(task->path)) {
      auto buffer = file->getRgbaBuffer();
      std::memcpy(rgbaCopy, buffer->data(), buffer->size());
      file->releaseRgbaBuffer();
    }
  }
  return true;
}

// renderMutex_ is held while a task is drawn and given up only in the wait. isRunning, activeFile
// and renderTimings therefore block until a frame in progress is finished.
void MediaSourceHubImpl::renderLoop() {
  std::unique_lock<std::mutex> lock(renderMutex_);
  for (;;) {
    taskCondition_.wait(lock, [this] { return task_ || quit_; });
    // Checked before the task: one posted just before the stop is left undrawn, and its requester
    // wakes through quit_ and gets false.
    if (quit_) break;
    renderTask(*task_);
    task_->done = true;
    // The slot is emptied before the notification, so a requester waiting to post finds it free
    // when it wakes.
    task_.reset();
    doneCondition_.notify_all();
  }
  // The context and the engine environment belong to this thread: they go
  // with it, and its window goes back to the pool for the next hub.
  if (step_) step_->Release();
}

// The step measures its own stages; the hub adds the decode time and counts the RGBA copy as
// read-back. The two locks are taken one after the other, not nested.
RenderTimings MediaSourceHubImpl::renderTimings() const {
  RenderTimings timings;
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (step_) timings = step_->Timings();
  }
  std::lock_guard<std::mutex> lock(timingMutex_);
  timings.decodeS += decodeS_;
  timings.readBackS += rgbaCopyS_;
  return timings;
}

void MediaSourceHubImpl::resetRenderTimings() {
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (step_) step_->ResetTimings();
  }
  std::lock_guard<std::mutex> lock(timingMutex_);
  decodeS_ = 0;
  rgbaCopyS_ = 0;
}

void MediaSourceHubImpl::setStageTiming(bool on) {
  std::lock_guard<std::mutex> lock(renderMutex_);
  if (step_) step_->SetStageTiming(on);
}

void MediaSourceHubImpl::renderTask(RenderTask& task) {
  // Held for the whole drawing, so remove and updateSettings cannot touch the map or the file's
  // record in the middle of a frame.
  std::lock_guard<std::mutex> lock(filesMutex_);
  auto it = files_.find(task.path);
  if (it == files_.end()) {
    LOG(INFO) << "File object removed or uninitialized.";
    return;
  }
  FileObject& file = *it->second;
  if (!step_) return;  // no renderer: nothing drawn
  // Switching rebuilds the drawing context and is costly, so it happens only when the path differs
  // from the one rendered last.
  if (activeFile_ != task.path) {
    step_->SwitchTo(file);
    activeFile_ = task.path;
  }
  task.drawn = step_->Render(file, task.input, task.output);
  AVFrame* frame = task.output ? task.output->GetFrame().get() : nullptr;
  // YUV requests end here: their picture already lies in the host's planes. A task that failed
  // also returns before its pixels are touched.
  if (!task.drawn || !frame || frame->format != AV_PIX_FMT_RGBA) return;
  const auto copyStart = std::chrono::steady_clock::now();
  // The host wants RGBA with red and blue swapped and the rows bottom-up.
  const int width = frame->width, height = frame->height, stride = frame->linesize[0];
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame->data[0] + static_cast<size_t>(y) * stride;
    // Exchanges bytes 0 and 2 of each pixel, turning R, G, B, A into B, G, R, A; green and alpha
    // stay where they are.
    for (int x = 0; x < width; ++x) std::swap(row[4 * x], row[4 * x + 2]);
  }
  std::vector<uint8_t> spare(static_cast<size_t>(width) * 4);
  // Swaps rows from the outside in. With 5 rows, 0 and 4 change places, then 1 and 3, and row 2
  // stays. Going past the middle would turn the picture back again.
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* top = frame->data[0] + static_cast<size_t>(y) * stride;
    uint8_t* bottom = frame->data[0] + static_cast<size_t>(height - 1 - y) * stride;
    std::memcpy(spare.data(), top, spare.size());
    std::memcpy(top, bottom, spare.size());
    std::memcpy(bottom, spare.data(), spare.size());
  }
  auto buffer = file.getRgbaBuffer();
  // The file's buffer is packed, without the stride's padding, and rows that no longer fit are
  // left out. At width 2 a row takes 8 bytes, so a 20-byte buffer takes rows 0 and 1 and stops
  // before row 2, which would end at 24.
  for (int y = 0; y < height && static_cast<size_t>((y + 1) * width * 4) <= buffer->size(); ++y) {
    std::memcpy(buffer->data() + static_cast<size_t>(y) * width * 4,
                frame->data[0] + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
  }
  std::lock_guard<std::mutex> timing(timingMutex_);
  rgbaCopyS_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - copyStart).count();
}

int MediaSourceHubImpl::getVideoFrameYUV420P(int64_t timeMs, uint8_t** planes, int32_t* strides,
                                             const std::string& path) {
  auto file = getFile(path);
  if (!file || !isRunning()) return -1;
  const MediaInfo& info = *file->getMediaInfo();
  auto output = WrapHostPlanes(AV_PIX_FMT_YUV420P, info.width, info.height, planes, strides, 3);
  if (activeFile() != path) quietFiles();
  const auto decodeStart = std::chrono::steady_clock::now();
  // Decoded on the caller's thread, without renderMutex_, so the render thread can serve other
  // requests meanwhile.
  auto group = file->extractVideoFrame(timeMs);
  {
    std::lock_guard<std::mutex> timing(timingMutex_);
    decodeS_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - decodeStart).count();
  }
  if (!group) {
    LOG(INFO) << "extract frame: " << timeMs << " group: " << static_cast<const void*>(nullptr);
    return -1;
  }
  auto task = std::make_shared<RenderTask>();
  task->input = group;
  task->output = output;
  task->path = path;
  // 0 only with the picture written: an empty group, a removed file or a
  // hub without a renderer draws nothing.
  if (group->GetSamples().empty()) return -1;
  return handOff(task, nullptr) ? 0 : -1;
}

int MediaSourceHubImpl::getVideoFrameRGBA(uint8_t* rgba, const std::string& path) {
  auto file = getFile(path);
  if (!rgba || !file || !isRunning()) return -1;
  const MediaInfo& info = *file->getMediaInfo();
  // Cleared first, so a failed drawing leaves zeros rather than old pixels. The host must supply
  // width x height x 4 bytes: 1920x1080 needs 8,294,400.
  std::memset(rgba, 0, static_cast<size_t>(info.height) * info.width * 4);
  uint8_t* planes[1] = {rgba};
  int32_t strides[1] = {info.width * 4};
  // The task's input stays null, which tells the step to draw what the file's source already
  // holds.
  auto task = std::make_shared<RenderTask>();
  task->output = WrapHostPlanes(AV_PIX_FMT_RGBA, info.width, info.height, planes, strides, 1);
  task->path = path;
  const std::string active = activeFile();
  if (!active.empty() && active != path) quietFiles();
  return handOff(task, rgba) ? 0 : -1;
}

void MediaSourceHubImpl::showSettingsDialog(const std::string& path) {
  auto file = getFile(path);
  if (!file) return;
  const std::string program = SettingsProgram::Path();
  if (program.empty()) return;
  // The dialog works from the file's attributes and its current settings; nothing is run for an
  // unprepared path or when no program is found.
  SettingsProgram::Run(program, SettingsProgram::Arguments(path, *file->getMediaAttributes(), *file->getMediaSettings()));
}

bool MediaSourceHubImpl::shouldShowSettingsDialog(const std::string& path) const {
  auto file = getFile(path);
  if (!file) {
    LOG(WARNING) << "Won't show settings dialog, because the file is not prepared properly!";
    return false;
  }
  const MediaInfo& info = *file->getMediaInfo();
  // For camera type 7 the frame rate decides: 90 frames per second still gives true, 120 gives
  // false. A zero denominator skips the test and gives true.
  if (file->getMediaAttributes()->cameraType == 7 && info.framerate.den != 0) {
    return static_cast<double>(info.framerate.num) / static_cast<double>(info.framerate.den) <= 90.0;
  }
  return true;
}

// Runs on the caller's thread without using the task slot. Past the checks, the result is the file
// object's own return value, not just 0 or -1.
int MediaSourceHubImpl::getAudioFrame(int64_t start, int64_t count, float** channels, const std::string& path) {
  auto file = getFile(path);
  if (!file || !isRunning()) return -1;
  if (!file->getMediaInfo()->hasAudio) {
    LOG(WARNING) << "failed to get audio, no audio in the media source";
    return -1;
  }
  return file->extractAudio(start, count, channels);
}

// The lock covers the lookup only. The returned reference keeps the file object alive if another
// thread removes the path while it is in use.
std::shared_ptr<FileObject> MediaSourceHubImpl::getFile(const std::string& path) const {
  if (path.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(filesMutex_);
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : it->second;
}

std::shared_ptr<MediaInfo> MediaSourceHubImpl::getMediaInfo(const std::string& path) const {
  auto file = getFile(path);
  return file ? file->getMediaInfo() : nullptr;
}

std::shared_ptr<MediaAttributes> MediaSourceHubImpl::getMediaAttributes(const std::string& path) const {
  auto file = getFile(path);
  return file ? file->getMediaAttributes() : nullptr;
}

std::shared_ptr<MediaSettings> MediaSourceHubImpl::getMediaSettings(const std::string& path) const {
  auto file = getFile(path);
  return file ? file->getMediaSettings() : nullptr;
}

}  // namespace kormedia

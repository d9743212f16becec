#pragma once

// The object behind every MediaSourceHub: the map from path to file
// object, and the render thread that draws one requested frame at a time
// into the host's memory while the requesting thread waits.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "file_object.h"
#include "render_step.h"
#include "source_hub.h"

namespace kor {
class MediaSample;
class VideoSampleGroup;
}  // namespace kor

namespace kormedia {

class MediaSourceHubImpl {
 public:
  MediaSourceHubImpl() = default;
  ~MediaSourceHubImpl();

  // Starts the render thread (once; a second call logs a W line).
  void initialize();
  // False for an empty path or a file that cannot be opened (nothing filed).
  bool prepare(const std::string& path);
  // Quiets and drops all files, stops and joins the render thread.
  void finalize();
  void quiet(const std::string& path);
  void remove(const std::string& path);
  void updateSettings(const std::shared_ptr<MediaSettings>& settings, const std::string& path);

  std::shared_ptr<FileObject> getFile(const std::string& path) const;
  std::shared_ptr<MediaInfo> getMediaInfo(const std::string& path) const;
  std::shared_ptr<MediaAttributes> getMediaAttributes(const std::string& path) const;
  std::shared_ptr<MediaSettings> getMediaSettings(const std::string& path) const;

  // The frame shown at `timeMs` into the host's planes: 0 when drawn, -1
  // otherwise (unknown path, no frame, nothing drawn, not running).
  int getVideoFrameYUV420P(int64_t timeMs, uint8_t** planes, int32_t* strides, const std::string& path);
  // The file's current picture into `rgba` (width x height x 4): 0 when drawn.
  int getVideoFrameRGBA(uint8_t* rgba, const std::string& path);
  int getAudioFrame(int64_t start, int64_t count, float** channels, const std::string& path);

  // Runs the settings program for a prepared file and waits for it.
  void showSettingsDialog(const std::string& path);
  // Whether the settings program applies (not to Zippa footage above 90 fps).
  bool shouldShowSettingsDialog(const std::string& path) const;

  // Keeps the decoders of the file rendered last, quiets all others.
  void quietFiles();
  // The drawing step (set before initialize; without one initialize makes
  // the rendering context).
  void setRenderStep(std::shared_ptr<RenderStep> step) { step_ = std::move(step); }
  // Stage times of the frame requests so far; with stage timing on, the
  // draw is finished before the read-back so the two are told apart.
  RenderTimings renderTimings() const;
  void resetRenderTimings();
  void setStageTiming(bool on);
  std::string activeFile() const;

 private:
  struct RenderTask {
    std::shared_ptr<kor::VideoSampleGroup> input;
    std::shared_ptr<kor::MediaSample> output;
    std::string path;
    bool done = false;
    bool drawn = false;
  };

  void initOryolLibrary();
  void renderLoop();
  void renderTask(RenderTask& task);
  // Posts the task and waits for it: whether it was drawn.
  bool handOff(const std::shared_ptr<RenderTask>& task, uint8_t* rgbaCopy);
  bool isRunning() const;

  std::shared_ptr<RenderStep> step_;
  std::string activeFile_;
  std::thread renderThread_;
  std::shared_ptr<RenderTask> task_;
  mutable std::mutex renderMutex_;
  mutable std::mutex filesMutex_;
  std::condition_variable taskCondition_;
  std::condition_variable doneCondition_;
  std::map<std::string, std::shared_ptr<FileObject>> files_;
  bool initialized_ = false;
  bool quit_ = false;
  // Decode time (requesting threads) and the RGBA copy (render thread).
  mutable std::mutex timingMutex_;
  double decodeS_ = 0;
  double rgbaCopyS_ = 0;
};

}  // namespace kormedia

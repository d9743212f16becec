#pragma once

// One prepared camera file: its render asset, the facts the host asks for,
// its attributes and settings, the partner lens file of a two-file
// recording, and (while it is read) its decoders and CUDA context.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "source_hub.h"

namespace zetrender {
class Asset;
class Stabilizer;
}
namespace kor {
class VideoSampleGroup;
}

namespace kormedia {

class FrameExtractor;

class FileObject {
 public:
  FileObject();  // binds CUDA once per process
  ~FileObject();
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  // Opens the file (a ".korv" name as a video, anything else as a photo)
  // and fills info, attributes and settings. False with an E line.
  bool initialize(const std::string& path);

  std::shared_ptr<MediaInfo> getMediaInfo() const { return info_; }
  std::shared_ptr<MediaAttributes> getMediaAttributes() const { return attributes_; }
  std::shared_ptr<MediaSettings> getMediaSettings() const { return applied_; }
  std::shared_ptr<MediaSettings> getRequestedSettings() const { return requested_; }
  // The host's record itself becomes the requested settings (null: ignored).
  void updateSettings(const std::shared_ptr<MediaSettings>& settings);

  std::shared_ptr<zetrender::Asset> getAsset() const { return asset_; }
  std::shared_ptr<zetrender::Stabilizer> getStabilizer() const { return stabilizer_; }
  const std::vector<std::string>& getPaths() const { return paths_; }
  bool hasPairedFiles() const { return paths_.size() == 2; }
  // The lens offset the renderer uses, converted for an accessory mode;
  // empty without an asset or an offset.
  std::string getRenderOffset(int32_t accessoryMode) const;
  void* getCudaContext() const { return cudaContext_; }

  // width x height x 4 bytes, made on first use and kept.
  std::shared_ptr<std::vector<uint8_t>> getRgbaBuffer();
  void releaseRgbaBuffer();

  // The group of frames shown at `timeMs` (one per lens file), or null.
  std::shared_ptr<kor::VideoSampleGroup> extractVideoFrame(int64_t timeMs);
  // `count` samples per channel from `start` (FrameExtractor::ExtractAudio).
  int extractAudio(int64_t start, int64_t count, float** channels);

  // The decoders (and CUDA context) exist while the file is active; they
  // are made again on demand after `quiet`.
  void activate();
  void quiet();

 private:
  void createVideoFrameExtractor();
  void createAudioFrameExtractor();
  void uninitFrameExtractor();
  void initCudaLibrary();
  void uninitCudaLibrary();
  bool initializeVideo();
  bool initializePhoto();
  void applyCameraRules(bool video);

  std::vector<std::string> paths_;
  std::shared_ptr<zetrender::Asset> asset_;
  std::shared_ptr<zetrender::Stabilizer> stabilizer_;
  std::shared_ptr<MediaSettings> applied_;
  std::shared_ptr<MediaSettings> requested_;
  std::recursive_mutex videoLock_;
  std::recursive_mutex audioLock_;
  std::shared_ptr<FrameExtractor> videoExtractor_;
  std::shared_ptr<FrameExtractor> audioExtractor_;
  std::shared_ptr<MediaAttributes> attributes_;
  std::shared_ptr<MediaInfo> info_;
  std::shared_ptr<std::vector<uint8_t>> rgba_;
  void* cudaContext_ = nullptr;
};

// Camera type codes (`MediaAttributes::cameraType`) the plug-in's rules name.
constexpr int32_t kCameraKestra = 3;
constexpr int32_t kCameraKelo = 6;
constexpr int32_t kCameraZippa = 7;
constexpr int32_t kCameraOther = 8;

// Camera type code of a camera model display name (kCameraOther for any other).
int32_t CameraTypeOf(const void* cameraModel);

}  // namespace kormedia

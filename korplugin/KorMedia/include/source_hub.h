#pragma once

// The media-source interface a video-editing host loads KorMedia through.
// The host is built against this header alone: the records' field order and
// widths and the order of SourceHub's virtual operations are fixed.
//
//   void* lib = dlopen("libKorMedia.so", RTLD_NOW | RTLD_LOCAL);
//   auto make = reinterpret_cast<SourceHub* (*)()>(dlsym(lib, "mediaSourceAllocator"));
//   auto drop = reinterpret_cast<void (*)(SourceHub*)>(dlsym(lib, "mediaSourceDeleter"));
//   SourceHub* hub = make();
//   hub->initialize();
//   if (hub->prepare(path)) use(hub->width(path), hub->height(path));
//   drop(hub);

#include <cstdint>
#include <memory>
#include <string>

#if defined(KORMEDIA_BUILDING)
#define KORMEDIA_EXPORT __attribute__((visibility("default")))
#else
#define KORMEDIA_EXPORT
#endif

// Stream facts of one prepared file.
class KORMEDIA_EXPORT MediaInfo {
 public:
  struct Rational {
    int32_t num;
    int32_t den;
  };
  bool hasVideo = false;  // photos too
  bool hasAudio = false;
  int32_t width = 0;      // output frame size in pixels
  int32_t height = 0;
  Rational framerate = {0, 0};  // photos 1/1
  double durationS = 0.0;
  int64_t numAudioSamples = 0;  // per channel
  int64_t totalVideoFrames = 0;
  int64_t sampleRate = 0;  // Hz
  int32_t channels = 0;
  int32_t frameSize = 0;   // audio samples per coded frame
};

struct MediaAttributes {
  bool hasStabilizer = true;
  bool isVideo = false;
  int32_t layoutMode = 0;    // 0 panoramic, 1 Kelo 180-degree mode, 2 Zippa
  int32_t subMediaType = 0;  // the trailer's "sub_media_type"
  bool isBulletTime = false; // output 1920 x 1080, no audio
  // 0 Duo, 1 Tumi, 2 Vell, 3 Kestra, 4 Tumi E, 5 Kestra7, 6 Kelo, 7 Zippa, 8 other
  int32_t cameraType = 5;
  int32_t aspectRatio = 0;   // Zippa: 0 16:9, 1 9:16, 2 1:1
};

struct MediaSettings {
  bool stabilization = true;
  bool zDirectional = false;  // the view turns with the camera's heading
  int32_t accessoryMode = 0;  // 0 none, 1 waterproof, 2 diving above water, 3 under water
  int32_t viewType = 64;      // Kelo 180-degree view: 1, 2, 4, 8, 16 or 32; 64 none
  uint64_t reserved = 0;
};

// The host's interface, keyed by file path. Unknown (empty or unprepared)
// paths give neutral answers; frame and audio requests answer 0 or -1.
class KORMEDIA_EXPORT SourceHub {
 public:
  struct Rational {
    int32_t den;  // denominator first
    int32_t num;
  };

  virtual ~SourceHub() = default;
  virtual void initialize() = 0;
  virtual bool prepare(const std::string& path) = 0;
  virtual void finalize() = 0;
  virtual void quiet(const std::string& path) = 0;
  virtual void remove(const std::string& path) = 0;
  virtual int32_t width(const std::string& path) const = 0;
  virtual int32_t height(const std::string& path) const = 0;
  virtual Rational framerate(const std::string& path) const = 0;
  virtual double framerateVal(const std::string& path) const = 0;
  virtual double durationS(const std::string& path) const = 0;
  virtual int64_t totalVideoFrames(const std::string& path) const = 0;
  virtual std::shared_ptr<MediaAttributes> getMediaAttributes(const std::string& path) const = 0;
  virtual void updateSettings(const std::shared_ptr<MediaSettings>& settings, const std::string& path) = 0;
  virtual void showSettingsDialog(const std::string& path) = 0;
  virtual bool shouldShowSettingsDialog(const std::string& path) = 0;
  virtual bool hasVideo(const std::string& path) const = 0;
  virtual double sampleRate(const std::string& path) const = 0;
  virtual int32_t channels(const std::string& path) const = 0;
  virtual int64_t numAudioSamples(const std::string& path) const = 0;
  virtual bool hasAudio(const std::string& path) const = 0;
  // width x height x 4 bytes, rows width x 4 apart.
  virtual int32_t getVideoFrameRGBA(int64_t time, uint8_t* rgba, const std::string& path) = 0;
  // Planar YUV 4:2:0 into the host's three planes with their strides.
  virtual int32_t getVideoFrameYUV(int64_t timeMs, uint8_t** planes, int32_t* strides, const std::string& path) = 0;
  // `count` floats per channel from sample `start` into one buffer per channel.
  virtual int32_t getAudioFrame(int64_t start, int64_t count, float** channels, const std::string& path) = 0;
};

namespace kormedia {
class MediaSourceHubImpl;
}

// The plug-in's hub. Copies share one implementation; the last holder
// frees it (after finalizing it).
class KORMEDIA_EXPORT MediaSourceHub : public SourceHub {
 public:
  MediaSourceHub();
  MediaSourceHub(const MediaSourceHub& other);
  MediaSourceHub& operator=(const MediaSourceHub& other);
  ~MediaSourceHub() override;

  void initialize() override;
  bool prepare(const std::string& path) override;
  void finalize() override;
  void quiet(const std::string& path) override;
  void remove(const std::string& path) override;
  int32_t width(const std::string& path) const override;
  int32_t height(const std::string& path) const override;
  Rational framerate(const std::string& path) const override;
  double framerateVal(const std::string& path) const override;
  double durationS(const std::string& path) const override;
  int64_t totalVideoFrames(const std::string& path) const override;
  std::shared_ptr<MediaAttributes> getMediaAttributes(const std::string& path) const override;
  void updateSettings(const std::shared_ptr<MediaSettings>& settings, const std::string& path) override;
  void showSettingsDialog(const std::string& path) override;
  bool shouldShowSettingsDialog(const std::string& path) override;
  bool hasVideo(const std::string& path) const override;
  double sampleRate(const std::string& path) const override;
  int32_t channels(const std::string& path) const override;
  int64_t numAudioSamples(const std::string& path) const override;
  bool hasAudio(const std::string& path) const override;
  int32_t getVideoFrameRGBA(int64_t time, uint8_t* rgba, const std::string& path) override;
  int32_t getVideoFrameYUV(int64_t timeMs, uint8_t** planes, int32_t* strides, const std::string& path) override;
  int32_t getAudioFrame(int64_t start, int64_t count, float** channels, const std::string& path) override;

 private:
  std::shared_ptr<MediaInfo> getMediaInfo(const std::string& path) const;

  std::shared_ptr<kormedia::MediaSourceHubImpl> impl_;
  void* settingsProcess_ = nullptr;  // the settings program while it runs
};

extern "C" {
KORMEDIA_EXPORT SourceHub* mediaSourceAllocator();
KORMEDIA_EXPORT void mediaSourceDeleter(SourceHub* hub);
KORMEDIA_EXPORT void setGuiLibraryPath(const std::string& directory);
// Asks hybrid-graphics drivers to run CUDA work on the discrete GPU.
KORMEDIA_EXPORT extern int32_t NvOptimusEnablementCuda;
}

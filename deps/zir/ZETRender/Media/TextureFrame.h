#pragma once

// A decoded video frame on the GPU: one GL texture per plane, the frame's
// colour format, the colour matrix and chroma offset a shader needs to turn
// the sampled planes into RGB, and the event through which the drawing side
// tells the uploading side that the frame has been consumed.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "Resource/Id.h"
#include "Util/GPUSyncEvent.h"

namespace zetrender {

class ColorConverter;
class ColorConverterFactory;

// Owns one GL texture (deleted with the handle).
class STex {
 public:
  STex() = default;
  STex(uint32_t id, int32_t type, int32_t reserved) : id_(id), type_(type), reserved_(reserved) {}
  STex(STex&& o) noexcept;
  // Releases the texture this handle still owns, then takes o's.
  STex& operator=(STex&& o);
  STex(const STex&) = delete;
  STex& operator=(const STex&) = delete;
  virtual ~STex();
  // Nothing to do for GL textures; the frame pool calls it between uses.
  virtual void Recycle() {}

  uint32_t GetId() const { return id_; }
  int32_t GetType() const { return type_; }
  int32_t GetReserved() const { return reserved_; }
  bool IsValid() const { return id_ != 0; }

 private:
  void Release();

  uint32_t id_ = 0;
  int32_t type_ = 0;      // engine texture type: 0 2-D, 4 external, 5 rectangle
  int32_t reserved_ = 0;
};

// Pixel layout and range of a frame. Codes 0 to 15 are the frame formats of
// the decoders; 16 to 19 carry the range of 4:2:2 and 4:4:4 frames that the
// first codes give one range only.
enum ColorFormat : int32_t {
  NV12 = 0,
  NV12_FULL = 1,
  YUV420P = 2,
  YUV420P_FULL = 3,
  P010 = 4,
  P010_FULL = 5,
  YUV420P10 = 6,
  YUV420P10_FULL = 7,
  YUV422P_FULL = 8,
  YUV422P10 = 9,
  YUV444P_FULL = 10,
  YUV444P10 = 11,
  RGB24 = 12,
  RGBA = 13,
  RGB48 = 14,
  RGBA64 = 15,
  YUV422P = 16,
  YUV444P = 17,
  YUV422P10_FULL = 18,
  YUV444P10_FULL = 19,
};

// The colour format of an FFmpeg pixel format and colour range; RGBA and an
// error line for combinations without one.
int MakeColorFormat(int pixelFormat, int colorRange);

bool IsRGBColorFormat(int colorFormat);
bool IsFullRangeColorFormat(int colorFormat);
// 1 semi-planar (Y + UV), 2 planar (Y, U, V), 0 RGB.
int ColorFormatSubPlaneCount(int colorFormat);
// Planes stored in 16-bit words.
bool Is16BitColorFormat(int colorFormat);
// 10-bit samples in the low bits of 16-bit words (not P010, whose samples
// sit in the high bits and sample like 16-bit values).
bool IsLsbAligned10BitColorFormat(int colorFormat);
// Size of the chroma planes of a w x h frame (halving rounds down).
void ColorFormatChromaSize(int colorFormat, int width, int height, int* chromaWidth, int* chromaHeight);

// The converter parameters of a YUV colour format: the BT.601 matrix at the
// format's range, and the chroma midpoint as the shader samples it
// (highBitDepth: planes in 16-bit words).
glm::mat4 ConverterColorMatrix(int colorFormat, bool highBitDepth);
float ConverterChromaOffset(int colorFormat, bool highBitDepth);

class TextureFrame {
 public:
  TextureFrame(std::vector<std::unique_ptr<STex>> nativeTextures, int width, int height, int colorFormat,
               int colorSpace, int needGpuSync, bool highBitDepth, bool imageSourceFlag);
  virtual ~TextureFrame();
  TextureFrame(const TextureFrame&) = delete;
  TextureFrame& operator=(const TextureFrame&) = delete;

  // The factory of the converter that turns this frame into RGBA; empty for
  // RGB frames.
  virtual std::shared_ptr<ColorConverterFactory> CreateConverterFactory();

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetColorFormat() const { return colorFormat_; }
  int GetColorSpace() const { return colorSpace_; }
  int NeedGpuSync() const { return needGpuSync_; }
  float GetRotation() const { return rotation_; }
  void SetRotation(float rotation) { rotation_ = rotation; }
  bool GetImageSourceFlag() const { return imageSourceFlag_; }
  void SetImageSourceFlag(bool flag) { imageSourceFlag_ = flag; }
  bool IsHighBitDepth() const { return highBitDepth_; }
  const std::vector<std::unique_ptr<STex>>& GetNativeTextures() const { return nativeTexures_; }
  const glm::mat4& GetTextureMatrix() const { return textureMatrix_; }
  float GetFormatParam() const { return formatParam_; }
  bool IsRGB() const { return IsRGBColorFormat(colorFormat_); }
  bool HasAlpha() const { return colorFormat_ == RGBA || colorFormat_ == RGBA64; }
  int GetSubPlaneCount() const { return ColorFormatSubPlaneCount(colorFormat_); }

  void RecordConsumerThread();
  std::thread::id GetConsumerThread() const { return consumerThreadId_; }
  // Uploading side: waits at most 200 ms until the drawing side has
  // signalled and its GPU commands are done; true at once for frames that
  // are not shared between threads. False after the time-out.
  bool WaitForConsumer();
  bool IsSignalThread() const { return gpuSyncEvent_.IsSignalThread(); }
  GPUSyncEvent& GetGpuSyncEvent() { return gpuSyncEvent_; }

  // Hands the plane textures and the frame size to the converter; 0.
  int SetConverterInput(ColorConverter* converter, const std::vector<Oryol::Id>& planeTextures);
  // Whether an existing converter can be reused for this frame.
  bool IsConverterCompatible(const ColorConverter* converter) const;

  void SetAttachment(std::shared_ptr<void> attachment) { attachment_ = std::move(attachment); }
  const std::shared_ptr<void>& GetAttachment() const { return attachment_; }

  static const int kConsumerWaitMs = 200;

 private:
  std::thread::id consumerThreadId_;
  std::vector<std::unique_ptr<STex>> nativeTexures_;
  int32_t width_;
  int32_t height_;
  int32_t colorFormat_;
  int32_t colorSpace_;
  int32_t needGpuSync_;
  float rotation_ = 0.0f;
  bool imageSourceFlag_;
  bool highBitDepth_;
  GPUSyncEvent gpuSyncEvent_{true};
  glm::mat4 textureMatrix_{1.0f};
  float formatParam_ = 0.0f;
  std::shared_ptr<void> attachment_;
};

}  // namespace zetrender


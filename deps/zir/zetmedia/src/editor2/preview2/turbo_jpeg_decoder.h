#pragma once

// JPEG decoding through TurboJPEG, with fast upsampling and DCT on request.
// 4:2:0, 4:2:2 and grey pictures decode to their own planes and convert to
// RGBA with libyuv's full-range converters; the others decode straight to
// RGBA. Errors are in "com.korvani.zir.imageutils": -801 when the
// decompressor cannot be made, -803 for header and decoding failures.

#include <cstdint>
#include <memory>

#include "av_toolbox/error.h"

struct AVFrame;

namespace kor {

extern const char* const kImageUtilsErrorDomain;  // "com.korvani.zir.imageutils"

struct JpegHeaderInfo {
  int width = 0;
  int height = 0;
  int pixelFormat = -1;  // full-range FFmpeg format of the JPEG's planes
};

class TurboJpegDecoder {
 public:
  // Pictures above this many pixels are refused before any allocation.
  static constexpr int64_t kMaxPixels = int64_t(1) << 28;

  TurboJpegDecoder();
  ~TurboJpegDecoder();
  TurboJpegDecoder(const TurboJpegDecoder&) = delete;
  TurboJpegDecoder& operator=(const TurboJpegDecoder&) = delete;

  std::shared_ptr<Error> ReadHeader(const uint8_t* data, int size, JpegHeaderInfo* info);
  // An RGBA frame (bytes R, G, B, A), rows aligned to 32 bytes.
  std::shared_ptr<Error> DecodeToRgba(const uint8_t* data, int size, std::shared_ptr<AVFrame>* frame, bool fast);
  // RGBA, or with `rgba` false the JPEG's own planes, marked full range.
  std::shared_ptr<Error> DecodeFrame(const uint8_t* data, int size, bool rgba, std::shared_ptr<AVFrame>* frame,
                                     bool fast);

 private:
  std::shared_ptr<Error> LastError(int code) const;

  void* handle_ = nullptr;
  std::shared_ptr<Error> initError_;
};

}  // namespace kor

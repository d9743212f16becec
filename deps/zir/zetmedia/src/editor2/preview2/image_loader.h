#pragma once

// Still pictures for image clips: bytes from a local path, a "file://" uri
// or one HTTP(S) GET, decoded to RGBA (TurboJPEG for JPEG, stb_image for
// the rest) and converted to a planar YUV 4:2:0 sample. The Exif
// orientation is reported as a rotation; the pixels are never rotated.
// Failures are -1 in "com.korvani.zir.preview2".

#include <cstdint>
#include <memory>
#include <string>

#include "av_toolbox/error.h"
#include "av_toolbox/media_sample.h"

struct AVFrame;

namespace kor {

// Bodies and files above this size are refused.
constexpr int64_t kMaxImageBytes = int64_t(256) << 20;

// The certificate authorities that HTTPS image servers are checked
// against: a PEM file, or the system's store when empty (the default).
void SetImageClipCaFile(const std::string& path);

// `readLimitBytes` above 0 reads at most that many bytes of a local file.
// `pixels` points at RGBA rows (R, G, B, A) and owns them.
std::shared_ptr<Error> LoadImage(const std::string& uri, int64_t readLimitBytes, std::shared_ptr<uint8_t>* pixels,
                                 int* width, int* height, int* stride, int* channels, double* rotation);

// The picture as a YUV420P limited-range sample; its metadata's rotation
// is the Exif orientation's.
std::shared_ptr<Error> NewSampleFromImageFile(const std::string& uri, int64_t readLimitBytes,
                                              std::shared_ptr<MediaSample>* sample);

// A sample sharing the buffers of an in-memory image; an empty one (no
// frame, or a frame without buffers) is an error.
std::shared_ptr<Error> NewSampleFromImageObject(const std::shared_ptr<AVFrame>& image,
                                                std::shared_ptr<MediaSample>* sample);

// Degrees from the Exif orientation: 3, 6, 8 give 180, 90, 270; anything
// else, or no readable Exif, 0.
double GetRotateValue(const std::string& bytes);

}  // namespace kor

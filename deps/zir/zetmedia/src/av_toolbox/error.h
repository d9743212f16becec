#pragma once

// The error record of the media toolbox. Fallible operations return a
// shared pointer to one; an empty pointer means success.

#include <memory>
#include <ostream>
#include <string>

namespace kor {

struct Error {
  int code = 0;                  // FFmpeg code (negative) or -1
  const char* domain = nullptr;  // static text, not owned
  std::string desc;
};

using ErrorPtr = std::shared_ptr<Error>;

// Error domains.
extern const char* const kAVMediaErrorDomain;             // "com.korvani.avmedia"
extern const char* const kMediaAssetErrorDomain;          // "com.korvani.zir.MediaAsset"
extern const char* const kMediaAssetReaderErrorDomain;    // "com.korvani.zir.MediaAssetReader"
extern const char* const kReaderOutputErrorDomain;        // "com.korvani.zir.MediaAssetReaderOutput"
extern const char* const kReaderFrameOutputErrorDomain;   // "com.korvani.zir.MediaAssetReaderFrameOutput"
extern const char* const kDecoderErrorDomain;             // "com.korvani.zir.Decoder"
extern const char* const kEncoderErrorDomain;             // "com.korvani.zir.Enocder"
extern const char* const kAudioDenoiseErrorDomain;        // "AudioSampleDenoise"

std::shared_ptr<Error> MakeError(int code, const char* domain, const std::string& desc);

// code = `av_code`, domain "com.korvani.avmedia", description = FFmpeg's
// text, followed by "(context)" when the context is not empty.
std::shared_ptr<Error> MakeAVError(int av_code, const std::string& context);

// "domain:<domain>, code:<code>, desc:<desc>"
std::ostream& operator<<(std::ostream& out, const Error& error);
// Prints the record, or "null" for success.
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<Error>& error);

}  // namespace kor

// FFmpeg's text for `av_code` in a per-thread buffer, valid until the same
// thread calls again; "AVErrorStr: unknown error" when FFmpeg knows no text.
const char* AVErrorStr(int av_code);

/*
 * Builds shared error records and prints them. MakeAVError fetches FFmpeg's text through
 * AVErrorStr, adds the context and passes the result to MakeError; the pointer form of the stream
 * operator handles the empty pointer itself and leaves the rest to the record form.
 */
#include "av_toolbox/error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace kor {

const char* const kAVMediaErrorDomain = "com.korvani.avmedia";
const char* const kMediaAssetErrorDomain = "com.korvani.zir.MediaAsset";
const char* const kMediaAssetReaderErrorDomain = "com.korvani.zir.MediaAssetReader";
const char* const kReaderOutputErrorDomain = "com.korvani.zir.MediaAssetReaderOutput";
const char* const kReaderFrameOutputErrorDomain = "com.korvani.zir.MediaAssetReaderFrameOutput";
const char* const kDecoderErrorDomain = "com.korvani.zir.Decoder";
const char* const kEncoderErrorDomain = "com.korvani.zir.Enocder";
const char* const kAudioDenoiseErrorDomain = "AudioSampleDenoise";

std::shared_ptr<Error> MakeError(int code, const char* domain, const std::string& desc) {
  auto error = std::make_shared<Error>();
  error->code = code;
  // Only the pointer is stored, so the domain text must outlive the record; the string constants
  // above last for the whole program.
  error->domain = domain;
  error->desc = desc;
  return error;
}

std::shared_ptr<Error> MakeAVError(int av_code, const std::string& context) {
  std::string desc = AVErrorStr(av_code);
  // For example, AVERROR_EOF with the context "read" gives "End of file(read)".
  if (!context.empty()) desc += "(" + context + ")";
  return MakeError(av_code, kAVMediaErrorDomain, desc);
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << "domain:" << (error.domain ? error.domain : "") << ", code:" << error.code
             << ", desc:" << error.desc;
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<Error>& error) {
  if (!error) return out << "null";
  return out << *error;
}

}  // namespace kor

const char* AVErrorStr(int av_code) {
  thread_local char buffer[128];
  // For a code it has no text for, av_strerror returns a negative value but still writes a generic
  // message; the fixed string is returned instead of that.
  if (av_strerror(av_code, buffer, sizeof(buffer)) < 0) return "AVErrorStr: unknown error";
  return buffer;
}

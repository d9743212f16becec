/*
 * Turns setting keys and media kinds into text. Each key enum has its own lookup table; the name
 * functions search it and fall back to a fixed text, and the stream operators print what those
 * functions return. The pointers handed out belong to the tables or are literals, so callers must
 * not free them.
 */
#include "av_toolbox/setting_keys.h"

#include <string>

namespace kor {
namespace {

// The static map is built on the first call, which the language makes thread-safe, and is only
// read afterwards, so lookups need no lock. A key added to the enum needs a line here too, or it
// prints as unknown.
const std::map<OutputSettingKey, std::string>& OutputNames() {
  static const std::map<OutputSettingKey, std::string> names = {
      {OutputSettingKey::kCodecID, "kCodecID"},
      {OutputSettingKey::kEnableVideoHwaccel, "kEnableVideoHwaccel"},
      {OutputSettingKey::kCopyVideoHwaccel, "kCopyVideoHwaccel"},
      {OutputSettingKey::kDecodeThreads, "kDecodeThreads"},
      {OutputSettingKey::kDownsamplingFactor, "kDownsamplingFactor"},
      {OutputSettingKey::kExtradata, "kExtradata"},
      {OutputSettingKey::kSharedEglContext, "kSharedEglContext"},
      {OutputSettingKey::kGlVersion, "kGlVersion"},
      {OutputSettingKey::kExternalHWAccelContext, "kExternalHWAccelContext"},
      {OutputSettingKey::kMaxOutputFrameCount, "kMaxOutputFrameCount"},
      {OutputSettingKey::kVideoWidth, "kVideoWidth"},
      {OutputSettingKey::kVideoHeight, "kVideoHeight"},
      {OutputSettingKey::kVideoFramerate, "kVideoFramerate"},
      {OutputSettingKey::kEnableHighFpsMode, "kEnableHighFpsMode"},
      {OutputSettingKey::kAutoSwitchToSoftwareDecoding, "kAutoSwitchToSoftwareDecoding"},
      {OutputSettingKey::kOutputColorRange, "kOutputColorRange"},
      {OutputSettingKey::kOutputKeyFrameFlagAccordingPacket, "kOutputKeyFrameFlagAccordingPacket"},
      {OutputSettingKey::kAndroidPreferSurfaceHwBuffer, "kAndroidPreferSurfaceHwBuffer"},
      {OutputSettingKey::kName, "kName"},
      {OutputSettingKey::kPreferOfficialHwAccel, "kPreferOfficialHwAccel"},
  };
  return names;
}

// The keys 1, 18, 23, 26 and 32 have no text form.
const std::map<InputSettingKey, std::string>& InputNames() {
  // The numbers behind equal names differ between the two enums: kVideoWidth is 7 here and 10
  // among the output keys. A raw integer must therefore be cast to the right enum before it is
  // looked up.
  static const std::map<InputSettingKey, std::string> names = {
      {InputSettingKey::kCodecID, "kCodecID"},
      {InputSettingKey::kExtradata, "kExtradata"},
      {InputSettingKey::kTimebase, "kTimebase"},
      {InputSettingKey::kOutStreamTimebase, "kOutStreamTimebase"},
      {InputSettingKey::kVideoFramerate, "kVideoFramerate"},
      {InputSettingKey::kVideoPixelFormat, "kVideoPixelFormat"},
      {InputSettingKey::kVideoWidth, "kVideoWidth"},
      {InputSettingKey::kVideoHeight, "kVideoHeight"},
      {InputSettingKey::kVideoBitrate, "kVideoBitrate"},
      {InputSettingKey::kVideoBFrames, "kVideoBFrames"},
      {InputSettingKey::kVideoGopSize, "kVideoGopSize"},
      {InputSettingKey::kVideoThreads, "kVideoThreads"},
      {InputSettingKey::kVideoPreset, "kVideoPreset"},
      {InputSettingKey::kVideoTune, "kVideoTune"},
      {InputSettingKey::kVideoProfile, "kVideoProfile"},
      {InputSettingKey::kVideoLevel, "kVideoLevel"},
      {InputSettingKey::kVideoCoder, "kVideoCoder"},
      {InputSettingKey::kVideoToolboxRealtime, "kVideoToolboxRealtime"},
      {InputSettingKey::kForceVideotoolbox4KAlbumCompatible, "kForceVideotoolbox4KAlbumCompatible"},
      {InputSettingKey::kEnableVideoHwaccel, "kEnableVideoHwaccel"},
      {InputSettingKey::kHwaccelContext, "kHwaccelContext"},
      {InputSettingKey::kSphericalProjection, "kSphericalProjection"},
      {InputSettingKey::kStereoType, "kStereoType"},
      {InputSettingKey::kAudioSampleFormat, "kAudioSampleFormat"},
      {InputSettingKey::kAudioSampleRate, "kAudioSampleRate"},
      {InputSettingKey::kAudioChannelLayout, "kAudioChannelLayout"},
      {InputSettingKey::kAudioBitrate, "kAudioBitrate"},
      {InputSettingKey::kMetadata, "kMetadata"},
  };
  return names;
}

}  // namespace

const char* OutputSettingKeyName(OutputSettingKey key) {
  const auto& names = OutputNames();
  auto it = names.find(key);
  // An integer cast to the enum without being one of its values, such as 99, also ends here. The
  // result is never null, so it can be streamed or compared directly.
  return it == names.end() ? "Unknown OutputSettingKey" : it->second.c_str();
}

const char* InputSettingKeyName(InputSettingKey key) {
  const auto& names = InputNames();
  auto it = names.find(key);
  // The text lives in the static map, so the pointer outlasts this call. Key 17 gives
  // "kVideoCoder", while 18 has no entry and gives the fallback.
  return it == names.end() ? "Unknown InputSettingKey" : it->second.c_str();
}

// A scoped enum does not convert to int by itself, so streaming a key needs an overload of its
// own.
std::ostream& operator<<(std::ostream& out, OutputSettingKey key) { return out << OutputSettingKeyName(key); }

std::ostream& operator<<(std::ostream& out, InputSettingKey key) { return out << InputSettingKeyName(key); }

const char* MediaKindName(int kind) { return kind == 0 ? "VIDEO" : "AUDIO"; }

}  // namespace kor

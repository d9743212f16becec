#pragma once

// Keys of the settings maps: decoder and reader-output settings
// (OutputSettingKey) and encoder and writer settings (InputSettingKey).
// Values travel in kor::any; each key's value type is noted beside it.

#include <map>
#include <ostream>

#include "av_toolbox/any/any.h"

namespace kor {

enum class OutputSettingKey : int {
  kCodecID = 0,                            // AVCodecID; H.264 when absent
  kEnableVideoHwaccel = 1,                 // bool; default true
  kCopyVideoHwaccel = 2,                   // bool; default false
  kDecodeThreads = 3,                      // int
  kDownsamplingFactor = 4,                 // int
  kExtradata = 5,                          // kor::Extradata
  kSharedEglContext = 6,                   // void*
  kGlVersion = 7,                          // not read
  kExternalHWAccelContext = 8,             // void*
  kMaxOutputFrameCount = 9,                // int
  kVideoWidth = 10,                        // int
  kVideoHeight = 11,                       // int
  kVideoFramerate = 12,                    // AVRational
  kEnableHighFpsMode = 13,                 // not read
  kAutoSwitchToSoftwareDecoding = 14,      // bool; default true
  kOutputColorRange = 15,                  // kor::CodecOutputColorSpace
  kOutputKeyFrameFlagAccordingPacket = 16, // bool
  kAndroidPreferSurfaceHwBuffer = 17,      // bool
  kName = 18,                              // std::string
  kPreferOfficialHwAccel = 19,             // bool; default false
};

enum class InputSettingKey : int {
  kCodecID = 0,                            // AVCodecID; H.264 when absent
  kUnused1 = 1,                            // no name
  kExtradata = 2,                          // not read
  kTimebase = 3,                           // AVRational
  kOutStreamTimebase = 4,                  // AVRational
  kVideoFramerate = 5,                     // AVRational
  kVideoPixelFormat = 6,                   // AVPixelFormat
  kVideoWidth = 7,                         // int
  kVideoHeight = 8,                        // int
  kVideoBitrate = 9,                       // int
  kVideoBFrames = 10,                      // int
  kVideoGopSize = 11,                      // int
  kVideoThreads = 12,                      // int
  kVideoPreset = 13,                       // std::string
  kVideoTune = 14,                         // std::string
  kVideoProfile = 15,                      // std::string
  kVideoLevel = 16,                        // int
  kVideoCoder = 17,                        // std::string
  kVideoQscale = 18,                       // int (no name)
  kVideoToolboxRealtime = 19,              // bool
  kForceVideotoolbox4KAlbumCompatible = 20,// bool
  kEnableVideoHwaccel = 21,                // bool; default true
  kHwaccelContext = 22,                    // const kor::HwaccelContext*
  kExternalHWAccelContext = 23,            // void* (no name)
  kSphericalProjection = 24,               // std::string
  kStereoType = 25,                        // std::string
  kFramesPerFragment = 26,                 // int (no name)
  kAudioSampleFormat = 27,                 // AVSampleFormat
  kAudioSampleRate = 28,                   // int
  kAudioChannelLayout = 29,                // uint64_t
  kAudioBitrate = 30,                      // int
  kMetadata = 31,                          // std::map<std::string, std::string>
  kFragmentedMp4 = 32,                     // bool (no name)
};

// Output colour range of the decoders that can choose it.
enum CodecOutputColorSpace : int {
  kCodecOutputColorSpaceVideoRange = 0,
  kCodecOutputColorSpaceFullRange = 1,
  kCodecOutputColorSpaceAuto = 2,
};

using OutputSettings = std::map<OutputSettingKey, kor::any>;
using InputSettings = std::map<InputSettingKey, kor::any>;

// The key's name ("kCodecID" ...), or "Unknown OutputSettingKey" /
// "Unknown InputSettingKey" for a value without one.
const char* OutputSettingKeyName(OutputSettingKey key);
const char* InputSettingKeyName(InputSettingKey key);

std::ostream& operator<<(std::ostream& out, OutputSettingKey key);
std::ostream& operator<<(std::ostream& out, InputSettingKey key);

// "VIDEO" for 0, "AUDIO" for any other media kind.
const char* MediaKindName(int kind);

}  // namespace kor

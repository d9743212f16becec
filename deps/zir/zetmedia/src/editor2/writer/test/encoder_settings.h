/*
 * Builds one settings map for a video encoder and one for a stereo AAC encoder, returned by value
 * so that each test can add keys of its own.
 */
#pragma once

// Encoder settings shared by the writer tests.

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "av_toolbox/setting_keys.h"

namespace kor {
namespace test {

inline InputSettings VideoSettings(AVCodecID codec, bool hwaccel, int width, int height, AVRational framerate) {
  InputSettings s;
  s[InputSettingKey::kCodecID] = codec;
  s[InputSettingKey::kEnableVideoHwaccel] = hwaccel;
  // A frame is a whole number of these ticks at 30 fps (3000) and at 30000/1001 fps (3003).
  s[InputSettingKey::kTimebase] = AVRational{1, 90000};
  s[InputSettingKey::kVideoFramerate] = framerate;
  s[InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_YUV420P;
  s[InputSettingKey::kVideoWidth] = width;
  s[InputSettingKey::kVideoHeight] = height;
  return s;
}

inline InputSettings AudioSettings() {
  InputSettings s;
  s[InputSettingKey::kCodecID] = AV_CODEC_ID_AAC;
  s[InputSettingKey::kTimebase] = AVRational{1, 48000};
  s[InputSettingKey::kAudioSampleFormat] = AV_SAMPLE_FMT_FLTP;
  s[InputSettingKey::kAudioSampleRate] = 48000;
  // The cast fixes the type the setting holds, which the macro's own type would otherwise decide.
  s[InputSettingKey::kAudioChannelLayout] = static_cast<uint64_t>(AV_CH_LAYOUT_STEREO);
  s[InputSettingKey::kAudioBitrate] = 128000;
  return s;
}

}  // namespace test
}  // namespace kor

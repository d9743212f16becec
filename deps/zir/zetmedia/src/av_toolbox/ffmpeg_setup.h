#pragma once

// Process-wide FFmpeg glue: one-time set-up, the bridge from FFmpeg's log
// into the printf-style program log (tag "ffmpeg"), and error texts.

#include <cstdarg>
#include <string>

namespace kor {

// One-time set-up (network, log bridge at level 4). Safe from any thread.
void InitFFmpeg();

// Log threshold in the program's scale: 0 TRACE, 1 DEBUG, 2 VERBOSE,
// 3 INFO, 4 WARN, 5 ERROR. Installs the bridge as FFmpeg's log callback.
// A level outside 0..5 throws std::out_of_range and changes nothing.
void SetFFmpegLogLevel(int level);
int GetFFmpegLogLevel();

// The av_log callback: filters by the threshold, then writes the line.
void FFmpegLogCallback(void* context, int level, const char* format, va_list args);

// Formats one FFmpeg message ("<item> @ <ptr> <message>") and writes it
// with the log letter of `level`.
void WriteFFmpegLogLine(void* context, int level, const char* tag, const char* format, va_list args);

// While one lives on a thread (and was made active), FFmpeg's refusals of
// decoders that a codec whitelist leaves out ("Codec (h264) not on
// whitelist ...") are verbose lines there, not errors: a stream probe that
// sets a whitelist keeps the other decoders closed on purpose.
class ScopedCodecWhitelistProbe {
 public:
  explicit ScopedCodecWhitelistProbe(bool active);
  ~ScopedCodecWhitelistProbe();
  ScopedCodecWhitelistProbe(const ScopedCodecWhitelistProbe&) = delete;
  ScopedCodecWhitelistProbe& operator=(const ScopedCodecWhitelistProbe&) = delete;

 private:
  bool active_;
};

// FFmpeg's text for an error code (at most 63 characters).
std::string AVErrorToString(int code);

}  // namespace kor

/*
 * Carries FFmpeg's log messages into the program log and turns its error codes into text.
 * InitFFmpeg installs FFmpegLogCallback by way of SetFFmpegLogLevel; each message then has its
 * level translated and filtered before WriteFFmpegLogLine formats it. The threshold is shared by
 * all threads, while the whitelist probe count belongs to one thread, so a probe leaves messages
 * from other threads unaffected.
 */
#include "av_toolbox/ffmpeg_setup.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "llog/llog.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/bprint.h>
#include <libavutil/log.h>
}

namespace kor {
namespace {

// Read by FFmpeg's logging threads while set-up may still write it.
std::atomic<int> g_ffmpeg_log_threshold{4};
std::once_flag g_init_once;
// Active ScopedCodecWhitelistProbe objects of this thread.
thread_local int t_whitelist_probes = 0;

// A decoder refused by the codec whitelist of a probe on this thread.
bool ExpectedWhitelistRefusal(int level, const char* format) {
  // The search runs on the unexpanded format string, which already holds this wording, so nothing
  // has to be formatted first.
  return t_whitelist_probes > 0 && level == AV_LOG_ERROR && format && std::strstr(format, "not on whitelist");
}

const std::map<int, std::string>& LevelNames() {
  static const std::map<int, std::string> names = {{0, "TRACE"}, {1, "DEBUG"}, {2, "VERBOSE"},
                                                   {3, "INFO"},  {4, "WARN"},  {5, "ERROR"}};
  return names;
}

// Program level of an FFmpeg level; -1 for fatal (always written) and -2
// for levels the bridge does not know.
int ProgramLevel(int level) {
  // FFmpeg's numbers fall as severity rises while the program's rise, so the two cannot be
  // compared directly. Only exact matches count; AV_LOG_PANIC, for one, yields -2.
  switch (level) {
    case AV_LOG_FATAL: return -1;
    case AV_LOG_ERROR: return 5;
    case AV_LOG_WARNING: return 4;
    case AV_LOG_INFO: return 3;
    case AV_LOG_VERBOSE: return 2;
    case AV_LOG_DEBUG: return 1;
    case AV_LOG_TRACE: return 0;
    default: return -2;
  }
}

}  // namespace

void InitFFmpeg() {
  std::call_once(g_init_once, [] {
    LOG(INFO) << "ffmpeg init";
    avformat_network_init();
    SetFFmpegLogLevel(4);
  });
}

void SetFFmpegLogLevel(int level) {
  // The lookup comes first because at() throws on an unknown level, before the threshold or the
  // callback is touched.
  const std::string& name = LevelNames().at(level);
  LOG(INFO) << "set ffmpeg lovel: " << name;
  g_ffmpeg_log_threshold.store(level, std::memory_order_relaxed);
  av_log_set_callback(&FFmpegLogCallback);
}

int GetFFmpegLogLevel() { return g_ffmpeg_log_threshold.load(std::memory_order_relaxed); }

ScopedCodecWhitelistProbe::ScopedCodecWhitelistProbe(bool active) : active_(active) {
  // The count is per thread, so a probe must be destroyed on the thread that created it, or the
  // two counts go wrong.
  if (active_) ++t_whitelist_probes;
}

ScopedCodecWhitelistProbe::~ScopedCodecWhitelistProbe() {
  if (active_) --t_whitelist_probes;
}

void FFmpegLogCallback(void* context, int level, const char* format, va_list args) {
  // The lowered level becomes 2 in the program's scale, so at the initial threshold of 4 the
  // refusal is dropped below.
  if (ExpectedWhitelistRefusal(level, format)) level = AV_LOG_VERBOSE;
  const int program_level = ProgramLevel(level);
  if (program_level == -2) {
    g_stlog.W("ffmpeg", "unknown ffmpeg log level: %d", level);
  } else if (program_level >= 0 && GetFFmpegLogLevel() > program_level) {
    return;
  }
  WriteFFmpegLogLine(context, level, "ffmpeg", format, args);
}

void WriteFFmpegLogLine(void* context, int level, const char* tag, const char* format, va_list args) {
  AVBPrint prefix;
  AVBPrint message;
  // The last argument caps the buffer including its terminator, so a prefix is cut at 127
  // characters and a message at 1023.
  av_bprint_init(&prefix, 0, 128);
  av_bprint_init(&message, 0, 1024);

  // FFmpeg's logging convention makes a pointer to an AVClass the first field of a context, which
  // is what this cast reads.
  const AVClass* av_class = context ? *static_cast<const AVClass**>(context) : nullptr;
  if (context && av_class && av_class->item_name) {
    av_bprintf(&prefix, "%s @ %p", av_class->item_name(context), context);
  } else {
    av_bprintf(&prefix, "%s @ %p", "null", static_cast<void*>(nullptr));
  }
  va_list copy;
  va_copy(copy, args);
  av_vbprintf(&message, format, copy);
  va_end(copy);

  switch (level) {
    case AV_LOG_FATAL:
    case AV_LOG_ERROR: g_stlog.E(tag, "%s %s", prefix.str, message.str); break;
    case AV_LOG_WARNING: g_stlog.W(tag, "%s %s", prefix.str, message.str); break;
    case AV_LOG_VERBOSE: g_stlog.V(tag, "%s %s", prefix.str, message.str); break;
    case AV_LOG_DEBUG:
    case AV_LOG_TRACE: g_stlog.D(tag, "%s %s", prefix.str, message.str); break;
    default: g_stlog.I(tag, "%s %s", prefix.str, message.str); break;
  }
  // Frees the heap memory a buffer took if its text outgrew the internal storage.
  av_bprint_finalize(&prefix, nullptr);
  av_bprint_finalize(&message, nullptr);
}

std::string AVErrorToString(int code) {
  char buffer[64] = {0};
  av_strerror(code, buffer, sizeof(buffer));
  return buffer;
}

}  // namespace kor

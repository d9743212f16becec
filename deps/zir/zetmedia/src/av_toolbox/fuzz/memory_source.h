#pragma once

// What the media fuzz targets share: a seekable, read-only byte source over
// a fuzz input, and quiet logs.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "av_toolbox/ffmpeg_setup.h"
#include "av_toolbox/io_source.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/log.h>
}

namespace kor {
namespace fuzz {

class MemorySource : public IOSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data, data + size) {}

  bool IsSeekable() override { return true; }
  bool IsWritable() override { return false; }
  int ReadPartion(uint8_t* buf, int size) override {
    if (size < 0) return AVERROR(EINVAL);
    if (pos_ >= static_cast<int64_t>(data_.size())) return AVERROR_EOF;
    const int64_t n = std::min<int64_t>(size, static_cast<int64_t>(data_.size()) - pos_);
    std::copy(data_.begin() + pos_, data_.begin() + pos_ + n, buf);
    pos_ += n;
    return static_cast<int>(n);
  }
  int Write(const uint8_t*, int) override { return AVERROR(EINVAL); }
  int64_t Seek(int64_t offset, int whence) override {
    whence &= ~AVSEEK_FORCE;
    const int64_t size = static_cast<int64_t>(data_.size());
    if (whence == AVSEEK_SIZE) return size;
    if (whence == SEEK_CUR) offset += pos_;
    if (whence == SEEK_END) offset += size;
    if (offset < 0) return AVERROR(EINVAL);
    pos_ = offset;
    return offset;
  }
  void Interrupt() override {}

  size_t size() const { return data_.size(); }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// The demuxers log every refusal, and FFmpeg more; the fuzzer runs millions.
inline void QuietLogs() {
  InitFFmpeg();
  av_log_set_callback(av_log_default_callback);
  av_log_set_level(AV_LOG_QUIET);
  LogSettings::Get().minLevel = ERROR + 1;
}

}  // namespace fuzz
}  // namespace kor

// A raw MJPEG stream (with or without a trailer behind it) through the
// frame-index MJPEG demuxer over a custom byte source. Every packet it hands
// out lies inside the input, and the packets never add up to more than it.

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "av_toolbox/mjpeg_demuxer.h"
#include "fuzz_check.h"
#include "memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto source = std::make_shared<kor::fuzz::MemorySource>(data, size);
  kor::MjpegDemuxer demuxer("fuzz-input.mjpeg", 0);
  if (demuxer.Open(nullptr, source) != 0) return 0;
  demuxer.GetVideoDurationMs();
  demuxer.GetBitRate();
  int64_t total = 0;
  std::shared_ptr<AVPacket> packet;
  for (int i = 0; i < 256 && demuxer.NextPacket(packet) == 0; ++i) {
    KOR_FUZZ_CHECK(packet && packet->size >= 0, "a packet has a size");
    KOR_FUZZ_CHECK(static_cast<size_t>(packet->size) <= size, "a packet lies inside the input");
    total += packet->size;
  }
  KOR_FUZZ_CHECK(static_cast<size_t>(total) <= size, "the packets never add up to more than the input");
  if (demuxer.Seek(0, 0, AVSEEK_FLAG_BACKWARD) >= 0) demuxer.NextPacket(packet);
  demuxer.Close();
  return 0;
}

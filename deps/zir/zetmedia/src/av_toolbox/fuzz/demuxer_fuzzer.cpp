// A camera file through the demuxer facade over a custom byte source: our
// buffering, packet helpers and stream queries around FFmpeg's own parsers,
// with the MJPEG fallback on. Every packet belongs to a stream the demuxer
// reports.

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "av_toolbox/demuxer.h"
#include "fuzz_check.h"
#include "memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto source = std::make_shared<kor::fuzz::MemorySource>(data, size);
  kor::Demuxer demuxer("fuzz-input.mp4", 0);
  demuxer.set_enable_mjpeg_demuxer(true);
  if (demuxer.Open(nullptr, source) != 0) return 0;

  const int streams = demuxer.GetStreamCount();
  demuxer.GetDurationMs();
  demuxer.GetVideoDurationMs();
  demuxer.GetAudioDurationMs();
  demuxer.GetBitRate();
  demuxer.GetAllMetadata();
  int projection = 0, stereo = 0;
  if (demuxer.HasSphericalMapping()) demuxer.GetSphericalProjection(&projection);
  if (demuxer.HasStereo3D()) demuxer.GetStereo3DType(&stereo);
  std::string description;
  demuxer.GetMetadata("description", description);

  std::shared_ptr<AVPacket> packet;
  for (int i = 0; i < 256 && demuxer.NextPacket(packet) == 0; ++i) {
    KOR_FUZZ_CHECK(packet != nullptr, "a packet is handed out");
    KOR_FUZZ_CHECK(packet->stream_index >= 0 && packet->stream_index < streams,
                   "a packet belongs to a reported stream");
    KOR_FUZZ_CHECK(packet->size == 0 || packet->data != nullptr, "a packet's bytes are there");
  }
  if (demuxer.GetVideoStream() && demuxer.Seek(demuxer.GetVideoStream()->index, 0, AVSEEK_FLAG_BACKWARD) >= 0)
    demuxer.NextPacket(packet);
  demuxer.Close();
  return 0;
}

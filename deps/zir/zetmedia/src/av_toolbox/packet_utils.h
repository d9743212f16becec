#pragma once

// Packet handles, H.264 NAL unit helpers and bitstream filters.

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace kor {

// The toolbox's packet record: an FFmpeg packet, always owned by a shared
// pointer whose deleter calls av_packet_free.
using ZETPacket = AVPacket;
using AVPacketPtr = std::shared_ptr<AVPacket>;

std::shared_ptr<ZETPacket> NewPacket();
// A packet owning a padded copy of `length` bytes.
std::shared_ptr<ZETPacket> NewPacketFromBuf(const uint8_t* data, int length, int64_t pts, int64_t dts, bool key,
                                            int stream_index);
// An AAC frame packet (no data when `data` is null or `length` <= 0).
std::shared_ptr<ZETPacket> NewAACPacket(const uint8_t* data, int length, int64_t pts, int stream_index);
// A new reference to the same data; empty for an empty source.
std::shared_ptr<ZETPacket> ClonePacket(const std::shared_ptr<ZETPacket>& packet);

// Start-code kind at `p`: 0 for 00 00 01, 1 for 00 00 00 01, 2 otherwise
// (a 4-byte length prefix). Reads up to four bytes.
int GetNaluPrefixType(const uint8_t* p);
// Prefix length of a start-code kind: 3, 4, 4.
int GetNaluPrefixLength(int kind);
// H.264 NAL type (1..12) of the unit at `p`, or 13 for any other value.
int GetNaluType(const uint8_t* p);

// Drops leading SEI (6) and access unit delimiter (9) units. `out` is
// `in_pkt` itself when nothing is dropped, a new packet otherwise, and
// empty when the packet holds no other unit.
void RemoveNaluPacketUselessData(const std::shared_ptr<ZETPacket>& in_pkt, std::shared_ptr<ZETPacket>& out);

std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, const AVStream* stream);
std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, AVCodecID codec_id);

class BSFFilter {
 public:
  // av_bsf_init's result, or -1 when the filter cannot be made.
  int Open(const std::string& name, const AVStream* stream);
  int Open(const std::string& name, AVCodecID codec_id);
  // An empty packet signals the end of the stream.
  int SendPacket(const std::shared_ptr<AVPacket>& packet);
  int ReceivePacket(const std::shared_ptr<AVPacket>& packet);
  int Init();
  std::shared_ptr<AVBSFContext> GetContext() const { return ctx_; }

 private:
  int Init(std::shared_ptr<AVBSFContext> ctx);
  std::shared_ptr<AVBSFContext> ctx_;
};

}  // namespace kor

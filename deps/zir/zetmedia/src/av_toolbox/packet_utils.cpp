/*
 * Creates reference-counted packets with padded data, strips leading H.264 units that carry no
 * picture, and wraps FFmpeg's bitstream filters. The packet makers go through NewPacket, whose
 * deleter frees both the record and its data reference. RemoveNaluPacketUselessData walks units
 * from the front and copies the remainder only if something was dropped. For a filter, call Open
 * first, then alternate SendPacket and ReceivePacket on the context it leaves in ctx_.
 */
#include "av_toolbox/packet_utils.h"

#include <cstring>

#include "av_toolbox/ffmpeg_setup.h"
#include "llog/llog.h"

namespace kor {
namespace {

// av_packet_free takes the pointer's address in order to null it, so the deleter passes its own
// copy.
std::shared_ptr<ZETPacket> WrapPacket(AVPacket* packet) {
  return std::shared_ptr<ZETPacket>(packet, [](AVPacket* p) { av_packet_free(&p); });
}

// Gives `packet` a padded copy of `length` bytes.
void FillPacket(AVPacket* packet, const uint8_t* data, int length) {
  // A negative length yields no buffer and fails the check below. Length 0 gives a packet with
  // non-null data and size 0.
  AVBufferRef* buf = length >= 0 ? av_buffer_alloc(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE)
                                 : nullptr;
  CHECK(buf != nullptr);
  if (length > 0) std::memcpy(buf->data, data, length);
  // av_buffer_alloc does not clear memory, and FFmpeg's readers may run past the payload, so the
  // padding must be zeroed here.
  std::memset(buf->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  packet->buf = buf;
  packet->data = buf->data;
  packet->size = length;
}

// Start-code kind of the bytes [p, p + avail); -1 when too few bytes
// remain to tell.
int PrefixTypeWithin(const uint8_t* p, size_t avail) {
  // Three zero bytes alone could be the start of 00 00 00 01, so fewer than four bytes are settled
  // only by a complete 00 00 01.
  if (avail < 3) return -1;
  if (p[0] == 0 && p[1] == 0 && p[2] == 1) return 0;
  if (avail < 4) return -1;
  if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 1;
  return 2;
}

// The low five bits hold the type: 0x65 gives 5, while 0x78 gives 24 and so maps to 13.
int MapNaluType(uint8_t header) {
  const int type = header & 0x1F;
  return (type >= 1 && type <= 12) ? type : 13;
}

bool IsUseless(int type) { return type == 6 || type == 9; }

// Offset of the first `code` at or after `from`, or `size` when none.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from, const uint8_t* code, size_t code_size) {
  if (size < code_size) return size;
  for (size_t i = from; i + code_size <= size; ++i) {
    if (std::memcmp(data + i, code, code_size) == 0) return i;
  }
  return size;
}

}  // namespace

std::shared_ptr<ZETPacket> NewPacket() {
  AVPacket* packet = av_packet_alloc();
  CHECK(packet != nullptr) << "malloc AVPacket return nullptr";
  return WrapPacket(packet);
}

std::shared_ptr<ZETPacket> NewPacketFromBuf(const uint8_t* data, int length, int64_t pts, int64_t dts, bool key,
                                            int stream_index) {
  auto pkt = NewPacket();
  CHECK(pkt != nullptr);
  FillPacket(pkt.get(), data, length);
  pkt->pts = pts;
  pkt->dts = dts;
  pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
  pkt->stream_index = stream_index;
  return pkt;
}

// Timestamps are set even without data. AAC frames are not reordered and decode as sync points,
// hence dts = pts and the key flag.
std::shared_ptr<ZETPacket> NewAACPacket(const uint8_t* data, int length, int64_t pts, int stream_index) {
  auto pkt = NewPacket();
  CHECK(pkt != nullptr);
  if (data && length > 0) FillPacket(pkt.get(), data, length);
  pkt->pts = pts;
  pkt->dts = pts;
  pkt->flags = AV_PKT_FLAG_KEY;
  pkt->stream_index = stream_index;
  return pkt;
}

std::shared_ptr<ZETPacket> ClonePacket(const std::shared_ptr<ZETPacket>& packet) {
  if (!packet) return nullptr;
  auto clone = NewPacket();
  // The clone has its own timestamps and flags but shares a reference-counted payload, so writing
  // to the bytes would show in both packets.
  if (av_packet_ref(clone.get(), packet.get()) < 0) return nullptr;
  return clone;
}

int GetNaluPrefixType(const uint8_t* p) {
  if (p[0] == 0 && p[1] == 0 && p[2] == 1) return 0;
  if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 1;
  return 2;
}

int GetNaluPrefixLength(int kind) { return kind == 0 ? 3 : 4; }

// Reads the byte after the prefix, so p must have up to five readable bytes.
int GetNaluType(const uint8_t* p) {
  const int kind = GetNaluPrefixType(p);
  return MapNaluType(p[GetNaluPrefixLength(kind)]);
}

void RemoveNaluPacketUselessData(const std::shared_ptr<ZETPacket>& in_pkt, std::shared_ptr<ZETPacket>& out) {
  const uint8_t* d = in_pkt->data;
  const size_t n = in_pkt->size > 0 ? static_cast<size_t>(in_pkt->size) : 0;
  if (n == 0 || !d) {
    out = in_pkt;
    return;
  }
  // The first unit's prefix sets how the whole packet is walked. Too few bytes to tell counts as
  // length-prefixed, and the five-byte test below then returns the packet unchanged.
  const int kind = PrefixTypeWithin(d, n) < 0 ? 2 : PrefixTypeWithin(d, n);
  const size_t prefix = GetNaluPrefixLength(kind);
  static const uint8_t kShortCode[] = {0, 0, 1};
  static const uint8_t kLongCode[] = {0, 0, 0, 1};

  size_t off = 0;
  while (off < n) {
    if (kind == 2) {
      if (n - off < 5 || !IsUseless(MapNaluType(d[off + 4]))) break;
      const uint64_t length = (uint64_t(d[off]) << 24) | (uint64_t(d[off + 1]) << 16) |
                              (uint64_t(d[off + 2]) << 8) | uint64_t(d[off + 3]);
      // 64-bit arithmetic keeps a huge length from wrapping. For 00 00 00 02 09 F0 the next unit
      // is at 0 + 4 + 2 = 6; a length past the end is clamped to n.
      const uint64_t next = uint64_t(off) + 4 + length;
      off = next >= n ? n : static_cast<size_t>(next);
    } else {
      const int unit_kind = PrefixTypeWithin(d + off, n - off);
      if (unit_kind < 0) break;
      const size_t header = off + GetNaluPrefixLength(unit_kind);
      // A start code with no byte after it cannot be judged, so the walk stops and keeps it.
      if (header >= n || !IsUseless(MapNaluType(d[header]))) break;
      // Searching from behind the prefix avoids finding the same code again. In 00 00 00 01 09 F0
      // 00 00 00 01 65 the search starts at 4 and finds 6, where type 5 ends the walk.
      off = kind == 0 ? FindStartCode(d, n, off + prefix, kShortCode, 3)
                      : FindStartCode(d, n, off + prefix, kLongCode, 4);
    }
  }
  if (off == 0) {
    out = in_pkt;
    return;
  }
  // No unit worth keeping was found, so callers must be ready for an empty out.
  if (off >= n) {
    LOG(ERROR) << "in_pkt data not valid nalu";
    out.reset();
    return;
  }
  // Carries over timestamps, key flag and stream index; duration and side data are not copied.
  out = NewPacketFromBuf(d + off, static_cast<int>(n - off), in_pkt->pts, in_pkt->dts,
                         (in_pkt->flags & AV_PKT_FLAG_KEY) != 0, in_pkt->stream_index);
}

std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, const AVStream* stream) {
  const AVBitStreamFilter* filter = av_bsf_get_by_name(name.c_str());
  if (!filter) return nullptr;
  AVBSFContext* ctx = nullptr;
  if (av_bsf_alloc(filter, &ctx) < 0 || !ctx) return nullptr;
  std::shared_ptr<AVBSFContext> holder(ctx, [](AVBSFContext* c) { av_bsf_free(&c); });
  // Input parameters and time base must be in place before av_bsf_init, which BSFFilter::Init
  // calls next.
  CHECK(avcodec_parameters_copy(ctx->par_in, stream->codecpar) >= 0);
  ctx->time_base_in = stream->time_base;
  return holder;
}

std::shared_ptr<AVBSFContext> NewAVBSFContext(const std::string& name, AVCodecID codec_id) {
  const AVBitStreamFilter* filter = av_bsf_get_by_name(name.c_str());
  if (!filter) return nullptr;
  AVBSFContext* ctx = nullptr;
  if (av_bsf_alloc(filter, &ctx) < 0 || !ctx) return nullptr;
  std::shared_ptr<AVBSFContext> holder(ctx, [](AVBSFContext* c) { av_bsf_free(&c); });
  // Without a stream the filter knows just the codec, so one that needs extradata will not find it
  // here.
  ctx->par_in->codec_id = codec_id;
  return holder;
}

int BSFFilter::Open(const std::string& name, const AVStream* stream) { return Init(NewAVBSFContext(name, stream)); }

int BSFFilter::Open(const std::string& name, AVCodecID codec_id) { return Init(NewAVBSFContext(name, codec_id)); }

// Replaces any earlier filter. If av_bsf_init fails, the context stays in ctx_, so go by the
// return value and not by GetContext.
int BSFFilter::Init(std::shared_ptr<AVBSFContext> ctx) {
  ctx_ = std::move(ctx);
  if (!ctx_) return -1;
  const int r = av_bsf_init(ctx_.get());
  if (r < 0) LOG(ERROR) << "bsf_init failed:" << r << AVErrorToString(r);
  LOG(INFO) << "bsf_init ret:" << r;
  return r;
}

// On success the filter takes the data reference and blanks the packet. AVERROR(EAGAIN) leaves it
// untouched: drain with ReceivePacket, then send it again.
int BSFFilter::SendPacket(const std::shared_ptr<AVPacket>& packet) {
  return av_bsf_send_packet(ctx_.get(), packet.get());
}

// One input may give several outputs, so call until AVERROR(EAGAIN), or AVERROR_EOF after the end
// was signalled.
int BSFFilter::ReceivePacket(const std::shared_ptr<AVPacket>& packet) {
  return av_bsf_receive_packet(ctx_.get(), packet.get());
}

int BSFFilter::Init() { return av_bsf_init(ctx_.get()); }

}  // namespace kor

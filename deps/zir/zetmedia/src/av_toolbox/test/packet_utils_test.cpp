/*
 * Checks how packets are built, cloned, classified and trimmed, and how a bitstream filter is
 * opened and driven. Two helpers turn byte lists into packets and back, so the trimming tests can
 * state input and output as plain bytes. Those tests cover three outcomes in turn: leading units
 * cut away into a new packet, the input handed back as it was, and no packet left. Paths that log
 * an error run with stderr captured, and the text is compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "av_toolbox/packet_utils.h"

namespace kor {
namespace {

// The pts 100, dts 90, key flag and stream 3 are repeated in LeadingSeiAndDelimitersAreDropped,
// which checks that a trimmed packet keeps them; change both together.
std::shared_ptr<ZETPacket> PacketOf(const std::vector<uint8_t>& bytes) {
  return NewPacketFromBuf(bytes.data(), static_cast<int>(bytes.size()), 100, 90, true, 3);
}

// Copies exactly size bytes, so padding behind the payload stays out of the comparison.
std::vector<uint8_t> BytesOf(const std::shared_ptr<ZETPacket>& packet) {
  return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

TEST(PacketUtilsTest, PacketsFromBuffers) {
  auto empty = NewPacketFromBuf(nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, false, 0);
  EXPECT_EQ(empty->size, 0);
  EXPECT_NE(empty->data, nullptr);
  EXPECT_EQ(empty->flags, 0);
  EXPECT_EQ(empty->pts, AV_NOPTS_VALUE);
  EXPECT_EQ(empty->dts, AV_NOPTS_VALUE);

  const uint8_t bytes[] = {1, 2, 3};
  auto packet = NewPacketFromBuf(bytes, 3, 5, 4, true, 2);
  EXPECT_EQ(packet->size, 3);
  EXPECT_EQ(packet->data[2], 3);
  EXPECT_EQ(packet->data[3], 0);  // padding
  EXPECT_EQ(packet->flags, AV_PKT_FLAG_KEY);
  EXPECT_EQ(packet->stream_index, 2);
  EXPECT_NE(packet->data, bytes);

  // A null buffer gives size 0 although the length argument says 10, and the single time 77 ends
  // up as both pts and dts.
  auto aac = NewAACPacket(nullptr, 10, 77, 1);
  EXPECT_EQ(aac->size, 0);
  EXPECT_EQ(aac->data, nullptr);
  EXPECT_EQ(aac->pts, 77);
  EXPECT_EQ(aac->dts, 77);
  EXPECT_EQ(aac->flags, AV_PKT_FLAG_KEY);
  EXPECT_EQ(aac->stream_index, 1);
  EXPECT_EQ(NewAACPacket(bytes, 3, 1, 0)->size, 3);

  auto clone = ClonePacket(packet);
  EXPECT_NE(clone, packet);
  // Equal data pointers show that the clone is a new packet object over the same payload.
  EXPECT_EQ(clone->data, packet->data);
  EXPECT_EQ(clone->pts, 5);
  EXPECT_FALSE(ClonePacket(nullptr));
}

TEST(PacketUtilsDeathTest, NegativeLengthIsFatal) {
  const uint8_t byte = 0;
  // The pointer is good here, so it is the length of -10 that ends the process; the pattern is
  // matched against what the dying child writes to stderr.
  EXPECT_DEATH(NewPacketFromBuf(&byte, -10, 0, 0, false, 0), "buf != nullptr");
}

TEST(PacketUtilsTest, NaluClassification) {
  struct Case {
    std::vector<uint8_t> bytes;
    int kind;
    int type;
  };
  // Kind 0 is the start code 00 00 01, kind 1 is 00 00 00 01, and kind 2 is a four-byte length.
  // The type is the low five bits of the byte after that prefix: 0x65 gives 5, 0x67 gives 7. Low
  // bits of 0 (0x00) and 31 (0x7F) are both expected as 13.
  const Case cases[] = {
      {{0, 0, 1, 0x65}, 0, 5},
      {{0, 0, 0, 1, 0x67}, 1, 7},
      {{0, 0, 2, 0, 0x06}, 2, 6},
      {{0, 0, 1, 0x00, 0}, 0, 13},
      {{0, 0, 1, 0x7F, 0}, 0, 13},
      {{0, 0, 1, 0x09, 0}, 0, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetNaluPrefixType(c.bytes.data()), c.kind);
    EXPECT_EQ(GetNaluType(c.bytes.data()), c.type);
  }
}

TEST(PacketUtilsTest, LeadingSeiAndDelimitersAreDropped) {
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;  // empty: the very same packet comes back
  };
  const Case cases[] = {
      {"length-prefixed delimiter",
       {0, 0, 0, 2, 0x09, 0x10, 0, 0, 0, 5, 0x65, 1, 2, 3, 4},
       {0, 0, 0, 5, 0x65, 1, 2, 3, 4}},
      {"length 256..511 sei",
       [] {
         // A delimiter, then an SEI whose length bytes read 00 00 01 00.
         std::vector<uint8_t> v = {0, 0, 0, 2, 0x09, 0x10, 0, 0, 1, 0x00, 0x06};
         // 6 delimiter bytes, 4 length bytes and 256 payload bytes, the first payload byte being
         // the 0x06 already there. Taken for a three-byte start code, the length 00 00 01 00 would
         // put the unit header on its last byte, 0x00, and the SEI would be missed.
         v.resize(6 + 4 + 256, 0xAA);
         v.insert(v.end(), {0, 0, 0, 2, 0x65, 7});
         return v;
       }(),
       {0, 0, 0, 2, 0x65, 7}},
      {"annex b delimiter and sei",
       {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x06, 5, 6, 0, 0, 0, 1, 0x65, 9},
       {0, 0, 0, 1, 0x65, 9}},
      {"three-byte codes", {0, 0, 1, 0x06, 1, 2, 0, 0, 1, 0x41, 8}, {0, 0, 1, 0x41, 8}},
  };
  for (const Case& c : cases) {
    auto in = PacketOf(c.in);
    std::shared_ptr<ZETPacket> out;
    RemoveNaluPacketUselessData(in, out);
    ASSERT_TRUE(out) << c.name;
    // Trimming must build a new packet and leave the caller's alone, while times, flags and stream
    // index carry over.
    EXPECT_NE(out, in) << c.name;
    EXPECT_EQ(BytesOf(out), c.out) << c.name;
    EXPECT_EQ(out->pts, 100);
    EXPECT_EQ(out->dts, 90);
    EXPECT_EQ(out->flags, AV_PKT_FLAG_KEY);
    EXPECT_EQ(out->stream_index, 3);
  }
}

TEST(PacketUtilsTest, RetainedFirstUnitKeepsThePacket) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {0, 0, 0, 1, 0x65, 1, 2},  // IDR
      {0, 0, 1, 0x67, 1},        // SPS
      {0, 0, 0, 3, 0x68, 1, 2},  // PPS, length-prefixed
      {0, 0},                    // too short to classify
  };
  for (const auto& bytes : inputs) {
    auto in = PacketOf(bytes);
    std::shared_ptr<ZETPacket> out;
    RemoveNaluPacketUselessData(in, out);
    // Pointer equality, not equal bytes: with nothing to cut, the input packet itself is handed
    // back.
    EXPECT_EQ(out, in);
  }
  auto empty = NewPacket();
  std::shared_ptr<ZETPacket> out;
  RemoveNaluPacketUselessData(empty, out);
  EXPECT_EQ(out, empty);
}

TEST(PacketUtilsTest, PacketsOfOnlyUselessUnitsAreInvalid) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {0, 0, 0, 1, 0x09, 0xF0},                      // one delimiter
      {0xFF, 0xFF, 0xFF, 0xFF, 0x06, 1, 2, 3},       // length running past the end
      {0, 0, 0, 2, 0x09, 0x10, 0, 0, 0, 1, 0x06},    // delimiter then SEI
  };
  for (const auto& bytes : inputs) {
    auto in = PacketOf(bytes);
    // Starts out non-null so that the final check proves the call cleared it.
    std::shared_ptr<ZETPacket> out = in;
    testing::internal::CaptureStderr();
    RemoveNaluPacketUselessData(in, out);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("in_pkt data not valid nalu"), std::string::npos) << log;
    EXPECT_FALSE(out);
  }
}

TEST(BSFFilterTest, OpenResults) {
  BSFFilter unknown;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // An unknown name is reported by the return value alone: nothing is logged and no context is
  // left behind.
  EXPECT_EQ(unknown.Open("no_such_filter", AV_CODEC_ID_H264), -1);
  std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "");
  EXPECT_FALSE(unknown.GetContext());

  // The filter only accepts H.264.
  BSFFilter rejecting;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int r = rejecting.Open("h264_mp4toannexb", AV_CODEC_ID_MJPEG);
  log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_LT(r, 0);
  EXPECT_NE(log.find("bsf_init failed:" + std::to_string(r)), std::string::npos) << log;
  EXPECT_NE(log.find("bsf_init ret:" + std::to_string(r)), std::string::npos) << log;
  // Unlike the unknown name, a filter that was found but failed to initialise still leaves its
  // context in place.
  EXPECT_TRUE(rejecting.GetContext());

  BSFFilter null_filter;
  EXPECT_EQ(null_filter.Open("null", AV_CODEC_ID_H264), 0);
  auto in = PacketOf({0, 0, 1, 0x65, 1});
  EXPECT_EQ(null_filter.SendPacket(in), 0);
  auto out = NewPacket();
  EXPECT_EQ(null_filter.ReceivePacket(out), 0);
  EXPECT_EQ(out->size, 5);
  // One packet in gives one packet out, then EAGAIN asks for more input. Sending null marks the
  // end of input, after which the same call answers AVERROR_EOF.
  EXPECT_EQ(null_filter.ReceivePacket(out), AVERROR(EAGAIN));
  EXPECT_EQ(null_filter.SendPacket(nullptr), 0);
  EXPECT_EQ(null_filter.ReceivePacket(out), AVERROR_EOF);
}

}  // namespace
}  // namespace kor

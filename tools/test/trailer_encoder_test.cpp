// The generator's own encoding of the trailer layout against the trailer
// library: both must write the same bytes for the same records.

#include "generator/trailer_encoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "extra_info/io_source.h"
#include "extra_info/io_tool.h"

namespace {

// Byte i is seed + 7i modulo 256, so Payload(3, 1) is 1, 8, 15. Neighbouring bytes differ, which
// makes a shift by one byte visible.
std::vector<uint8_t> Payload(size_t size, uint8_t seed) {
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

// Writes the records the way the generator does and returns the source bytes.
std::vector<uint8_t> WriteWithLibrary(int version, const std::vector<korv::TrailerRecord>& records,
                                      const std::vector<uint8_t>& media) {
  // The tool works on this source through a pointer, so the source is declared first and outlives
  // it.
  extra_info::MemorySource source(media.data(), static_cast<int32_t>(media.size()));
  extra_info::IOTool tool(&source);
  // EXPECT rather than ASSERT, here and below: ASSERT returns without a value, which does not
  // compile in a function that returns a vector.
  EXPECT_EQ(0, tool.CreateInfo(version));
  for (size_t i = 0; i < records.size(); ++i) {
    extra_info::FrameInfo info;
    info.type = records[i].type;
    info.version = records[i].version;
    const auto& p = records[i].payload;
    // CreateInfo(3) already leaves an empty record of type 1. The version 3 cases all begin with
    // that type, and they match only if WriteFrame replaces it; the later records are added
    // behind.
    const int rc = i == 0 ? tool.WriteFrame(&info, p.data(), static_cast<int32_t>(p.size()))
                          : tool.AppendFrame(&info, p.data(), static_cast<int32_t>(p.size()));
    EXPECT_EQ(0, rc) << "record " << i;
  }
  // The media bytes come first in the result, so callers compare it with media plus trailer.
  return std::vector<uint8_t>(source.data(), source.data() + source.size());
}

}  // namespace

TEST(TrailerEncoder, EmptyMetadataTrailerIs78Bytes) {
  const auto trailer = korv::EncodeV3Trailer({{1, 1, {}}});
  // 6 bytes of record header, no payload and 72 closing bytes: 32, then two 4-byte fields, then 32
  // characters.
  ASSERT_EQ(78u, trailer.size());
  EXPECT_EQ((std::vector<uint8_t>{1, 1, 0, 0, 0, 0}), std::vector<uint8_t>(trailer.begin(), trailer.begin() + 6));
  // The trailer's own length, counting everything from the record header to the last character.
  EXPECT_EQ(78, trailer[6 + 32]);
  EXPECT_EQ(3, trailer[6 + 36]);
  // Compares 32 characters without the terminating zero; they end exactly at byte 78.
  EXPECT_EQ(0, std::memcmp(trailer.data() + 6 + 40, "8db42d694ccc418790edff439fe026bf", 32));

  // CreateInfo alone, with no frame written, must already produce this trailer.
  extra_info::MemorySource source;
  extra_info::IOTool tool(&source);
  ASSERT_EQ(0, tool.CreateInfo(3));
  EXPECT_EQ(trailer, std::vector<uint8_t>(source.data(), source.data() + source.size()));
}

TEST(TrailerEncoder, VersionThreeMatchesTheLibraryByteForByte) {
  const std::vector<uint8_t> media = Payload(1000, 3);
  const std::vector<std::vector<korv::TrailerRecord>> cases = {
      {{1, 1, Payload(300, 1)}},
      {{1, 1, Payload(300, 1)}, {3, 1, Payload(1200, 2)}},  // sizes of the worked layout example
      {{1, 1, Payload(57, 1)}, {2, 1, Payload(4000, 9)}, {3, 1, Payload(560, 4)}, {4, 1, Payload(16 * 30, 5)},
       {6, 1, Payload(8 * 30, 6)}, {9, 1, Payload(48 * 30, 7)}},
      {{1, 1, {}}, {5, 2, Payload(20, 1)}},  // an empty metadata payload
  };
  for (const auto& records : cases) {
    auto expected = media;
    const auto trailer = korv::EncodeV3Trailer(records);
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(expected, WriteWithLibrary(3, records, media)) << records.size() << " records";
  }
  // 300 + 1200 of payload, 2 * 6 of record headers and the 72 closing bytes.
  EXPECT_EQ(1584u, korv::EncodeV3Trailer(cases[1]).size());
}

TEST(TrailerEncoder, VersionTwoMatchesTheLibraryByteForByte) {
  const std::vector<uint8_t> media = Payload(500, 8);
  const auto metadata = Payload(123, 1);
  // 1129 bytes, deliberately no multiple of 56.
  const auto gyro = Payload(56 * 20 + 9, 2);
  {
    auto expected = media;
    const auto trailer = korv::EncodeV2Trailer(metadata, nullptr);
    ASSERT_EQ(123u + 40u, trailer.size());
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(expected, WriteWithLibrary(2, {{1, 2, metadata}}, media));
  }
  {
    auto expected = media;
    const auto trailer = korv::EncodeV2Trailer(metadata, &gyro);
    // 1129 + 44 + 123 + 40 = 1336: the gyro bytes come first and 44 bytes separate them from the
    // metadata.
    ASSERT_EQ(gyro.size() + 44 + 123 + 40, trailer.size());
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    // Metadata is written first here although it lies behind the gyro bytes in the result.
    EXPECT_EQ(expected, WriteWithLibrary(2, {{1, 2, metadata}, {3, 1, gyro}}, media));
    // The library reads both records back where the encoder put them.
    extra_info::MemorySource source(expected.data(), static_cast<int32_t>(expected.size()));
    extra_info::IOTool tool(&source);
    ASSERT_EQ(0, tool.Parse());
    EXPECT_EQ(2, tool.GetVersion());
    extra_info::FrameInfo info;
    ASSERT_EQ(0, tool.GetFrameInfo(3, &info));
    // Offsets count from the start of the trailer, so the 500 media bytes in front do not show:
    // gyro is at 0 and metadata at 1129 + 44 = 1173.
    EXPECT_EQ(0, info.offset);
    EXPECT_EQ(static_cast<int32_t>(gyro.size()), info.size);
    ASSERT_EQ(0, tool.GetFrameInfo(1, &info));
    EXPECT_EQ(static_cast<int32_t>(gyro.size() + 44), info.offset);
  }
}

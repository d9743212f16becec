/*
 * Checks how anchor bytes are split into typed sample blocks. A small builder writes a block as
 * one kind byte, a little-endian 32-bit count and 64-bit little-endian values; two tests feed such
 * bytes to the parser and compare the blocks, and the last one exercises the header arithmetic
 * directly. The builder takes count and values separately, so a block can claim more samples than
 * it holds.
 */
#include "models/anchor_samples.h"

#include <gtest/gtest.h>

namespace atelier {
namespace {

// Builds anchor bytes: blocks of (kind, count, values...) and raw tails.
class Bytes {
 public:
  Bytes& Block(uint8_t kind, uint32_t count, std::initializer_list<uint64_t> values = {}) {
    data_.push_back(kind);
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<uint8_t>(count >> (8 * i)));
    for (uint64_t v : values) {
      for (int i = 0; i < 8; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return *this;
  }
  Bytes& Raw(std::initializer_list<uint8_t> bytes) {
    data_.insert(data_.end(), bytes);
    return *this;
  }
  const std::vector<uint8_t>& get() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

// Kind 2 pairs the six values into three 16-byte samples, 48 bytes in all, and kind 1 reads two
// 8-byte ones. The two trailing bytes are shorter than a header, so they add no block.
TEST(AnchorSamplesTest, BlocksInBufferOrder) {
  const auto blocks = PointData::ParseBlocks(Bytes()
                                                 .Block(2, 3, {1, 2, 3, 4, 0x0102030405060708ull, ~0ull})
                                                 .Block(1, 2, {10, 20})
                                                 .Raw({7, 7})
                                                 .get());
  ASSERT_EQ(blocks.size(), 2u);
  const auto pairs = std::dynamic_pointer_cast<DoublePointData>(blocks[0]);
  ASSERT_TRUE(pairs);
  EXPECT_EQ(pairs->GetByteSize(), 48u);
  const std::vector<std::pair<uint64_t, uint64_t>> want = {{1, 2}, {3, 4}, {0x0102030405060708ull, ~0ull}};
  EXPECT_EQ(pairs->values(), want);
  const auto singles = std::dynamic_pointer_cast<SinglePointData>(blocks[1]);
  ASSERT_TRUE(singles);
  EXPECT_EQ(singles->GetByteSize(), 16u);
  EXPECT_EQ(singles->values(), (std::vector<uint64_t>{10, 20}));
}

TEST(AnchorSamplesTest, BlocksThatDoNotFitEndTheList) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> sample_sizes;  // of the blocks taken
  };
  // Sample size tells the blocks apart: 8 is a single, 16 a pair. In the overrun case the second
  // block claims 2 x 16 = 32 bytes, but only its 24 and the 5 of the next header remain, so the
  // list ends there and that last header is not tried on its own.
  const Case cases[] = {
      {"shorter than a header", Bytes().Raw({2, 0, 0, 0}).get(), {}},
      {"empty", {}, {}},
      {"count 0, then the next header at once", Bytes().Block(1, 0).Block(2, 1, {5, 6}).get(), {8, 16}},
      {"last block ends on the last byte", Bytes().Block(1, 1, {9}).get(), {8}},
      {"runs past the end, and what follows", Bytes().Block(1, 1, {9}).Block(2, 2, {1, 2, 3}).Block(1, 0).get(), {8}},
      // 8 x 0x20000000 and 16 x 0x10000000 are 2^32: 0 in 32 bits.
      {"count wrapping 32 bits, single", Bytes().Block(1, 0x20000000u).Raw({1, 2, 3, 4, 5, 6, 7, 8}).get(), {}},
      {"count wrapping 32 bits, double", Bytes().Block(2, 0x10000000u).Block(1, 0).get(), {}},
      {"largest count", Bytes().Block(3, 0xFFFFFFFFu).Raw({0}).get(), {}},
      {"other kinds read as single samples", Bytes().Block(0, 1, {1}).Block(255, 1, {2}).get(), {8, 8}},
  };
  for (const Case& c : cases) {
    const auto blocks = PointData::ParseBlocks(c.bytes);
    std::vector<uint32_t> sizes;
    for (const auto& block : blocks) sizes.push_back(block->GetSampleSize());
    EXPECT_EQ(sizes, c.sample_sizes) << c.name;
  }
}

TEST(AnchorSamplesTest, HeaderArithmeticIsSixtyFourBit) {
  const Header header(2, 0xFFFFFFFFu, 100);
  EXPECT_EQ(header.GetSampleSize(), 16u);
  EXPECT_EQ(header.GetHeaderSize(), 5u);
  // Position 100 plus the 5-byte header is 105, then come the samples. The smaller case gives 0 +
  // 5 + 3 x 8 = 29.
  EXPECT_EQ(header.GetNextPosition(), 105 + 16ull * 0xFFFFFFFFu);
  EXPECT_EQ(Header(1, 3, 0).GetNextPosition(), 29u);
  EXPECT_EQ(Header::Read({1, 2, 3, 4}, 0), nullptr);
  // Starting at position 1 leaves four bytes, one short of a header.
  EXPECT_EQ(Header::Read({1, 2, 3, 4, 5}, 1), nullptr);
  ASSERT_NE(Header::Read({9, 1, 2, 0, 0}, 0), nullptr);
  // Low byte first: 1 + 2 x 256 = 513.
  EXPECT_EQ(Header::Read({9, 1, 2, 0, 0}, 0)->GetCount(), 0x201u);
}

}  // namespace
}  // namespace atelier

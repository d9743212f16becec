// First-generation metadata structures and the lens offset text.

#include <gtest/gtest.h>

#include "extra_info/serializer/cpp_json_serializer.h"
#include "extra_info/serializer/tumi_v1_serializer.h"
#include "knifebase/Base64.h"
#include "llog/testing/comma_locale.h"

namespace extra_info {
namespace {

// These helpers overwrite bytes in host order and do not grow the string, so it must already reach
// past the written value.
void Put16(std::string* s, size_t at, uint16_t v) { std::memcpy(&(*s)[at], &v, 2); }
void Put32(std::string* s, size_t at, int32_t v) { std::memcpy(&(*s)[at], &v, 4); }
void PutF(std::string* s, size_t at, float v) { std::memcpy(&(*s)[at], &v, 4); }
void PutD(std::string* s, size_t at, double v) { std::memcpy(&(*s)[at], &v, 8); }

// An offset block at 16: one lens 123, 960, -15, 0, 90, 7; 384 x 192, type 258.
void PutOffsetBlock(std::string* s) {
  // Positions are the block's own plus 16: sizes at 0 and 2, type at 4, lens count at 8, lens
  // values from 16.
  Put16(s, 16, 384);
  Put16(s, 18, 192);
  Put32(s, 20, 258);
  (*s)[24] = 1;
  const int32_t lens[6] = {123, 960, -15, 0, 90, 7};
  for (int i = 0; i < 6; ++i) Put32(s, 32 + 4 * i, lens[i]);
}

// Lens integers are thousandths, so 123 reads 0.123 and -15 reads -0.015. The type comes last in
// the text, although it precedes the lenses in the block.
constexpr char kOffset[] = "1_0.123_0.960_-0.015_0.000_0.090_0.007_384_192_258";

TEST(FirstGeneration, OffsetBlockText) {
  std::string block(48, '\0');
  Put16(&block, 0, 384);
  Put16(&block, 2, 192);
  Put32(&block, 4, 258);
  block[8] = 1;
  const int32_t lens[6] = {123, 960, -15, 0, 90, 7};
  for (int i = 0; i < 6; ++i) Put32(&block, 16 + 4 * i, lens[i]);
  EXPECT_EQ(TumiV1OffsetToText(reinterpret_cast<const uint8_t*>(block.data()), block.size()), kOffset);
  // A lens count running past the block is cut to the lenses there.
  block[8] = static_cast<char>(255);
  // Behind the 16 leading bytes, 32 remain: one whole 24-byte lens and 8 bytes over, so a count of
  // 255 yields one lens.
  EXPECT_EQ(TumiV1OffsetToText(reinterpret_cast<const uint8_t*>(block.data()), block.size()), kOffset);
  // No block gives zero lenses, width, height and type, hence four zeros.
  EXPECT_EQ(TumiV1OffsetToText(nullptr, 0), "0_0_0_0");
}

// The Qt program runs in the user's locale; offset texts keep '.' in it.
TEST(FirstGeneration, OffsetTextsIgnoreACommaLocale) {
  kor::testing::CommaLocale comma;
  // Without an active comma locale the checks below would pass without proving anything.
  ASSERT_TRUE(comma.active());
  std::string note(64, '\0');
  PutOffsetBlock(&note);
  EXPECT_EQ(TumiV1OffsetToText(reinterpret_cast<const uint8_t*>(note.data()) + 16, 48), kOffset);
  OffsetText parsed;
  ASSERT_TRUE(ParseOffsetText("1_0.1234_1_2.5_3_4_5_100_50_2", &parsed));
  // A parser following the locale would stop at the '.' and give 2.
  EXPECT_EQ(parsed.lenses[0].values[2], 2.5f);
  EXPECT_EQ(OffsetToText(parsed, 3), "1_0.123_1.000_2.500_3.000_4.000_5.000_100_50_2");
}

TEST(FirstGeneration, VideoStructure) {
  std::string video(192, '\0');
  PutOffsetBlock(&video);
  // Three consecutive doubles from kLatitude on; they come back in the same order as one 24-byte
  // value.
  PutD(&video, 96, 48.5);
  PutD(&video, 104, -3.25);
  PutD(&video, 112, 120.0);
  std::memcpy(&video[160], "KV-0001", 7);
  MetadataMap map;
  // An entry set beforehand shows that Deserialize adds to the map and does not clear it.
  map["other"] = MetadataValue("kept");
  ASSERT_TRUE(TumiV1VideoSerializer().Deserialize(video, &map));
  EXPECT_EQ(map.at("offset").ToString(), kOffset);
  double gps[3];
  ASSERT_EQ(map.at("gps").size(), 24u);
  std::memcpy(gps, map.at("gps").data(), 24);
  EXPECT_EQ(gps[0], 48.5);
  EXPECT_EQ(gps[1], -3.25);
  EXPECT_EQ(gps[2], 120.0);
  EXPECT_EQ(map.at("serial_number").ToString(), "KV-0001");
  EXPECT_EQ(map.at("other").ToString(), "kept");

  // A serial number filling all 32 bytes to the end has no terminator.
  std::memset(&video[160], 'S', 32);
  // Bytes 160 to 191 end the structure, so the reader has to stop at the field's length. Reusing
  // the map also shows that an earlier serial number is replaced.
  ASSERT_TRUE(TumiV1VideoSerializer().Deserialize(video, &map));
  EXPECT_EQ(map.at("serial_number").ToString(), std::string(32, 'S'));

  std::string out;
  EXPECT_FALSE(TumiV1VideoSerializer().Serialize(&out, map));
  EXPECT_FALSE(TumiV1VideoSerializer().DebugStringOfBuffer(video, &out));
}

TEST(FirstGeneration, PhotoMakerNote) {
  std::string note(160, '\0');
  std::memcpy(&note[0], "KORVAv1", 7);
  PutOffsetBlock(&note);
  // All six values are exact in binary, so they can be compared with == after widening to double.
  PutF(&note, 96, 0.5f);
  PutF(&note, 100, -1.0f);
  PutF(&note, 104, 9.75f);
  PutF(&note, 108, 0.125f);
  PutF(&note, 112, 2.0f);
  PutF(&note, 116, -0.25f);
  std::memcpy(&note[136], "KORVAv1-SN", 10);
  MetadataMap map;
  ASSERT_TRUE(TumiV1PhotoSerializer().Deserialize(note, &map));
  EXPECT_EQ(map.at("offset").ToString(), kOffset);
  EXPECT_EQ(map.at("serial_number").ToString(), "KORVAv1-SN");
  // One sample: an 8-byte time and six 8-byte doubles.
  ASSERT_EQ(map.at("gyro").size(), 56u);
  int64_t time;
  double values[6];
  std::memcpy(&time, map.at("gyro").data(), 8);
  std::memcpy(values, map.at("gyro").data() + 8, 48);
  EXPECT_EQ(time, 0);
  // The note stores acceleration at 96 and angular velocity at 108; the sample swaps the two
  // groups.
  EXPECT_EQ(values[0], 0.125);  // angular velocity first
  EXPECT_EQ(values[2], -0.25);
  EXPECT_EQ(values[3], 0.5);  // then acceleration
  EXPECT_EQ(values[5], 9.75);
}

TEST(FirstGeneration, ShortPayloadsStayInside) {
  // The sizes end before the offset block (0, 7), inside it (20, 40), four bytes into the field at
  // 96 (100) and one byte into the photo serial number (137).
  for (size_t size : {0, 7, 20, 40, 100, 137}) {
    SCOPED_TRACE(size);
    std::string note(size, '\x7F');  // lens count 127 where the block has room
    MetadataMap photo, video;
    EXPECT_TRUE(TumiV1PhotoSerializer().Deserialize(note, &photo));
    EXPECT_TRUE(TumiV1VideoSerializer().Deserialize(note, &video));
    // The values keep their full size however little of the payload is there.
    EXPECT_EQ(photo.at("gyro").size(), 56u);
    EXPECT_EQ(video.at("gps").size(), 24u);
    EXPECT_TRUE(photo.count("offset"));
  }
}

TEST(OffsetText, Grammar) {
  // Two lenses take twelve values, then come width and height; the type is optional and reads as 0
  // when absent.
  const std::string two = "2_1_2_3_4_5_6_7_8_9_10_11_12_3040_1520";
  OffsetText parsed;
  ASSERT_TRUE(ParseOffsetText(two, &parsed));
  EXPECT_EQ(parsed.lenses.size(), 2u);
  EXPECT_EQ(parsed.lenses[1].values[5], 12.0f);
  EXPECT_EQ(parsed.width, 3040u);
  EXPECT_EQ(parsed.height, 1520u);
  EXPECT_EQ(parsed.type_word, 0u);

  ASSERT_TRUE(ParseOffsetText(two + "_258", &parsed));
  EXPECT_EQ(parsed.type_word, 258u);
  // An underscore after the height must be followed by a number, whereas text after a space is
  // ignored.
  EXPECT_FALSE(ParseOffsetText(two + "_x", &parsed));
  EXPECT_TRUE(ParseOffsetText(two + " anything", &parsed));
  EXPECT_FALSE(IsOffsetText("0_1_2"));
  EXPECT_FALSE(IsOffsetText("1_2_3_4"));
  EXPECT_FALSE(IsOffsetText("4000000000_1_2"));
  // Twelve lens values and a width, but no height.
  EXPECT_FALSE(IsOffsetText("2_1_2_3_4_5_6_7_8_9_10_11_12_3040"));
  EXPECT_FALSE(IsOffsetText(""));
  EXPECT_FALSE(IsOffsetText("garbage text that is long enough"));
  // Lens counts whose room in characters overflows are refused, not allocated.
  EXPECT_FALSE(IsOffsetText("1537228672809129302_1_2_3_4_5_6_7_8"));
  // A lens takes at least 12 characters, six digits and six separators. The count above times 12
  // is 2^64 + 8, which would wrap to 8 in 64 bits and seem to fit.
  EXPECT_FALSE(IsOffsetText("-1_1_2_3_4_5_6_7_8_9_10_11_12"));

  ASSERT_TRUE(ParseOffsetText("1_0.1234_1_2_3_4_5_100_50_2", &parsed));
  // The decimals apply to lens values only; the count, width, height and type stay whole numbers.
  EXPECT_EQ(OffsetToText(parsed, 3), "1_0.123_1.000_2.000_3.000_4.000_5.000_100_50_2");
  OffsetText decoded;
  ASSERT_TRUE(DecodeOffsetText(knife::Base64Encode(two), &decoded));
  EXPECT_EQ(decoded.width, 3040u);
  // '!' is outside the Base64 alphabet.
  EXPECT_FALSE(DecodeOffsetText("!!!!", &decoded));
}

}  // namespace
}  // namespace extra_info

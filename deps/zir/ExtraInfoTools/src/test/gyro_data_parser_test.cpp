// The gyro sample parser.

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "extra_info/gyro_data_parser.h"
#include "extra_info/serializer/cpp_pb_serializer.h"

namespace extra_info {
namespace {

std::vector<uint8_t> Samples(const std::vector<int64_t>& times, size_t extra_bytes = 0) {
  std::vector<uint8_t> bytes(times.size() * 56 + extra_bytes, 0);
  for (size_t i = 0; i < times.size(); ++i) {
    GyroSample s;
    s.timestamp = times[i];
    s.angular_velocity[0] = 0.5 * static_cast<double>(i);
    s.acceleration[2] = 9.8;
    std::memcpy(bytes.data() + i * 56, &s, 56);
  }
  return bytes;
}

TEST(GyroDataParser, RawSamples) {
  GyroDataParser parser;
  // Two samples take 2 * 56 = 112 bytes; the 8 left over are dropped and do not fail the parse.
  ASSERT_TRUE(parser.Parse(Samples({100, 200}, 8)));  // 120 bytes
  EXPECT_EQ(parser.count(), 2);
  EXPECT_EQ(parser.start_time(), 100);
  EXPECT_EQ(parser.gyro_type(), -1);
  GyroSample sample;
  ASSERT_TRUE(parser.NextSample(&sample));
  ASSERT_TRUE(parser.NextSample(&sample));
  EXPECT_EQ(sample.timestamp, 200);
  EXPECT_EQ(sample.angular_velocity[0], 0.5);
  EXPECT_EQ(parser.last_time(), 200);
  EXPECT_FALSE(parser.NextSample(&sample));

  GyroDataParser with_start(5);
  // A start time given to the constructor wins over the first sample's 100.
  ASSERT_TRUE(with_start.Parse(Samples({100})));
  EXPECT_EQ(with_start.start_time(), 5);
  GyroDataParser empty;
  // Three bytes are less than one sample. That still parses, with a count of 0, and reading,
  // seeking and repeating have to cope with it.
  ASSERT_TRUE(empty.Parse({1, 2, 3}));
  EXPECT_EQ(empty.count(), 0);
  EXPECT_FALSE(empty.NextSample(&sample));
  EXPECT_FALSE(empty.SeekTime(0));
  EXPECT_EQ(empty.Repeat(10), 0);
  EXPECT_EQ(empty.count(), 0);
}

TEST(GyroDataParser, ProtobufSamples) {
  auto converter = std::make_shared<CppPbSerializer>();
  std::string payload;
  ASSERT_TRUE(converter->SerializeGyro(Samples({1, 2, 3}), 7, 2, &payload));
  GyroDataParser parser(converter);
  ASSERT_TRUE(parser.Parse(std::vector<uint8_t>(payload.begin(), payload.end())));
  EXPECT_EQ(parser.count(), 3);
  // The first sample's time is 1, so the 7 can come only from the message.
  EXPECT_EQ(parser.start_time(), 7);
  EXPECT_EQ(parser.gyro_type(), 2);
  EXPECT_EQ(parser.GetSamples(), Samples({1, 2, 3}));

  GyroDataParser broken(converter);
  EXPECT_FALSE(broken.Parse({0x0A, 0x7F}));
  EXPECT_EQ(broken.count(), 0);
  EXPECT_TRUE(broken.GetSamples().empty());
}

TEST(GyroDataParser, Seeking) {
  GyroDataParser parser;
  ASSERT_TRUE(parser.Parse(Samples({0, 10, 20})));
  // No sample has the time 15: the cursor goes to the next later one, index 2, while last_time()
  // gives the time asked for.
  ASSERT_TRUE(parser.SeekTime(15));
  EXPECT_EQ(parser.cursor(), 2);
  EXPECT_EQ(parser.last_time(), 15);
  ASSERT_TRUE(parser.SeekTime(20));
  EXPECT_EQ(parser.cursor(), 2);
  EXPECT_FALSE(parser.SeekTime(21));
  ASSERT_TRUE(parser.SeekIndex(1));
  EXPECT_EQ(parser.last_time(), 10);
  EXPECT_FALSE(parser.SeekIndex(3));
  EXPECT_FALSE(parser.SeekIndex(-1));
}

TEST(GyroDataParser, RepeatTilesTheSamples) {
  GyroDataParser parser;
  ASSERT_TRUE(parser.Parse(Samples({0, 10})));
  // The tiles start at 0, 13 and 26, and the last is cut after one sample to make five. The result
  // is the shift of the last tile: 26 here, 0 for Repeat(2) below, where one tile is enough.
  EXPECT_EQ(parser.Repeat(5), 26);
  ASSERT_EQ(parser.count(), 5);
  std::vector<int64_t> times;
  GyroSample sample;
  while (parser.NextSample(&sample)) times.push_back(sample.timestamp);
  EXPECT_EQ(times, (std::vector<int64_t>{0, 10, 13, 23, 26}));
  EXPECT_EQ(parser.Repeat(2), 0);
  EXPECT_EQ(parser.count(), 2);
}

// Times of a damaged record near the ends of the range: the tiles' times
// saturate instead of wrapping around (found by the gyro fuzz target).
TEST(GyroDataParser, RepeatSaturatesTimesOfDamagedRecords) {
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  GyroDataParser parser;
  ASSERT_TRUE(parser.Parse(Samples({0, kMax - 5})));
  // The second tile starts at kMax - 2. Its second sample and the start of the third tile would
  // pass kMax, so both stay at it.
  EXPECT_EQ(parser.Repeat(5), kMax);
  std::vector<int64_t> times;
  GyroSample sample;
  while (parser.NextSample(&sample)) times.push_back(sample.timestamp);
  EXPECT_EQ(times, (std::vector<int64_t>{0, kMax - 5, kMax - 2, kMax, kMax}));
}

TEST(GyroDataParser, DumpAndStream) {
  std::ostringstream line;
  GyroSample sample;
  sample.timestamp = 3;
  sample.angular_velocity[1] = 0.5;
  line << sample;
  EXPECT_EQ(line.str(), "3_0_0.5_0_0_0_0");

  const std::string path = "/tmp/kor_gyro_dump_" + std::to_string(::getpid());
  // The 10 stray bytes must not give a third line.
  DumpSamples(Samples({1, 2}, 10), path);
  std::ifstream in(path);
  std::string first, second, third;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, "1_0_0_0_0_0_9.8000000000000007");
  EXPECT_EQ(second.substr(0, 6), "2_0.5_");
  EXPECT_FALSE(std::getline(in, third));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace extra_info

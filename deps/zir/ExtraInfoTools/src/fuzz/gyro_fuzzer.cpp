// A gyro record payload through the gyro sample parser. The first byte
// picks the form: even for raw 56-byte samples (version-3 trailers), odd for
// the protobuf message of version-2 trailers. The parser must then walk,
// seek and tile exactly the samples it reports.

#include <cstdint>
#include <memory>
#include <vector>

#include "extra_info/gyro_data_parser.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "fuzz_check.h"
#include "llog/llog.h"

// The parsers log every refusal; the fuzzer runs millions of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogSettings::Get().minLevel = ERROR + 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> payload(data + 1, data + size);
  std::unique_ptr<extra_info::GyroDataParser> parser;
  if (data[0] % 2 == 0) {
    parser = std::make_unique<extra_info::GyroDataParser>(int64_t{0});
  } else {
    parser = std::make_unique<extra_info::GyroDataParser>(std::make_shared<extra_info::CppPbSerializer>());
  }
  if (!parser->Parse(payload)) return 0;

  const int64_t count = parser->count();
  KOR_FUZZ_CHECK(static_cast<size_t>(count) * extra_info::GyroDataParser::kSampleSize <= parser->GetSamples().size(),
                 "the count covers only whole samples");
  extra_info::GyroSample sample, first, last;
  int64_t walked = 0;
  while (parser->NextSample(&sample)) {
    if (walked == 0) first = sample;
    last = sample;
    ++walked;
  }
  KOR_FUZZ_CHECK(walked == count, "the walk visits every sample once");
  if (count == 0) return 0;

  KOR_FUZZ_CHECK(parser->SeekIndex(static_cast<int>(count - 1)), "the last sample can be sought");
  KOR_FUZZ_CHECK(!parser->SeekIndex(static_cast<int>(count)), "no sample past the last");
  parser->SeekTime(first.timestamp);
  parser->SeekTime(last.timestamp);

  // Tiling to a few more samples than there are.
  const int64_t tiled = count < 4096 ? 2 * count + 1 : count;
  parser->Repeat(tiled);
  KOR_FUZZ_CHECK(parser->count() == tiled, "tiling gives the asked number of samples");
  KOR_FUZZ_CHECK(parser->GetSamples().size() == static_cast<size_t>(tiled) * extra_info::GyroDataParser::kSampleSize,
                 "tiling keeps whole samples");
  return 0;
}

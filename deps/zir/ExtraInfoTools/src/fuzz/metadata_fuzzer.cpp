// A metadata record payload through the metadata container. The first byte
// picks the form: 0 protobuf, 1 JSON, 2 first-generation photo maker note,
// 3 first-generation video struct. A payload that decodes and can be written
// back must decode again to a map that writes back to the same bytes.

#include <cstdint>
#include <memory>
#include <string>

#include "extra_info/metadata_container.h"
#include "extra_info/serializer/cpp_json_serializer.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/serializer/tumi_v1_serializer.h"
#include "fuzz_check.h"
#include "llog/llog.h"

namespace {

std::shared_ptr<extra_info::MetadataSerializer> SerializerFor(uint8_t selector) {
  switch (selector % 4) {
    case 0: return std::make_shared<extra_info::CppPbSerializer>();
    case 1: return std::make_shared<extra_info::CppJsonSerializer>();
    case 2: return std::make_shared<extra_info::TumiV1PhotoSerializer>();
    default: return std::make_shared<extra_info::TumiV1VideoSerializer>();
  }
}

}  // namespace

// The parsers log every refusal; the fuzzer runs millions of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogSettings::Get().minLevel = ERROR + 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto serializer = SerializerFor(data[0]);
  const std::string payload(reinterpret_cast<const char*>(data) + 1, size - 1);

  extra_info::MetadataContainer container(serializer);
  if (!container.Deserialize(payload)) {
    KOR_FUZZ_CHECK(container.values().empty(), "a payload that does not decode leaves the map unchanged");
    return 0;
  }
  std::string text;
  serializer->DebugStringOfBuffer(payload, &text);

  // Written over the payload it was read from, then from the map alone.
  std::string onto, alone;
  if (!container.Serialize(&onto)) return 0;
  if (!serializer->Serialize(&alone, container.values())) return 0;

  extra_info::MetadataContainer again(serializer);
  KOR_FUZZ_CHECK(again.Deserialize(alone), "what the map writes decodes again");
  std::string alone_again;
  KOR_FUZZ_CHECK(serializer->Serialize(&alone_again, again.values()), "the decoded map writes again");
  KOR_FUZZ_CHECK(alone_again == alone, "a map survives writing and reading unchanged");
  return 0;
}

// Metadata values and the container.

#include <gtest/gtest.h>

#include <stdexcept>

#include "extra_info/metadata_container.h"
#include "extra_info/serializer/cpp_json_serializer.h"

namespace extra_info {
namespace {

TEST(MetadataValue, CopiesAndReadsNumbers) {
  // An empty value holds a null data pointer, and copying must keep it so.
  const MetadataValue empty(std::string(""));
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.data(), nullptr);
  const MetadataValue copy = empty;
  EXPECT_EQ(copy.data(), nullptr);

  MetadataValue value("abc");
  // The value grows from 3 bytes to 8 on assignment, so the old contents must be fully replaced.
  value = MetadataValue::Of(int64_t{-2});
  EXPECT_EQ(value.size(), 8u);
  EXPECT_EQ(value.As<int64_t>(), -2);
  // A short value reads as its bytes over zeros, a long one is cut.
  const MetadataValue one_byte = MetadataValue::Of(uint8_t{0xAB});
  EXPECT_EQ(one_byte.As<uint32_t>(), 0xABu);
  // -2 is stored as FE FF FF and so on with the lowest byte first, so cutting to one byte gives
  // 0xFE.
  EXPECT_EQ(value.As<uint8_t>(), 0xFE);
}

TEST(MetadataContainer, KeysAndSerializers) {
  MetadataContainer container;
  EXPECT_FALSE(container.Has("offset"));
  // The exception is caught by hand because its text is checked as well as its type.
  try {
    container.Get("offset");
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
  container.Set("offset", MetadataValue("2_1"));
  container.Set("offset", MetadataValue("2_10"));
  EXPECT_EQ(container.Get("offset").ToString(), "2_10");
  container.Remove("offset");
  // Removing an absent key is allowed and does nothing.
  container.Remove("offset");
  EXPECT_FALSE(container.Has("offset"));

  // Without a serializer nothing decodes and nothing is written.
  std::string payload = "old";
  EXPECT_FALSE(container.Deserialize("{}"));
  EXPECT_FALSE(container.Serialize(&payload));
  // With no serializer the output is cleared, unlike a serializer that fails, which leaves the old
  // payload in place.
  EXPECT_TRUE(payload.empty());

  MetadataContainer json(std::make_shared<CppJsonSerializer>());
  ASSERT_TRUE(json.Deserialize(R"({"fileType":"a","info":{"ip":"x"}})"));
  // A second read merges into the map: file_type is overwritten, while ip stays from the first
  // document although the second lacks it.
  ASSERT_TRUE(json.Deserialize(R"({"fileType":"b"})"));
  EXPECT_EQ(json.Get("file_type").ToString(), "b");
  EXPECT_EQ(json.Get("ip").ToString(), "x");
}

// A serializer that reads everything and fails to write, after scribbling on
// its output.
class FailingSerializer : public MetadataSerializer {
 public:
  bool Deserialize(const std::string&, MetadataMap* values) override {
    (*values)["offset"] = MetadataValue("2_1");
    return true;
  }
  // Writing before returning false shows whether the container passes the caller's string straight
  // through.
  bool Serialize(std::string* payload, const MetadataMap&) override {
    *payload = "partial";
    return false;
  }
  bool DebugStringOfBuffer(const std::string&, std::string*) override { return false; }
};

// The serializer's partial output must not reach the caller. Keys read earlier must also survive
// the failed write.
TEST(MetadataContainer, FailedSerializationLeavesThePayload) {
  MetadataContainer container(std::make_shared<FailingSerializer>());
  ASSERT_TRUE(container.Deserialize("source"));
  std::string payload = "previous payload";
  EXPECT_FALSE(container.Serialize(&payload));
  EXPECT_EQ("previous payload", payload);
  EXPECT_EQ("2_1", container.Get("offset").ToString());
}

}  // namespace
}  // namespace extra_info

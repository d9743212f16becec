#pragma once

// Camera metadata in one neutral form: a map from key name to an untyped
// byte value, with the serializer that fills it from a record payload and
// writes it back.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace extra_info {

// An owned byte buffer. Numbers are stored in memory order (little-endian).
class MetadataValue {
 public:
  MetadataValue() = default;
  MetadataValue(const void* data, size_t size) { Assign(data, size); }
  explicit MetadataValue(const std::string& text) { Assign(text.data(), text.size()); }
  explicit MetadataValue(const char* text) { Assign(text, std::strlen(text)); }
  // All bytes of a plain value: MetadataValue::Of(int64_t{5}).
  template <typename T>
  static MetadataValue Of(const T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    return MetadataValue(&value, sizeof(T));
  }
  virtual ~MetadataValue() { std::free(data_); }

  MetadataValue(const MetadataValue& other) { Assign(other.data_, other.size_); }
  MetadataValue& operator=(const MetadataValue& other);
  MetadataValue(MetadataValue&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  MetadataValue& operator=(MetadataValue&& other) noexcept;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string ToString() const { return size_ ? std::string(reinterpret_cast<const char*>(data_), size_) : ""; }

  // The value read as T: the leading min(size, sizeof(T)) bytes over zeros.
  template <typename T>
  T As() const {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    T out;
    std::memset(&out, 0, sizeof(T));
    if (size_ > 0) std::memcpy(&out, data_, size_ < sizeof(T) ? size_ : sizeof(T));
    return out;
  }

 private:
  void Assign(const void* data, size_t size);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

using MetadataMap = std::map<std::string, MetadataValue>;

// The codec of one payload form.
class MetadataSerializer {
 public:
  virtual ~MetadataSerializer() = default;
  // Adds or replaces the keys the payload holds; never clears the map.
  virtual bool Deserialize(const std::string& payload, MetadataMap* values) = 0;
  // Writes the payload made from the map. False means: write nothing.
  virtual bool Serialize(std::string* payload, const MetadataMap& values) = 0;
  virtual bool DebugStringOfBuffer(const std::string& payload, std::string* text) = 0;
  // Writes the map over `base`, the payload it was read from, so that what
  // the map does not describe survives. This form keeps nothing by default.
  virtual bool SerializeOnto(const std::string& base, std::string* payload, const MetadataMap& values) {
    return Serialize(payload, values);
  }
};

class MetadataContainer {
 public:
  explicit MetadataContainer(std::shared_ptr<MetadataSerializer> serializer = nullptr)
      : serializer_(std::move(serializer)) {}
  MetadataContainer(const MetadataMap& values, std::shared_ptr<MetadataSerializer> serializer)
      : values_(values), serializer_(std::move(serializer)) {}
  virtual ~MetadataContainer() = default;

  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  // Throws std::out_of_range("invalid map<K, T> key") for a missing key.
  const MetadataValue& Get(const std::string& key) const;
  void Set(const std::string& key, const MetadataValue& value) { values_.insert_or_assign(key, value); }
  void Remove(const std::string& key) { values_.erase(key); }

  // Fills the map from a record payload; false (map unchanged) when the
  // payload does not decode or there is no serializer.
  bool Deserialize(const std::string& payload);
  // The payload made from the map, written over the payload last read so
  // fields the keys do not describe are kept. False when there is no
  // serializer or it fails: the caller then writes nothing.
  bool Serialize(std::string* payload) const;

  const MetadataMap& values() const { return values_; }
  const std::shared_ptr<MetadataSerializer>& serializer() const { return serializer_; }

 private:
  MetadataMap values_;
  std::shared_ptr<MetadataSerializer> serializer_;
  std::string source_payload_;  // the payload last deserialized
};

}  // namespace extra_info

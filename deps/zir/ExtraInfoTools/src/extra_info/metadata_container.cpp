/*
 * Manages the owned buffers of metadata values and passes a container's map through its
 * serializer. A successful read also stores the payload, because a later save is written over it.
 */
#include "extra_info/metadata_container.h"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

namespace extra_info {

// Overwrites data_ without freeing it, so it may run only on an object that owns no buffer yet, as
// in the constructors.
void MetadataValue::Assign(const void* data, size_t size) {
  if (size == 0 || data == nullptr) {
    data_ = nullptr;
    size_ = 0;
    return;
  }
  data_ = static_cast<uint8_t*>(std::malloc(size));
  if (data_ == nullptr) throw std::bad_alloc();
  std::memcpy(data_, data, size);
  size_ = size;
}

MetadataValue& MetadataValue::operator=(const MetadataValue& other) {
  if (this != &other) {
    MetadataValue copy(other);
    std::swap(data_, copy.data_);
    std::swap(size_, copy.size_);
  }
  return *this;
}

MetadataValue& MetadataValue::operator=(MetadataValue&& other) noexcept {
  if (this != &other) {
    // The old buffer goes to `other`, whose destructor frees it.
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  return *this;
}

const MetadataValue& MetadataContainer::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) throw std::out_of_range("invalid map<K, T> key");
  return it->second;
}

bool MetadataContainer::Deserialize(const std::string& payload) {
  if (!serializer_) return false;
  if (!serializer_->Deserialize(payload, &values_)) return false;
  // Reached only after a successful decode, so a refused payload never becomes the base of a save.
  source_payload_ = payload;
  return true;
}

bool MetadataContainer::Serialize(std::string* payload) const {
  if (!serializer_) {
    payload->clear();
    return false;
  }
  std::string out;
  if (!serializer_->SerializeOnto(source_payload_, &out, values_)) return false;
  *payload = std::move(out);
  return true;
}

}  // namespace extra_info

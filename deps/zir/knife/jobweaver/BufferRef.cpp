/*
 * Moves blocks of bytes between references that share them and references that own them alone.
 * Allocate, CopyOf and Adopt build the blocks, and Release gives their memory back in the way it
 * was obtained. The conversions use dynamic_cast to find out what the source is, then share, take
 * over or copy its block, so that a writer never holds bytes a reader can see. A reference may
 * have no block or an empty one; both read as null data and size 0.
 */
#include "jobweaver/BufferRef.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace knife {

// ---- InternalBuffer ----------------------------------------------------------

std::unique_ptr<InternalBuffer> InternalBuffer::Allocate(int size) {
  // A size of 0 or less still returns a block, with null data and size 0. The block exists before
  // malloc, so it is freed if bad_alloc is thrown.
  auto block = std::make_unique<InternalBuffer>();
  if (size > 0) {
    block->data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!block->data) throw std::bad_alloc();
    block->size = size;
  }
  return block;
}

std::unique_ptr<InternalBuffer> InternalBuffer::CopyOf(const void* bytes, int size) {
  auto block = Allocate(bytes ? size : 0);
  if (block->size > 0) std::memcpy(block->data, bytes, static_cast<size_t>(block->size));
  return block;
}

std::unique_ptr<InternalBuffer> InternalBuffer::Adopt(uint8_t* bytes, int size, Deleter deleter) {
  auto block = std::make_unique<InternalBuffer>();
  block->data = bytes;
  block->size = bytes ? size : 0;
  block->deleter = std::move(deleter);
  block->external = true;
  return block;
}

// Leaves an empty block that can be filled again. Clearing `external` matters: Assign and Resize
// then put malloc memory into the same block, which must go to free(). A second call does nothing,
// as the deleter is gone and free(nullptr) has no effect.
void InternalBuffer::Release() {
  if (external) {
    if (deleter) deleter(data);
    external = false;
    deleter = nullptr;
  } else {
    std::free(data);
  }
  data = nullptr;
  size = 0;
}

// ---- ReadOnlyBufferRef -------------------------------------------------------

ReadOnlyBufferRef::ReadOnlyBufferRef(const void* bytes, int size) : block_(InternalBuffer::CopyOf(bytes, size)) {}

ReadOnlyBufferRef::ReadOnlyBufferRef(uint8_t* bytes, int size, InternalBuffer::Deleter deleter)
    : block_(InternalBuffer::Adopt(bytes, size, std::move(deleter))) {}

ReadOnlyBufferRef::ReadOnlyBufferRef(const BufferRef& other) { CopyFrom(other); }

ReadOnlyBufferRef::ReadOnlyBufferRef(BufferRef&& other) { MoveFrom(other); }

ReadOnlyBufferRef& ReadOnlyBufferRef::operator=(const BufferRef& other) {
  if (&other != this) CopyFrom(other);
  return *this;
}

ReadOnlyBufferRef& ReadOnlyBufferRef::operator=(const ReadOnlyBufferRef& other) {
  block_ = other.block_;
  return *this;
}

ReadOnlyBufferRef& ReadOnlyBufferRef::operator=(BufferRef&& other) {
  if (&other != this) MoveFrom(other);
  return *this;
}

ReadOnlyBufferRef& ReadOnlyBufferRef::operator=(ReadOnlyBufferRef&& other) noexcept {
  block_ = std::move(other.block_);
  return *this;
}

void ReadOnlyBufferRef::CopyFrom(const BufferRef& other) {
  // Sharing is fine with another reader, since neither can write. Other sources are copied because
  // their owner may still change the bytes. A writable source without a block yields an empty
  // block, so UseCount() is then 1, not 0.
  if (const auto* shared = dynamic_cast<const ReadOnlyBufferRef*>(&other)) {
    block_ = shared->block_;
  } else {
    block_ = InternalBuffer::CopyOf(other.Data(), other.Size());
  }
}

void ReadOnlyBufferRef::MoveFrom(BufferRef& other) {
  if (auto* owner = dynamic_cast<WritableBufferRef*>(&other)) {
    // The unique_ptr becomes a shared_ptr and the bytes stay where they are. The source is left
    // without a block, so its writer can't reach them any more.
    block_ = std::move(owner->block_);
  } else if (auto* shared = dynamic_cast<ReadOnlyBufferRef*>(&other)) {
    block_ = std::move(shared->block_);
  } else {
    block_ = InternalBuffer::CopyOf(other.Data(), other.Size());
  }
}

// ---- WritableBufferRef -------------------------------------------------------

WritableBufferRef::WritableBufferRef(int size) : block_(InternalBuffer::Allocate(size)) {}

WritableBufferRef::WritableBufferRef(const void* bytes, int size) : block_(InternalBuffer::CopyOf(bytes, size)) {}

WritableBufferRef::WritableBufferRef(uint8_t* bytes, int size, InternalBuffer::Deleter deleter)
    : block_(InternalBuffer::Adopt(bytes, size, std::move(deleter))) {}

WritableBufferRef::WritableBufferRef(const BufferRef& other)
    : block_(InternalBuffer::CopyOf(other.Data(), other.Size())) {}

WritableBufferRef::WritableBufferRef(const WritableBufferRef& other)
    : BufferRef(), block_(InternalBuffer::CopyOf(other.Data(), other.Size())) {}

WritableBufferRef::WritableBufferRef(BufferRef&& other) { MoveFrom(other); }

WritableBufferRef& WritableBufferRef::operator=(const BufferRef& other) {
  if (&other != this) block_ = InternalBuffer::CopyOf(other.Data(), other.Size());
  return *this;
}

WritableBufferRef& WritableBufferRef::operator=(const WritableBufferRef& other) {
  if (&other != this) block_ = InternalBuffer::CopyOf(other.Data(), other.Size());
  return *this;
}

WritableBufferRef& WritableBufferRef::operator=(BufferRef&& other) {
  if (&other != this) MoveFrom(other);
  return *this;
}

WritableBufferRef& WritableBufferRef::operator=(WritableBufferRef&& other) noexcept {
  block_ = std::move(other.block_);
  return *this;
}

void WritableBufferRef::MoveFrom(BufferRef& other) {
  if (auto* owner = dynamic_cast<WritableBufferRef*>(&other)) {
    block_ = std::move(owner->block_);
    return;
  }
  // Copied even when `other` is the last reader, since a shared_ptr can't hand its block to a
  // unique_ptr. The copy comes before the reset, which may free the source bytes.
  block_ = InternalBuffer::CopyOf(other.Data(), other.Size());
  if (auto* shared = dynamic_cast<ReadOnlyBufferRef*>(&other)) shared->block_.reset();
}

void WritableBufferRef::Assign(const void* bytes, int size) {
  if (!block_) {
    block_ = InternalBuffer::CopyOf(bytes, size);
    return;
  }
  if (size == block_->size) {
    // memmove, because `bytes` may point into this very block.
    if (size > 0) std::memmove(block_->data, bytes, static_cast<size_t>(size));
    return;
  }
  auto fresh = InternalBuffer::CopyOf(bytes, size);  // copied before the old bytes go
  block_->Release();
  // Only the memory and its size change hands. Release has already dropped any deleter, so the new
  // malloc memory will be freed as the block's own.
  std::swap(block_->data, fresh->data);
  std::swap(block_->size, fresh->size);
}

void WritableBufferRef::Resize(int size) {
  if (!block_) {
    block_ = InternalBuffer::Allocate(size);
    return;
  }
  if (size == block_->size) return;
  // Releasing first avoids holding both allocations at once, but the old contents are lost, and if
  // Allocate throws the reference stays empty. A negative size ends here as an empty block.
  block_->Release();
  if (size > 0) {
    auto fresh = InternalBuffer::Allocate(size);
    std::swap(block_->data, fresh->data);
    std::swap(block_->size, fresh->size);
  }
}

void WritableBufferRef::Clear() {
  if (block_) block_->Release();
}

}  // namespace knife

#pragma once

// References to blocks of bytes. A ReadOnlyBufferRef shares its block with
// other read-only references; a WritableBufferRef owns its block alone.
// Converting between them copies bytes only where sharing would break that.
//
//   knife::WritableBufferRef w(1024);       // fill w.Data()
//   knife::ReadOnlyBufferRef r(std::move(w)); // takes the block, no copy
//   knife::ReadOnlyBufferRef r2 = r;          // shares it
//
// References are not synchronised; the sharing count is thread-safe.

#include <cstdint>
#include <functional>
#include <memory>

namespace knife {

// One block of bytes. External memory is released by its deleter, the
// block's own memory with free().
struct InternalBuffer {
  using Deleter = std::function<void(uint8_t*)>;

  InternalBuffer() = default;
  ~InternalBuffer() { Release(); }
  InternalBuffer(const InternalBuffer&) = delete;
  InternalBuffer& operator=(const InternalBuffer&) = delete;

  // A block owning a fresh allocation of `size` bytes (uninitialised).
  static std::unique_ptr<InternalBuffer> Allocate(int size);
  static std::unique_ptr<InternalBuffer> CopyOf(const void* bytes, int size);
  static std::unique_ptr<InternalBuffer> Adopt(uint8_t* bytes, int size, Deleter deleter);

  void Release();

  uint8_t* data = nullptr;
  int size = 0;
  Deleter deleter;
  bool external = false;
};

class BufferRef {
 public:
  virtual const uint8_t* Data() const = 0;  // null without a block
  virtual int Size() const = 0;             // 0 without a block
  virtual bool IsWritable() const = 0;
  virtual ~BufferRef() = default;
};

class WritableBufferRef;

class ReadOnlyBufferRef : public BufferRef {
 public:
  ReadOnlyBufferRef() = default;
  ReadOnlyBufferRef(const void* bytes, int size);
  ReadOnlyBufferRef(uint8_t* bytes, int size, InternalBuffer::Deleter deleter);
  // From a writable source: a copy. From a read-only one: shared.
  ReadOnlyBufferRef(const BufferRef& other);
  ReadOnlyBufferRef(const ReadOnlyBufferRef& other) = default;
  // From a writable source: its block, without a copy.
  ReadOnlyBufferRef(BufferRef&& other);
  ReadOnlyBufferRef(ReadOnlyBufferRef&& other) noexcept = default;

  ReadOnlyBufferRef& operator=(const BufferRef& other);
  ReadOnlyBufferRef& operator=(const ReadOnlyBufferRef& other);
  ReadOnlyBufferRef& operator=(BufferRef&& other);
  ReadOnlyBufferRef& operator=(ReadOnlyBufferRef&& other) noexcept;

  const uint8_t* Data() const override { return block_ ? block_->data : nullptr; }
  int Size() const override { return block_ ? block_->size : 0; }
  bool IsWritable() const override { return false; }

  // References sharing this block (0 without one).
  long UseCount() const { return block_.use_count(); }

 private:
  friend class WritableBufferRef;
  void CopyFrom(const BufferRef& other);
  void MoveFrom(BufferRef& other);

  std::shared_ptr<InternalBuffer> block_;
};

class WritableBufferRef : public BufferRef {
 public:
  WritableBufferRef() = default;
  explicit WritableBufferRef(int size);
  WritableBufferRef(const void* bytes, int size);
  WritableBufferRef(uint8_t* bytes, int size, InternalBuffer::Deleter deleter);
  // Always a new block with a copy.
  WritableBufferRef(const BufferRef& other);
  WritableBufferRef(const WritableBufferRef& other);
  // From a writable source: its block. From a read-only one: a copy.
  WritableBufferRef(BufferRef&& other);
  WritableBufferRef(WritableBufferRef&& other) noexcept = default;

  WritableBufferRef& operator=(const BufferRef& other);
  WritableBufferRef& operator=(const WritableBufferRef& other);
  WritableBufferRef& operator=(BufferRef&& other);
  WritableBufferRef& operator=(WritableBufferRef&& other) noexcept;

  const uint8_t* Data() const override { return block_ ? block_->data : nullptr; }
  uint8_t* Data() { return block_ ? block_->data : nullptr; }
  int Size() const override { return block_ ? block_->size : 0; }
  bool IsWritable() const override { return true; }

  // Copies bytes in: in place when the size matches, else into a new block.
  void Assign(const void* bytes, int size);
  // 0 empties the block; another size gives a new, uninitialised block.
  void Resize(int size);
  void Clear();

 private:
  friend class ReadOnlyBufferRef;
  void MoveFrom(BufferRef& other);

  std::unique_ptr<InternalBuffer> block_;
};

}  // namespace knife

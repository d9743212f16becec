#pragma once

// Arrays of fixed-size sensor samples from a camera file's trailer, behind
// one interface whatever holds them: MemoryBuffer keeps the items,
// MemCachedFileBuffer reads them on demand from a byte range of the file
// through a 1 MiB read-ahead window.
//
//   auto gyro = std::make_shared<zetrender::MemCachedFileBuffer<zetrender::RawGyroItem>>(path, begin, end);
//   gyro->ConsumeClear(4096, [](const RawGyroItem* items, size_t n, bool& stop) { ... });
//
// Items are read byte for byte as stored (little-endian); nothing is
// converted. A buffer is used by one thread at a time; Interrupt may come
// from another.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/io_source.h"
#include "llog/llog.h"

namespace zetrender {

// --- Items --------------------------------------------------------------------

struct RawGyroItem {
  int64_t timestamp;  // milliseconds of the camera clock
  double angularVelocity[3];
  double acceleration[3];
};
static_assert(sizeof(RawGyroItem) == 56, "a gyro sample is 56 bytes");

struct RawExposureItem {
  int64_t timestamp;  // milliseconds
  uint8_t data[8];
};
static_assert(sizeof(RawExposureItem) == 16, "an exposure sample is 16 bytes");

struct RawThreeAItem {
  uint32_t timestamp;  // milliseconds
  uint8_t data[44];
};
static_assert(sizeof(RawThreeAItem) == 48, "a 3A sample is 48 bytes");

struct RawTimelapseItem {
  int64_t timestamp;  // camera-clock time of one video frame, milliseconds
};
static_assert(sizeof(RawTimelapseItem) == 8, "a frame timestamp is 8 bytes");

inline int64_t ItemTimestamp(const RawGyroItem& item) { return item.timestamp; }
inline int64_t ItemTimestamp(const RawExposureItem& item) { return item.timestamp; }
inline int64_t ItemTimestamp(const RawThreeAItem& item) { return static_cast<int64_t>(item.timestamp); }
inline int64_t ItemTimestamp(const RawTimelapseItem& item) { return item.timestamp; }

// The whole items held in `size` bytes; a partial item at the end is dropped.
template <typename T>
std::vector<T> ItemsFromBytes(const uint8_t* bytes, size_t size) {
  std::vector<T> items(size / sizeof(T));
  if (!items.empty()) std::memcpy(items.data(), bytes, items.size() * sizeof(T));
  return items;
}

// --- Interface ----------------------------------------------------------------

template <typename T>
class RawDataBuffer {
 public:
  // Called with one chunk of items; setting `stop` ends the hand-over.
  using Consumer = std::function<void(const T* items, size_t count, bool& stop)>;

  virtual ~RawDataBuffer() = default;
  // Item `index`.
  virtual bool Read(T& item, uint64_t index) = 0;
  // `count` items from `start`; false when they are not all there.
  virtual bool ReadRange(uint64_t start, uint64_t count, std::vector<T>& items) = 0;
  // Hands every item over in chunks of `chunkSize` (0: one chunk), then
  // empties the buffer.
  virtual bool ConsumeClear(uint64_t chunkSize, const Consumer& consumer) {
    return ConsumeClear(chunkSize, consumer, true);
  }
  // The same; without `clear` the buffer is rewound instead of emptied.
  virtual bool ConsumeClear(uint64_t chunkSize, const Consumer& consumer, bool clear) = 0;
  virtual bool Seek(uint64_t index) = 0;
  virtual uint64_t Tell() = 0;
  virtual uint64_t Size() = 0;
  virtual void Interrupt() = 0;
  virtual bool IsFileBacked() = 0;
};

// --- In memory ----------------------------------------------------------------

template <typename T>
class MemoryBuffer : public RawDataBuffer<T> {
 public:
  using typename RawDataBuffer<T>::Consumer;
  using RawDataBuffer<T>::ConsumeClear;

  explicit MemoryBuffer(std::vector<T> items) : items_(std::move(items)) {}

  bool Read(T& item, uint64_t index) override {
    if (index >= items_.size()) return false;
    item = items_[index];
    return true;
  }

  bool ReadRange(uint64_t start, uint64_t count, std::vector<T>& items) override {
    if (start > items_.size() || count > items_.size() - start) return false;
    items.assign(items_.begin() + static_cast<std::ptrdiff_t>(start),
                 items_.begin() + static_cast<std::ptrdiff_t>(start + count));
    return true;
  }

  bool ConsumeClear(uint64_t chunkSize, const Consumer& consumer, bool clear) override {
    const uint64_t n = items_.size();
    if (chunkSize == 0 || chunkSize > n) chunkSize = n;
    std::vector<T> chunk(static_cast<size_t>(chunkSize));
    bool result = true;
    uint64_t done = 0;
    bool stop = false;
    while (n > 0 && !stop && done < n) {
      const uint64_t count = std::min<uint64_t>(chunkSize, n - done);
      if (Size() < done + count) {
        result = false;
        break;
      }
      for (uint64_t i = 0; i < count; ++i) Read(chunk[i], done + i);
      consumer(chunk.data(), static_cast<size_t>(count), stop);
      done += count;
    }
    if (clear) {
      position_ = 0;
      std::vector<T>().swap(items_);
    }
    return result;
  }

  bool Seek(uint64_t index) override {
    if (index >= items_.size()) return false;
    position_ = index;
    return true;
  }
  uint64_t Tell() override { return position_; }
  uint64_t Size() override { return items_.size(); }
  void Interrupt() override {}
  bool IsFileBacked() override { return false; }

 private:
  std::vector<T> items_;
  uint64_t position_ = 0;
};

// --- Read from the file ---------------------------------------------------------

template <typename T>
class MemCachedFileBuffer : public RawDataBuffer<T> {
 public:
  using typename RawDataBuffer<T>::Consumer;
  using RawDataBuffer<T>::ConsumeClear;

  static constexpr int kReadAheadBytes = 1048576;

  // The items lie in [begin, end) of the file or URL `path`.
  MemCachedFileBuffer(const std::string& path, uint64_t begin, uint64_t end)
      : begin_(begin), end_(end < begin ? begin : end) {
    auto inner = std::make_shared<kor::AVIOSource>(path, false, 1 /* AVIO_FLAG_READ */);
    source_ = std::make_shared<kor::BufferedIOSource>(inner, kReadAheadBytes, 0, nullptr, false);
    if (!SeekSource(begin_)) {
      LOG(ERROR) << "failed seek to: " << begin_;
      failed_ = true;
    }
  }

  bool Read(T& item, uint64_t index) override {
    if (failed_ || !Seek(index)) return false;
    if (!ReadBytes(reinterpret_cast<uint8_t*>(&item), sizeof(T))) return false;
    ++position_;
    return true;
  }

  bool ReadRange(uint64_t start, uint64_t count, std::vector<T>& items) override {
    // Refuses a run past the end and a failed seek: either would hand out
    // the bytes of the next record, or of the wrong items, as samples.
    if (failed_) return false;
    const uint64_t size = Size();
    if (start > size || count > size - start) return false;
    if (count == 0) {
      items.clear();
      return true;
    }
    if (!Seek(start)) return false;
    items.resize(static_cast<size_t>(count));
    if (!ReadBytes(reinterpret_cast<uint8_t*>(items.data()), count * sizeof(T))) return false;
    position_ += count;
    return true;
  }

  bool ConsumeClear(uint64_t chunkSize, const Consumer& consumer, bool clear) override {
    const uint64_t n = Size();
    if (chunkSize == 0 || chunkSize > n) chunkSize = n;
    uint64_t consumed = 0;
    bool result = true;
    std::vector<T> chunk;
    while (consumed < n) {
      const uint64_t count = std::min<uint64_t>(chunkSize, n - consumed);
      if (!ReadRange(consumed, count, chunk)) {
        result = false;
        break;
      }
      bool stop = false;
      consumer(chunk.data(), chunk.size(), stop);
      consumed += count;
      if (stop) break;
    }
    if (clear) {
      position_ = 0;
      begin_ = end_;
    } else {
      position_ = position_ >= consumed ? position_ - consumed : 0;
      if (!SeekSource(begin_)) {
        LOG(ERROR) << "failed seek to: " << begin_;
        failed_ = true;
      } else {
        position_ = 0;
      }
    }
    return result;
  }

  bool Seek(uint64_t index) override {
    // Standing behind the last item is no place to read from: the bytes
    // there belong to the next record.
    if (failed_ || index >= Size()) return false;
    if (index == position_ && inStep_) return true;
    const uint64_t offset = begin_ + index * sizeof(T);
    if (SeekSource(offset)) {
      position_ = index;
      return true;
    }
    position_ = Size();
    return false;
  }

  uint64_t Tell() override { return position_; }
  uint64_t Size() override { return (end_ - begin_) / sizeof(T); }
  void Interrupt() override { source_->Interrupt(); }
  bool IsFileBacked() override { return true; }
  bool failed() const { return failed_; }

 private:
  bool SeekSource(uint64_t offset) {
    const bool ok = source_->Seek(static_cast<int64_t>(offset), 0 /* SEEK_SET */) == static_cast<int64_t>(offset);
    inStep_ = ok;
    return ok;
  }

  // True only when every byte arrived. A short read leaves the source
  // out of step with the position, so the next Seek repositions it.
  bool ReadBytes(uint8_t* out, uint64_t size) {
    uint64_t got = 0;
    while (got < size) {
      const uint64_t want = std::min<uint64_t>(size - got, 1u << 30);
      const int n = source_->ReadPartion(out + got, static_cast<int>(want));
      if (n <= 0) break;
      got += static_cast<uint64_t>(n);
    }
    if (got != size) {
      inStep_ = false;
      return false;
    }
    return true;
  }

  uint64_t begin_;
  uint64_t end_;
  uint64_t position_ = 0;
  std::shared_ptr<kor::BufferedIOSource> source_;
  bool failed_ = false;
  bool inStep_ = false;  // the source stands at the byte of position_
};

// --- Search ---------------------------------------------------------------------

// Index of the first item whose timestamp is not below `key`; Size when
// there is none or an item cannot be read.
template <typename T>
uint64_t LowerBoundByTimestamp(RawDataBuffer<T>& buffer, int64_t key) {
  const uint64_t size = buffer.Size();
  uint64_t lo = 0;
  uint64_t hi = size;
  T item;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (!buffer.Read(item, mid)) return size;
    if (ItemTimestamp(item) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace zetrender

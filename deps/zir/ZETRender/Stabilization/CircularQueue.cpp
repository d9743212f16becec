/*
 * Stores time-stamped quaternion pairs and looks one up by binary search and slerp. Push and
 * PushAll take the mutex and go through PushLocked, which expects it held; GetQuat keeps the same
 * lock for its whole lookup. Every answer is the product of the cached pair, so a lookup that
 * fails repeats the last one that succeeded.
 */
#include "Stabilization/CircularQueue.h"

#include "llog/llog.h"

namespace zetrender {

// With a single slot, next would equal readIndex_ on each push and the ring would stay empty, so 2
// is the least capacity.
CircularQueue::CircularQueue(size_t capacity) : items_(capacity < 2 ? 2 : capacity) {}

void CircularQueue::PushLocked(const Item& item) {
  const size_t n = items_.size();
  const size_t next = (writeIndex_ + 1) % n;
  if (next == readIndex_) readIndex_ = (readIndex_ + 1) % n;  // full: drop the oldest
  items_[writeIndex_] = item;
  writeIndex_ = next;
}

void CircularQueue::Push(const Item& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  PushLocked(item);
}

void CircularQueue::PushAll(const std::vector<Item>& items) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Item& item : items) PushLocked(item);
}

size_t CircularQueue::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t n = items_.size();
  // Adding n first keeps the unsigned difference from wrapping: n 5, write 1, read 3 gives (1 + 5
  // - 3) % 5 = 3.
  return (writeIndex_ + n - readIndex_) % n;
}

void CircularQueue::Take(const Item& item) {
  cachedTimestampMs_ = item.timestampMs;
  cachedFirst_ = item.first;
  cachedSecond_ = item.second;
}

glm::quat& CircularQueue::GetQuat(glm::quat& out, int64_t t) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t n = items_.size();
  const auto answer = [&]() -> glm::quat& {
    out = cachedFirst_ * cachedSecond_;
    return out;
  };
  if (readIndex_ == writeIndex_) {
    LOG(ERROR) << "dequeue is empty!!!";
    return answer();
  }
  const Item& oldest = items_[readIndex_];
  const Item& newest = items_[writeIndex_ == 0 ? n - 1 : writeIndex_ - 1];
  if (t < oldest.timestampMs) {
    LOG(ERROR) << "gyro ahead grame! " << " frame timestamp:" << t << " earliest gyro timestamp:" << oldest.timestampMs;
    return answer();
  }
  if (newest.timestampMs < t) {
    LOG(ERROR) << "frame ahead gyro! " << " frame timestamp:" << t << " latest gyro timestamp:" << newest.timestampMs;
    return answer();
  }
  if (t == newest.timestampMs) {
    Take(newest);
    LOG(INFO) << "hit latest timestamp/ms:" << t;
    return answer();
  }
  if (t == oldest.timestampMs) {
    Take(oldest);
    LOG(INFO) << "hit earliest timestamp/ms:" << t;
    return answer();
  }
  // Search up to the newest item: the free slot after it holds no sample.
  size_t lo = readIndex_;
  // Unwrapped index of the newest item, so hi is not below lo: n 5, read 3, write 1 gives 6 - 1 =
  // 5, which is slot 0.
  size_t hi = (writeIndex_ < readIndex_ ? writeIndex_ + n : writeIndex_) - 1;
  while (lo != hi) {
    // Rounding up makes mid greater than lo; rounded down, lo = mid would loop forever once hi is
    // lo + 1.
    const size_t mid = (lo + hi + 1) / 2;
    if (items_[mid % n].timestampMs > t) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  const Item& a = items_[lo % n];
  const Item& b = items_[(lo + 1) % n];
  if (b.timestampMs == a.timestampMs) {
    Take(a);
  } else if (b.timestampMs > a.timestampMs) {
    // Stamps 100 and 110 with t 103 give 0.3.
    const float fraction =
        static_cast<float>(static_cast<double>(t - a.timestampMs) / static_cast<double>(b.timestampMs - a.timestampMs));
    cachedTimestampMs_ = t;
    cachedFirst_ = glm::slerp(a.first, b.first, fraction);
    cachedSecond_ = glm::slerp(a.second, b.second, fraction);
  } else {
    LOG(ERROR) << "second timestamp:" << b.timestampMs << " first tmiestamp:" << a.timestampMs;
  }
  return answer();
}

}  // namespace zetrender

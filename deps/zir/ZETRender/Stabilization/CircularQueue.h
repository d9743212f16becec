#pragma once

// A fixed-capacity ring of time-stamped quaternion pairs, guarded by its own
// mutex, answering any time inside its range by interpolation. One slot
// stays free: a ring of capacity N holds N - 1 items, dropping the oldest.
//
//   CircularQueue ring(1000);
//   ring.Push({timeMs, correction, filtered});
//   glm::quat q;
//   ring.GetQuat(q, frameMs);   // correction · filtered, slerped between neighbours

#include <cstdint>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace zetrender {

class CircularQueue {
 public:
  struct Item {
    int64_t timestampMs = 0;
    glm::quat first{1, 0, 0, 0};
    glm::quat second{1, 0, 0, 0};
  };

  explicit CircularQueue(size_t capacity);

  void Push(const Item& item);
  void PushAll(const std::vector<Item>& items);
  // first · second at `timestampMs`; outside the range, on an empty ring or
  // on stamps out of order an error line and the previous answer
  // (identity before the first).
  glm::quat& GetQuat(glm::quat& out, int64_t timestampMs);

  size_t Count();

 private:
  void PushLocked(const Item& item);
  void Take(const Item& item);

  std::mutex mutex_;
  std::vector<Item> items_;
  int64_t cachedTimestampMs_ = 0;
  glm::quat cachedFirst_{1, 0, 0, 0};
  glm::quat cachedSecond_{1, 0, 0, 0};
  size_t readIndex_ = 0;
  size_t writeIndex_ = 0;
};

}  // namespace zetrender

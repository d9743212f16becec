#pragma once

// A ring of slots of texture frames: one slot per frame group in flight, so
// that a group can be uploaded while earlier groups are still drawn.
//
//   if (!pool.CanReuse(samples)) pool.ResetPool(samples, option);
//   auto& slot = pool.GetCurrentSlot();   // one entry per sample
//   ... upload into slot[i].frame with slot[i].loader ...
//   pool.Advance();

#include <memory>
#include <vector>

#include "Media/TextureLoader.h"

namespace zetrender {

class TextureFramePool {
 public:
  struct Entry {
    std::shared_ptr<TextureFrame> frame;
    std::shared_ptr<TextureLoader> loader;  // empty when no loader took the sample
  };
  using Slot = std::vector<Entry>;

  TextureFramePool(size_t slotCount, const std::vector<std::shared_ptr<TextureLoader>>* loaders)
      : slotCount_(slotCount), loaders_(loaders) {}
  ~TextureFramePool();
  TextureFramePool(const TextureFramePool&) = delete;
  TextureFramePool& operator=(const TextureFramePool&) = delete;

  // Whether the current slot's frames fit these samples.
  bool CanReuse(const std::vector<std::shared_ptr<kor::MediaSample>>& samples) const;
  // Rebuilds every slot for these samples.
  void ResetPool(const std::vector<std::shared_ptr<kor::MediaSample>>& samples, bool loaderOption);
  // Only after a ResetPool.
  const Slot& GetCurrentSlot() const { return slots_[currentSlot_]; }
  void Advance();

  size_t GetSlotCount() const { return slotCount_; }
  size_t GetCurrentSlotIndex() const { return currentSlot_; }
  const std::vector<Slot>& GetSlots() const { return slots_; }

 private:
  void ReleaseAll();

  size_t slotCount_;
  const std::vector<std::shared_ptr<TextureLoader>>* loaders_;
  size_t currentSlot_ = 0;
  std::vector<Slot> slots_;
};

}  // namespace zetrender

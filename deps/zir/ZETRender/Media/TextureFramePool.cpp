/*
 * Keeps one texture frame and one loader per sample in each slot of a ring, so that successive
 * frame groups can use the same textures. ResetPool fills every slot from the same samples, which
 * is why CanReuse examines just the current one. Advance clears what the other slots still hold
 * and moves the index on.
 */
#include "Media/TextureFramePool.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "av_toolbox/media_sample.h"
#include "llog/llog.h"

namespace zetrender {

TextureFramePool::~TextureFramePool() { ReleaseAll(); }

void TextureFramePool::ReleaseAll() {
  for (Slot& slot : slots_) {
    for (Entry& entry : slot) {
      if (entry.loader) {
        entry.loader->ReleaseTextureFrame(entry.frame);
      }
    }
  }
  slots_.clear();
}

bool TextureFramePool::CanReuse(const std::vector<std::shared_ptr<kor::MediaSample>>& samples) const {
  if (slots_.empty()) {
    return false;
  }
  const Slot& slot = slots_[currentSlot_];
  if (slot.size() != samples.size()) {
    return false;
  }
  for (size_t i = 0; i < samples.size(); i++) {
    const Entry& entry = slot[i];
    if (entry.loader) {
      if (!entry.loader->CanLoad(samples[i]) || !entry.loader->IsTextureFrameReusable(entry.frame, samples[i])) {
        return false;
      }
      continue;
    }
    // An entry without a loader still fits while no loader accepts the new sample either. Once one
    // does, the pool has to be rebuilt to give that sample a frame.
    for (const auto& loader : *loaders_) {
      if (loader->CanLoad(samples[i])) {
        return false;
      }
    }
  }
  return true;
}

void TextureFramePool::ResetPool(const std::vector<std::shared_ptr<kor::MediaSample>>& samples, bool loaderOption) {
  ReleaseAll();
  for (size_t s = 0; s < slotCount_; s++) {
    Slot slot;
    for (const auto& sample : samples) {
      Entry entry;
      for (const auto& loader : *loaders_) {
        if (loader->CanLoad(sample)) {
          loader->SetLoaderOption(loaderOption);
          entry.frame = loader->CreateTextureFrame(sample);
          entry.loader = loader;
          break;
        }
      }
      if (!entry.loader) {
        const int format = (sample && sample->GetFrame()) ? sample->GetFrame()->format : -1;
        LOG(ERROR) << "Unsupported format " << format;
      }
      slot.push_back(entry);
    }
    slots_.push_back(std::move(slot));
  }
  if (currentSlot_ >= slots_.size()) {
    currentSlot_ = 0;
  }
}

void TextureFramePool::Advance() {
  // The slot just filled is left alone. With 3 slots and index 2, slots 0 and 1 are recycled and
  // lose their attachments, then the index wraps to (2 + 1) % 3 = 0.
  for (size_t s = 0; s < slots_.size(); s++) {
    if (s == currentSlot_) {
      continue;
    }
    for (Entry& entry : slots_[s]) {
      if (!entry.frame) {
        continue;
      }
      for (const auto& texture : entry.frame->GetNativeTextures()) {
        texture->Recycle();
      }
      entry.frame->SetAttachment(nullptr);
    }
  }
  if (slotCount_ > 0) {
    currentSlot_ = (currentSlot_ + 1) % slotCount_;
  }
}

}  // namespace zetrender

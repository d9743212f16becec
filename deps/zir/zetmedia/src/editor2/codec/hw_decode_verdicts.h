#pragma once

// Process-wide list of hardware-decoding verdicts: whether a hardware
// decoder worked for a given size and codec.

#include <mutex>
#include <vector>

namespace kor {

struct HwDecodeVerdict {
  int width = 0;
  int height = 0;
  int codec_id = 0;
  bool works = false;
};

class HwDecodeVerdicts {
 public:
  static HwDecodeVerdicts& Get();

  void Add(const HwDecodeVerdict& verdict);
  // The latest verdict for the size and codec; false when none is known.
  bool Find(int width, int height, int codec_id, HwDecodeVerdict* verdict) const;
  std::vector<HwDecodeVerdict> All() const;

 private:
  HwDecodeVerdicts() = default;
  mutable std::mutex mutex_;
  std::vector<HwDecodeVerdict> verdicts_;
};

}  // namespace kor

/*
 * Remembers one hardware-decoding result for each width, height and codec in a process-wide list,
 * searched linearly under a mutex.
 */
#include "editor2/codec/hw_decode_verdicts.h"

namespace kor {

// Never deleted, so calls made during static destruction still find a live object.
HwDecodeVerdicts& HwDecodeVerdicts::Get() {
  static HwDecodeVerdicts* verdicts = new HwDecodeVerdicts();
  return *verdicts;
}

// A known key is overwritten in place, so the list holds no duplicates and Find's first match is
// the latest.
void HwDecodeVerdicts::Add(const HwDecodeVerdict& verdict) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& known : verdicts_) {
    if (known.width == verdict.width && known.height == verdict.height && known.codec_id == verdict.codec_id) {
      known.works = verdict.works;
      return;
    }
  }
  verdicts_.push_back(verdict);
}

bool HwDecodeVerdicts::Find(int width, int height, int codec_id, HwDecodeVerdict* verdict) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& known : verdicts_) {
    if (known.width == width && known.height == height && known.codec_id == codec_id) {
      if (verdict) *verdict = known;
      return true;
    }
  }
  return false;
}

std::vector<HwDecodeVerdict> HwDecodeVerdicts::All() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return verdicts_;
}

}  // namespace kor

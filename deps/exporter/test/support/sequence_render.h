#pragma once

// A stand-in of the application's photo-sequence renderer: frame i is the
// generator's equirectangular scene with frame code i, in NV12. Knobs make
// it refuse a frame, answer true without one, hand out a frame of the
// wrong size, add noise, or run a hook (to cancel mid-way) before a frame.

#include <atomic>
#include <functional>
#include <memory>

#include <opencv2/core.hpp>

#include "exporter/sequence_exporter.h"

namespace kor_export_test {

class GeneratorSequenceRender : public kor::SequenceRender {
 public:
  GeneratorSequenceRender(int width, int height, uint64_t seed = 7);

  bool GetMediaSample(int32_t count, int32_t index, std::shared_ptr<kor::MediaSample>& sample) override;

  int32_t refuseAt = -1;       // answers false
  int32_t emptyAt = -1;        // answers true, without a sample
  int32_t wrongSizeFrom = -1;  // a frame of half the width from here on
  bool noisy = false;          // fresh noise on every frame: hardly compressible
  std::function<void(int32_t index)> beforeFrame;
  std::atomic<int> asked{0};

 private:
  cv::Mat picture_;  // BGR
};

}  // namespace kor_export_test

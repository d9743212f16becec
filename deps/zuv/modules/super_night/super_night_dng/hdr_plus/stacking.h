#pragma once

// Merges of raw bursts.
//
// zuv::Stacking takes a whole burst of CFA frames at once: the middle frame
// is the reference, every other frame is aligned to it by dense optical
// flow on half-resolution grey and averaged in the CFA domain with one
// weight per 2 x 2 block that falls with its noise-scaled difference to the
// reference.
//
//   zuv::Stacking stacking;
//   stacking.whiteLevel = 4095 - 256;          // balanced, black-subtracted frames
//   stacking.cfaPattern = zuv::RGGB;
//   cv::Mat merged;                            // CV_16UC1
//   stacking.Stack(frames, merged);
//
// zuv::StackingOnline takes demosaiced frames one at a time: each is
// aligned to the first and accumulated with a per-pixel weight by its
// display-grey difference to the (blurred) first frame; where few frames
// agreed, the blurred first frame shows through.
//
//   zuv::StackingOnline online(4095 - 256);
//   for (cv::Mat& colour : frames) online.AddFrame(colour);   // CV_16UC3 B, G, R
//   cv::Mat merged;
//   online.GetResult(merged);                                  // CV_16UC3, once
//
// Frames of one burst must share one even size; OpenCV errors are raised as
// cv::Exception. One thread uses an object at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

class ThreadPool;
namespace cv {
class DISOpticalFlow;
}

namespace zuv {

class Stacking {
 public:
  Stacking();
  ~Stacking();
  Stacking(const Stacking&) = delete;
  Stacking& operator=(const Stacking&) = delete;

  // The merged 16-bit CFA frame of `frames` (CV_16UC1, one even size), each
  // sample rounded and clamped to [blackLevel, whiteLevel].
  void Stack(const std::vector<cv::Mat>& frames, cv::Mat& out);

  // 2 x 2 area means into `half`; with `build`, the tone table from the mean
  // of every tenth half sample; `grey` the low byte of the tone table.
  void PrepareFrame(const cv::Mat& frame, std::vector<int>& tone, cv::Mat& grey, cv::Mat& half, bool build);
  // Two straight lines through (0, 0), (mean, 128) and (range, 255).
  void BuildToneTable(float mean, std::vector<int>& tone) const;
  // 1 below threshold, falling linearly to 0 at 3 threshold.
  void BuildWeightTable(std::vector<float>& table) const;
  // The flow from `reference` to `frame` as an absolute sampling map
  // (CV_32FC2 of the grey images' size).
  void ComputeFlow(const cv::Mat& reference, const cv::Mat& frame, cv::Mat& flow);
  // The size the flow is computed at for grey images of `size`: the size
  // itself up to 2500 columns, else 1000 columns and rows in proportion.
  static cv::Size FlowSize(cv::Size size);
  // Each of the four CFA planes resampled through `map` (nearest, 0 outside).
  void WarpRawFrame(const cv::Mat& raw, const cv::Mat& map, cv::Mat& out);
  // max(min(|a - b|, |a - b| with the 301 x 301 local brightness removed), |a - b| / 3).
  void DifferenceMap(const cv::Mat& a, const cv::Mat& b, cv::Mat& out);
  void Accumulate(const cv::Mat& referenceHalf, const cv::Mat& frameHalf, const cv::Mat& warped, cv::Mat& weights,
                  cv::Mat& accumulator);
  void Normalize(const cv::Mat& accumulator, const cv::Mat& weights, cv::Mat& out);

  // Neither merge uses these.
  //
  // The 8-bit grey of a green CFA plane (plane 1 for the layouts RGGB and
  // BGGR, plane 0 for GRBG and GBRG) through a tone table that takes the
  // plane's mean to 128; another layout prints "toGrayImage, invalid
  // cfa_pattern_" and leaves `grey` as it was.
  void toGrayImage(const std::vector<cv::Mat>& planes, cv::Mat& grey);
  // One weight per sample, weightTable[min(|reference - frame|, last)],
  // without noise scaling (CV_16UC1 frames, CV_32F weights and accumulator
  // of their size).
  void AccumulateFull(const cv::Mat& reference, const cv::Mat& frame, cv::Mat& weights, cv::Mat& accumulator);
  // accumulator / weights per sample, rounded, clamped to [blackLevel, whiteLevel].
  void NormalizeFull(const cv::Mat& accumulator, const cv::Mat& weights, cv::Mat& out);
  // The merge of Stack for 8-bit BGR frames of one size: the middle frame as
  // reference, weights 1 below a difference of 20 falling to 0 at 60,
  // differences of dark and bright pixels counting up to twice.
  void StackBgr(const std::vector<cv::Mat>& frames, cv::Mat& out);

  uint16_t threshold = 100;
  std::vector<float> weightTable;  // by scaled difference, 65536 entries
  std::vector<float> noiseScale;   // by sample value: 1 mid-range, 2 at black and white
  int blackLevel = 0;
  int whiteLevel = 0;
  int cfaPattern = 1;
  int threadCount = 8;
  std::shared_ptr<ThreadPool> pool;

 protected:
  // fn(begin, end) for threadCount consecutive ranges of [0, count) on `pool`.
  void ForChunks(int count, const std::function<void(int, int)>& fn);
};

class StackingOnline : public Stacking {
 public:
  explicit StackingOnline(uint16_t range);

  // A CV_16UC3 B, G, R frame of the burst's size; the first one, blurred
  // 3 x 3, becomes the reference. The frame itself is not changed.
  void AddFrame(const cv::Mat& frame);
  // The merged CV_16UC3 frame; the accumulator is released, so once only.
  void GetResult(cv::Mat& out);
  // The largest per-channel difference of two pixels in display grey.
  int PixelDifference(const uint16_t* reference, const uint16_t* sample) const;
  // The largest per-channel difference of two 8-bit BGR pixels.
  static int PixelDifference8(const uint8_t* a, const uint8_t* b);

  int frames() const { return frameCount; }

 private:
  // Display grey of `frame` into `out` (through grey16).
  void ToGrey(const cv::Mat& frame, cv::Mat& out);

  int rows = 0, cols = 0;
  uint16_t range;
  cv::Mat reference;
  cv::Mat referenceGray;
  cv::Mat accumulator;
  cv::Mat weightSum;
  std::vector<float> differenceWeights;
  std::vector<uint8_t> gammaTable;
  int frameCount = 0;
  // Working images of AddFrame, kept for the next frame.
  cv::Mat grey16, grey, warped, smooth;
  cv::Ptr<cv::DISOpticalFlow> dis_;
};

// `image` as CV_32F (channels kept) with [a, b] mapped to [0, 1].
void NormalizeToUnitRange(const cv::Mat& image, float a, float b, cv::Mat& out);

}  // namespace zuv

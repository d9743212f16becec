#pragma once

// Stacking of a raw Bayer burst of one scene (equal or bracketed exposures)
// into one 16-bit raw frame with more dynamic range and less noise.
//
//   zuv::rawStacking::Raw_hdr stacker;
//   stacker.SetDngParams(records);              // one zuv::DngParams per frame
//   bool balanced = false, invert = true;
//   cv::Mat stack;
//   stacker.StackRaw(frames, stack, balanced, invert);   // empty when refused
//   dng0.SetImage(stack);                       // raw export: into frame 0's DNG
//   ...
//   cv::Mat photo;
//   stacker.Run(frames, photo, false);          // 8-bit colour through zuv::HDR_Plus
//
// Each frame is white-balanced (unless already) and defect-corrected in
// place; its exposure relative to frame 0 is estimated from the samples;
// all frames are summed in float in frame 0's exposure with weights that
// fall towards saturation (one weight per 2 x 2 block); the sum is
// normalised, moving content is pulled back to the exposure-1 frames,
// highlights are taken from the darkest frame where the stack disagrees
// with it, and a tone curve lifts the shadows back towards frame 0's
// exposure while compressing the highlights.
//
// Frames are continuous CV_16UC1 mosaics of one even size. Nothing is
// returned: the output is empty when the call was refused (logged), and
// callers judge success by a non-empty output. An object serves one thread
// at a time; its parallel steps run eight row bands on its own pool.

#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "dng/dng/Dng.h"

class ThreadPool;

namespace zuv {
namespace rawStacking {

class Raw_hdr {
 public:
  Raw_hdr();
  ~Raw_hdr();
  Raw_hdr(const Raw_hdr&) = delete;
  Raw_hdr& operator=(const Raw_hdr&) = delete;

  // One record per frame; entry 0 gives the levels of the whole stack.
  void SetDngParams(const std::vector<DngParams>& params);

  // The stacked CV_16UC1 frame (white-balanced and black-subtracted, or
  // back in the file's levels with invertWhiteBalance). The output is
  // released and the frames untouched when there are fewer than three
  // frames, fewer records than frames, frames that are not continuous
  // CV_16UC1 of frame 0's even size, or a range (white - black of record 0)
  // below 1.
  void StackRaw(std::vector<cv::Mat>& frames, cv::Mat& output, bool& isWhiteBalanced, bool& invertWhiteBalance);
  // StackRaw (balance kept) rendered through zuv::HDR_Plus with the scales
  // 0.25, 0.5, 1, 2, 4 and record 0; `output` released first.
  void Run(std::vector<cv::Mat>& frames, cv::Mat& output, bool isWhiteBalanced);
  // As Run, also leaving the stack, balance undone, in `raw`.
  void RunWithRaw(std::vector<cv::Mat>& frames, cv::Mat& raw, cv::Mat& output, bool isWhiteBalanced);

  // Incremental stack: a reference, frames one at a time, a finish. The
  // finish works on a copy of the accumulated images, so finishing again
  // (after more frames or none) stacks everything added so far.
  void SetReferenceFrame(cv::Mat& frame, const DngParams& params);
  // Empty or non-16-bit frames are ignored; the first frame becomes the
  // reference when none is set.
  void AddFrame(cv::Mat& frame, const DngParams& params);
  // "input error\n" on standard output, output untouched, until a frame
  // darker than the reference has been added.
  void FinishStack(cv::Mat& output, bool invertWhiteBalance);
  // FinishStack rendered as by Run with the last frame's record; `output`
  // released first; "compute dng hdr error\n" when nothing was stacked.
  void FinishAndMerge(cv::Mat& output);

  // Adds one frame at exposure ratio `ratio` into the sum (frame size,
  // CV_32FC1) and the weight sum (half size, CV_32FC1); logs "size not
  // match" or "type not match" and changes nothing otherwise.
  void GetSumImage32F_rewrite(const cv::Mat& frame, cv::Mat& sum, cv::Mat& weightSum, float ratio);
  // The older accumulation, which also keeps a guide (the largest scaled
  // samples seen, CV_16UC1); ratio -1 asks for an estimate against the
  // reference frame, written back.
  void GetSumImage32F(const cv::Mat& frame, cv::Mat& sum, cv::Mat& weightSum, cv::Mat guide, float& ratio);
  // Maps a CV_32FC1 image to 16-bit levels (0 .. range - 1) by histogram
  // specification onto a gamma curve; the image becomes that CV_16UC1 image.
  void MatchHistogramToCurve(cv::Mat& image);

  // The steps, open to tests and to callers that stack on their own.
  // How many times brighter `a` is than `b`: median (or, with 50 samples or
  // fewer, mean) of a / b over a grid of about 100000 sites where
  // 10 < a <= range and b > 10; 1 (logged) without such a site.
  float GetExposureRatio(const cv::Mat& a, const cv::Mat& b) const;
  float GetExposureRatio32F(const cv::Mat& a, const cv::Mat& b) const;
  void MergeFrames32F(const std::vector<cv::Mat>& frames, cv::Mat& sum);
  void NormalizeSumImage(cv::Mat& sum, const cv::Mat& weightSum, const cv::Mat& guide);
  void RemoveGhosts(cv::Mat& sum, const cv::Mat& frame);
  void RecoverHighlights(cv::Mat& sum, const cv::Mat& frame);
  void ApplyToneCurve(cv::Mat& sum, float& ratio, int range);

  // Sets the range and its saturation weight table (StackRaw and the
  // reference frame do this from their records).
  void SetRange(int range);
  int range() const { return range_; }
  const std::vector<float>& exposureRatios() const { return ratios_; }

  // Rows [first, second) of the row bands of `rows` for `threads` workers:
  // even starts, the last band to `rows`.
  static std::vector<std::pair<int, int>> RowBands(int rows, int threads);

 private:
  template <typename Fn>
  void ForBands(int rows, Fn&& fn);
  void Render(const cv::Mat& raw, const DngParams& params, cv::Mat& output);
  void ToneToRaw16(const cv::Mat& sum, float ratio, int range, cv::Mat& output);

  std::vector<DngParams> params_;
  std::vector<float> ratios_;
  int range_ = 0;
  int threadCount_ = 8;
  std::shared_ptr<ThreadPool> pool_;
  float largestRatio_ = 1.f;
  DngParams streamParams_;
  cv::Mat sum_;
  cv::Mat guide_;
  cv::Mat weightSum_;
  cv::Mat reference_;
  cv::Mat darkest_;
  std::vector<float> saturationWeights_;
};

}  // namespace rawStacking
}  // namespace zuv

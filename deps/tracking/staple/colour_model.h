#pragma once

// The colour half of the tracker: histograms of the target's foreground and
// of the background ring round it, turned into per-pixel foreground
// probabilities and their mean over every target-sized window.

#include "staple/staple_params.h"

#include <opencv2/core.hpp>

namespace bva {

class StapleColourModel {
 public:
  explicit StapleColourModel(const StapleParams& params);

  // The target, background and foreground sizes in frame pixels, and the
  // normalised background size the patches come in.
  void setAreas(cv::Size targetSize, cv::Size bgArea, cv::Size fgArea, cv::Size normBgArea);
  // `patch`: 8-bit BGR of the normalised background size. `first` replaces
  // the histograms; an occluded frame keeps them; otherwise they are blended
  // in at the learning rate.
  void train(const cv::Mat& patch, bool first, bool occluded);
  // Mean foreground probability of every window of `window` pixels:
  // (rows - height + 1) x (cols - width + 1), CV_32F.
  cv::Mat response(const cv::Mat& patch, cv::Size window) const;

  // Foreground probability of each pixel (0 for a colour in neither histogram).
  cv::Mat likelihoodMap(const cv::Mat& patch) const;

  // n x n x n CV_32F, indexed (blue, green, red) bin; empty before training.
  const cv::Mat& backgroundHistogram() const { return background_; }
  const cv::Mat& foregroundHistogram() const { return foreground_; }

 private:
  void updateHistograms(bool fresh, const cv::Mat& patch, double rate);

  int bins_;
  double learningRate_;
  cv::Size targetSize_, bgArea_, fgArea_, normBgArea_;
  cv::Mat background_, foreground_;
};

// The flat histogram index of a BGR pixel with `bins` bins per channel.
int colourBinIndex(const cv::Vec3b& pixel, int bins);

// Mean of `map` over every window of `window` pixels, from its integral image.
cv::Mat centreLikelihood(const cv::Mat& map, cv::Size window);

}  // namespace bva

#pragma once

// The tracker's discriminative correlation filter over FHOG features and an
// intensity channel, learned in the Fourier domain: one response value per
// cell of the normalised search patch.

#include "staple/staple_params.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace bva {

class StapleTranslationFilter {
 public:
  explicit StapleTranslationFilter(const StapleParams& params);

  // Response grid (width, height, in cells) and the label's sigma in cells.
  // Leaves the model alone: train with `first` next.
  void init(cv::Size responseSize, double labelSigma);
  // `patch` is the 8-bit BGR normalised background area, its size in cells
  // equal to the response size. `first` replaces the model; otherwise it is
  // blended in at the learning rate, or kept as it is with `freeze`.
  void train(const cv::Mat& patch, bool first, bool freeze);
  // The response (rows x cols of the grid, CV_32F); a target at the patch
  // centre peaks at the last row and column.
  void detect(cv::Mat& response, const cv::Mat& patch) const;

  cv::Size responseSize() const { return responseSize_; }
  const cv::Mat& cosineWindow() const { return cosineWindow_; }
  const cv::Mat& labelSpectrum() const { return labelSpectrum_; }
  const std::vector<cv::Mat>& numerator() const { return numerator_; }
  const std::vector<cv::Mat>& denominator() const { return denominator_; }

 private:
  // The spectra of the patch's 28 feature channels.
  std::vector<cv::Mat> spectra(const cv::Mat& patch) const;

  std::string featureType_;
  int cellSize_;
  double lambda_;
  double learningRate_;
  bool perChannelDenominator_;

  cv::Size responseSize_;
  cv::Mat cosineWindow_;   // rows x cols, CV_32F
  cv::Mat labelSpectrum_;  // rows x cols, CV_32FC2
  std::vector<cv::Mat> numerator_;    // 28 x CV_32FC2
  std::vector<cv::Mat> denominator_;  // 28 x CV_32F
};

// The 28-channel map of a patch: intensity in channel 0 (-0.5 to 0.5), FHOG
// orientation channels after it, all multiplied by the window.
void stapleFeatureMap(const cv::Mat& patch, cv::Size responseSize, const cv::Mat& cosineWindow, int cellSize,
                      cv::Mat& output);

// Each channel as a complex plane (imaginary part zero), in channel order.
void splitToComplex(const cv::Mat& src, std::vector<cv::Mat>& planes);

// (1 - cos(2 pi k / (n - 1))) / 2 for k = 0 .. n - 1, as a 1 x n CV_32F row.
cv::Mat hannWindow(int n);

// The offsets -((n - 1) / 2) .. n - (n - 1) / 2 - 1 of the columns and rows,
// expanded to two height x width CV_32S matrices.
void integerMeshGrid(cv::Size size, cv::Mat& columnOffsets, cv::Mat& rowOffsets);

// The wrapped Gaussian label (CV_32FC2), peak at the last row and column.
cv::Mat gaussianLabel(cv::Size size, double sigma);

}  // namespace bva

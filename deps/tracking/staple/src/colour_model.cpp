/*
 * Scores how well each pixel's colour fits the target rather than its surroundings. Training masks
 * a patch into a foreground region and a background ring, counts the colours of each and blends
 * both counts into a stored pair of histograms. Scoring looks every pixel up in that pair and
 * averages the results over sliding windows. The areas have to be set before training, since the
 * masks are drawn from them.
 */
#include "staple/colour_model.h"

#include "staple/image_patch.h"
#include "staple/private/region_mask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace bva {

// Blue varies slowest and red fastest, the memory order of the histograms that calcHist fills.
// `bins` has to divide 256: with 32 bins each is 8 wide, and pixel (8, 0, 255) gives (1 * 32 + 0)
// * 32 + 31 = 1055.
int colourBinIndex(const cv::Vec3b& pixel, int bins) {
  const int width = 256 / bins;
  return ((pixel[0] / width) * bins + pixel[1] / width) * bins + pixel[2] / width;
}

cv::Mat centreLikelihood(const cv::Mat& map, cv::Size window) {
  const int rows = map.rows - window.height + 1;
  const int cols = map.cols - window.width + 1;
  // A window larger than the map has no position, and an empty one would divide by zero below.
  if (rows <= 0 || cols <= 0 || window.empty()) return cv::Mat(0, 0, CV_32F);
  cv::Mat sum;
  cv::integral(map, sum);  // CV_64F for a float map
  const float q = 1.0f / (window.width * window.height);
  cv::Mat out(rows, cols, CV_32F);
  for (int i = 0; i < rows; ++i) {
    // The integral image has an extra zero row and column in front, so row i sums the map rows
    // above i and four corners give a window's sum.
    const double* top = sum.ptr<double>(i);
    const double* bottom = sum.ptr<double>(i + window.height);
    float* o = out.ptr<float>(i);
    for (int j = 0; j < cols; ++j)
      o[j] = static_cast<float>((top[j] + bottom[j + window.width] - top[j + window.width] - bottom[j]) * q);
  }
  return out;
}

StapleColourModel::StapleColourModel(const StapleParams& params)
    : bins_(params.histogram_bins), learningRate_(params.colour_learning_rate) {}

void StapleColourModel::setAreas(cv::Size targetSize, cv::Size bgArea, cv::Size fgArea, cv::Size normBgArea) {
  targetSize_ = targetSize;
  bgArea_ = bgArea;
  fgArea_ = fgArea;
  normBgArea_ = normBgArea;
}

void StapleColourModel::train(const cv::Mat& patch, bool first, bool occluded) {
  if (first)
    updateHistograms(true, patch, 0.0);
  else
    updateHistograms(false, patch, occluded ? 0.0 : learningRate_);
}

void StapleColourModel::updateHistograms(bool fresh, const cv::Mat& patch, double rate) {
  // A ring round the target for the background, the foreground region inside.
  cv::Mat bgMask = regionMask(bgArea_, {(bgArea_.width - targetSize_.width) / 2,
                                        (bgArea_.height - targetSize_.height) / 2}, 0, 1);
  cv::Mat fgMask = regionMask(bgArea_, {(bgArea_.width - fgArea_.width) / 2,
                                        (bgArea_.height - fgArea_.height) / 2}, 1, 0);
  // The masks are drawn in frame pixels, but calcHist needs them at the patch's size.
  resizeWithMode(bgMask, bgMask, normBgArea_, "auto");
  resizeWithMode(fgMask, fgMask, normBgArea_, "auto");

  const int sizes[] = {bins_, bins_, bins_};
  const float range[] = {0, 256};
  const float* ranges[] = {range, range, range};
  const int channels[] = {0, 1, 2};
  cv::Mat bg, fg;
  cv::calcHist(&patch, 1, channels, bgMask, bg, 3, sizes, ranges, true, false);
  cv::calcHist(&patch, 1, channels, fgMask, fg, 3, sizes, ranges, true, false);
  // Dividing by the mask's pixel count makes each histogram sum to 1, so regions of different area
  // stay comparable.
  bg /= std::max(cv::countNonZero(bgMask), 1);
  fg /= std::max(cv::countNonZero(fgMask), 1);

  if (fresh || background_.empty()) {
    background_ = bg;
    foreground_ = fg;
    return;
  }
  if (rate == 0.0) return;  // kept bit for bit
  cv::addWeighted(background_, 1 - rate, bg, rate, 0, background_);
  cv::addWeighted(foreground_, 1 - rate, fg, rate, 0, foreground_);
}

cv::Mat StapleColourModel::likelihoodMap(const cv::Mat& patch) const {
  cv::Mat map = cv::Mat::zeros(patch.size(), CV_32F);
  if (background_.empty() || patch.type() != CV_8UC3) return map;
  const float* bg = background_.ptr<float>();
  const float* fg = foreground_.ptr<float>();
  for (int y = 0; y < patch.rows; ++y) {
    const cv::Vec3b* pixels = patch.ptr<cv::Vec3b>(y);
    float* out = map.ptr<float>(y);
    for (int x = 0; x < patch.cols; ++x) {
      const int index = colourBinIndex(pixels[x], bins_);
      // Shares of 0.03 and 0.01 give 0.75; a colour in neither histogram gives 0 / 0, a NaN that
      // becomes 0.
      const float p = fg[index] / (fg[index] + bg[index]);
      out[x] = std::isnan(p) ? 0.0f : p;
    }
  }
  return map;
}

cv::Mat StapleColourModel::response(const cv::Mat& patch, cv::Size window) const {
  return centreLikelihood(likelihoodMap(patch), window);
}

}  // namespace bva

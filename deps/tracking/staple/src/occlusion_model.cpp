/*
 * Judges from colour alone whether something covers the target. A patch is colour balanced,
 * reduced to one 8-bit HSV code per pixel, and counted into a foreground and a background
 * histogram; the log ratio of the two, averaged over a centred window, gives the score. check
 * compares that score with the one stored at the last reset. setAreas has to come first, the patch
 * must have the size given there as normBgArea, and the first check should be a reset so that a
 * reference exists.
 */
#include "staple/occlusion_model.h"

#include "staple/image_patch.h"
#include "staple/private/region_mask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bva {

namespace {

// Upper hue of bins 0 to 15; hues above the last wrap round to bin 0.
constexpr int kHueBounds[16] = {8, 13, 23, 28, 40, 54, 70, 83, 95, 110, 128, 138, 145, 158, 165, 172};

int levelBin(int v) { return v <= 38 ? 0 : v <= 102 ? 1 : v <= 192 ? 2 : 3; }

int hueBin(int h) {
  for (int bin = 0; bin < 16; ++bin)
    if (h <= kHueBounds[bin]) return bin;
  return 0;
}

// The codes under `mask`, one bin per code, normalised to a sum of 1 (left
// as counts of zero when the mask covers nothing).
cv::Mat codeHistogram(const cv::Mat& codes, const cv::Mat& mask, int count) {
  const int channels[] = {0};
  const int sizes[] = {count};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  cv::Mat hist;
  // The upper bound of 256 is exclusive, so with a count of 256 each code gets a bin of its own.
  cv::calcHist(&codes, 1, channels, mask, hist, 1, sizes, ranges, true, false);
  float sum = 0;
  for (int i = 0; i < hist.rows; ++i) sum += hist.at<float>(i);
  if (sum > 0) hist /= sum;
  return hist;
}

}  // namespace

StapleOcclusionModel::StapleOcclusionModel(const StapleParams& params)
    : threshold_(params.occlusion_threshold),
      learningRate_(params.occlusion_learning_rate),
      updateRatio_(params.occlusion_update_ratio) {}

void StapleOcclusionModel::setAreas(cv::Size targetSize, cv::Size bgArea, cv::Size fgArea, cv::Size normBgArea) {
  targetSize_ = targetSize;
  bgArea_ = bgArea;
  fgArea_ = fgArea;
  normBgArea_ = normBgArea;
  codeCount_ = 256;
}

cv::Mat StapleOcclusionModel::quantize(const cv::Mat& hsv) {
  cv::Mat codes(hsv.size(), CV_8U);
  for (int y = 0; y < hsv.rows; ++y) {
    const cv::Vec3b* in = hsv.ptr<cv::Vec3b>(y);
    uchar* out = codes.ptr<uchar>(y);
    for (int x = 0; x < hsv.cols; ++x) {
      const int s = in[x][1];
      // The hue of a nearly grey pixel is mostly noise, so low saturation goes to hue bin 0.
      const int hue = s < 15 ? 0 : hueBin(in[x][0]);
      // Hue 60, saturation 120 and value 200 fall in bins 6, 2 and 3, giving 96 + 8 + 3 = 107. The
      // largest code is 240 + 12 + 3 = 255, which just fits a uchar.
      out[x] = static_cast<uchar>(hue * 16 + levelBin(s) * 4 + levelBin(in[x][2]));
    }
  }
  return codes;
}

void StapleOcclusionModel::updateHistograms(const cv::Mat& codes, bool reset) {
  cv::Mat bgMask = regionMask(bgArea_, {(bgArea_.width - targetSize_.width) / 2,
                                        (bgArea_.height - targetSize_.height) / 2}, 0, 255);
  cv::Mat fgMask = regionMask(bgArea_, {(bgArea_.width - fgArea_.width) / 2,
                                        (bgArea_.height - fgArea_.height) / 2}, 255, 0);
  // The resize can blend values along the mask edges, and calcHist counts any pixel whose mask is
  // not zero, so such pixels count as covered.
  resizeWithMode(bgMask, bgMask, normBgArea_, "auto");
  resizeWithMode(fgMask, fgMask, normBgArea_, "auto");

  background_ = codeHistogram(codes, bgMask, codeCount_);
  const cv::Mat fg = codeHistogram(codes, fgMask, codeCount_);
  // adapt_ was set by an earlier check, so the decision to learn takes effect one call later. The
  // background histogram has no such memory and is replaced each time.
  const float rate = adapt_ ? learningRate_ : 0.0f;
  if (reset || foreground_.empty())
    foreground_ = fg;
  else if (rate > 0)
    cv::addWeighted(foreground_, 1 - rate, fg, rate, 0, foreground_);
}

// The 1e-4 terms keep the ratio finite. A code found in neither histogram gives log(1) = 0, and
// one with a foreground share of 0.01 and no background share gives log(101), about 4.6.
cv::Mat StapleOcclusionModel::logLikelihood(const cv::Mat& codes) const {
  cv::Mat out(codes.size(), CV_32F);
  const float* fg = foreground_.ptr<float>();
  const float* bg = background_.ptr<float>();
  for (int y = 0; y < codes.rows; ++y) {
    const uchar* c = codes.ptr<uchar>(y);
    float* o = out.ptr<float>(y);
    for (int x = 0; x < codes.cols; ++x)
      o[x] = static_cast<float>(std::log((double(fg[c[x]]) + 1e-4) / (double(bg[c[x]]) + 1e-4)));
  }
  return out;
}

float StapleOcclusionModel::score(const cv::Mat& likelihood, cv::Size window) const {
  const int r0 = (normBgArea_.height - window.height) / 2;
  const int c0 = (normBgArea_.width - window.width) / 2;
  // The centred window, kept inside the map.
  const cv::Rect area =
      cv::Rect(c0, r0, window.width, window.height) & cv::Rect(0, 0, likelihood.cols, likelihood.rows);
  float sum = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) sum += likelihood.at<float>(y, x);
  // The sign is flipped, so a higher score means colours more like the background. The divisor is
  // the whole window, even where it was clipped to the map.
  return -sum * (1.0f / (window.width * window.height));
}

bool StapleOcclusionModel::check(const cv::Mat& patch, cv::Size window, bool reset) {
  cv::Mat balanced, hsv;
  greyWorldBalance(patch, balanced);
  cv::cvtColor(balanced, hsv, cv::COLOR_BGR2HSV);
  const cv::Mat codes = quantize(hsv);
  // Runs before scoring, so the likelihood uses this patch's background and, on a reset, its
  // foreground too.
  updateHistograms(codes, reset);
  const float s = score(logLikelihood(codes), window);
  lastScore_ = s;
  if (reset) {
    referenceScore_ = s;
    lastSize_ = targetSize_;
    return false;
  }
  const float rise = s - referenceScore_;
  const bool sizeChanged =
      std::abs(lastSize_.width - targetSize_.width) > 2 || std::abs(lastSize_.height - targetSize_.height) > 2;
  // With a threshold of 1 and a ratio of 0.5, a rise above 0.5 already stops learning, well before
  // occlusion is reported at 1. Below that, the foreground is learnt only after a side changed by
  // more than 2 pixels since the previous check.
  adapt_ = rise > updateRatio_ * threshold_ ? false : sizeChanged;
  lastSize_ = targetSize_;
  return rise > threshold_;
}

}  // namespace bva

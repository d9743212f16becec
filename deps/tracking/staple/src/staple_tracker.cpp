/*
 * Follows one box from frame to frame. init derives the window geometry and trains the models on
 * the first frame; after that track lets step locate the target with the models learnt so far and
 * then lets train update them at the new position. step blends the responses of the translation
 * filter and the colour model, takes the peak as the movement, and judges by the response's shape
 * and the occlusion model whether the target is lost or covered. pos_, targetSize_, the areas and
 * the running means carry over between calls, so init has to succeed before track.
 */
#include "staple/staple_tracker.h"

#include "staple/image_patch.h"

#include <opencv2/core/utils/logger.hpp>

#include <algorithm>
#include <cmath>

namespace bva {

namespace {

int roundToInt(double v) { return static_cast<int>(std::round(v)); }

// C++ remainders keep the sign of the dividend; for a = -1 and n = 5 this gives 4, where % alone
// gives -1.
int positiveMod(int a, int n) { return ((a % n) + n) % n; }

cv::Point2f boxCentre(const cv::Rect2d& box) {
  return {static_cast<float>(box.x + box.width / 2), static_cast<float>(box.y + box.height / 2)};
}

// Foreground sides, at least 4, an even count away from the background's.
cv::Size foregroundSize(double w, double h, double avg, double innerPadding, cv::Size bg) {
  int fw = std::max(roundToInt(w - avg * innerPadding), 4);
  int fh = std::max(roundToInt(h - avg * innerPadding), 4);
  // An even difference leaves equal margins on both sides. A 100 x 50 target has a background of
  // 174 x 124, and with a padding of 0.2 a foreground of 85 x 35, which becomes 86 x 36.
  fw += (bg.width - fw) % 2;
  fh += (bg.height - fh) % 2;
  return {fw, fh};
}

}  // namespace

// Squared peak height over the mean squared height, both measured from the minimum. A single cell
// of 1 among 100 cells gives 1 / 0.01 = 100, while many rival peaks pull the value down. The small
// starting sum avoids 0 / 0 on a flat map, which scores 0.
double apce(const cv::Mat& response, float max, float min) {
  float sum = 1e-6f;
  for (int i = 0; i < response.rows; ++i) {
    const float* row = response.ptr<float>(i);
    for (int j = 0; j < response.cols; ++j) sum += (row[j] - min) * (row[j] - min);
  }
  const double spread = double(max) - min;
  return spread * spread / (sum / (double(response.rows) * response.cols));
}

cv::Mat cropResponse(const cv::Mat& response, int width, int height) {
  cv::Mat out = cv::Mat::zeros(height, width, CV_32F);
  for (int i = 0; i < height; ++i) {
    // The filter's label has its zero shift in the last row and column, so index height / 2 reads
    // response.rows - 1 and the unmoved position lands in the centre. Indices wrap because the
    // response is periodic.
    const int row = positiveMod(i - height / 2 + response.rows - 1, response.rows);
    for (int j = 0; j < width; ++j)
      out.at<float>(i, j) = response.at<float>(row, positiveMod(j - width / 2 + response.cols - 1, response.cols));
  }
  return out;
}

void stapleRegions(double w, double h, const cv::Mat& frame, double innerPadding, cv::Size& bgArea,
                   cv::Size& fgArea) {
  const float avg = (static_cast<float>(w) + static_cast<float>(h)) / 2.0f;
  int bw = roundToInt(w + avg), bh = roundToInt(h + avg);
  // Only a side beyond the frame's is reduced.
  if (bw > frame.cols) bw = frame.cols - 1;
  if (bh > frame.rows) bh = frame.rows - 1;
  // Keeps the margin round the target even, so that it splits equally.
  bw -= (bw - static_cast<int>(w)) % 2;
  bh -= (bh - static_cast<int>(h)) % 2;
  bgArea = {bw, bh};
  fgArea = foregroundSize(w, h, avg, innerPadding, bgArea);
}

// colour_, filter_ and occlusion_ are built from params_, so params_ has to be declared ahead of
// them in the class. scale_ stays null when scale adaptation is off, which is why its uses are
// guarded.
StapleTracker::StapleTracker() : colour_(params_), filter_(params_), occlusion_(params_) {
  if (params_.scale_adaptation) scale_ = std::make_unique<StapleScaleEstimator>(params_);
}

double StapleTracker::labelSigma() const {
  // Measured in response cells: a 75 x 75 normalised target with a factor of 0.0625 and cells of 4
  // gives about 1.17.
  return std::sqrt(double(normTargetSize_.width) * normTargetSize_.height) * params_.output_sigma_factor /
         params_.cell_size;
}

int StapleTracker::responseCropSide() const {
  const int side = searchSize_ / params_.cell_size;
  // An odd side has a true centre cell: 75 / 4 = 18 becomes 17.
  return side % 2 ? side : side - 1;
}

cv::Size StapleTracker::colourCropSize() const {
  return {roundToInt(colourSearchSize_.width / areaResizeFactor_),
          roundToInt(colourSearchSize_.height / areaResizeFactor_)};
}

// A 100 x 100 target in a large frame gets a 200 x 200 background, a resize factor of 0.75, a
// normalised background of 150 x 150, a 37 x 37 response grid and a search side of 75.
void StapleTracker::computeAreas(const cv::Mat& frame) {
  const int w = targetSize_.width, h = targetSize_.height;
  const double avg = (w + h) / 2.0;
  int bw = std::min(roundToInt(w + avg), frame.cols - 1);
  int bh = std::min(roundToInt(h + avg), frame.rows - 1);
  bw -= (bw - w) % 2;
  bh -= (bh - h) % 2;
  bgArea_ = {bw, bh};
  fgArea_ = foregroundSize(w, h, avg, params_.inner_padding, bgArea_);
  areaResizeFactor_ = std::sqrt(params_.fixed_area / (double(bw) * bh));
  normBgArea_ = {roundToInt(bw * areaResizeFactor_), roundToInt(bh * areaResizeFactor_)};
  const int k = params_.cell_size;
  responseSize_ = {normBgArea_.width / k, normBgArea_.height / k};
  const int nw = normBgArea_.width, nh = normBgArea_.height;
  // Undoes the padding: with bw = 1.5w + 0.5h and bh = 1.5h + 0.5w, 0.75bw - 0.25bh is w again.
  // This is exact, up to rounding, only while the frame did not limit the background.
  normTargetSize_ = {roundToInt(0.75 * nw - 0.25 * nh), roundToInt(0.75 * nh - 0.25 * nw)};
  const int radius = static_cast<int>(std::min(std::floor((nw - normTargetSize_.width) / 2.0),
                                               std::floor((nh - normTargetSize_.height) / 2.0)));
  searchSize_ = 2 * radius + 1;
  colourSearchSize_ = {normTargetSize_.width + 2 * radius, normTargetSize_.height + 2 * radius};
}

// Changes only the areas measured in frame pixels and the factor between the two scales. The
// normalised sizes stay as init set them, because the translation filter's model is tied to that
// grid.
void StapleTracker::updateAreas(const cv::Mat& frame, double width, double height) {
  stapleRegions(width, height, frame, params_.inner_padding, bgArea_, fgArea_);
  areaResizeFactor_ = std::sqrt(static_cast<float>(params_.fixed_area) /
                                static_cast<float>(bgArea_.width * bgArea_.height));
}

bool StapleTracker::occlusionCheck(const cv::Mat& frame, const cv::Rect2d& box, bool reset) {
  const cv::Size t(static_cast<int>(box.width), static_cast<int>(box.height));
  cv::Size bg, fg;
  stapleRegions(box.width, box.height, frame, params_.inner_padding, bg, fg);
  const float s = std::sqrt(static_cast<float>(params_.fixed_area) / static_cast<float>(bg.width * bg.height));
  const cv::Size norm(roundToInt(bg.width * s), roundToInt(bg.height * s));
  // The sizes come from the box passed in, not from the members. norm serves both as the mask size
  // and as the patch size below, and the two must match for the histograms.
  occlusion_.setAreas(t, bg, fg, norm);
  const cv::Size window(roundToInt(0.75 * norm.width - 0.25 * norm.height),
                        roundToInt(0.75 * norm.height - 0.25 * norm.width));
  cv::Mat patch;
  extractPatch(frame, boxCentre(box), norm, bg, patch);
  return occlusion_.check(patch, window, reset);
}

int StapleTracker::init(const cv::Mat& frame, const cv::Rect2d& box) {
  if (frame.cols <= 0) {
    CV_LOG_ERROR(NULL, "staple tracking init is failed.");
    return kStapleFailure;
  }
  if (box.width + box.height <= 10) {
    CV_LOG_ERROR(NULL, "object bbox is too small.");
    return kStapleFailure;
  }
  if (frame.type() != CV_8UC3) {
    CV_LOG_ERROR(NULL, "staple tracking needs an 8-bit 3-channel frame.");
    return kStapleFailure;
  }
  pos_ = boxCentre(box);
  targetSize_ = {roundToInt(box.width), roundToInt(box.height)};
  peakSum_ = apceSum_ = peakMean_ = apceMean_ = 0;
  frameCount_ = 0;
  // The order matters: the areas need targetSize_, and the models below need the areas.
  computeAreas(frame);
  colour_.setAreas(targetSize_, bgArea_, fgArea_, normBgArea_);
  filter_.init(responseSize_, labelSigma());
  if (scale_) {
    baseTargetSize_ = targetSize_;
    scale_->init(targetSize_, normTargetSize_, bgArea_, frame);
  }
  // Stores the reference score that later checks are measured against.
  occlusionCheck(frame, box, true);
  train(frame, true, false);
  return kStapleTracking;
}

int StapleTracker::track(const cv::Mat& frame, cv::Rect2d& box) {
  // cv::Size starts at 0 x 0, so this also turns away a call made before init succeeded.
  if (bgArea_.width < 1 || bgArea_.height < 1 || fgArea_.width < 1 || fgArea_.height < 1) {
    CV_LOG_ERROR(NULL, "Invalid fg_area size or bg_area size.");
    return kStapleFailure;
  }
  if (frame.type() != CV_8UC3 || frame.empty()) {
    CV_LOG_ERROR(NULL, "staple tracking needs an 8-bit 3-channel frame.");
    return kStapleFailure;
  }
  const int result = step(frame, box);
  // Learning comes after locating, so the frame is searched with a model that has not seen it.
  // Only an occluded result freezes learning; a frame that is merely lost is still learnt.
  train(frame, false, result == kStapleOccluded);
  return result;
}

cv::Mat StapleTracker::enhancedPatch(const cv::Mat& frame, cv::Point2f centre) const {
  cv::Mat patch;
  extractPatch(frame, centre, normBgArea_, bgArea_, patch);
  equalizePatch(patch, patch);
  sharpenPatch(patch, patch);
  return patch;
}

int StapleTracker::step(const cv::Mat& frame, cv::Rect2d& box) {
  // The search is centred on the caller's box, whereas the movement is added to pos_. The two
  // agree when the box from the previous call is passed back unchanged.
  const cv::Point2f c = boxCentre(box);
  const cv::Mat filterPatch = enhancedPatch(frame, c);

  cv::Mat colourPatch;
  extractPatch(frame, c, colourSearchSize_, colourCropSize(), colourPatch);

  cv::Mat filterResponse;
  filter_.detect(filterResponse, filterPatch);
  const int d = searchSize_;
  filterResponse = cropResponse(filterResponse, responseCropSide(), responseCropSide());
  // Brings the cell grid up to one value per normalised pixel, since addWeighted needs both
  // responses to be the same size.
  if (params_.cell_size > 1) resizeWithMode(filterResponse, filterResponse, {d, d}, "auto");

  const cv::Mat colourResponse = colour_.response(colourPatch, normTargetSize_);
  cv::Mat merged;
  cv::addWeighted(filterResponse, 1 - params_.merge_factor, colourResponse, params_.merge_factor, 0, merged, CV_32F);

  double minValue, maxValue;
  cv::Point peak;
  cv::minMaxLoc(merged, &minValue, &maxValue, nullptr, &peak);
  const float low = static_cast<float>(minValue), high = static_cast<float>(maxValue);
  const double a = apce(merged, high, low);
  const bool occluded = occlusionCheck(frame, box, false);

  // Lost means a weak peak in absolute terms, or a peak and an apce that both fell far below their
  // running means. On the first step the means are 0, so only the absolute limits can apply.
  const bool lost = a < params_.lost_apce_threshold || high < params_.lost_peak_threshold ||
                    (high < peakMean_ * 0.7f && a < apceMean_ * 0.4f);
  if (lost) CV_LOG_WARNING(NULL, "staple tracking status is lost.");
  // A confident frame whose colours look occluded becomes the new reference.
  if (a > apceMean_ && occluded) occlusionCheck(frame, box, true);
  // Returns before the position, box, running means and scale are touched, so the target is
  // expected again where it was last seen.
  if (lost && occluded) {
    CV_LOG_WARNING(NULL, "staple tracking status is occlusion.");
    return kStapleOccluded;
  }

  const int c0 = centreIndex();
  // Peak offsets are in normalised pixels; 3 of them at a factor of 0.75 are 4 frame pixels.
  pos_.x = static_cast<float>(pos_.x + static_cast<float>(peak.x - c0) / areaResizeFactor_);
  pos_.y = static_cast<float>(pos_.y + static_cast<float>(peak.y - c0) / areaResizeFactor_);
  box.x = std::max(pos_.x - targetSize_.width / 2.0, 0.0);
  box.y = std::max(pos_.y - targetSize_.height / 2.0, 0.0);
  // The size follows from the clamped corner, so the box stays centred on pos_: a centre at 20 and
  // a width of 60 give x = 0 and a width of 40.
  box.width = 2 * (pos_.x - box.x);
  box.height = 2 * (pos_.y - box.y);

  peakSum_ += high;
  apceSum_ += a;
  peakMean_ = peakSum_ / frameCount_;
  apceMean_ = apceSum_ / frameCount_;

  if (scale_) {
    const float s = scale_->estimate(frame, pos_);
    // Scales the size from init rather than the last one, so rounding errors do not build up. The
    // box was written above, so it takes the new size on the next call.
    targetSize_ = {static_cast<int>(std::round(baseTargetSize_.width * s)),
                   static_cast<int>(std::round(baseTargetSize_.height * s))};
    updateAreas(frame, targetSize_.width, targetSize_.height);
    colour_.setAreas(targetSize_, bgArea_, fgArea_, normBgArea_);
    occlusion_.setAreas(targetSize_, bgArea_, fgArea_, normBgArea_);
  }
  return lost ? kStapleLost : kStapleTracking;
}

void StapleTracker::train(const cv::Mat& frame, bool first, bool occluded) {
  cv::Mat patch;
  extractPatch(frame, pos_, normBgArea_, bgArea_, patch);
  // The filter learns the same enhanced appearance it searches for: trained
  // on plain patches it met a different picture each frame, and a flat
  // target on a flat backdrop was given up as lost within a few frames.
  filter_.train(enhancedPatch(frame, pos_), first, occluded);
  colour_.train(patch, first, occluded);
  if (scale_) scale_->train(frame, pos_, first, occluded);
  // The call from init makes this 1 before step first divides by it.
  ++frameCount_;
}

}  // namespace bva

/*
 * Cuts windows out of a frame, resamples them to a requested size, and adjusts the contrast,
 * sharpness and colour balance of patches. The functions share no state: each reads a source
 * matrix and writes its result to an output matrix. extractPatch hands its window to
 * resizeWithMode, which picks the interpolation.
 */
#include "staple/image_patch.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bva {

namespace {

// Left (or top) edge of a window of `extent` pixels round `centre`.
int windowStart(float centre, int extent) {
  // A centre of 50 and an extent of 21 give 51 - 10.5 + 0.5 = 41, so the window covers pixels 41
  // to 61.
  const float shifted = centre + 1.0f;
  return static_cast<int>(std::trunc(static_cast<double>(shifted) - extent / 2.0 + 0.5));
}

}  // namespace

void extractPatch(const cv::Mat& frame, cv::Point2f centre, cv::Size outputSize, cv::Size cropSize,
                  cv::Mat& output) {
  const int sw = std::max(cropSize.width, 2);
  const int sh = std::max(cropSize.height, 2);
  // The clamps keep at least one row and column of the window on the frame, so the ranges read
  // below are not empty.
  const int tx = std::min(std::max(windowStart(centre.x, sw), 1 - sw), frame.cols - 1);
  const int ty = std::min(std::max(windowStart(centre.y, sh), 1 - sh), frame.rows - 1);
  const int bx = tx + sw - 1;
  const int by = ty + sh - 1;

  const int left = std::max(tx, 0);
  const int top = std::max(ty, 0);
  const int right = std::min(std::max(bx, 0), frame.cols - 1);
  const int bottom = std::min(std::max(by, 0), frame.rows - 1);

  cv::Mat window;
  // Parts off the frame repeat its edge. With tx = -3 and sw = 10, columns 0 to 6 are read and 3
  // are added on the left.
  cv::copyMakeBorder(frame(cv::Range(top, bottom + 1), cv::Range(left, right + 1)), window, top - ty,
                     std::max(by, 0) - bottom, left - tx, std::max(bx, 0) - right, cv::BORDER_REPLICATE);
  resizeWithMode(window, output, outputSize, "auto");
}

void resizeWithMode(const cv::Mat& src, cv::Mat& dst, cv::Size size, const std::string& mode) {
  // An unknown mode leaves dst untouched, and "auto" decides by width alone.
  int interpolation;
  if (mode == "antialias")
    interpolation = cv::INTER_AREA;
  else if (mode == "linear")
    interpolation = cv::INTER_LINEAR;
  else if (mode == "auto")
    interpolation = size.width > src.cols ? cv::INTER_LINEAR : cv::INTER_AREA;
  else
    return;
  cv::resize(src, dst, size, 0, 0, interpolation);
}

void equalizePatch(const cv::Mat& src, cv::Mat& dst) {
  if (src.channels() == 1) {
    cv::equalizeHist(src, dst);
    return;
  }
  // Only luma is equalised, since stretching B, G and R separately would shift the hues.
  cv::Mat ycrcb;
  cv::cvtColor(src, ycrcb, cv::COLOR_BGR2YCrCb);
  std::vector<cv::Mat> planes;
  cv::split(ycrcb, planes);
  cv::equalizeHist(planes[0], planes[0]);
  cv::merge(planes, ycrcb);
  cv::cvtColor(ycrcb, dst, cv::COLOR_YCrCb2BGR);
}

void sharpenPatch(const cv::Mat& src, cv::Mat& dst) {
  // Blurred into its own matrix so that dst may be src.
  cv::Mat blurred;
  cv::GaussianBlur(src, blurred, cv::Size(0, 0), 3, 0, cv::BORDER_REFLECT_101);
  // Unsharp mask: a pixel of 100 over a blur of 80 becomes 150 - 40 = 110.
  cv::addWeighted(src, 1.5, blurred, -0.5, 0, dst);
}

void greyWorldBalance(const cv::Mat& src, cv::Mat& dst) {
  std::vector<cv::Mat> planes;
  cv::split(src, planes);
  double means[3];
  for (int i = 0; i < 3; ++i) means[i] = cv::mean(planes[i])[0];
  // Means of 50, 100 and 150 give a grey of 100 and gains of 2, 1 and 0.67.
  const double grey = (means[0] + means[1] + means[2]) / 3;
  for (int i = 0; i < 3; ++i) {
    // A channel that is black throughout stays black (no division by zero).
    if (means[i] > 0) cv::addWeighted(planes[i], grey / means[i], planes[i], 0, 0, planes[i], CV_8U);
  }
  cv::merge(planes, dst);
}

}  // namespace bva

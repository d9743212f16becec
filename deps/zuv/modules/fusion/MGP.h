#pragma once

// Seam-band colour harmonisation of two overlapping images.
//
// Image 0 holds valid content above a horizontal seam band, image 1 below
// it. For every pixel and covering image the object solves a YCbCr colour
// offset: smooth within each image, equal colours across the band where the
// two images agree (graded per pixel by computeWeights), and pinned to zero
// on the far edge of each image (top row of image 0, bottom row of image 1).
// One sparse least-squares problem per channel, solved through its normal
// equations by conjugate gradients.
//
//   zuv::MGP mgp;
//   mgp.init(width, height, 2, 6.0f, 4);     // geometry-dependent set-up
//   mgp.run({upper, lower}, outputs);         // once per frame
//
// The variable numbering and the smoothness normal matrix depend only on
// the geometry and are built in init; run adds the data terms, solves and
// applies.

#include <cstdint>
#include <utility>
#include <vector>

#include <Eigen/SparseCore>
#include <opencv2/core.hpp>

namespace zuv {

// Colour-difference ranges (first image minus second, raw channels) that
// computeWeights learned: pixels inside [lo, hi] in every channel are
// consistent, pixels outside [outerLo, outerHi] in any channel are dropped.
struct BandRanges {
  int lo[3] = {0, 0, 0};
  int hi[3] = {0, 0, 0};
  int outerLo[3] = {0, 0, 0};
  int outerHi[3] = {0, 0, 0};
};

// Where the band and the two coverages lie for a geometry.
struct MGPLayout {
  cv::Rect band;            // x 0, rows y0 .. y0 + h - 1, full width
  int upperLastRow = -1;    // image 0 covers rows 0 .. upperLastRow
  int lowerFirstRow = 0;    // image 1 covers rows lowerFirstRow .. H - 1
  int64_t varNum = 0;       // variables of two images
};

class MGP {
 public:
  MGP();
  ~MGP();

  // Stores threadNum always; rebuilds the geometry-dependent state only when
  // width, height, imageNum or bandAngle (degrees) changed.
  void init(int width, int height, int imageNum, float bandAngle, int threadNum);

  // Harmonises `images` (imageNum images, CV_8UC3, exactly width x height)
  // into `outputs` (resized to imageNum). An output that is not a
  // width x height CV_8UC3 image is replaced by a zero one; output i gets the
  // harmonised pixels of image i where image i has variables and keeps its
  // other pixels. Returns 0, or -1 (outputs untouched) before init or when
  // the images do not match the geometry.
  int run(const std::vector<cv::Mat>& images, std::vector<cv::Mat>& outputs);

  // Grades every pixel of `band` in `weights` (CV_8U, the images' size):
  // 0 inconsistent, 1 consistent, 2 .. 80 distance outside the learned range
  // in levels. Statistics come from the central 2 * height columns. Writes
  // only the band; threadNum bounds the worker threads per step.
  static BandRanges computeWeights(const cv::Mat& first, const cv::Mat& second, const cv::Rect& band,
                                   cv::Mat& weights, int height, int threadNum);

  static MGPLayout layout(int width, int height, float bandAngle);

  int width() const { return m_width; }
  int height() const { return m_height; }
  float bandAngle() const { return m_bandAngle; }
  bool changed() const { return m_changed; }
  int threadNum() const { return m_threadNum; }
  float lambda() const { return m_lambda; }
  const std::vector<cv::Rect>& bands() const { return m_bands; }
  const std::vector<std::pair<uint8_t, uint8_t>>& pairs() const { return m_pairs; }
  const cv::Mat& weights() const { return m_weights; }
  const std::vector<cv::Mat>& coverage() const { return m_coverage; }
  int varNum() const { return m_varNum; }
  // The variable of image `image` at (row, col), or -1 when it has none.
  int variable(int row, int col, int image) const;
  // Offsets of the last run: element 3v + c is variable v in channel c
  // (0 Y, 1 Cb, 2 Cr).
  const std::vector<float>& solution() const { return m_solution; }

 private:
  void rebuild();
  void solveOffsets(const std::vector<cv::Mat>& images);
  void apply(const std::vector<cv::Mat>& images, std::vector<cv::Mat>& outputs);

  int32_t m_width = 0;
  int32_t m_height = 0;
  float m_bandAngle = 0.f;
  bool m_changed = false;
  int32_t m_threadNum = 4;
  const std::vector<cv::Mat>* m_images = nullptr;
  int32_t m_imageNum = 0;
  std::vector<cv::Rect> m_bands;
  std::vector<std::pair<uint8_t, uint8_t>> m_pairs;
  cv::Mat m_weights;
  std::vector<cv::Mat> m_coverage;
  // Per pixel (raster order): bit i set when image i covers it (images 0..7).
  std::vector<uint8_t> m_pixelImages;
  // Per pixel: the variable of its lowest covering image, -1 when none; the
  // next covering image has the next number.
  std::vector<int32_t> m_varIndex;
  int32_t m_varNum = 0;
  float m_lambda = 0.1f;
  Eigen::SparseMatrix<float> m_smoothNormal;  // lower triangle of L^T L
  std::vector<float> m_solution;
};

}  // namespace zuv

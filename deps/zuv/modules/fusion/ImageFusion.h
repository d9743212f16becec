#pragma once

// Seam colour fusion of the two lens panoramas of a dual-lens frame.
//
//   zuv::ImageFusion fusion(0, cv::Size(3840, 1920), 0);   // CPU, Poisson
//   cv::Mat left, right;                                   // CV_32FC3 gains
//   zuv::Status s = fusion.fuse(leftPano, rightPano, left, right);
//
// Each map is a per-pixel, per-channel gain m of the panorama's size; the
// renderer applies it to an 8-bit colour c as (c + 255) * m - 255, so both
// lenses take on the colours of one fused image that runs smoothly across
// the seam (the great circle through the columns W/4 and 3W/4).
//
// Compute type 0 runs on the CPU on a pool of 8 workers, with algorithm 0
// (Poisson reconstruction of the gradients of both lenses) or 1 (seam-band
// colour harmonisation); compute type 1 runs the CUDA Poisson fusion.
// The work happens in a rotated layout: the sphere turned by +pi/2 about y,
// the seam on the middle row, the first lens above it.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

class ThreadPool;

namespace zuv {

class MGP;
class MLP;
class MLPFusionCUDA;

class ImageFusion {
 public:
  // computeType 0 CPU, 1 CUDA (anything else: "not implement!" and no
  // fusion); algorithm 0 Poisson, 1 harmonisation (CPU only; anything else:
  // "invalid algorithm"). `hostDevice` runs the CUDA fusion's per-pixel
  // steps on the host instead of a CUDA device.
  ImageFusion(int computeType, cv::Size size, int algorithm, bool hostDevice = false);
  ~ImageFusion();

  ImageFusion(const ImageFusion&) = delete;
  ImageFusion& operator=(const ImageFusion&) = delete;

  // Two W x H 8-bit panoramas with equal channel counts (the driver passes
  // BGR), the first lens first; each map becomes CV_32F with their channel
  // count. On the CPU, inputs that do not fit (and a panorama that is not
  // 2:1) raise cv::Exception -215. A failed CUDA fusion returns its status
  // and leaves identity maps in outputs that held no map of this size.
  Status fuse(cv::InputArray first, cv::InputArray second, cv::OutputArray map1, cv::OutputArray map2);

  // The CPU pipeline.
  void fuseCPU(const cv::Mat& first, const cv::Mat& second, cv::Mat& map1, cv::Mat& map2);

  // Steps of the CPU pipeline, public for their tests.
  // Wrap margins of int(0.1f * cols) columns from the opposite side.
  static void extendSides(cv::Mat& image);
  // Folds an extended image back to 2 * rows columns, cross-fading each
  // margin into the other end of the row.
  static void fusionSide(cv::Mat& extended);
  static void fusionSide(const cv::Mat& extended, cv::Mat& output);
  // Gain maps from one fused image (first form) or two harmonised ones.
  void calRatio(const cv::Mat& s1, const cv::Mat& s2, const cv::Mat& fused, cv::Mat& map1, cv::Mat& map2);
  void calRatio(const cv::Mat& s1, const cv::Mat& s2, const cv::Mat& f1, const cv::Mat& f2, cv::Mat& map1,
                cv::Mat& map2);
  // Fades both maps to 1 over the quarter of rows farthest from the seam.
  void controlRatioMap(cv::Mat& map1, cv::Mat& map2);
  // Makes the map agree with itself across the left and right edges.
  void controlLeftAndRight(cv::Mat& map);
  // The five solver planes of one channel: image and gradients of the first
  // plane above the seam, of the second below it, mixed over four rows.
  void blendGuidance(const cv::Mat& first, const cv::Mat& second, std::vector<cv::Mat>& guidance);
  static void buildGradientPlanes(const cv::Mat& plane, std::vector<cv::Mat>& planes);
  // destination(y, x) = source((y - rowShift) mod rows, (x - colShift) mod cols).
  static void circShift(const cv::Mat& source, int rowShift, int colShift, cv::Mat& destination);
  // output = (1 - mask) * second + mask * first, per pixel and channel.
  void blendPlane(cv::Mat& output, const cv::Mat& first, const cv::Mat& second, const cv::Mat& mask);
  // The weight of the first plane: 1 above the seam, 0 below.
  static cv::Mat seamMask(cv::Size size);

  int computeType() const { return m_computeType; }
  int algorithm() const { return m_algorithm; }
  const cv::Mat& forwardMapX() const { return m_forwardMapX; }
  const cv::Mat& forwardMapY() const { return m_forwardMapY; }
  const cv::Mat& inverseMapX() const { return m_inverseMapX; }
  const cv::Mat& inverseMapY() const { return m_inverseMapY; }
  const cv::Mat& rotated1() const { return m_rotated1; }
  const cv::Mat& rotated2() const { return m_rotated2; }
  MLPFusionCUDA* cudaFusion() const { return m_cudaFusion.get(); }

 private:
  template <class Body>
  void parallelRange(int count, const Body& body);
  void fuseRatio(const cv::Mat& s1, const cv::Mat& s2, const cv::Mat& f1, const cv::Mat& f2, float offset,
                 cv::Mat& map1, cv::Mat& map2);
  void writeIdentityMaps(cv::OutputArray map1, cv::OutputArray map2) const;
  static void gradientPlanes(const cv::Mat& plane, cv::Mat* out);

  int m_computeType;
  int m_algorithm;
  float m_ratioOffset = 255.f;
  int m_width;
  int m_height;
  cv::Mat m_forwardMapX;
  cv::Mat m_forwardMapY;
  cv::Mat m_inverseMapX;
  cv::Mat m_inverseMapY;
  cv::Mat m_rotated1;
  cv::Mat m_rotated2;
  std::shared_ptr<MLP> m_mlp;
  std::shared_ptr<MGP> m_mgp;
  std::shared_ptr<MLPFusionCUDA> m_cudaFusion;
  int m_threadNum = 8;
  std::shared_ptr<ThreadPool> m_pool;
  std::vector<cv::Mat> m_harmonised;
  std::vector<cv::Mat> m_harmonisedExt;
  // Working planes of algorithm 0, kept so their buffers serve every frame.
  cv::Mat m_seamMask;
  std::vector<cv::Mat> m_gradients[2];
  std::vector<cv::Mat> m_guidance;
  std::vector<cv::Mat> m_solved;
};

}  // namespace zuv

#pragma once

// Belt optical flow: the displacement between the two lenses' overlap
// belts, in both directions, by one of four methods, optionally following
// the previous frame's flow where the belts have not changed.
//
//   kor::BeltFlowHistory history;
//   history.reset(1);
//   kor::computeBeltFlowWithHistory(history, left, right, forward, backward, 0, method);
//
// Flows are CV_32FC2 of the belt size: forward(x, y) = (dx, dy) says
// left(x, y) lies on right(x + dx, y + dy); backward maps right onto left.
// Methods: 0 sweep flow, 1 dense inverse search, 2 stereo parallax, 3 block
// matching with consistency refinement; other values do nothing.

#include <vector>

#include <opencv2/core.hpp>

namespace kor {

// --- Building blocks ------------------------------------------------------

// One horizontal shift per row by semi-global stereo matching (A as the
// left view): the backward flow of (A, B). out: CV_32FC2 of A's size.
void computeParallax(cv::Mat A, cv::Mat B, cv::Mat& out);

// Exhaustive 10 x 6 block matching over 13 x 9 offsets; writes only
// interior pixels that find a candidate. flow: CV_32FC2 of A's size.
void computeBlockMatchFlow(cv::Mat A, cv::Mat B, cv::Mat& flow);
float blockMeanAbsDiff(const cv::Mat& a, const cv::Mat& b);

// Forward-backward consistency (2 px) of a flow pair; inconsistent pixels
// are filled from a coarse-to-fine pyramid of the consistent ones.
void refineFlowPair(cv::Mat& forward, cv::Mat& backward);

// Fill pyramid of one flow and its validity mask (0 = hole); level 0 is
// the flow itself.
void buildFlowFillPyramid(cv::Mat& flow, const cv::Mat& valid, std::vector<cv::Mat>& flows,
                          std::vector<cv::Mat>& masks);
void downsampleFlowMasked(const cv::Mat& flow, const cv::Mat& mask, cv::Mat& coarseFlow, cv::Mat& coarseMask);
void fillFlowPyramid(std::vector<cv::Mat>& flows, const std::vector<cv::Mat>& masks);
void fillFlowHolesFromCoarser(cv::Mat& flow, const cv::Mat& mask, const cv::Mat& coarser);

// Guided filter of a 1- to 3-channel image by a grey guide; CV_64F result.
cv::Mat myGuidedFilter_GrayGuided(cv::Mat guidedImg, cv::Mat inputImg, int r, double eps);
void guidedFilterGray(cv::Mat& out, cv::Mat I, cv::Mat p, int ddepth, int r, double eps);

// --- Belt flow --------------------------------------------------------------

// Per-slot reference belts of earlier frames. No lock: one call at a time.
class BeltFlowHistory {
 public:
  BeltFlowHistory();
  ~BeltFlowHistory();
  // Empties every slot; `count` slots afterwards.
  void reset(int count);
  void reset() { reset(slotCount); }

  std::vector<cv::Mat> previousLeft;
  std::vector<cv::Mat> previousRight;
  int changeThreshold = 10;
  float changeDensity = 0.2f;
  float blendWeight = 0.3f;
  int slotCount = 6;
};

// Both flows of a belt pair. Methods 2 and 3 blur grey belts in place.
void computeBeltFlow(BeltFlowHistory& history, cv::Mat& left, cv::Mat& right, cv::Mat& forward, cv::Mat& backward,
                     int slot, int method);
// The same against history slot `slot` (-211 outside the slot list).
void computeBeltFlowWithHistory(BeltFlowHistory& history, const cv::Mat& left, const cv::Mat& right,
                                cv::Mat& forward, cv::Mat& backward, int slot, int method);
// 1 where a pixel changed by changeThreshold, 255 where its window is
// densely changed, 0 elsewhere.
void computeChangeMask(BeltFlowHistory& history, const cv::Mat& curLeft, const cv::Mat& curRight,
                       const cv::Mat& prevLeft, const cv::Mat& prevRight, cv::Mat& mask);

}  // namespace kor

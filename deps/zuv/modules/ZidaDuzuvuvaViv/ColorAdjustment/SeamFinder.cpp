/*
 * Recomputes the lens alphas for each frame so that the blend follows a graph cut through the
 * overlap. Set-up has a fixed order because each step feeds the next: setDirectionImage builds the
 * turn maps, setAlphas uses them for the turned masks, and setMaps uses those masks for the turned
 * lens maps. updateAlphas then warps the frames, cuts neighbouring pairs and writes the new alphas
 * through alphaImages_, whose pixels are the caller's.
 */
#include "ZidaDuzuvuvaViv/ColorAdjustment/SeamFinder.h"

#include "ZidaDuzuvuvaViv/ColorAdjustment/private/Turn.h"

#include <cmath>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "llog/llog.h"

namespace kor {

using turn::onThreads;
using turn::perItem;

SeamFinder::SeamFinder() : kernel_(cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5), cv::Point(2, 2))) {}

void SeamFinder::buildRotationMap(cv::Mat& map, const float* R, int threads) const {
  turn::buildRotationMap(directionImage_, map, R, threads);
}

void SeamFinder::setDirectionImage(const cv::Mat& directions) {
  directionImage_ = directions;
  turn::buildTurnMaps(directions, forwardMap_, backwardMap_);
}

void SeamFinder::normalizeAlphas(std::vector<cv::Mat>& alphas, int threads) {
  if (alphas.empty()) return;
  onThreads(alphas[0].rows, threads, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      for (int j = 0; j < alphas[0].cols; ++j) {
        // The sum is complete before the first division, so 0.6 and 0.9 become 0.4 and 0.6. Pixels
        // with no positive sum are skipped, which avoids dividing by zero.
        float s = 0;
        for (const cv::Mat& a : alphas) s += a.at<float>(i, j);
        if (!(s > 0.0f)) continue;
        for (cv::Mat& a : alphas) a.at<float>(i, j) /= s;
      }
    }
  });
}

void SeamFinder::alphaToMask(const cv::Mat& alpha, cv::Mat& mask, int threads) {
  if (mask.size() != alpha.size() || mask.type() != CV_8U) mask = cv::Mat::zeros(alpha.size(), CV_8U);
  onThreads(alpha.rows, threads, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const float* a = alpha.ptr<float>(i);
      uint8_t* m = mask.ptr<uint8_t>(i);
      for (int j = 0; j < alpha.cols; ++j) m[j] = static_cast<double>(a[j]) > 0.2 ? 255 : 0;
    }
  });
}

void SeamFinder::setAlphas(const std::vector<cv::Mat>& alphas) {
  // Copies the matrix headers, not the pixels, so the normalisation here and the later updates
  // show up in the caller's images.
  alphaImages_ = alphas;
  normalizeAlphas(alphaImages_, 8);
  rotatedMasks_.clear();
  templateAlphas_.clear();
  for (const cv::Mat& alpha : alphaImages_) {
    cv::Mat mask;
    alphaToMask(alpha, mask, 8);
    cv::Mat rotated = cv::Mat::zeros(alpha.size(), CV_8U);
    remapWithWrap<PixU8>(mask, rotated, forwardMap_, 0, 0, 8);
    rotatedMasks_.push_back(rotated);
    // A deep copy taken after normalising and kept as the upper bound. Bounding by the live alpha
    // instead would let it only shrink from frame to frame.
    templateAlphas_.push_back(alpha.clone());
  }
}

void SeamFinder::setMaps(const std::vector<cv::Mat>& maps) {
  rotatedMaps_.clear();
  // Without masks from setAlphas nothing is stored here, and updateAlphas then refuses its frames.
  for (size_t k = 0; k < maps.size() && k < rotatedMasks_.size(); ++k) {
    cv::Mat rotated(maps[k].size(), CV_32FC2, cv::Scalar::all(0));
    remapWithWrapMasked<PixF32x2>(maps[k], rotated, forwardMap_, rotatedMasks_[k], 0, 0, 8);
    rotatedMaps_.push_back(rotated);
  }
}

void SeamFinder::findSeamPair(const cv::Mat& a, const cv::Mat& b, cv::Mat& maskA, cv::Mat& maskB) {
  std::vector<cv::UMat> images(2), masks(2);
  a.convertTo(images[0], CV_32FC3);
  b.convertTo(images[1], CV_32FC3);
  // The masks are handed over sharing their pixels, so the cut lands in them.
  masks[0] = maskA.getUMat(cv::ACCESS_RW);
  masks[1] = maskB.getUMat(cv::ACCESS_RW);
  cv::detail::GraphCutSeamFinder finder(cv::detail::GraphCutSeamFinderBase::COST_COLOR, 10000.0f, 1000.0f);
  // Both images sit at corner (0, 0) because they cover the same panorama, so the overlap is where
  // both masks are set.
  finder.find(images, std::vector<cv::Point>{cv::Point(0, 0), cv::Point(0, 0)}, masks);
}

void SeamFinder::alphaFromShare(const cv::Mat& share, cv::Mat& alpha, const cv::Mat& bound) const {
  cv::Mat back = cv::Mat::zeros(share.size(), CV_8U);
  remapWithWrap<PixU8>(share, back, backwardMap_, 0, 0, 8);
  // Dilating and then eroding closes small gaps in the turned-back share, which would otherwise
  // count as edges in the distance transform.
  cv::dilate(back, back, kernel_);
  cv::erode(back, back, kernel_);
  cv::Mat distance;
  cv::distanceTransform(back, distance, cv::DIST_L1, 3, CV_32F);
  // The ramp rises by 0.01 per pixel of distance: 50 pixels from the edge give 0.5, and 100 or
  // more are capped at 1.
  distance *= static_cast<double>(0.01f);
  cv::threshold(distance, distance, 1.0, 1.0, cv::THRESH_TRUNC);
  cv::min(distance, bound, distance);
  distance.copyTo(alpha);  // into the caller's pixels
}

bool SeamFinder::updateAlphas(const std::vector<cv::Mat>& frames) {
  const int n = static_cast<int>(frames.size());
  if (n < 1 || n > static_cast<int>(rotatedMaps_.size()) || n > static_cast<int>(alphaImages_.size())) {
    LOG(ERROR) << "kor::SeamFinder::updateAlphas" << " got " << n << " frames for " << rotatedMaps_.size()
               << " lenses";
    return false;
  }
  for (const cv::Mat& f : frames) {
    if (f.type() != CV_8UC3) {
      LOG(ERROR) << "kor::SeamFinder::updateAlphas" << " needs 8-bit 3-channel frames";
      return false;
    }
  }
  std::vector<cv::Mat> warped(static_cast<size_t>(n)), masks(static_cast<size_t>(n));
  perItem(n, [&](int k) {
    warped[static_cast<size_t>(k)] = cv::Mat::zeros(rotatedMaps_[static_cast<size_t>(k)].size(), CV_8UC3);
    remapWithWrapMasked<PixU8x3>(frames[static_cast<size_t>(k)], warped[static_cast<size_t>(k)],
                                 rotatedMaps_[static_cast<size_t>(k)], rotatedMasks_[static_cast<size_t>(k)], 0, 1, 8);
  });
  // The cut writes into these masks, so each frame has to start from fresh copies.
  for (int k = 0; k < n; ++k) masks[static_cast<size_t>(k)] = rotatedMasks_[static_cast<size_t>(k)].clone();
  if (n > 1) {
    // Neighbours are cut in two passes, the second on the masks the first has left. Four lenses
    // give (0, 1) and (2, 3), then (1, 2) and (3, 0), where the last pair closes the ring.
    for (int parity = 0; parity < 2; ++parity) {
      std::vector<int> firsts;
      for (int k = parity; k < n; k += 2) firsts.push_back(k);
      perItem(static_cast<int>(firsts.size()), [&](int i) {
        const int k = firsts[static_cast<size_t>(i)], l = (k + 1) % n;
        findSeamPair(warped[static_cast<size_t>(k)], warped[static_cast<size_t>(l)], masks[static_cast<size_t>(k)],
                     masks[static_cast<size_t>(l)]);
      });
    }
  }
  perItem(n, [&](int k) {
    alphaFromShare(masks[static_cast<size_t>(k)], alphaImages_[static_cast<size_t>(k)],
                   templateAlphas_[static_cast<size_t>(k)]);
  });
  return true;
}

}  // namespace kor

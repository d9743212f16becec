/*
 * Calibrates a lens offset from views that both lenses render of the same scene regions. setOffset
 * must come first: it builds the cameras, the markers and their remap tables. setImages then
 * renders and matches every marker in its own thread and appends the matches, as lens pixels, to
 * per-marker lists that grow from set to set. checkMatches judges whether those lists cover the
 * markers well enough, and optimize thins them at random, joins them per lens and hands them to
 * CalculateParams.
 */
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/MarkerStitcher.h"

#include <algorithm>
#include <exception>
#include <random>
#include <thread>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/CalculateParams.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/FeatureMatcher.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/PlaneToFisheye.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "llog/llog.h"

namespace kor {

// Neighbouring views of a lens are 36 degrees apart about Y, starting at 90 for j = 0, and the
// second lens's views are turned a further 180 degrees about Z. The rotations write through m
// straight into V's own data.
cv::Mat markerViewRotation(int lens, int j) {
  cv::Mat V = cv::Mat::eye(3, 3, CV_32F);
  float* m = V.ptr<float>();
  rotateZ(-90.0f - 180.0f * lens, m);
  rotateY(90.0f - 36.0f * j, m);
  return V;
}

// The product is truncated: 15 pairs keep 13, and a single pair keeps none.
int MarkerStitcher::keptPairs(int k) { return std::min(static_cast<int>(0.9 * k), kMaxPairsPerMarker); }

void MarkerStitcher::setOffset(const OffsetParams& offset) {
  offset_ = offset;
  int n = 0;
  offset_.getLensCount(n);
  std::vector<int> types, widths, heights;
  std::vector<float> cx, cy, radius, rx, ry, rz;
  offset_.getLensTypes(types);
  offset_.getLensCircles(cx, cy, radius);
  offset_.getImageSizes(widths, heights);
  offset_.getRotations(rx, ry, rz);
  // The shortest list decides the lens count, so no index below can run past one of them.
  n = std::min<int>({n, static_cast<int>(types.size()), static_cast<int>(cx.size()), static_cast<int>(widths.size()),
                     static_cast<int>(rx.size())});
  cameras_.assign(n, FisheyeLens());
  rotations_.assign(n, LensAngles());
  for (int i = 0; i < n; ++i) {
    FisheyeLens& c = cameras_[i];
    c.fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(types[i]));
    c.cx = cx[i];
    c.cy = cy[i];
    c.radius = radius[i];
    c.refWidth = widths[i];
    c.refHeight = heights[i];
    c.lensType = types[i];
    c.param0 = 4096;
    c.param1 = 2048;
    c.layout = 1;
    rotations_[i] = {rx[i], ry[i], rz[i]};
  }
  markers_.clear();
  markers_.resize(static_cast<size_t>(kMarkersPerLens) * n);
  for (int b = 0; b < n; ++b) {
    for (int j = 0; j < kMarkersPerLens; ++j) {
      Marker& m = markers_[kMarkersPerLens * b + j];
      m.lensA = b;
      // The partner is the next lens, wrapping around: with two lenses, 0 pairs with 1 and 1 with
      // 0.
      m.lensB = (b + 1) % n;
      m.viewRotation = markerViewRotation(b, j);
    }
  }
  std::vector<std::thread> workers;
  workers.reserve(markers_.size());
  for (Marker& m : markers_) {
    // Each thread writes only the maps of its own marker and just reads the shared cameras and
    // rotations. The captured reference points into markers_, which must not be resized before the
    // joins.
    workers.emplace_back([this, &m] {
      const FisheyeLens& a = cameras_[m.lensA];
      const FisheyeLens& b = cameras_[m.lensB];
      // Both maps use the same view rotation, size and angle, so the two renderings show the same
      // region and can be matched directly.
      m.mapA.reset(a.getSideViewMap(rotations_[m.lensA], a.refWidth, a.refHeight, m.viewWidth, m.viewHeight,
                                    m.viewAngle, m.viewRotation, 180.0f * m.lensA, 0));
      m.mapB.reset(b.getSideViewMap(rotations_[m.lensB], b.refWidth, b.refHeight, m.viewWidth, m.viewHeight,
                                    m.viewAngle, m.viewRotation, 180.0f * m.lensB, 0));
    });
  }
  for (std::thread& t : workers) t.join();
}

void MarkerStitcher::matchMarker(const Marker& marker, size_t index, const std::vector<cv::Mat>& imageSet) {
  const cv::Mat& imageA = imageSet[marker.lensA];
  const cv::Mat& imageB = imageSet[marker.lensB];
  const FisheyeLens& camA = cameras_[marker.lensA];
  const FisheyeLens& camB = cameras_[marker.lensB];
  // The maps address images of the offset's sizes; anything else would be
  // read outside its pixels.
  auto fits = [](const cv::Mat& image, const FisheyeLens& cam) {
    return image.depth() == CV_8U && image.cols == cam.refWidth && image.rows == cam.refHeight &&
           (image.channels() == 1 || image.channels() == 3 || image.channels() == 4);
  };
  if (!fits(imageA, camA) || !fits(imageB, camB)) {
    LOG(ERROR) << "markerStitcher: lens images must be 8-bit of the offset's image sizes";
    return;
  }
  cv::Mat viewA = cv::Mat::zeros(marker.viewHeight, marker.viewWidth, imageA.type());
  cv::Mat viewB = cv::Mat::zeros(marker.viewHeight, marker.viewWidth, imageB.type());
  // parallelRemap receives a bare pointer with width and height but no row stride, so an image
  // with gaps between its rows is first copied into one block.
  const cv::Mat a = imageA.isContinuous() ? imageA : imageA.clone();
  const cv::Mat b = imageB.isContinuous() ? imageB : imageB.clone();
  parallelRemap(a.data, viewA.data, marker.mapA.get(), camA.refWidth, camA.refHeight, marker.viewWidth,
                marker.viewHeight, a.channels(), 0);
  parallelRemap(b.data, viewB.data, marker.mapB.get(), camB.refWidth, camB.refHeight, marker.viewWidth,
                marker.viewHeight, b.channels(), 0);
  FeatureMatcher matcher;
  std::vector<cv::Point2f> matchA, matchB;
  matcher.match(viewA, viewB, matchA, matchB);
  // Rendering and feature search, the slow part, have run in parallel by now; only the conversion
  // to lens pixels and the appending are serialised.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<cv::Point2f> lensA, lensB;
  planeToFisheye(lensA, matchA, camA, rotations_[marker.lensA], marker.viewRotation, marker.viewWidth,
                 marker.viewHeight, marker.viewAngle, 180.0f * marker.lensA);
  planeToFisheye(lensB, matchB, camB, rotations_[marker.lensB], marker.viewRotation, marker.viewWidth,
                 marker.viewHeight, marker.viewAngle, 180.0f * marker.lensB);
  pointsA_[index].insert(pointsA_[index].end(), lensA.begin(), lensA.end());
  pointsB_[index].insert(pointsB_[index].end(), lensB.begin(), lensB.end());
}

void MarkerStitcher::setImages(const std::vector<std::vector<cv::Mat>>& imageSets) {
  try {
    for (const std::vector<cv::Mat>& set : imageSets) {
      // A changed marker count drops the collected points. The lists are sized before the threads
      // start, since they index into them.
      if (pointsA_.size() != markers_.size()) {
        pointsA_.assign(markers_.size(), {});
        pointsB_.assign(markers_.size(), {});
      }
      if (set.size() < cameras_.size()) {
        LOG(ERROR) << "error";
        continue;
      }
      std::vector<std::thread> workers;
      workers.reserve(markers_.size());
      try {
        for (size_t m = 0; m < markers_.size(); ++m) {
          workers.emplace_back([this, m, &set] { matchMarker(markers_[m], m, set); });
        }
      } catch (...) {
        // Destroying a joinable thread ends the program, so the threads already started are joined
        // before the error goes on to the outer handler, which skips the remaining sets.
        for (std::thread& t : workers) t.join();
        throw;
      }
      for (std::thread& t : workers) t.join();
    }
  } catch (const std::exception&) {
    LOG(ERROR) << "error";
  }
}

// Fails on four weak markers in a row, visiting the first half upwards and then the second half
// downwards with one running count. With 10 counts the order is 0 to 4, then 9 to 5, so weak
// markers 3, 4, 9 and 8 form a run while 4 and 5 are not neighbours. An empty list passes.
bool MarkerStitcher::checkMatchCounts(const std::vector<size_t>& counts) {
  const size_t m = counts.size();
  int run = 0;
  auto visit = [&](size_t i) {
    if (counts[i] < kGoodMarkerPoints) {
      return ++run >= 4;
    }
    run = 0;
    return false;
  };
  if (m >= 2) {
    for (size_t i = 0; i < m / 2; ++i) {
      if (visit(i)) return false;
    }
  }
  // Decrementing inside the condition lets the unsigned index stop at m / 2, even when that is 0.
  for (size_t i = m; i-- > m / 2;) {
    if (visit(i)) return false;
  }
  return run < 4;
}

bool MarkerStitcher::checkMatches() const {
  std::vector<size_t> counts(markers_.size(), 0);
  // Markers without a point list count as 0 and so as weak.
  for (size_t i = 0; i < counts.size() && i < pointsA_.size(); ++i) counts[i] = pointsA_[i].size();
  return checkMatchCounts(counts);
}

bool MarkerStitcher::optimize(OffsetParams& out) {
  std::vector<std::vector<cv::Point2f>> lists(cameras_.size());
  for (size_t m = 0; m < markers_.size() && m < pointsA_.size(); ++m) {
    // Thinning works on copies, so the collected points stay complete for another call.
    std::vector<cv::Point2f> a = pointsA_[m], b = pointsB_[m];
    // Adding the marker index gives each marker its own sequence that repeats from run to run when
    // a seed is set.
    std::mt19937 random(seeded_ ? seed_ + static_cast<uint32_t>(m) : static_cast<uint32_t>(cv::getTickCount()));
    const int k = static_cast<int>(std::min(a.size(), b.size()));
    a.resize(k);
    b.resize(k);
    const int keep = keptPairs(k);
    while (static_cast<int>(a.size()) > keep) {
      const size_t r = random() % a.size();
      // The same index is swapped to the end and removed in both lists, which keeps the pairs
      // aligned.
      std::swap(a[r], a.back());
      std::swap(b[r], b.back());
      a.pop_back();
      b.pop_back();
    }
    // A marker of lens 1 puts its A points into list 1 and its B points into list 0, so with two
    // lenses both lists grow in step and equal indices stay partners.
    std::vector<cv::Point2f>& la = lists[markers_[m].lensA];
    std::vector<cv::Point2f>& lb = lists[markers_[m].lensB];
    la.insert(la.end(), a.begin(), a.end());
    lb.insert(lb.end(), b.begin(), b.end());
  }
  CalculateParams fit;
  fit.setOffset(offset_);
  fit.setPoints(lists);
  if (robustFit_ != 0) {
    fit.setFixedParameterMask(mask_);
    fit.optimize();
  } else {
    fit.optimizeGaussNewton();
  }
  // The result replaces offset_ even when the fit refuses it, so a further call starts from there,
  // while the cameras and maps keep the values from setOffset.
  const int status = fit.getOffset(offset_);
  out = offset_;
  return status == 1;
}

}  // namespace kor

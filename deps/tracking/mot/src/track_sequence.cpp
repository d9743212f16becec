/*
 * Holds the history of one tracked object and merges histories that seem to show the same object.
 * A track keeps boxes and timestamps as parallel lists in time order; predictTo and correct extend
 * them during tracking, and directionAt later reads between the entries. SequenceMerger works on
 * complete tracks: it measures how far apart two of them lie at their common stamps and repeatedly
 * joins the closest pair, first by box overlap and then by angle. A joined track is a new object
 * that remembers the originals in parts.
 */
#include "mot/track_sequence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include "detection/panorama_boxes.h"
#include "mot/direction_interpolation.h"

namespace bva {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool logs(cv::utils::logging::LogLevel level) { return cv::utils::logging::getLogLevel() >= level; }

// Index of the first entry at or after `from` whose stamp is not below `stamp`.
size_t firstAtLeast(const std::vector<int64_t>& stamps, size_t from, int64_t stamp) {
  while (from < stamps.size() && stamps[from] < stamp) ++from;
  return from;
}

}  // namespace

TrackSequence::TrackSequence(int64_t id_, int64_t stamp, const Detection& detection, int32_t wrapWidth_,
                             BoxToDirection boxToDirection_, bool useFilter)
    : id(id_),
      classId(detection.classId),
      className(detection.className),
      wrapWidth(wrapWidth_),
      boxToDirection(std::move(boxToDirection_)) {
  cv::Rect2d box = detection.box;
  // With a filter, the first box is read back from its state rather than taken straight from the
  // detection.
  if (useFilter) {
    filter = std::make_shared<BoxKFTrackerPNM>(box, wrapWidth);
    const auto& x = filter->state();
    box = BoxKFTrackerPNM::stateToBox(x[0], x[1], x[2], x[3]);
  }
  boxes.push_back(box);
  timestamps.push_back(stamp);
}

// Builds a merged track; stamps and boxes must be of equal length. No filter is set, the class id
// is -1, and the class name comes from the part with the lowest id.
TrackSequence::TrackSequence(int64_t id_, std::vector<int64_t> stamps, std::vector<cv::Rect2d> boxes_,
                             BoxToDirection boxToDirection_, std::vector<std::shared_ptr<TrackSequence>> parts_)
    : id(id_),
      classId(-1),
      className("unknown"),
      timestamps(std::move(stamps)),
      boxes(std::move(boxes_)),
      parts(std::move(parts_)),
      boxToDirection(std::move(boxToDirection_)) {
  const TrackSequence* first = nullptr;
  for (const auto& p : parts) {
    if (!first || p->id < first->id) first = p.get();
  }
  if (first) className = first->className;
}

cv::Rect2d TrackSequence::predictTo(int64_t stamp) {
  if (filter && !timestamps.empty() && timestamps.back() < stamp) {
    boxes.push_back(filter->predict());
    timestamps.push_back(stamp);
  }
  return boxes.back();
}

cv::Rect2d TrackSequence::correct(const Detection& detection, int64_t stamp) {
  if (filter) {
    // Overwrites the entry predictTo added for this stamp, so predictTo has to run first. Without
    // a filter nothing was added, and the detection is appended instead.
    boxes.back() = filter->update(detection.box);
  } else {
    boxes.push_back(detection.box);
    timestamps.push_back(stamp);
  }
  return boxes.back();
}

// With a filter a missed frame adds a predicted box, so trailing misses are taken off: 40 boxes
// with lostCount 31 count as 9. Without one a miss adds nothing.
int32_t TrackSequence::observedCount() const {
  const int64_t count = static_cast<int64_t>(boxes.size());
  return static_cast<int32_t>(filter ? count - static_cast<int64_t>(lostCount) : count);
}

// Removes the predictions made since the last match and zeroes lostCount, so that a second call
// removes nothing. Predictions from gaps that were closed by a later match remain.
void TrackSequence::dropPredictions() {
  if (!filter) return;
  const size_t drop = std::min<size_t>(lostCount, boxes.size());
  boxes.resize(boxes.size() - drop);
  timestamps.resize(timestamps.size() - drop);
  lostCount = 0;
}

// Outside the track's span this returns false and leaves direction as it was.
bool TrackSequence::directionAt(int64_t stamp, Eigen::Vector3d& direction) const {
  if (timestamps.empty() || stamp < timestamps.front() || stamp > timestamps.back()) return false;
  if (stamp == timestamps.front()) {
    direction = boxToDirection(boxes.front());
    return true;
  }
  if (stamp == timestamps.back()) {
    direction = boxToDirection(boxes.back());
    return true;
  }
  // The ends are dealt with above, so timestamps[lo] <= stamp < timestamps[hi] holds from the
  // start and throughout the loop. It stops at neighbours with different stamps, which keeps the
  // divisor below positive: 150 between 100 and 200 gives t = 0.5.
  size_t lo = 0, hi = timestamps.size() - 1, mid = hi / 2;
  while (lo + 1 < hi) {
    if (stamp < timestamps[mid]) hi = mid;
    else lo = mid;
    mid = (lo + hi) / 2;
  }
  const double t = static_cast<double>(stamp - timestamps[lo]) / static_cast<double>(timestamps[lo + 1] - timestamps[lo]);
  direction = slerpDirection(boxToDirection(boxes[lo]), boxToDirection(boxes[lo + 1]), t);
  return true;
}

bool TrackSequence::anglesAt(int64_t stamp, double& azimuth, double& polar) const {
  Eigen::Vector3d v;
  if (!directionAt(stamp, v)) return false;
  azimuth = std::atan2(v.y(), v.x());
  // Rounding can push z slightly past 1, where asin gives NaN. The polar angle is 0 at z = 1 and
  // pi at z = -1.
  polar = CV_PI / 2 - std::asin(std::clamp(v.z(), -1.0, 1.0));
  return true;
}

std::vector<Eigen::Vector3d> TrackSequence::directions() const {
  std::vector<Eigen::Vector3d> out;
  out.reserve(boxes.size());
  for (const auto& b : boxes) out.push_back(boxToDirection(b));
  return out;
}

// An empty track yields 0 / 0, a NaN, which fails the size test in VorTra_MOT.
double TrackSequence::meanArea() const {
  double sum = 0;
  for (const auto& b : boxes) sum += b.width * b.height;
  return sum / static_cast<double>(boxes.size());
}

void TrackSequence::draw(cv::Mat& image, int32_t stamp, double offsetX, double offsetY, const cv::Scalar& colour,
                         int32_t thickness) const {
  if (boxes.empty()) return;
  const cv::Rect2d* box = nullptr;
  // -1 asks for the newest box; another stamp needs an exact match, or nothing is drawn.
  if (stamp == -1) {
    box = &boxes.back();
  } else {
    for (size_t i = 0; i < timestamps.size() && !box; ++i) {
      if (timestamps[i] == static_cast<int64_t>(stamp)) box = &boxes[i];
    }
  }
  if (!box) return;
  cv::rectangle(image,
                cv::Rect(static_cast<int>(std::lround(box->x + offsetX)), static_cast<int>(std::lround(box->y + offsetY)),
                         static_cast<int>(std::lround(box->width)), static_cast<int>(std::lround(box->height))),
                colour, thickness, cv::LINE_8);
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(id));
  cv::putText(image, text,
              cv::Point(static_cast<int>(box->x + offsetX), static_cast<int>(box->y + offsetY) - 8),
              cv::FONT_HERSHEY_SIMPLEX, 0.5, colour, thickness, cv::LINE_8);
}

SequenceMerger::SequenceMerger(int panoWidth, BoxToDirection boxToDirection, bool showTracks)
    : panoWidth_(panoWidth), boxToDirection_(std::move(boxToDirection)), showTracks_(showTracks) {}

// The common stamps are walked with one index a sequence: for each stamp
// the first entry of it in each (later entries of an equal stamp are
// skipped), whatever the stamps' unit.
void SequenceMerger::sequenceDistance(const TrackSequencePtr& a, const TrackSequencePtr& b, double& meanAngle,
                                      double& maxAngle, double& iouDistance) const {
  double angleSum = 0, iouSum = 0, largest = 0;
  int count = 0;
  size_t k = 0;
  // Spans that do not meet share no stamp; directions are taken only at
  // the common stamps.
  const bool apart = a->timestamps.empty() || b->timestamps.empty() || a->timestamps.back() < b->timestamps.front() ||
                     b->timestamps.back() < a->timestamps.front();
  for (size_t j = 0; !apart && j < a->timestamps.size(); ++j) {
    if (j > 0 && a->timestamps[j] == a->timestamps[j - 1]) continue;
    // k only moves forward, which relies on both stamp lists being in rising order.
    k = firstAtLeast(b->timestamps, k, a->timestamps[j]);
    if (k == b->timestamps.size()) break;
    if (b->timestamps[k] != a->timestamps[j]) continue;
    const double d = a->boxToDirection(a->boxes[j]).dot(b->boxToDirection(b->boxes[k]));
    // Scaled so that opposite directions give 1 and a right angle 0.5. The tests on d catch
    // rounding beyond 1, for which acos returns NaN.
    const double angle = d >= 1 ? 0 : d <= -1 ? 1 : std::acos(d) / CV_PI;
    angleSum += angle;
    iouSum += panoramaIoU(a->boxes[j], b->boxes[k], panoWidth_);
    largest = std::max(largest, angle);
    ++count;
  }
  if (count < 1) {
    // Without a common stamp there is nothing to compare, and infinity keeps the pair from being
    // merged.
    meanAngle = maxAngle = iouDistance = kInf;
    return;
  }
  meanAngle = angleSum / count;
  iouDistance = 1 - iouSum / count;
  maxAngle = largest;
}

// Ranks by box overlap, with the largest angle as second value; the mean angle is dropped. The
// closure holds this, so the merger must outlive it.
SequenceDistanceFn SequenceMerger::iouDistance() const {
  return [this](const TrackSequencePtr& a, const TrackSequencePtr& b, double& first, double& second) {
    double mean;
    sequenceDistance(a, b, mean, second, first);
  };
}

// Ranks by mean angle, again with the largest angle as second value.
SequenceDistanceFn SequenceMerger::angleDistance() const {
  return [this](const TrackSequencePtr& a, const TrackSequencePtr& b, double& first, double& second) {
    double iou;
    sequenceDistance(a, b, first, second, iou);
  };
}

// Needs two non-empty tracks and leaves both unchanged. The one with the larger summed box area
// inside the common span is primary: it gives the id and wins at shared stamps. Equal sums make a
// the primary.
TrackSequencePtr SequenceMerger::mergeTwo(const TrackSequencePtr& a, const TrackSequencePtr& b) const {
  const int64_t from = std::max(a->timestamps.front(), b->timestamps.front());
  const int64_t to = std::min(a->timestamps.back(), b->timestamps.back());
  auto overlapArea = [&](const TrackSequence& s) {
    double sum = 0;
    for (size_t i = 0; i < s.boxes.size(); ++i) {
      if (s.timestamps[i] >= from && s.timestamps[i] <= to) sum += s.boxes[i].width * s.boxes[i].height;
    }
    return sum;
  };
  const TrackSequencePtr& primary = overlapArea(*a) < overlapArea(*b) ? b : a;
  const TrackSequencePtr& secondary = primary == a ? b : a;
  std::vector<TrackSequencePtr> parts;
  // A track that was merged before hands over its parts one by one, so the new list stays flat.
  for (const TrackSequencePtr& s : {primary, secondary}) {
    if (s->parts.empty()) parts.push_back(s);
    else parts.insert(parts.end(), s->parts.begin(), s->parts.end());
  }
  // The union of the two stamp lists, each stamp once: the primary's box
  // where it has one (its first entry of the stamp), else the secondary's.
  std::vector<int64_t> stamps;
  std::vector<cv::Rect2d> boxes;
  const auto& ps = primary->timestamps;
  const auto& ss = secondary->timestamps;
  size_t j = 0, k = 0;
  while (j < ps.size() || k < ss.size()) {
    // t is the smallest stamp left. Primary stamps 1, 3 and secondary stamps 1, 2, 4 give 1 and 3
    // from the primary, 2 and 4 from the secondary.
    const int64_t t = k == ss.size() || (j < ps.size() && ps[j] <= ss[k]) ? ps[j] : ss[k];
    if (j < ps.size() && ps[j] == t) {
      stamps.push_back(t);
      boxes.push_back(primary->boxes[j]);
    } else {
      stamps.push_back(t);
      boxes.push_back(secondary->boxes[k]);
    }
    while (j < ps.size() && ps[j] <= t) ++j;
    while (k < ss.size() && ss[k] <= t) ++k;
  }
  return std::make_shared<TrackSequence>(primary->id, std::move(stamps), std::move(boxes), boxToDirection_,
                                         std::move(parts));
}

// Joins the closest pair until none is within both bounds. The first distance ranks the pairs,
// while the second only has to stay within its cap. Distances are kept just for i < k.
void SequenceMerger::mergeTracks(std::vector<TrackSequencePtr>& sequences, const SequenceDistanceFn& fn,
                                 double secondBound, double firstBound) const {
  const size_t n = sequences.size();
  std::vector<std::vector<double>> d1(n, std::vector<double>(n, kInf)), d2 = d1;
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = i + 1; k < n; ++k) fn(sequences[i], sequences[k], d1[i][k], d2[i][k]);
  }
  std::vector<size_t> removed;
  for (;;) {
    double best = firstBound;
    bool found = false;
    size_t p = 0, q = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
      for (size_t k = i + 1; k < n; ++k) {
        // A distance equal to the bound still counts, and the last of several equal pairs wins.
        if (d1[i][k] <= best && d2[i][k] <= secondBound) {
          best = d1[i][k];
          p = i;
          q = k;
          found = true;
        }
      }
    }
    if (!found) break;
    if (logs(cv::utils::logging::LOG_LEVEL_INFO)) {
      CV_LOG_INFO(NULL, "Vortra_MOT: Merging track " << p + 1 << " and track " << q + 1 << " with distance " << best
                                                     << ".");
    }
    // The result takes slot p. Slot q is only blanked with infinite distances, as erasing it now
    // would shift the sequences against the matrices.
    sequences[p] = mergeTwo(sequences[p], sequences[q]);
    removed.push_back(q);
    for (size_t j = 0; j < n; ++j) {
      for (size_t k = j + 1; k < n; ++k) {
        if (j == q || k == q) {
          d1[j][k] = d2[j][k] = kInf;
        } else if ((j == p || k == p) && d2[j][k] < kInf) {
          // Only distances to the new track have changed. Pairs already at infinity are skipped,
          // so removed slots stay closed.
          fn(sequences[j], sequences[k], d1[j][k], d2[j][k]);
        }
      }
    }
  }
  std::sort(removed.rbegin(), removed.rend());
  for (size_t q : removed) sequences.erase(sequences.begin() + static_cast<std::ptrdiff_t>(q));
  if (showTracks_ && !removed.empty()) {
    std::cout << "Track merging results: ";
    for (const auto& s : sequences) {
      if (s->parts.empty()) {
        std::cout << s->id << ",    ";
      } else {
        for (const auto& part : s->parts) std::cout << part->id << " ";
        std::cout << ",    ";
      }
    }
    std::cout << std::endl;
  }
}

// Drops short or small tracks, then merges in two passes, the second working on the result of the
// first. An empty input leaves output untouched, and the input tracks themselves are not modified.
void SequenceMerger::VorTra_MOT(const std::vector<TrackSequencePtr>& input, std::vector<TrackSequencePtr>& output,
                                const VorTraMOTParams& params) const {
  if (input.empty()) return;
  std::vector<TrackSequencePtr> kept;
  for (const auto& s : input) {
    const int32_t length = static_cast<int32_t>(s->timestamps.size());
    const double size = s->meanArea();
    if (static_cast<double>(length) >= params.minLength && size >= params.minMeanArea) {
      kept.push_back(s);
    } else if (logs(cv::utils::logging::LOG_LEVEL_INFO)) {
      CV_LOG_INFO(NULL, "Vortra_MOT: Discard sequence with length " << length << " and size " << size);
    }
  }
  output = kept;
  if (output.empty()) return;
  // A least mean IoU becomes a largest distance: 0.3 turns into 0.7.
  mergeTracks(output, iouDistance(), params.maxAngle, 1 - params.minMeanIoU);
  mergeTracks(output, angleDistance(), params.maxAngle, params.maxMeanAngle);
}

}  // namespace bva

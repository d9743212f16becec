/*
 * Follows detected boxes from frame to frame. An update predicts the open tracks to the new stamp,
 * pairs them with detections by lowest cost, starts tracks from leftover detections and passes
 * tracks missed too long to finishedTracks, where one may be joined to a track that ended shortly
 * before. The cost is 1 minus the similarity, and its limit comes from an estimator fed with the
 * costs of earlier matches. With a filter in use, stamps must rise from call to call; flush closes
 * the tracks still open after the last frame.
 */
#include "mot/iou_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <opencv2/core/utils/logger.hpp>

#include "mot/hungarian_solver.h"

namespace bva {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool logs(cv::utils::logging::LogLevel level) { return cv::utils::logging::getLogLevel() >= level; }

bool usable(const cv::Rect2d& box) {
  return std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) && std::isfinite(box.height) &&
         box.width > 0 && box.height > 0;
}

// Works from the highest index down so that the lower ones stay valid: with {1, 3}, erasing 1
// first would shift entry 3 to place 2. An index must not occur twice.
template <typename T>
void eraseDescending(std::vector<T>& items, std::vector<size_t> indices) {
  std::sort(indices.rbegin(), indices.rend());
  for (size_t i : indices) items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace

// Two 2x2 boxes shifted sideways by 1 share 1 * 2 = 2 of 4 + 4 - 2 = 6, which gives 1/3; boxes
// that only touch give 0.
double iou(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  const double iw = right - left, ih = bottom - top;
  const double intersection = iw <= 0 || ih <= 0 ? 0 : iw * ih;
  double unionArea = a.width * a.height + b.width * b.height - intersection;
  if (unionArea <= 0) {
    if (logs(cv::utils::logging::LOG_LEVEL_WARNING)) {
      CV_LOG_WARNING(NULL, "Vortra_MOT: you've got union_area casted to 0.");
    }
    unionArea = std::numeric_limits<double>::epsilon();
  }
  return intersection / unionArea;
}

void checkMatchingMatrix(Eigen::MatrixXd& m) {
  for (Eigen::Index r = 0; r < m.rows(); ++r) {
    for (Eigen::Index c = 0; c < m.cols(); ++c) {
      if (!std::isnan(m(r, c))) continue;
      if (logs(cv::utils::logging::LOG_LEVEL_FATAL)) {
        CV_LOG_FATAL(NULL, "Vortra_MOT:  NaN found in the matching matrix: row " << r << " col " << c);
      }
      m(r, c) = kInf;
    }
  }
}

// The default similarity and direction mapping treat the image as flat, and the direction is not
// normalised. An owner may replace both members, but has to do so before the first update.
IOUTracker::IOUTracker(int32_t width_, int32_t height_, const IOUTrackerConfig& config_)
    : similarity(iou),
      boxToDirection([](const cv::Rect2d& b) {
        return Eigen::Vector3d(1.0, b.y + 0.5 * b.height, b.x + 0.5 * b.width);
      }),
      estimator(std::make_shared<GaussianThresholdEstimator>(0.65, 1.3, 0.65, 0.5, 30)),
      config(config_),
      width(width_),
      height(height_) {
  // Keeps min_track_seq_num above lost_threshold: with a lost_threshold of 30, a minimum of 10
  // becomes 31.
  if (config.lost_threshold >= config.min_track_seq_num) {
    std::printf("IOUTracker Config: lost_threshold should not be larger than min_track_seq_num\n");
    std::fflush(stdout);
    config.min_track_seq_num = config.lost_threshold + 1;
  }
}

// One cost limit per track, in the order of the tracks. estimateThreshold refits and stores its
// value, so this call has a side effect, and both associate and mergeFinished trigger it.
std::vector<double> IOUTracker::trackThresholds(const std::vector<TrackSequencePtr>& tracks) {
  const double t = estimator->estimateThreshold(), u = estimator->getMaxThreshold();
  std::vector<double> thresholds;
  for (const auto& s : tracks) thresholds.push_back(s->className == "dog" ? u : t);
  return thresholds;
}

// In selected, 1 marks an accepted pair, -1 a best pair that was over the limit, and 0 the rest.
// The accepted cost of a track is a positive sample and its cheapest other cost a negative one: a
// row of 0.2 and 0.9 with the first accepted gives 0.2 as positive and 0.9 as negative.
void IOUTracker::collectThresholdSamples(const Eigen::MatrixXd& selected, const Eigen::MatrixXd& costs) {
  for (Eigen::Index j = 0; j < selected.rows(); ++j) {
    double a = 0, accepted = 0, b = kInf;
    for (Eigen::Index i = 0; i < selected.cols(); ++i) {
      if (selected(j, i) != 0) {
        a = selected(j, i);
        accepted = costs(j, i);
      } else {
        b = std::min(b, costs(j, i));
      }
    }
    if (a == 1) estimator->addPositiveSample(frameCount, accepted);
    // b stays infinite when the track has no other detection of its class, and the bound of 2
    // keeps that value out of the samples.
    if (b < 2 && a != -1) estimator->addNegativeSample(frameCount, b);
  }
}

// On return, detections holds just the unmatched ones. A track ends up in matched, kept or
// retired, or is dropped for being too short.
void IOUTracker::associate(int64_t stamp, std::vector<TrackSequencePtr>& candidates, std::vector<Detection>& detections,
                           std::vector<TrackSequencePtr>& matched, std::vector<TrackSequencePtr>& kept,
                           std::vector<TrackSequencePtr>& retired) {
  if (candidates.empty()) return;
  if (!detections.empty()) {
    const Eigen::Index rows = static_cast<Eigen::Index>(candidates.size());
    const Eigen::Index columns = static_cast<Eigen::Index>(detections.size());
    Eigen::MatrixXd cost = Eigen::MatrixXd::Constant(rows, columns, kInf);
    for (Eigen::Index j = 0; j < rows; ++j) {
      for (Eigen::Index i = 0; i < columns; ++i) {
        if (candidates[j]->classId == static_cast<int64_t>(detections[i].classId)) {
          cost(j, i) = 1 - similarity(candidates[j]->boxes.back(), detections[i].box);
        }
      }
    }
    // The loop below overwrites cost with infinity, while the samples need the untouched values.
    const Eigen::MatrixXd initial = cost;
    Eigen::MatrixXd selected = Eigen::MatrixXd::Zero(rows, columns);
    const std::vector<double> thresholds = trackThresholds(candidates);
    std::vector<size_t> takenDetections, takenCandidates;
    // Each pass takes the cheapest pair left and closes its row and column, so a track or
    // detection is used at most once. An infinite cost never beats best, which ends the loop. On a
    // tie the lower detection index wins, then the lower track index, which puts active tracks
    // before lost ones.
    for (;;) {
      Eigen::Index bestJ = -1, bestI = -1;
      double best = kInf;
      for (Eigen::Index i = 0; i < columns; ++i) {
        for (Eigen::Index j = 0; j < rows; ++j) {
          if (cost(j, i) < best) {
            best = cost(j, i);
            bestJ = j;
            bestI = i;
          }
        }
      }
      if (bestJ < 0) break;
      if (best < thresholds[bestJ]) {
        candidates[bestJ]->correct(detections[bestI], stamp);
        candidates[bestJ]->lostCount = 0;
        matched.push_back(candidates[bestJ]);
        selected(bestJ, bestI) = 1;
        takenDetections.push_back(static_cast<size_t>(bestI));
        takenCandidates.push_back(static_cast<size_t>(bestJ));
      } else {
        selected(bestJ, bestI) = -1;
      }
      cost.row(bestJ).setConstant(kInf);
      cost.col(bestI).setConstant(kInf);
    }
    collectThresholdSamples(selected, initial);
    eraseDescending(detections, takenDetections);
    eraseDescending(candidates, takenCandidates);
  }
  // With lost_threshold 30 a track survives 30 misses in a row and leaves on the 31st, going to
  // retired only if it is long enough.
  for (const auto& s : candidates) {
    s->lostCount += 1;
    if (s->lostCount > config.lost_threshold) {
      if (s->observedCount() > static_cast<int64_t>(config.min_track_seq_num)) {
        s->dropPredictions();
        retired.push_back(s);
      }
    } else {
      kept.push_back(s);
    }
  }
}

std::vector<TrackSequencePtr> IOUTracker::appendNewTracks(int64_t stamp, const std::vector<Detection>& detections) {
  std::vector<TrackSequencePtr> created;
  for (const Detection& d : detections) {
    if (config.min_score > static_cast<double>(d.score)) continue;
    auto s = std::make_shared<TrackSequence>(nextTrackId, stamp, d, width, boxToDirection, config.use_kalman_filter);
    created.push_back(s);
    if (logs(cv::utils::logging::LOG_LEVEL_INFO)) {
      CV_LOG_INFO(NULL, "Vortra_MOT: append new track:" << s->id << ", cls id:" << s->classId);
    }
    ++nextTrackId;
  }
  return created;
}

// Joins retired tracks to finished ones of the same class or adds them as they are. The first
// batch is stored without any joining.
void IOUTracker::mergeFinished(const std::vector<TrackSequencePtr>& retired) {
  if (retired.empty()) return;
  if (finishedTracks.empty()) {
    finishedTracks = retired;
    return;
  }
  const Eigen::Index rows = static_cast<Eigen::Index>(finishedTracks.size());
  const Eigen::Index columns = static_cast<Eigen::Index>(retired.size());
  Eigen::MatrixXd cost = Eigen::MatrixXd::Constant(rows, columns, kInf);
  for (Eigen::Index j = 0; j < rows; ++j) {
    const TrackSequence& done = *finishedTracks[j];
    for (Eigen::Index i = 0; i < columns; ++i) {
      const TrackSequence& next = *retired[i];
      if (done.classId != next.classId) continue;
      // Time from the end of the finished track to the start of the retired one: 100 to 130 is 30.
      // At zero or less the two meet or overlap, and the pair keeps its infinite cost.
      const int32_t gap =
          static_cast<int32_t>(static_cast<uint32_t>(next.timestamps.front() - done.timestamps.back()));
      if (gap > 0 && gap < static_cast<int64_t>(config.max_merge_gap)) {
        cost(j, i) = 1 - similarity(done.boxes.back(), next.boxes.front());
      }
    }
  }
  const std::vector<double> thresholds = trackThresholds(finishedTracks);
  // solve writes its answer over the matrix, where 0 is read as a chosen pair, so it gets a copy.
  // The real cost is still needed below: the limit also rejects chosen pairs whose cost is
  // infinite or NaN.
  Eigen::MatrixXd assignment = cost;
  checkMatchingMatrix(assignment);
  HungarianSolver().solve(assignment);
  std::vector<bool> joined(retired.size(), false);
  for (Eigen::Index i = 0; i < columns; ++i) {
    for (Eigen::Index j = 0; j < rows; ++j) {
      if (assignment(j, i) == 0 && thresholds[j] > cost(j, i)) {
        TrackSequence& done = *finishedTracks[j];
        done.boxes.insert(done.boxes.end(), retired[i]->boxes.begin(), retired[i]->boxes.end());
        done.timestamps.insert(done.timestamps.end(), retired[i]->timestamps.begin(), retired[i]->timestamps.end());
        joined[i] = true;
      }
    }
  }
  for (size_t i = 0; i < retired.size(); ++i) {
    if (!joined[i]) finishedTracks.push_back(retired[i]);
  }
}

void IOUTracker::update(const std::vector<Detection>& detections, int64_t stamp) {
  std::vector<Detection> remaining;
  for (const Detection& d : detections) {
    if (usable(d.box)) remaining.push_back(d);
  }
  std::vector<TrackSequencePtr> candidates = activeTracks;
  candidates.insert(candidates.end(), lostTracks.begin(), lostTracks.end());
  // Has to run before associate, which compares the last box of each track and, with a filter,
  // corrects the entry added here.
  for (const auto& s : candidates) s->predictTo(stamp);
  std::vector<TrackSequencePtr> matched, kept, retired;
  associate(stamp, candidates, remaining, matched, kept, retired);
  std::vector<TrackSequencePtr> created = appendNewTracks(stamp, remaining);
  mergeFinished(retired);
  activeTracks = matched;
  activeTracks.insert(activeTracks.end(), created.begin(), created.end());
  lostTracks = kept;
  ++frameCount;
}

// Lost tracks are closed too. Exactly min_track_seq_num boxes are enough here, while associate
// asks for more. Ids and finished tracks are not reset.
void IOUTracker::flush() {
  std::vector<TrackSequencePtr> done;
  for (const auto* list : {&activeTracks, &lostTracks}) {
    for (const auto& s : *list) {
      if (s->boxes.size() >= config.min_track_seq_num) done.push_back(s);
    }
  }
  mergeFinished(done);
  activeTracks.clear();
  lostTracks.clear();
}

}  // namespace bva

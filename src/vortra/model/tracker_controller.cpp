/*
 * Answers a time with a smoothed view orientation. The constructor fills smoothed_ in step with
 * sequences_, by sequence and by sample, and lookup relies on those matching indices: it searches
 * the times in the shared samples but blends the smoothed copies. Both getters go through lookup
 * and fall back to the identity when it returns false.
 */
#include "vortra/model/tracker_controller.h"

#include <algorithm>

#include "mot/smoothing.h"

namespace atelier {

namespace {

constexpr int kSmoothingWindow = 10;

// glm's constructor takes w first, while the stored order has it last.
glm::quat ToQuat(const glm::vec4& xyzw) { return glm::quat(xyzw.w, xyzw.x, xyzw.y, xyzw.z); }

}  // namespace

QuatTrackerController::QuatTrackerController(const TracksList& sequences) : sequences_(sequences) {
  smoothed_.resize(sequences_.size());
  for (size_t i = 0; i < sequences_.size(); ++i) {
    // A null sequence keeps its empty row, so later indices still match.
    if (!sequences_[i]) continue;
    std::vector<bva::QuaternionXYZW> list;
    list.reserve(sequences_[i]->ss.size());
    for (const ObjectStatePtr& state : sequences_[i]->ss) list.push_back(state ? state->o : bva::QuaternionXYZW{0, 0, 0, 1});
    bva::SmoothTransformSequence(list, kSmoothingWindow);
    for (const auto& q : list) smoothed_[i].emplace_back(q[0], q[1], q[2], q[3]);
  }
}

bool QuatTrackerController::lookup(int64_t time, glm::quat* out) const {
  for (size_t i = 0; i < sequences_.size(); ++i) {
    const TracksObjectPtr& sequence = sequences_[i];
    if (!sequence || time < sequence->st || time > sequence->et) continue;
    const auto& samples = sequence->ss;
    const auto& smoothed = smoothed_[i];
    // An empty sequence that covers the time ends the search; later ones are not asked.
    if (samples.empty()) return false;
    // Needs samples in increasing time.
    const auto found = std::lower_bound(samples.begin(), samples.end(), time,
                                        [](const ObjectStatePtr& s, int64_t t) { return s->t < t; });
    size_t later = static_cast<size_t>(found - samples.begin());
    size_t earlier = later;
    if (later == samples.size()) {
      earlier = later = samples.size() - 1;
    } else if (later > 0) {
      earlier = later - 1;
    }
    const int64_t c = samples[earlier]->t, b = samples[later]->t;
    // Both indices meet before the first or after the last sample, where the division below would
    // be by zero.
    if (c == b) {
      *out = ToQuat(smoothed[later]);
      return true;
    }
    // With samples at 4000 and 5000, time 4250 gives 0.25.
    const float f = static_cast<float>(time - c) / static_cast<float>(b - c);
    // glm's slerp: the shorter way round, a plain blend when nearly equal.
    *out = glm::slerp(ToQuat(smoothed[earlier]), ToQuat(smoothed[later]), f);
    return true;
  }
  return false;
}

glm::vec4 QuatTrackerController::getViewOrientation(int64_t time) const {
  glm::quat q;
  if (!lookup(time, &q)) return glm::vec4(0, 0, 0, 1);
  return glm::vec4(q.x, q.y, q.z, q.w);
}

glm::mat4 QuatTrackerController::getViewMatrix(int64_t time) const {
  glm::quat q;
  if (!lookup(time, &q)) return glm::mat4(1.0f);
  return glm::mat4_cast(q);
}

}  // namespace atelier

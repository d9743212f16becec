#pragma once

// The result of an auto-tracking analysis: per followed subject a track
// sequence of timed view orientations. A sequence's id is the clip id of
// the auto-tracking clip made from it: 1, 2, 3 ... for the multi-target
// analysis, 9999 for the hero, 10000 for the lead direction.
//
// Orientations are the quaternion (x, y, z, w) of the view matrix, the
// inverse of the camera rotation that turns the forward axis (0, 0, -1) of
// the render frame (y up) onto the subject.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vortra/model/tracked_clip.h"

namespace atelier {

struct ObjectState {
  int64_t t = 0;                             // ms on the footage's time line
  std::array<float, 4> o{{0, 0, 0, 1}};      // x, y, z, w
};
using ObjectStatePtr = std::shared_ptr<ObjectState>;

struct TracksObject {
  int32_t ti = 0;   // track id
  std::string tn;   // class name of the followed subject, or empty
  int32_t tsc = 0;  // samples the analyzer collected
  int64_t st = 0;   // start, ms
  int64_t et = 0;   // end, ms
  std::vector<ObjectStatePtr> ss;  // increasing time

  int64_t duration() const { return et - st; }
  TrackedClip clip() const { return TrackedClip{ti, st, et}; }
};
using TracksObjectPtr = std::shared_ptr<TracksObject>;
using TracksList = std::vector<TracksObjectPtr>;

struct VortraCore {
  std::string version = "v0.0.1";
  int64_t video_duration = 0;  // ms
  int32_t frame_width = 640;
  int32_t frame_height = 320;
  TracksList sequences;
};
using VortraCorePtr = std::shared_ptr<VortraCore>;

// Well-known track ids.
constexpr int32_t kHeroTrackId = 9999;
constexpr int32_t kLeadTrackId = 10000;
constexpr int32_t kFirstSaliencyTrackId = 2001;

}  // namespace atelier

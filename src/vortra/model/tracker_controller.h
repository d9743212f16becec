#pragma once

// Which view orientation to show at a time, from track sequences: each
// sequence's orientations are smoothed once (window 10) into the
// controller's own copy; a time is answered by the first sequence whose
// st..et covers it, interpolating (slerp) between the samples around it.
// Outside every sequence the answer is the identity.
//
//   QuatTrackerController controller({sequence});
//   glm::mat4 view = controller.getViewMatrix(frame_ms);
//
// Immutable after construction: any thread may ask. The sequences given
// are not changed.

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "vortra/model/tracks_object.h"

namespace atelier {

class ITrackerController {
 public:
  virtual ~ITrackerController() = default;
  virtual glm::mat4 getViewMatrix(int64_t time) const = 0;
  // x, y, z, w.
  virtual glm::vec4 getViewOrientation(int64_t time) const = 0;
};

class QuatTrackerController : public ITrackerController {
 public:
  explicit QuatTrackerController(const TracksList& sequences);

  glm::mat4 getViewMatrix(int64_t time) const override;
  glm::vec4 getViewOrientation(int64_t time) const override;

  // The smoothed orientations of sequence `index` (x, y, z, w per sample).
  const std::vector<glm::vec4>& smoothed(size_t index) const { return smoothed_[index]; }

 private:
  bool lookup(int64_t time, glm::quat* out) const;

  TracksList sequences_;
  std::vector<std::vector<glm::vec4>> smoothed_;
};

}  // namespace atelier
